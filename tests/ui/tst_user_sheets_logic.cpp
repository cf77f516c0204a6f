// SPDX-License-Identifier: GPL-3.0-or-later
// The orders, traffic-log and invitation pages' texts and checks as tables, and their list models
// against a fake panel over loopback HTTP: rows in the panel's order, failures kept silent, the
// invitation answer read defensively, and the panel calls the actions send.
#include "../panel/panel_harness.h"
#include "foundation/money.h"
#include "registered_services.h"
#include "user_sheet_models.h"
#include "user_sheets_format.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace ravik;
using namespace Qt::StringLiterals;
using fakes::FakeResponse;
using tests::PanelHarness;

namespace {

// A fixed offset of 8 hours, so the expected dates hold whatever time zone the test machine is set
// to.
const QTimeZone utc8(8 * 3600);

// A signed-in panel client over one fake panel, the requests of the models made meanwhile.
struct Panel {
    // The order of these members matters: destruction runs backwards, so the registration goes
    // first, then the client, and only then the server and the harness that they refer to.
    PanelHarness h;
    fakes::FakeHttpServer server;
    std::unique_ptr<V2BoardApi> api;
    std::optional<testing::ScopedViewServices> registration;

    // Order matters here: the configuration is served and the token stored before the client
    // exists, so that init() finds both. The two lambdas capture this, so a Panel has to stay at
    // its address while it lives. Each test therefore builds its own as a local.
    Panel() {
        h.serveConfig(PanelHarness::endpointsFor({&server}));
        h.secrets.values.insert(QStringLiteral("v2board-token"), QString::fromLatin1(PanelHarness::token));
        api = std::make_unique<V2BoardApi>(h.settings(), h.secrets,
                                           [this]() -> Expected<PreferenceStore *> { return &*h.store; });
        (void)fakes::waitFor(api->init());
        // Models take no client as an argument. They find it through these registered services,
        // which is why a Panel has to exist before a model loads. The client is handed out by a
        // getter that reads api at the time of the call.
        registration.emplace([this](ViewServices &services) {
            services.requests = AccountRequests([this]() -> V2BoardApi & { return *api; });
        });
    }

