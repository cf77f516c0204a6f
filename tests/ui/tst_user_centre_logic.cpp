// SPDX-License-Identifier: GPL-3.0-or-later
// The user centre's rules as tables (recharge amounts, presets, password checks, checkout
// answers, website addresses) and its operations against a fake panel over loopback HTTP.
#include "../panel/panel_harness.h"
#include "account/v2board.h"
#include "registered_services.h"
#include "state/global_state.h"
#include "ui/views/v2board/shop/shop_models.h"
#include "user_centre_logic.h"
#include "user_centre_models.h"

#include <QTest>

using namespace ravik;
using namespace ravik::usercentre;
using namespace Qt::StringLiterals;
using tests::PanelHarness;

namespace {

// Routes are set and requests are counted through the same constants, so a test cannot count a
// path other than the one it answered.
const QByteArray userCommPath = "/api/v1/user/comm/config";
const QByteArray brenvoPath = "/api/v1/brenvo/config";
const QByteArray savePath = "/api/v1/user/order/save";
const QByteArray checkoutPath = "/api/v1/user/order/checkout";
const QByteArray methodsPath = "/api/v1/user/order/getPaymentMethod";
const QByteArray updatePath = "/api/v1/user/update";

// Wraps a value as {"data": value}, the shape of the panel's successful answers here; refusals are
// routed as a bare {"message": ...} with an error status instead.
Json data(Json value) {
    Json body = Json::object();
    body["data"] = std::move(value);
    return body;
}

// A panel client and a sign-in state of the test's own over one fake panel; the models made
// meanwhile reach them as their services.
struct Panel {
    // The order of the fields matters: the client and the sign-in state below hold references or
    // callables into the harness, the server and the state, so these come first and are destroyed
    // last. The callables capture `this`, so a Panel has to stay where it was built.
    PanelHarness h;
    fakes::FakeHttpServer server;
    GlobalState state;
    std::unique_ptr<V2BoardApi> api;
    std::unique_ptr<V2Board> board;
    std::optional<testing::ScopedViewServices> registration;

    Panel() {
        // The configuration has to name the fake server before the client starts up, since the
        // client's init() below finds its panel through it.
        h.serveConfig(PanelHarness::endpointsFor({&server}));
        api = std::make_unique<V2BoardApi>(h.settings(), h.secrets,
                                           [this]() -> Expected<PreferenceStore *> { return &*h.store; });
        // The sign-in state gets the client as a callable and the global state as a bare pointer;
        // it owns neither, and both have to outlive it.
        V2BoardServices deps;
        deps.api = [this]() -> V2BoardApi & { return *api; };
        deps.state = &state;
        deps.store = [this]() -> Expected<PreferenceStore *> { return &*h.store; };
        board = std::make_unique<V2Board>(deps);
        // init() gets an answer for the guest configuration, so the route comes first. Its own
        // result is dropped: a failed start shows only in the checks of the test that follows.
        route("/api/v1/guest/comm/config", data(Json::object()));
        (void)fakes::waitFor(api->init());
        // Inside the callback `services` is the parameter being filled, so the method of that name
        // is reached through `this->`.
        registration.emplace([this](ViewServices &services) { services = this->services(); });
    }
    // The registration goes first, so that no model made later can be handed an account callable
    // whose board is gone. The board goes before the client, which its callable dereferences.
    ~Panel() {
        registration.reset();
        board.reset();
    }
    // Starts from the registered services and replaces just the request source and the account
    // with this panel's. The result points into the Panel and must not be used after it.
    [[nodiscard]] ViewServices services() {
        ViewServices services = ViewServices::registered();
        services.requests = board->requests();
        services.account = [this]() -> V2Board & { return *board; };
        return services;
    }
    // Setting a path again replaces its answer from then on; tests use this to let the panel
    // change its mind between two requests.
    void route(const QByteArray &path, const Json &answer, int status = 200) {
        server.setRoute(path, PanelHarness::json(answer, status));
    }
    // Gives one entry for each request to `path`, so the size of the list is also the number of
    // requests. Parsing is told not to throw: a body that is not JSON becomes a discarded value,
    // which fails the comparison instead of ending the test run.
    [[nodiscard]] QList<Json> bodies(const QByteArray &path) const {
        QList<Json> out;
        for (const fakes::HttpExchange &exchange : server.exchanges())
            if (exchange.path() == path)
                out.append(Json::parse(exchange.body.toStdString(), nullptr, false));
        return out;
    }
};

// The pages handed to the desktop while it lives; nothing is opened for real.
struct OpenedPages {
    // Has to stay above the recorder, which is built on this list and writes to it until it is
    // destroyed.
    QStringList seen;
    testing::RecordedPages recording{seen};
};

} // namespace