    // Setting a path again replaces its answer for later requests, which is how the tests switch
    // from success to failure halfway. In a braced answer, a list made only of pairs that begin
    // with a string becomes an object and other lists become arrays: {"stat", {1, 1650, 30, 10,
    // 1500}} gives an array of five numbers under "stat".
    void route(const QByteArray &path, const Json &answer, int status = 200) {
        server.setRoute(path, PanelHarness::json(answer, status));
    }
    // Collects what the client sent to one path, in the order the server lists its exchanges, so
    // last() is the latest request. Parsing runs without exceptions: a body that is not JSON
    // becomes a discarded value, which equals no expected object and fails the comparison instead
    // of ending the test run.
    [[nodiscard]] QList<Json> bodies(const QByteArray &path) const {
        QList<Json> out;
        for (const fakes::HttpExchange &exchange : server.exchanges())
            if (exchange.path() == path)
                out.append(Json::parse(exchange.body.toStdString(), nullptr, false));
        return out;
    }
};

// An unknown role gives an invalid QVariant, which then reads as an empty string, false or 0.
QVariant cell(const RecordListModel &model, int row, const QString &role) {
    return model.get(row).value(role);
}

// Whether a load of the orders asked for now comes back: the models signal nothing on a failed
// load or an answer for a model that has gone, and what an earlier step sent has been answered
// (and read) before this answer.
bool laterLoadComesBack() {
    // A separate model is used so that the one under test is left alone. Its loading flag starts
    // out true and drops on a failed load as well, so this returns true even while the orders
    // route answers 500. It does add one request to the orders path, so counts of that path are
    // compared before calling it.
    V2BoardOrdersModel later;
    later.loadData();
    return QTest::qWaitFor([&later] { return !later.loading(); }, 10000);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added fills
// that one's table, one run per row. Nothing is shared between tests: those that need a panel
// build a new one, with its own server and request history.
class TstUserSheetsLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Paid and completed share the green, cancelled and unknown share the grey, so the colour
    // alone does not tell them apart and the text key is compared as well. The rows 4 and -1 lie
    // just outside the known range 0 to 3 on either side.
    void orderStatus_data() {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QColor>("color");
        QTest::newRow("pending") << qint64(0) << u"v2board_orderPending"_s << QColor(0xFFFF9800);
        QTest::newRow("paid") << qint64(1) << u"v2board_orderPaid"_s << QColor(0xFF4CAF50);
        QTest::newRow("cancelled") << qint64(2) << u"v2board_orderCancelledStatus"_s << QColor(0xFF9E9E9E);
        QTest::newRow("completed is green") << qint64(3) << u"v2board_orderCompleted"_s << QColor(0xFF4CAF50);
        QTest::newRow("4 unknown") << qint64(4) << u"v2board_orderUnknown"_s << QColor(0xFF9E9E9E);
        QTest::newRow("-1 unknown") << qint64(-1) << u"v2board_orderUnknown"_s << QColor(0xFF9E9E9E);
    }
    // The types named in QFETCH have to match those of the columns exactly, hence the qint64 casts
    // in the rows.
    void orderStatus() {
        QFETCH(qint64, status);
        QFETCH(QString, key);
        const OrderStatusBadge badge = orderStatusBadge(status);
        QCOMPARE(QString::fromLatin1(badge.textKey), key);
        QFETCH(QColor, color);
        QCOMPARE(badge.color, color);
    }

    // The formatting functions are called here, while the table is built, and the rows carry their
    // finished results. The test itself only compares two strings, which lets functions with
    // different arguments share one table.
    void texts_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 cents") << formatMoney(0) << u"¥0.00"_s;
        QTest::newRow("5 cents") << formatMoney(5) << u"¥0.05"_s;
        QTest::newRow("1990 cents") << formatMoney(1990) << u"¥19.90"_s;
        // The minus sign goes before the currency sign, not between it and the digits.
        QTest::newRow("deduction") << formatMoney(-150) << u"-¥1.50"_s;
        QTest::newRow("epoch in UTC+8") << formatOrderTime(0, utc8) << u"1970-01-01 08:00:00"_s;
        // 1741305600 is midnight UTC on 7 March 2025. Adding 3723 seconds makes 01:02:03, and the
        // zone's 8 hours bring it to 09:02:03, so each field needs its leading zero.
        QTest::newRow("order time") << formatOrderTime(1741305600 + 3723, utc8) << u"2025-03-07 09:02:03"_s;
        QTest::newRow("day without zeros") << formatLogDay(1741305600, utc8) << u"2025-3-7"_s;
        // One hour before that midnight is 23:00 on 6 March in UTC but already 07:00 on 7 March in
        // UTC+8. The row shows that the zone passed in decides the day.
        QTest::newRow("day before midnight UTC")
            << formatLogDay(1741305600 - 3600, QTimeZone::utc()) << u"2025-3-6"_s;
        QTest::newRow("invite date") << formatInviteDate(1741305600, utc8) << u"2025-03-07"_s;
        QTest::newRow("invite without date") << formatInviteDate(std::nullopt, utc8) << u""_s;
        QTest::newRow("0 B") << formatTraffic(0) << u"0 B"_s;
        QTest::newRow("512 B") << formatTraffic(512) << u"512 B"_s;
        QTest::newRow("1023 B") << formatTraffic(1023) << u"1023 B"_s;
        QTest::newRow("1024") << formatTraffic(1024) << u"1.00 KB"_s;
        QTest::newRow("1536") << formatTraffic(1536) << u"1.50 KB"_s;
        // The unit is chosen from the exact byte count, before rounding. 1048575 is one byte short
        // of a megabyte, so it stays in KB, and 1023.999 rounds to 1024.00. The row for 1073741823
        // is the same edge between MB and GB.
        QTest::newRow("1048575") << formatTraffic(1048575) << u"1024.00 KB"_s;
        QTest::newRow("1048576") << formatTraffic(1048576) << u"1.00 MB"_s;
        QTest::newRow("1073741823") << formatTraffic(1073741823) << u"1024.00 MB"_s;
        QTest::newRow("1073741824") << formatTraffic(1073741824) << u"1.00 GB"_s;
        // GB is the largest unit, so 5 TiB is written as 5 * 1024 = 5120 GB.
        QTest::newRow("5 TiB in GB") << formatTraffic(5.0 * 1024 * 1024 * 1024 * 1024) << u"5120.00 GB"_s;
        QTest::newRow("rate 10") << numberText(10) << u"10"_s;
        QTest::newRow("rate 12.5") << numberText(12.5) << u"12.5"_s;
    }
    void texts() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // Amounts are typed in yuan and checked in cents against the available cents. A row has either
    // cents or a refusal key: refused input gives 0 cents.
    void transferAmount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("refusal");
        // 12.345 yuan is 1234.5 cents, and the half cent goes up to 1235.
        QTest::newRow("12.345 rounds up") << u"12.345"_s << qint64(5000) << qint64(1235) << u""_s;
        QTest::newRow("12.344 rounds down") << u"12.344"_s << qint64(5000) << qint64(1234) << u""_s;
        // 1.005 has no exact binary form, and the nearest double lies slightly below it.
        // Multiplying that by 100 and rounding would give 100, while the expected result is 101,
        // as for the decimal number that was typed.
        QTest::newRow("1.005 rounds up") << u"1.005"_s << qint64(5000) << qint64(101) << u""_s;
        QTest::newRow("blanks around") << u"  3 "_s << qint64(5000) << qint64(300) << u""_s;
        QTest::newRow("all of it") << u"15.00"_s << qint64(1500) << qint64(1500) << u""_s;
        QTest::newRow("one cent") << u"0.01"_s << qint64(1) << qint64(1) << u""_s;
        QTest::newRow("empty") << u""_s << qint64(5000) << qint64(0) << u"v2board_enterAmountError"_s;
        // Blanks alone count as nothing entered, not as an invalid number, so the user is asked
        // for an amount.
        QTest::newRow("blanks") << u"   "_s << qint64(5000) << qint64(0) << u"v2board_enterAmountError"_s;
        // Rounds to no cent at all: never sent as a transfer of 0.
        QTest::newRow("0.004") << u"0.004"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        QTest::newRow("0") << u"0"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        QTest::newRow("-1") << u"-1"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        QTest::newRow("abc") << u"abc"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        QTest::newRow("nan") << u"nan"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        QTest::newRow("inf") << u"inf"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        // 1e400 is beyond the range of a double and is refused as invalid, like inf. 1e300 further
        // down is still a finite number, so it is refused for exceeding the balance, although its
        // cents would not fit a qint64.
        QTest::newRow("1e400") << u"1e400"_s << qint64(5000) << qint64(0) << u"v2board_invalidAmountError"_s;
        // 1501 cents against 1500. Together with the row where all of it is taken, this fixes the
        // limit as inclusive.
        QTest::newRow("one cent over")
            << u"15.01"_s << qint64(1500) << qint64(0) << u"v2board_exceedBalanceError"_s;
        QTest::newRow("huge") << u"1e300"_s << qint64(1500) << qint64(0) << u"v2board_exceedBalanceError"_s;
        QTest::newRow("nothing available")
            << u"0.01"_s << qint64(0) << qint64(0) << u"v2board_exceedBalanceError"_s;
    }
    void transferAmount() {
        QFETCH(qint64, cents);
        QFETCH(QString, refusal);
        QFETCH(QString, typed);
        QFETCH(qint64, available);
        const TransferAmount amount = checkTransferAmount(typed, available);
        // refusalKey is null for an accepted amount, so it is checked before a string is made of
        // it. An accepted amount then compares equal to the empty refusal in the table.
        QCOMPARE(amount.refusalKey ? QString::fromLatin1(amount.refusalKey) : QString(), refusal);
        QCOMPARE(amount.cents, cents);
    }

    // The statistics come as an array whose meaning is by position: invited, total commission,
    // pending commission, rate, available. Positions that are absent or do not hold a number read
    // 0 without shifting the others. The text "1" is not converted, and the 3 after it still lands
    // in third place.
    void inviteStat_data() {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QList<double>>("read");
        QTest::newRow("absent") << QByteArray("null") << QList<double>{0, 0, 0, 0, 0};
        QTest::newRow("three") << QByteArray("[2, 1650, 30]") << QList<double>{2, 1650, 30, 0, 0};
        QTest::newRow("all") << QByteArray("[1, 1650, 0, 10, 1500]") << QList<double>{1, 1650, 0, 10, 1500};
        QTest::newRow("not numbers") << QByteArray("[\"1\", null, 3]") << QList<double>{0, 0, 3, 0, 0};
    }
    void inviteStat() {
        QFETCH(QByteArray, stat);
        QFETCH(QList<double>, read);
        const InviteStat s = readInviteStat(Json::parse(stat.toStdString()));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE((QList<double>{s.invited, s.totalCommission, s.pendingCommission, s.rate, s.available}),
                 read);
    }

    // Orders in the panel's order with their texts; a failed reload keeps them; a cancellation
    // sends the trade number, signals and reloads.
    void ordersModel() {
        Panel panel;
        panel.route("/api/v1/user/order/fetch",
                    {{"data",
                      {{{"trade_no", "T1"}, {"total_amount", 1990}, {"status", 0}, {"created_at", 0}},
                       {{"trade_no", "T2"}, {"status", 3}, {"created_at", 1741305600}},
                       {{"trade_no", "T3"}, {"total_amount", 5}, {"status", 4}},
                       // Past 32 bits of cents: its low 32 bits alone read as ¥1.00.
                       {{"trade_no", "T4"}, {"total_amount", 4294967396LL}, {"status", 3}}}}});
        V2BoardOrdersModel orders;
        // The tester watches the model for as long as it lives and checks that its signals and row
        // counts agree on every change, so the reloads below are covered too.
        QAbstractItemModelTester tester(&orders);
        orders.setTimeZone(utc8);
        // The flag is true before anything was asked for, so a new page can show that it is
        // loading instead of an empty list.
        QVERIFY(orders.loading());
        orders.loadData();
        QTRY_VERIFY(!orders.loading());
        QCOMPARE(orders.count(), 4);
        QCOMPARE(cell(orders, 0, u"tradeNo"_s).toString(), u"T1"_s);
        QCOMPARE(cell(orders, 0, u"amountText"_s).toString(), u"¥19.90"_s);
        QCOMPARE(cell(orders, 0, u"createdText"_s).toString(), u"1970-01-01 08:00:00"_s);
        // Of the statuses tried here only pending, 0, can be cancelled. Completed (3) and, after
        // the reload, cancelled (2) cannot.
        QCOMPARE(cell(orders, 0, u"cancellable"_s).toBool(), true);
        // T2 has no total_amount, which reads as 0 cents.
        QCOMPARE(cell(orders, 1, u"amountText"_s).toString(), u"¥0.00"_s);
        QCOMPARE(cell(orders, 1, u"statusKey"_s).toString(), u"v2board_orderCompleted"_s);
        QCOMPARE(cell(orders, 1, u"cancellable"_s).toBool(), false);
        QCOMPARE(cell(orders, 2, u"amountText"_s).toString(), u"¥0.05"_s);
        QCOMPARE(cell(orders, 2, u"statusColor"_s).value<QColor>(), QColor(0xFF9E9E9E));
        QCOMPARE(cell(orders, 2, u"createdText"_s).toString(),
                 u"1970-01-01 08:00:00"_s); // absent reads 0
        QCOMPARE(cell(orders, 3, u"amountText"_s).toString(), u"¥42949673.96"_s);

        // A refused cancellation: the panel's message, no reload.
        const int fetchesBefore = PanelHarness::count(panel.server, "/api/v1/user/order/fetch");
        panel.route("/api/v1/user/order/cancel", {{"message", "订单不存在"}}, 500);
        QSignalSpy failed(&orders, &V2BoardOrdersModel::cancelFailed);
        orders.cancelOrder(QStringLiteral("T1"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), u"订单不存在"_s);

        panel.route("/api/v1/user/order/cancel", {{"data", true}});
        // The new list is in place before the cancellation is sent, because the reload follows the
        // success by itself and would otherwise fetch the four old orders.
        panel.route("/api/v1/user/order/fetch", {{"data", {{{"trade_no", "T1"}, {"status", 2}}}}});
        QSignalSpy cancelled(&orders, &V2BoardOrdersModel::cancelled);
        orders.cancelOrder(QStringLiteral("T1"));
        QTRY_COMPARE(cancelled.size(), 1);
        // The signal does not wait for the reload, so the new row count is waited for separately.
        QTRY_COMPARE(orders.count(), 1);
        // One fetch more than before both cancellations: the successful one caused it, so the
        // refused one caused none.
        QCOMPARE(PanelHarness::count(panel.server, "/api/v1/user/order/fetch"), fetchesBefore + 1);
        QCOMPARE(cell(orders, 0, u"cancellable"_s).toBool(), false);
        QVERIFY(panel.bodies("/api/v1/user/order/cancel").last() == Json({{"trade_no", "T1"}}));

        // A failed reload keeps the list.
        panel.server.setRoute("/api/v1/user/order/fetch", FakeResponse::text("down", 500));
        orders.loadData();
        // The count rises when the request reaches the server, before the model has read the
        // answer. Only after the later load has come back is it certain that the failure was
        // handled and the row kept.
        QTRY_COMPARE(PanelHarness::count(panel.server, "/api/v1/user/order/fetch"), fetchesBefore + 2);
        QVERIFY(laterLoadComesBack());
        QCOMPARE(orders.count(), 1);
        QVERIFY(!orders.loading());
    }

    // The model of a page that has gone takes no late answer.
    void lateAnswerAfterThePageWent() {
        Panel panel;
        FakeResponse late = FakeResponse::json("{\"data\":[]}");
        // The delay leaves time to delete the model between the arrival of the request and its
        // answer.
        late.delayMs = 300;
        panel.server.setRoute("/api/v1/user/order/fetch", late);
        auto *orders = new V2BoardOrdersModel;
        orders->loadData();
        // Waiting until the server has the request makes sure that an answer is really on its way
        // when the model is deleted.
        QTRY_COMPARE(PanelHarness::count(panel.server, "/api/v1/user/order/fetch"), 1);
        delete orders;
        // The answer arrives for nobody (ASan would catch a touch) before the later load's, which
        // the panel holds as long.
        QVERIFY(laterLoadComesBack());
    }

    // The total is upload plus download: 1024 + 512 = 1536 bytes, shown as 1.50 KB. In the third
    // entry the date and the upload are text where numbers belong, so the date stays empty and the
    // upload counts 0, but the row is kept and its download still shows.
    void trafficModel() {
        Panel panel;
        panel.route("/api/v1/user/stat/getTrafficLog",
                    {{"data",
                      {{{"record_at", 1741305600}, {"u", 1024}, {"d", 512}, {"server_rate", "1.00"}},
                       {{"record_at", 1741219200}, {"u", 0}, {"d", 0}},
                       {{"record_at", "yesterday"}, {"u", "many"}, {"d", 1073741824}}}}});
        V2BoardTrafficLogModel log;
        QAbstractItemModelTester tester(&log);
        log.setTimeZone(utc8);
        log.loadData();
        QTRY_VERIFY(!log.loading());
        QCOMPARE(log.count(), 3);
        // Comparing the whole map also fails when a role is added or dropped, not just when a text
        // differs.
        QCOMPARE(log.get(0), (QVariantMap{{u"dateText"_s, u"2025-3-7"_s},
                                          {u"totalText"_s, u"1.50 KB"_s},
                                          {u"upText"_s, u"1.00 KB"_s},
                                          {u"downText"_s, u"512 B"_s}}));
        QCOMPARE(log.get(1), (QVariantMap{{u"dateText"_s, u"2025-3-6"_s},
                                          {u"totalText"_s, u"0 B"_s},
                                          {u"upText"_s, u"0 B"_s},
                                          {u"downText"_s, u"0 B"_s}}));
        QCOMPARE(log.get(2), (QVariantMap{{u"dateText"_s, u""_s},
                                          {u"totalText"_s, u"1.00 GB"_s},
                                          {u"upText"_s, u"0 B"_s},
                                          {u"downText"_s, u"1.00 GB"_s}}));

        // A failed first load shows the empty list.
        V2BoardTrafficLogModel failing;
        panel.server.setRoute("/api/v1/user/stat/getTrafficLog", FakeResponse::text("down", 500));
        failing.loadData();
        QTRY_VERIFY(!failing.loading());
        QCOMPARE(failing.count(), 0);
    }

    // An answer without figures reads 0 everywhere and refuses every transfer as exceeding; codes
    // without an invitation address have no link; a code without a date has an empty one.
    void inviteWithoutStatistics() {
        Panel panel;
        panel.route("/api/v1/user/invite/fetch", {{"data", {{"codes", {{{"code", "ABCD"}}}}}}});
        // The configuration loads but has only a site_url. No link is made up from that address:
        // without invite_url the links stay empty.
        panel.route("/api/v1/brenvo/config", {{"data", {{"site_url", "https://example.com"}}}});
        V2BoardInviteModel invite;
        QAbstractItemModelTester tester(&invite);
        invite.loadData();
        QTRY_VERIFY(!invite.loading());
        QCOMPARE(invite.invitedText(), u"0"_s);
        QCOMPARE(invite.totalCommissionText(), u"¥0.00"_s);
        QCOMPARE(invite.pendingCommissionText(), u"¥0.00"_s);
        QCOMPARE(invite.rateText(), u"0"_s);
        QCOMPARE(invite.availableText(), u"¥0.00"_s);
        // The same amount without the currency sign, in a form that checkTransfer accepts as typed
        // text.
        QCOMPARE(invite.availableYuan(), u"0.00"_s);
        QCOMPARE(invite.checkTransfer(u"0.01"_s, invite.availableCents()).value(u"refusal"_s).toString(),
                 u"v2board_exceedBalanceError"_s);
        QCOMPARE(invite.checkTransfer(u"100"_s, invite.availableCents()).value(u"refusal"_s).toString(),
                 u"v2board_exceedBalanceError"_s);
        QCOMPARE(invite.count(), 1);
        QCOMPARE(invite.get(0),
                 (QVariantMap{{u"code"_s, u"ABCD"_s}, {u"createdDate"_s, u""_s}, {u"link"_s, u""_s}}));
        QVERIFY(invite.inviteUrl().isNull());
        QVERIFY(panel.h.logContains(u"[INVITE_DEBUG] 邀请码获取成功: count=1"_s));
        QVERIFY(panel.h.logContains(u"[INVITE_DEBUG] 解析 invite_url: null"_s));
    }

    // Figures and links from a full answer; a malformed reload keeps them; a failed reload keeps
    // them too, and the address keeps its previous value when the configuration fails.
    void inviteFiguresAndLinks() {
        Panel panel;
        panel.route("/api/v1/user/invite/fetch",
                    {{"data",
                      {{"codes", {{{"code", "DEMOINV1"}, {"created_at", 1741305600}}}},
                       {"stat", {1, 1650, 30, 10, 1500}}}}});
        panel.route("/api/v1/brenvo/config",
                    {{"data", {{"invite_url", "https://x.example/#/register?code="}}}});
        V2BoardInviteModel invite;
        invite.setTimeZone(utc8);
        // Set up before the first load, so that the single change from no address to the served
        // one is counted.
        QSignalSpy urlChanged(&invite, &V2BoardInviteModel::inviteUrlChanged);
        invite.loadData();
        QTRY_VERIFY(!invite.loading());
        QCOMPARE(invite.invitedText(), u"1"_s);
        QCOMPARE(invite.totalCommissionText(), u"¥16.50"_s);
        QCOMPARE(invite.pendingCommissionText(), u"¥0.30"_s);
        QCOMPARE(invite.rateText(), u"10"_s);
        QCOMPARE(invite.availableText(), u"¥15.00"_s);
        // Feeds the model's own text back in: "15.00" has to come out as exactly 1500 cents, so
        // that the whole balance can be transferred without being refused as exceeding.
        QCOMPARE(invite.checkTransfer(invite.availableYuan(), invite.availableCents())
                     .value(u"cents"_s)
                     .toLongLong(),
                 1500);
        // The link is the address with the code appended, so the address has to end where the code
        // belongs.
        QCOMPARE(invite.get(0), (QVariantMap{{u"code"_s, u"DEMOINV1"_s},
                                             {u"createdDate"_s, u"2025-03-07"_s},
                                             {u"link"_s, u"https://x.example/#/register?code=DEMOINV1"_s}}));
        QCOMPARE(urlChanged.size(), 1);

        // The answer arrives with status 200 but has a string where the list of codes belongs. It
        // is treated as a failure as a whole, and the earlier figures and codes remain.
        panel.route("/api/v1/user/invite/fetch", {{"data", {{"codes", "none"}, {"stat", {}}}}});
        panel.server.setRoute("/api/v1/brenvo/config", FakeResponse::text("down", 500));
        invite.loadData();
        // The values checked below are those of the first load and would match before the reload
        // had done anything. Waiting for the logged failure shows that the reload has really run.
        QTRY_VERIFY(panel.h.logContains(u"[INVITE_DEBUG] 获取 Brenvo 配置失败: "_s));
        QTRY_VERIFY(!invite.loading());
        QVERIFY(panel.h.logContains(u"[INVITE_DEBUG] 获取邀请码失败: "_s));
        QCOMPARE(invite.availableText(), u"¥15.00"_s);
        QCOMPARE(invite.get(0).value(u"link"_s).toString(), u"https://x.example/#/register?code=DEMOINV1"_s);

        // An empty address: no links.
        panel.route("/api/v1/brenvo/config", {{"data", {{"invite_url", ""}}}});
        // Unlike a failed configuration, which keeps the previous address, an empty one replaces
        // it. The codes are still answered in the malformed form, so the row is the one kept from
        // before and only its link changes.
        invite.loadData();
        QTRY_COMPARE(invite.get(0).value(u"link"_s).toString(), QString());
    }

    // Generating: a success reloads; a failure gives its text without "Exception: ". A transfer
    // sends its cents and reloads; a refusal gives the panel's message.
    void inviteActions() {
        Panel panel;
        panel.route("/api/v1/user/invite/fetch",
                    {{"data", {{"codes", Json::array()}, {"stat", {0, 0, 0, 10, 900}}}}});
        panel.route("/api/v1/brenvo/config", {{"data", Json::object()}});
        V2BoardInviteModel invite;
        invite.loadData();
        QTRY_VERIFY(!invite.loading());

        panel.route("/api/v1/user/invite/save", {{"data", true}});
        invite.generateCode();
        // One fetch from the first load and one from the reload after the new code.
        QTRY_COMPARE(PanelHarness::count(panel.server, "/api/v1/user/invite/fetch"), 2);

        panel.route("/api/v1/user/invite/save", {{"message", "Exception: 已达到创建数量上限"}}, 500);
        QSignalSpy generateFailed(&invite, &V2BoardInviteModel::generateFailed);
        invite.generateCode();
        QTRY_COMPARE(generateFailed.size(), 1);
        QCOMPARE(generateFailed.first().first().toString(), u"已达到创建数量上限"_s);

        panel.route("/api/v1/user/transfer", {{"data", true}});
        QSignalSpy transferred(&invite, &V2BoardInviteModel::transferred);
        // Takes the same path as a typed amount: "9" yuan becomes 900 cents, which is exactly the
        // available balance.
        const qint64 cents =
            invite.checkTransfer(u"9"_s, invite.availableCents()).value(u"cents"_s).toLongLong();
        invite.transfer(cents);
        QTRY_COMPARE(transferred.size(), 1);
        // The panel is sent whole cents, not yuan.
        QVERIFY(panel.bodies("/api/v1/user/transfer").last() == Json({{"transfer_amount", 900}}));
        // The third fetch belongs to the transfer. Had the failed generation reloaded as well, the
        // count would end at 4 and the last check of this test would fail.
        QTRY_COMPARE(PanelHarness::count(panel.server, "/api/v1/user/invite/fetch"), 3);

        panel.route("/api/v1/user/transfer", {{"message", "推广佣金余额不足"}}, 500);
        QSignalSpy transferFailed(&invite, &V2BoardInviteModel::transferFailed);
        // transfer() is called without a check before it, so the request goes out and the refusal
        // comes from the panel.
        invite.transfer(900);
        QTRY_COMPARE(transferFailed.size(), 1);
        QCOMPARE(transferFailed.first().first().toString(), u"推广佣金余额不足"_s);
        // A reload would have been asked for before the later load.
        QVERIFY(laterLoadComesBack());
        QCOMPARE(PanelHarness::count(panel.server, "/api/v1/user/invite/fetch"), 3);
    }
};

// Provides the application object and event loop that the waits and the network requests depend
// on.
QTEST_MAIN(TstUserSheetsLogic)
#include "tst_user_sheets_logic.moc"