// Qt Test runs a slot once for each row that its `_data` partner fills in. The class has no
// fields, and each test that needs a panel builds its own, so no row sees requests or routes of
// another.
class TstUserCentreLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Amounts are whole units of currency, turned into cents by multiplying by 100. An accepted
    // amount is above zero, so -1 can stand for a refusal without hiding a real result.
    void rechargeAmount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents"); // -1: refused
        QTest::newRow("fraction") << u"100.5"_s << qint64(-1);
        QTest::newRow("zero") << u"0"_s << qint64(-1);
        QTest::newRow("negative") << u"-5"_s << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("only a sign") << u"+"_s << qint64(-1);
        QTest::newRow("letters") << u"12a"_s << qint64(-1);
        QTest::newRow("25 digits") << u"1234567890123456789012345"_s << qint64(-1);
        // The number itself fits 64 bits, but times 100 it is 9223372036854775900, which is 93
        // past the largest qint64 (9223372036854775807). The row above already fails while the
        // digits are read.
        QTest::newRow("times 100 overflows") << u"92233720368547759"_s << qint64(-1);
        // One less than the row above: times 100 it ends in 5800, 7 below the limit, so the
        // overflow check must not refuse it.
        QTest::newRow("largest that fits") << u"92233720368547758"_s << qint64(9223372036854775800);
        QTest::newRow("one") << u"1"_s << qint64(100);
        QTest::newRow("non-preset") << u"75"_s << qint64(7500);
        QTest::newRow("preset") << u"300"_s << qint64(30000);
        // Blanks around the text are dropped and a leading plus is allowed, though a plus alone is
        // refused above.
        QTest::newRow("plus sign and blanks") << u" +20 "_s << qint64(2000);
    }
    void rechargeAmount() {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        const std::optional<qint64> read = rechargeCents(text);
        QCOMPARE(read.value_or(-1), cents);
    }

    // The highlighted chip follows the text; bonus lines only under 100, 200 and 300.
    void presetsAndBonuses() {
        // The text has to be the preset's own digits: "300.0" equals 300 as a number but selects
        // nothing, and 20 is a valid amount that is no preset.
        QCOMPARE(presetForText(u"200"_s), std::optional<int>(200));
        QCOMPARE(presetForText(u"20"_s), std::nullopt);
        QCOMPARE(presetForText(u"300.0"_s), std::nullopt);
        QCOMPARE(presetForText(QString()), std::nullopt);
        // Walks the presets themselves, so a bonus added to or lost from one of them changes the
        // list and fails the comparison.
        QList<int> withBonus;
        for (const int amount : rechargePresets)
            if (rechargeBonus(amount))
                withBonus << amount;
        QCOMPARE(withBonus, QList<int>({100, 200, 300}));
        QCOMPARE(rechargeBonus(300), std::optional<int>(35));

        RechargeModel model;
        model.choosePreset(300);
        QCOMPARE(model.amountText(), u"300"_s);
        QCOMPARE(model.selectedPreset(), QVariant(300));
        model.setAmountText(u"30"_s);
        // 30 is not a preset, so the selection made by choosePreset() has to go. "None" may come
        // back as a null variant or as one holding nullptr; both are accepted.
        QVERIFY(model.selectedPreset().isNull() ||
                model.selectedPreset().metaType() == QMetaType::fromType<std::nullptr_t>());
        // Typing a preset's amount selects its chip just as choosing it does; the selection is
        // derived from the text.
        model.setAmountText(u"50"_s);
        QCOMPARE(model.selectedPreset(), QVariant(50));
        // No method chosen: nothing may be submitted, whatever the amount.
        QVERIFY(model.submittableCents().isNull());
    }

    // The refusal is the key of the message to show; an empty one means that the three fields are
    // accepted.
    void passwordChecks_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("current empty")
            << u""_s << u"abcdefgh"_s << u"abcdefgh"_s << u"v2board_enterCurrentPassword"_s;
        // An empty new password gives the same key as an empty current one, not the one for a
        // short password: the check for empty fields comes before the check of the length.
        QTest::newRow("only the new one empty")
            << u"old"_s << u""_s << u"abcdefgh"_s << u"v2board_enterCurrentPassword"_s;
        QTest::newRow("7 characters")
            << u"old"_s << u"abcdefg"_s << u"abcdefg"_s << u"v2board_enterNewPassword"_s;
        QTest::newRow("8 characters") << u"old"_s << u"abcdefgh"_s << u"abcdefgh"_s << QString();
        // The length is counted in UTF-16 units. Each of these emoji takes two, so 4 x 2 = 8
        // reaches the minimum.
        QTest::newRow("4 emoji are 8 units") << u"old"_s << u"😀😀😀😀"_s << u"😀😀😀😀"_s << QString();
        // The two entries are compared exactly, without trimming: 8 characters against 9.
        QTest::newRow("trailing space differs")
            << u"old"_s << u"abcdefgh"_s << u"abcdefgh "_s << u"v2board_passwordMismatch"_s;
        // The blank counts towards the length: 1 + 7 = 8 passes, whereas a trimmed password would
        // have 7 and be refused.
        QTest::newRow("blanks are kept") << u" old "_s << u" abcdefg"_s << u" abcdefg"_s << QString();
    }
    void passwordChecks() {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, repeated);
        QFETCH(QString, refusal);
        QCOMPARE(UserCentreLogic::passwordRefusal(current, fresh, repeated), refusal);
    }

    // Balances are in cents and shown with two decimals, so 5 becomes "0.05" and a missing user
    // "0.00". Renewal is on for exactly 1; a 2 or a missing user reads as off.
    void shownValues() {
        QCOMPARE(giftCardCode(u"   "_s), QString());
        QCOMPARE(giftCardCode(u"  GIFT-10 \t"_s), u"GIFT-10"_s);
        QCOMPARE(UserCentreLogic::balanceText(QVariant()), u"0.00"_s);
        QCOMPARE(UserCentreLogic::balanceText(QVariantMap{{u"balance"_s, 5}}), u"0.05"_s);
        QCOMPARE(UserCentreLogic::balanceText(QVariantMap{{u"balance"_s, 1250}}), u"12.50"_s);
        QVERIFY(!UserCentreLogic::autoRenewalOn(QVariant()));
        QVERIFY(UserCentreLogic::autoRenewalOn(QVariantMap{{u"autoRenewal"_s, 1}}));
        QVERIFY(!UserCentreLogic::autoRenewalOn(QVariantMap{{u"autoRenewal"_s, 2}}));
    }

    void checkoutAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        const int paid = int(CheckoutStep::Kind::paid);
        const int page = int(CheckoutStep::Kind::page);
        const int nothing = int(CheckoutStep::Kind::nothing);
        QTest::newRow("paid") << u"{\"type\":-1,\"data\":true}"_s << paid << QString();
        // With type -1, `data` may be the boolean or the text "true". The type itself gets no such
        // leeway: as text, in the next row, it is not recognised and nothing is paid.
        QTest::newRow("paid, text") << u"{\"type\":-1,\"data\":\"true\"}"_s << paid << QString();
        QTest::newRow("type as text") << u"{\"type\":\"-1\",\"data\":true}"_s << nothing << QString();
        QTest::newRow("data address")
            << u"{\"type\":0,\"data\":\"https://pay.example/a\"}"_s << page << u"https://pay.example/a"_s;
        // An object in `data` is not an address, so the reading moves on to `payment_url`.
        QTest::newRow("payment_url") << u"{\"data\":{\"x\":1},\"payment_url\":\"https://p.example\"}"_s
                                     << page << u"https://p.example"_s;
        // The empty `data` is passed over and a null `payment_url` counts as absent, which leaves
        // `url` as the last place to look.
        QTest::newRow("url when payment_url is null")
            << u"{\"data\":\"\",\"payment_url\":null,\"url\":\"https://u.example\"}"_s << page
            << u"https://u.example"_s;
        // Unlike a null, an empty `payment_url` counts as present and ends the search, even though
        // `url` holds an address.
        QTest::newRow("empty payment_url, url not tried")
            << u"{\"payment_url\":\"\",\"url\":\"https://u.example\"}"_s << nothing << QString();
        QTest::newRow("no address") << u"{\"type\":1}"_s << nothing << QString();
    }
    void checkoutAnswers() {
        QFETCH(QString, answer);
        QFETCH(int, kind);
        QFETCH(QString, address);
        const CheckoutStep read = readRechargeCheckout(Json::parse(answer.toStdString()));
        QCOMPARE(int(read.kind), kind);
        QCOMPARE(read.url, address);
    }

    void websiteUrls_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no scheme") << u"example.com"_s << u"https://example.com"_s;
        QTest::newRow("http") << u"http://example.com"_s << u"http://example.com"_s;
        QTest::newRow("https") << u"https://example.com/x"_s << u"https://example.com/x"_s;
        QTest::newRow("upper-case scheme") << u"HTTPS://example.com"_s << u"https://HTTPS://example.com"_s;
    }
    void websiteUrls() {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        QCOMPARE(websiteUrl(address), opened);
    }

    // The roads to the operator's website: the extension's "site_url", else the user
    // configuration's "app_url" (when present, even empty), else its "subscribe_url", else the
    // extension configuration fetched again.
    void websiteRoads_data() {
        // An outcome is either "url " followed by the address to find, or the key that the model's
        // answer has to contain ("noService" or "error").
        QTest::addColumn<QString>("siteUrl");
        QTest::addColumn<QString>("userConfig"); // "" fails the request
        QTest::addColumn<QString>("siteUrlLater");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("askedUser");
        QTest::newRow("site_url") << u"example.com"_s << u"{}"_s << QString() << u"url https://example.com"_s
                                  << false;
        QTest::newRow("app_url")
            << QString() << u"{\"app_url\":\"https://app.example\",\"subscribe_url\":\"https://s.example\"}"_s
            << QString() << u"url https://app.example"_s << true;
        QTest::newRow("subscribe_url without app_url")
            << QString() << u"{\"subscribe_url\":\"https://s.example/x\"}"_s << QString()
            << u"url https://s.example/x"_s << true;
        // The empty app_url is present, so the subscribe_url beside it is not used; the second
        // fetch brings an empty site_url as well, and no road is left.
        QTest::newRow("empty app_url, nothing anywhere")
            << QString() << u"{\"app_url\":\"\",\"subscribe_url\":\"https://s.example\"}"_s << QString()
            << u"noService"_s << true;
        QTest::newRow("site_url after fetching again")
            << QString() << u"{\"app_url\":\"\"}"_s << u"later.example"_s << u"url https://later.example"_s
            << true;
        QTest::newRow("user configuration fails")
            << QString() << QString() << QString() << u"error"_s << true;
    }
    void websiteRoads() {
        QFETCH(QString, siteUrl);
        QFETCH(QString, userConfig);
        QFETCH(QString, siteUrlLater);
        QFETCH(QString, outcome);
        QFETCH(bool, askedUser);
        Panel panel;
        Json brenvo = Json::object();
        brenvo["site_url"] = siteUrl.toStdString();
        panel.route(brenvoPath, data(brenvo));
        // init() reads the extension's configuration with the first site_url. Only afterwards is
        // the route changed, so the later value can be found only by a model that fetches again,
        // and the "site_url" row succeeds only from what init() kept.
        QVERIFY(fakes::waitFor(panel.board->init()));
        brenvo["site_url"] = siteUrlLater.toStdString();
        panel.route(brenvoPath, data(brenvo));
        if (userConfig.isEmpty())
            panel.route(userCommPath, Json::object(), 502);
        else
            panel.route(userCommPath, data(Json::parse(userConfig.toStdString())));

        UserCentreModel model(panel.services());
        const QVariantMap found = fakes::waitFor(model.runFindWebsite());
        // mid(4) cuts off the "url " prefix; any other outcome is looked up as a key, and a miss
        // prints the keys that did come.
        if (outcome.startsWith(u"url "_s))
            QCOMPARE(found.value(u"url"_s).toString(), outcome.mid(4));
        else
            QVERIFY2(found.contains(outcome), qPrintable(found.keys().join(u',')));
        // Shows which road was taken and not just where it led: with a site_url at hand the user
        // configuration must not be requested at all.
        QCOMPARE(PanelHarness::count(panel.server, userCommPath) > 0, askedUser);
    }

    // The deposit is made in cents and checked out with the chosen method; what follows depends
    // on the checkout's answer. A page that fails the URL guard is not opened (the screen waits
    // for the order all the same).
    void rechargeSubmission_data() {
        QTest::addColumn<QString>("checkout");
        QTest::addColumn<PaymentResult::Kind>("outcome");
        QTest::addColumn<QStringList>("opened");
        using K = PaymentResult::Kind;
        QTest::newRow("paid from balance") << u"{\"type\":-1,\"data\":true}"_s << K::Paid << QStringList();
        QTest::newRow("payment page")
            << u"{\"type\":1,\"data\":{},\"payment_url\":\"https://pay.example/75\"}"_s << K::Waiting
            << QStringList{u"https://pay.example/75"_s};
        QTest::newRow("page the guard refuses")
            << u"{\"type\":1,\"data\":\"javascript:alert(1)\"}"_s << K::UrlRefused << QStringList();
        QTest::newRow("no address") << u"{\"type\":1}"_s << K::NoPage << QStringList();
    }
    void rechargeSubmission() {
        QFETCH(QString, checkout);
        QFETCH(PaymentResult::Kind, outcome);
        QFETCH(QStringList, opened);
        Panel panel;
        // Has to exist before the submission, so that a page opened by it lands in the list and
        // not on the desktop.
        OpenedPages pages;
        Json methods = Json::array();
        // Two methods with different ids, so that the checkout below can tell the chosen one (9)
        // from the one selected by default (7).
        methods.push_back(Json{{"id", 7}, {"name", "Alipay"}});
        methods.push_back(Json{{"id", 9}, {"name", "Card"}});
        panel.route(methodsPath, data(methods));
        panel.route(savePath, data("T-75"));
        panel.server.setRoute(checkoutPath, fakes::FakeResponse::json(checkout.toUtf8()));

        RechargeModel model(panel.services());
        QVERIFY(fakes::waitFor(model.runLoad()).isNull());
        // Loading selects the first method of the list by itself; the next line overrides it.
        QCOMPARE(model.selectedMethodId(), QVariant(qint64(7)));
        model.setSelectedMethodId(9);
        model.setAmountText(u"75"_s);
        const PaymentOutcome result = fakes::waitFor(model.runSubmit());
        QCOMPARE(result.kind, outcome);
        // The outcome carries the amount as typed, while the order sent to the panel has it in
        // cents: 75 x 100 = 7500.
        QCOMPARE(result.amountText, u"¥75"_s);
        QCOMPARE(result.tradeNo, u"T-75"_s);
        QCOMPARE(pages.seen, opened);
        const QList<Json> orders = panel.bodies(savePath);
        QCOMPARE(orders.size(), 1);
        // Whole objects are compared, so a field added to the request fails here as much as a
        // wrong value. A deposit belongs to no plan and is sent with plan_id 0.
        QVERIFY(orders.first() == (Json{{"period", "deposit"}, {"deposit_amount", 7500}, {"plan_id", 0}}));
        const QList<Json> checkouts = panel.bodies(checkoutPath);
        QCOMPARE(checkouts.size(), 1);
        QVERIFY(checkouts.first() == (Json{{"trade_no", "T-75"}, {"method", 9}}));
    }

    // Refused amounts, and a panel that refuses the deposit or cannot list the methods.
    void rechargeFailures() {
        Panel panel;
        panel.route(methodsPath, Json{{"message", "methods closed"}}, 400);
        RechargeModel model(panel.services());
        // runLoad() gives a null value on success and the panel's message on failure.
        QCOMPARE(fakes::waitFor(model.runLoad()).toString(), u"methods closed"_s);
        QVERIFY(model.paymentMethods().isEmpty());
        model.setAmountText(u"100"_s);
        // The amount is valid, but the failed load left no method to pay with, so the submission
        // stops before any request.
        QCOMPARE(fakes::waitFor(model.runSubmit()).kind, PaymentResult::Kind::NotSent);

        // The same model loads again after its failure; with a method now selected, the amount is
        // the only thing left that can stop the submissions below.
        panel.route(methodsPath, data(Json::array({Json{{"id", 1}, {"name", "Alipay"}}})));
        QVERIFY(fakes::waitFor(model.runLoad()).isNull());
        for (const QString &text : {u"100.5"_s, u"0"_s, u"-5"_s, QString(), u"1234567890123456789012345"_s}) {
            model.setAmountText(text);
            QCOMPARE(fakes::waitFor(model.runSubmit()).kind, PaymentResult::Kind::NotSent);
        }
        // Covers every submission so far, the one without a method included: none of them may have
        // created an order.
        QCOMPARE(PanelHarness::count(panel.server, savePath), 0);

        panel.route(savePath, Json{{"message", "deposits closed"}}, 400);
        model.setAmountText(u"50"_s);
        // Now the request does go out, which is what sets Failed, with the panel's message, apart
        // from NotSent. Without an order there is nothing to check out, hence the count of zero
        // below.
        const PaymentOutcome failed = fakes::waitFor(model.runSubmit());
        QCOMPARE(failed.kind, PaymentResult::Kind::Failed);
        QCOMPARE(failed.message, u"deposits closed"_s);
        QCOMPARE(PanelHarness::count(panel.server, checkoutPath), 0);
    }

    // The plan's purchase takes the same payment road with its own reading of the answer: a
    // present address that is not a text, or a page the guard refuses, is refused and nothing is
    // opened. Loading ends with the purchase, except after a balance payment (the sheet closes).
    void purchaseOutcomes_data() {
        QTest::addColumn<int>("saveStatus");
        QTest::addColumn<QString>("checkout"); // "" fails the checkout
        QTest::addColumn<PaymentResult::Kind>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<bool>("stillLoading");
        using K = PaymentResult::Kind;
        QTest::newRow("paid from balance")
            << 200 << u"{\"type\":-1,\"data\":true}"_s << K::Paid << QString() << QStringList() << true;
        QTest::newRow("payment page")
            << 200 << u"{\"type\":0,\"payment_url\":\"https://pay.example/p\"}"_s << K::Waiting << QString()
            << QStringList{u"https://pay.example/p"_s} << false;
        QTest::newRow("address not a text")
            << 200 << u"{\"type\":1,\"data\":42}"_s << K::UrlRefused << QString() << QStringList() << false;
        QTest::newRow("page the guard refuses") << 200 << u"{\"type\":1,\"data\":\"file:///etc/passwd\"}"_s
                                                << K::UrlRefused << QString() << QStringList() << false;
        // Type -1 alone does not mean paid; with `data` false and no address the purchase ends
        // without a page.
        QTest::newRow("settled without a page")
            << 200 << u"{\"type\":-1,\"data\":false}"_s << K::NoPage << QString() << QStringList() << false;
        // The panel's text is routed with "Exception: " in front of it; the message handed on has
        // lost that prefix.
        QTest::newRow("order refused")
            << 400 << QString() << K::Failed << u"您有未付款的订单"_s << QStringList() << false;
        QTest::newRow("checkout fails")
            << 200 << QString() << K::Failed << u"method closed"_s << QStringList() << false;
    }
    void purchaseOutcomes() {
        QFETCH(int, saveStatus);
        QFETCH(QString, checkout);
        QFETCH(PaymentResult::Kind, outcome);
        QFETCH(QString, message);
        QFETCH(QStringList, opened);
        QFETCH(bool, stillLoading);
        Panel panel;
        OpenedPages pages;
        if (saveStatus == 200)
            panel.route(savePath, data("T-1"));
        else
            panel.route(savePath, Json{{"message", "Exception: 您有未付款的订单"}}, saveStatus);
        if (checkout.isEmpty())
            panel.route(checkoutPath, Json{{"message", "method closed"}}, 400);
        else
            panel.server.setRoute(checkoutPath, fakes::FakeResponse::json(checkout.toUtf8()));

        // Built without services, so it takes those registered by the Panel above, which therefore
        // has to exist first.
        PurchaseModel model;
        model.setPlan(QVariantMap{{u"id"_s, 3}, {u"name"_s, u"Pro"_s}, {u"monthPrice"_s, 1000}});
        model.setPaymentMethods(QVariantList{QVariantMap{{u"id"_s, 5}, {u"name"_s, u"Card"_s}}});
        // Without a preferred choice the defaults are the plan's only priced period and the only
        // method; the request bodies below show them as "month_price" and 5.
        model.chooseDefaults(QVariant());
        const PaymentOutcome result = fakes::waitFor(model.runPurchase());
        QCOMPARE(result.kind, outcome);
        QCOMPARE(result.message, message);
        // A failed checkout still reports the trade number, since the order exists at the panel by
        // then; only a refused order has none.
        QCOMPARE(result.tradeNo, saveStatus == 200 ? u"T-1"_s : QString());
        QCOMPARE(pages.seen, opened);
        QCOMPARE(model.isLoading(), stillLoading);
        const QList<Json> orders = panel.bodies(savePath);
        QCOMPARE(orders.size(), 1);
        QVERIFY(orders.first() == (Json{{"plan_id", 3}, {"period", "month_price"}}));
        // When the order was refused there is no checkout request to look at, and first() on an
        // empty list would not be valid.
        if (saveStatus == 200)
            QVERIFY(panel.bodies(checkoutPath).first() == (Json{{"trade_no", "T-1"}, {"method", 5}}));
        // A purchase already running sends nothing more.
        if (stillLoading)
            QCOMPARE(fakes::waitFor(model.runPurchase()).kind, PaymentResult::Kind::NotSent);
    }

    // A recharge whose screen went while the deposit was being created is not checked out.
    void rechargeGoneBeforeCheckout() {
        Panel panel;
        panel.route(methodsPath, data(Json::array({Json{{"id", 1}, {"name", "Alipay"}}})));
        panel.route(savePath, data("T-9"));
        auto model = std::make_unique<RechargeModel>(panel.services());
        QVERIFY(fakes::waitFor(model->runLoad()).isNull());
        model->setAmountText(u"10"_s);
        // A QCoro task starts running when it is called, so the deposit is already under way when
        // the next line destroys the model. The event loop does not run in between, so the panel's
        // answer can only arrive after the model has gone.
        QCoro::Task<PaymentOutcome> submitting = model->runSubmit();
        model.reset();
        // Runs the event loop until the task ends. The coroutine outlives its model and has to
        // notice that before going on: the order was sent once, the checkout never.
        const PaymentOutcome result = fakes::waitFor(std::move(submitting));
        QCOMPARE(result.kind, PaymentResult::Kind::Gone);
        QCOMPARE(PanelHarness::count(panel.server, savePath), 1);
        QCOMPARE(PanelHarness::count(panel.server, checkoutPath), 0);
    }

    // The switch's request; a refusal is handed back and no refresh is made.
    void autoRenewal() {
        Panel panel;
        panel.route(updatePath, data(true));
        UserCentreModel model(panel.services());
        // Like a load, the operation gives a null value when the panel accepts and the panel's
        // message when it refuses.
        QVERIFY(fakes::waitFor(model.runAutoRenewal(true)).isNull());
        panel.route(updatePath, Json{{"message", "not now"}}, 400);
        QCOMPARE(fakes::waitFor(model.runAutoRenewal(false)).toString(), u"not now"_s);
        const QList<Json> sent = panel.bodies(updatePath);
        // The refused request counts too. The switch's state travels as the number 1 or 0, not as
        // a JSON boolean.
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent.at(0) == (Json{{"auto_renewal", 1}}));
        QVERIFY(sent.at(1) == (Json{{"auto_renewal", 0}}));
    }
};

// Creates a QCoreApplication without a GUI, which is enough here: the models are driven directly,
// and waiting for the loopback requests needs just an event loop.
QTEST_GUILESS_MAIN(TstUserCentreLogic)
#include "tst_user_centre_logic.moc"
