// SPDX-License-Identifier: GPL-3.0-or-later
// The shop's rules in C++: money texts and rounding, a plan's period chips, default period and
// saving, the feature lines, the filters, the purchase figures, how checkout answers are read,
// and the waiting dialogs' watch over an order, driven by a timer the test fires by hand and
// panel calls whose answers the test releases.
#include "foundation/models/record_variant.h"
#include "foundation/money.h"
#include "ui/views/v2board/shop/payment_waiter.h"
#include "ui/views/v2board/shop/shop_models.h"
#include "ui/views/v2board/shop/shop_pricing.h"

#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <l10n/app_localizations.h>

using namespace ravik;
using namespace ravik::shop;
using namespace Qt::StringLiterals;

namespace {

// Gives a writable pointer into the caller's plan, so it is valid only as long as that plan lives.
// Any key that matches none of the eight names ends at resetPrice, which is how "reset_price" is
// reached; a misspelt key lands there too, without an error.
std::optional<qint64> *periodField(V2BoardPlan &plan, const QString &k) {
    return k == u"week_price"         ? &plan.weekPrice
           : k == u"month_price"      ? &plan.monthPrice
           : k == u"quarter_price"    ? &plan.quarterPrice
           : k == u"half_year_price"  ? &plan.halfYearPrice
           : k == u"year_price"       ? &plan.yearPrice
           : k == u"two_year_price"   ? &plan.twoYearPrice
           : k == u"three_year_price" ? &plan.threeYearPrice
           : k == u"onetime_price"    ? &plan.onetimePrice
                                      : &plan.resetPrice;
}

// Builds a plan in which only the listed periods get a price. A listed 0 is stored as a price of
// zero, which is not the same as leaving the period out, and the period and filter tests rely on
// having both. Every plan gets id 1, so a test that tells plans apart by id has to set its own.
V2BoardPlan planWith(std::initializer_list<std::pair<const char *, qint64>> prices) {
    V2BoardPlan plan;
    plan.id = 1;
    plan.name = QStringLiteral("Plan");
    for (const auto &[key, price] : prices)
        *periodField(plan, QLatin1String(key)) = price;
    return plan;
}

// Keeps the order of the items, so comparing with an expected list checks the order of the chips
// as well as which ones are there.
QStringList keysOf(const QList<PriceItem> &items) {
    QStringList keys;
    for (const PriceItem &item : items)
        keys.append(item.key);
    return keys;
}

// A one-shot timer that fires when the test says so.
class ManualTimer : public PollTimer {
public:
    // A second start before the timer fires replaces both the interval and the callback, so at
    // most one firing is ever pending. No time passes here; the interval is only recorded for the
    // test to compare.
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override {
        armed = true;
        lastInterval = interval;
        m_fire = std::move(fire);
    }
    // Leaves the stored callback in place; clearing the flag is enough, because fire() refuses to
    // run while unarmed.
    void stop() override { armed = false; }
    void fire() {
        // Firing a timer that nobody started is a test failure. The macro returns from fire()
        // alone, so the calling test carries on after the failure is recorded.
        QVERIFY(armed);
        // Cleared before the callback runs, since the callback may start the timer again. Cleared
        // afterwards, it would wipe out that new start, and the tests could not see that the
        // waiter had scheduled its next query.
        armed = false;
        m_fire();
    }
    bool armed = false;
    std::chrono::milliseconds lastInterval{0};

private:
    std::function<void()> m_fire;
};

// The panel's order calls: answers taken from queues, held back until released when asked to.
class ScriptedOrders : public QObject {
    Q_OBJECT

public:
    // Answers in the order in which the calls will take them. A test must queue one for each call
    // it expects to get through, because takeFirst() needs a non-empty list.
    QList<V2BoardResult<qint64>> statuses;
    QList<V2BoardResult<void>> cancels;
    // Read once by each call as it begins: a call made while this is true waits for released(),
    // and setting it to false alone does not wake that call.
    bool hold = false;
    // Both counters go up before a call waits, so calls still being held are counted too.
    int checks = 0;
    int cancelCalls = 0;

    // Lets the held calls answer and waits until they have.
    void release() {
        // Lowered before the signal, so that a call made by code the signal wakes is answered at
        // once instead of waiting for a release that will not come again.
        hold = false;
        Q_EMIT released();
        // An answer leaves its queue only when its call resumes, so empty queues mean that the
        // held calls have gone on. It follows that a test may queue only as many answers as there
        // are calls in flight; a spare one would keep this waiting until it times out.
        QTRY_VERIFY(statuses.isEmpty() && cancels.isEmpty());
        // Runs whatever the resumed calls have left in the event queue, so the test sees the final
        // state on return.
        QCoreApplication::processEvents();
    }

    // The callbacks keep a pointer to this object, which must therefore outlive whoever holds
    // them. They ignore the trade number and pass on to member coroutines, so a suspended call
    // depends on this object and not on the lambda that began it.
    PaymentWaiter::Calls calls() {
        PaymentWaiter::Calls c;
        c.check = [this](QString) { return check(); };
        c.cancel = [this](QString) { return cancel(); };
        return c;
    }

Q_SIGNALS:
    void released();

private:
    // A QCoro task begins running as soon as it is called. Without a hold it therefore finishes
    // before the caller gets it back, which lets the tests check results right after firing the
    // timer or calling the waiter, with no event loop in between.
    QCoro::Task<V2BoardResult<qint64>> check() {
        ++checks;
        if (hold)
            co_await qCoro(this, &ScriptedOrders::released);
        // The answer is picked on resuming, not on calling, so held calls share out the queue in
        // the order in which they wake.
        co_return statuses.takeFirst();
    }
    // Works like check(), with its own queue and counter but the same hold and the same signal, so
    // one release wakes both kinds of call.
    QCoro::Task<V2BoardResult<void>> cancel() {
        ++cancelCalls;
        if (hold)
            co_await qCoro(this, &ScriptedOrders::released);
        co_return cancels.takeFirst();
    }
};

// The panel error used for a query that got no answer. panelErrorText() has a row with the same
// text, which the user sees as the "cannot connect" message, and userQuery() expects that message.
V2BoardResult<qint64> unreachable() {
    return V2BoardError::general(QStringLiteral("所有线路均不可用"));
}

// A waiter wired to the scripted calls and the manual timer, with a spy on each outcome. The order
// of the members matters: orders and timer must exist before the waiter is built from them, and
// the spies need a built waiter. Destruction runs the other way, so the waiter goes before the
// orders its callbacks point to.
struct Watch {
    ScriptedOrders orders;
    // Ownership passes to the waiter through the unique_ptr below. This plain pointer is kept only
    // to fire and inspect the timer, and must not be deleted here.
    ManualTimer *timer = new ManualTimer; // the waiter's
    PaymentWaiter waiter{orders.calls(), std::unique_ptr<PollTimer>(timer)};
    QSignalSpy succeeded{&waiter, &PaymentWaiter::succeeded};
    QSignalSpy closed{&waiter, &PaymentWaiter::orderClosed};
    QSignalSpy notCompleted{&waiter, &PaymentWaiter::notCompleted};
    QSignalSpy checkFailed{&waiter, &PaymentWaiter::checkFailed};
    QSignalSpy cancelled{&waiter, &PaymentWaiter::cancelled};
    QSignalSpy cancelFailed{&waiter, &PaymentWaiter::cancelFailed};

    // Gives every watch an order number before the test starts it; the scripted calls do not look
    // at it.
    Watch() { waiter.setTradeNo(QStringLiteral("T1")); }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, and runs a slot once for each row of
// the slot with the same name plus "_data". The column names there must match the QFETCH names
// here, types included. The waiting tests build a fresh Watch each time, so no order state passes
// from one to the next.
class TstShopLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void money_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("¥0.00");
        QTest::newRow("cents only") << qint64(5) << QStringLiteral("¥0.05");
        QTest::newRow("yuan and cents") << qint64(1250) << QStringLiteral("¥12.50");
        QTest::newRow("negative") << qint64(-150) << QStringLiteral("-¥1.50");
        QTest::newRow("beyond 32 bits") << qint64(987654321012) << QStringLiteral("¥9876543210.12");
        // The lowest 64-bit number has no positive counterpart in qint64, so a formatter that
        // simply negates the amount first would overflow on this row.
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min()
                                << QStringLiteral("-¥92233720368547758.08");
    }
    void money() {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(formatMoney(cents), text);
    }

    void rounding_data() {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("percent");
        QTest::addColumn<qint64>("discount");
        // The discount is price times percent over 100, rounded to a whole cent: 1999 * 15 =
        // 29985, which is 299.85 and becomes 300. Halves move away from zero, so 1250 * 5 / 100 =
        // 62.5 gives 63, and the same with a negative price gives -63.
        QTest::newRow("299.85 rounds up") << qint64(1999) << qint64(15) << qint64(300);
        QTest::newRow("62.5 away from zero") << qint64(1250) << qint64(5) << qint64(63);
        QTest::newRow("62.4 down") << qint64(1248) << qint64(5) << qint64(62);
        QTest::newRow("negative half away from zero") << qint64(-1250) << qint64(5) << qint64(-63);
        // Half the largest qint64 times 100 does not fit in 64 bits, although the result does. At
        // 100 percent the discount must equal the price exactly, which also rules out a detour
        // through double, whose 53 bits of precision would lose the last digits.
        QTest::newRow("product beyond 64 bits") << std::numeric_limits<qint64>::max() / 2 << qint64(100)
                                                << std::numeric_limits<qint64>::max() / 2;
    }
    void rounding() {
        QFETCH(qint64, price);
        QFETCH(qint64, percent);
        QFETCH(qint64, discount);
        // Type 2 makes the coupon a percentage, with its value as the percent. priceFigures_data()
        // uses type 1 for a fixed amount in cents.
        QCOMPARE(couponDiscount(price, V2BoardCoupon{1, QStringLiteral("P"), 2, percent}), discount);
    }

    void periods_data() {
        QTest::addColumn<V2BoardPlan>("plan");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("defaultKey");
        // The month, quarter, half-year and year are the common periods. As soon as one of them
        // has a positive price the others are not offered, so the weekly price of 500 gives no
        // chip here; the rows below show the rest appearing when no common period is priced.
        QTest::newRow("weekly and monthly: the chip and the default are monthly")
            << planWith({{"week_price", 500}, {"month_price", 1500}}) << QStringList{u"month_price"_s}
            << QStringLiteral("month_price");
        QTest::newRow("one-time only") << planWith({{"onetime_price", 9900}})
                                       << QStringList{u"onetime_price"_s} << QStringLiteral("onetime_price");
        QTest::newRow("two and three years")
            << planWith({{"two_year_price", 19900}, {"three_year_price", 26900}})
            << QStringList{u"two_year_price"_s, u"three_year_price"_s} << QStringLiteral("two_year_price");
        // The prices are listed out of order on purpose: the chips must follow the fixed order of
        // the periods, not that of the input. The one-time price is positive and still missing
        // from the result, because monthly and yearly are there.
        QTest::newRow("common periods in order, zero and reset left out")
            << planWith({{"year_price", 10000},
                         {"month_price", 1000},
                         {"quarter_price", 0},
                         {"reset_price", 300},
                         {"onetime_price", 5000}})
            << QStringList{u"month_price"_s, u"year_price"_s} << QStringLiteral("month_price");
        // A zero price does not count as an offer, and a reset price is never a period to buy, so
        // there are no chips and the default key is empty.
        QTest::newRow("no positive price")
            << planWith({{"month_price", 0}, {"reset_price", 100}}) << QStringList{} << QString();
    }
    void periods() {
        QFETCH(V2BoardPlan, plan);
        QFETCH(QStringList, chips);
        QFETCH(QString, defaultKey);
        QCOMPARE(keysOf(priceItems(plan)), chips);
        QCOMPARE(defaultPeriod(plan), defaultKey);
    }

    // Every mix of the eight periods: the chips offered, the chip the card and the sheet open on,
    // the price shown and the period ordered are one and the same, whichever way the sheet opens
    // (from the card with its choice, from the renewal with none, with a period no chip offers)
    // and whichever chip is then tapped.
    void periodsAgree_data() {
        // The position in this list is the bit number in the mix below. The order also decides the
        // expected order of the chips, since both lists there are filled from front to back.
        static const char *const keys[] = {"week_price",       "month_price",  "quarter_price",
                                           "half_year_price",  "year_price",   "two_year_price",
                                           "three_year_price", "onetime_price"};
        QTest::addColumn<V2BoardPlan>("plan");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QStringList>("priced");
        // Eight periods, each priced or not, make 2^8 = 256 plans. Mix 3, for example, has bits 0
        // and 1 set: weekly at 107 and monthly at 207. Its priced list holds both keys, but its
        // only chip is monthly.
        for (int mix = 0; mix < 256; ++mix) {
            V2BoardPlan plan = planWith({});
            QStringList priced;
            for (int i = 0; i < 8; ++i)
                if (mix & (1 << i)) {
                    // The price formula on the next line gives each period an amount of its own,
                    // from 107 to 807, so a price taken from the wrong period cannot match by
                    // chance.
                    priced.append(QLatin1String(keys[i]));
                    *periodField(plan, QLatin1String(keys[i])) = 100 * (i + 1) + 7;
                }
            // The expected chips are worked out here separately from priceItems(): the common
            // periods if there are any, otherwise the rare ones. That makes 240 plans with common
            // chips, 15 with rare ones and one with none.
            QStringList common, rare;
            for (const QString &key : priced)
                (QStringList{u"month_price"_s, u"quarter_price"_s, u"half_year_price"_s, u"year_price"_s}
                         .contains(key)
                     ? common
                     : rare)
                    .append(key);
            QTest::addRow("%s", priced.isEmpty() ? "no price" : qPrintable(priced.join(u'+')))
                << plan << (common.isEmpty() ? rare : common) << priced;
        }
    }
    void periodsAgree() {
        QFETCH(V2BoardPlan, plan);
        QFETCH(QStringList, chips);
        QFETCH(QStringList, priced);
        QCOMPARE(keysOf(priceItems(plan)), chips);
        const QString cardPeriod = defaultPeriod(plan);
        // The card opens on the first chip. With no chips value(0) gives an empty string, so the
        // plan without prices needs no case of its own.
        QCOMPARE(cardPeriod, chips.value(0));

        const std::optional<ShownPrice> shown = shownPrice(plan, cardPeriod);
        QCOMPARE(bool(shown), !chips.isEmpty());
        if (shown) {
            QCOMPARE(shown->item.key, cardPeriod);
            QCOMPARE(shown->item.price, *periodPrice(plan, cardPeriod));
        }

        PurchaseModel sheet;
        // The plan goes in as the map QML would hand over, so the conversion to QML values and
        // back is part of what is tested.
        sheet.setPlan(toQml(plan).toMap());
        // Opening with every priced period includes those without a chip; the empty text and the
        // reset price are added as choices that no chip ever offers.
        QStringList openedWith = priced;
        openedWith << QString() << u"reset_price"_s;
        for (const QVariant &initial :
             QVariantList{cardPeriod, QVariant()} + QVariantList(openedWith.begin(), openedWith.end())) {
            // The same sheet is used for all the openings, so each call must replace the choice
            // left by the one before. A period without a chip has to lead back to the card's
            // period, not to the previous selection.
            sheet.chooseDefaults(initial);
            const QString expected = chips.contains(initial.toString()) ? initial.toString() : cardPeriod;
            QCOMPARE(sheet.selectedPeriod().toString(), expected);
            // An absent order period is compared as an empty text, which matches the empty
            // expectation of the plan that has no prices.
            QCOMPARE(sheet.orderPeriod().value_or(QString()), expected);
            QCOMPARE(sheet.priceDetails().selectedPrice,
                     expected.isEmpty() ? 0 : *periodPrice(plan, expected));
        }
        for (const QString &chip : chips) {
            sheet.setSelectedPeriod(chip);
            QCOMPARE(sheet.orderPeriod().value_or(QString()), chip);
            QCOMPARE(sheet.priceDetails().selectedPrice, *periodPrice(plan, chip));
            QCOMPARE(shownPrice(plan, chip)->item.key, chip);
        }
        // A period no chip shows is never ordered.
        for (const QString &key : priced)
            if (!chips.contains(key)) {
                // With weekly and monthly priced, this selects weekly: the plan has a price for
                // it, yet the order must get no period at all, rather than silently switching to
                // monthly.
                sheet.setSelectedPeriod(key);
                QVERIFY(!sheet.orderPeriod());
            }
    }

    // What a screen shows for a failed panel call, in the user's language: the panel's reason,
    // or what failed on the way.
    void panelErrorText_data() {
        QTest::addColumn<V2BoardError>("error");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("ru");
        // Four messages shared by several rows, since different causes are to read the same to the
        // user: a refused connection and a failure of every endpoint both give the first pair,
        // while a bad status, an unreadable answer and a blank reason give the second.
        const QString unreachableZh = u"无法连接到服务器，请检查网络设置"_s;
        const QString unreachableRu = u"Не удаётся подключиться к серверу, проверьте сеть"_s;
        const QString failedZh = u"服务器未能完成请求，请稍后重试"_s;
        const QString failedRu = u"Сервер не смог выполнить запрос, повторите попытку позже"_s;
        QTest::newRow("the panel's reason, as written")
            << V2BoardError(V2BoardException(u"您有未付款或开通中的订单"_s)) << u"您有未付款或开通中的订单"_s
            << u"您有未付款或开通中的订单"_s;
        QTest::newRow("the panel's reason after its own prefix")
            << V2BoardError(V2BoardException(u"Exception: 已达到创建数量上限"_s)) << u"已达到创建数量上限"_s
            << u"已达到创建数量上限"_s;
        QTest::newRow("a refusal without a reason")
            << V2BoardError(V2BoardException(u" "_s)) << failedZh << failedRu;
        QTest::newRow("connection refused")
            << V2BoardError(HttpError(HttpError::Kind::connectionError, HttpError::Cause::refused))
            << unreachableZh << unreachableRu;
        QTest::newRow("every endpoint failed")
            << V2BoardError::general(u"所有线路均不可用"_s) << unreachableZh << unreachableRu;
        QTest::newRow("no answer in time")
            << V2BoardError(HttpError::timeout(HttpError::Kind::receiveTimeout, std::chrono::seconds(30)))
            << u"服务器响应超时，请稍后重试"_s << u"Сервер не ответил вовремя, повторите попытку позже"_s;
        QTest::newRow("certificate") << V2BoardError(HttpError(HttpError::Kind::badCertificate))
                                     << u"与服务器的安全连接失败"_s
                                     << u"Не удалось установить защищённое соединение с сервером"_s;
        QTest::newRow("a bad status without a message")
            << V2BoardError(HttpError::status(502)) << failedZh << failedRu;
        QTest::newRow("an unreadable answer")
            << V2BoardError::general(u"服务器返回的数据不是 JSON 对象"_s) << failedZh << failedRu;
        // Memory could not hold the answer: no failure of the server's.
        QTest::newRow("no room for the answer")
            << V2BoardError(HttpError(HttpError::Kind::badResponse, HttpError::Cause::noMemory))
            << u"内存不足，无法接收服务器返回的数据"_s
            << u"Недостаточно памяти, чтобы принять ответ сервера"_s;
    }
    void panelErrorText() {
        QFETCH(V2BoardError, error);
        QFETCH(QString, zh);
        QFETCH(QString, ru);
        // Loading a language changes the texts for the whole process, so the one in use is noted
        // here and loaded again at the end. The rows were built before either load, which shows
        // that userText() looks up its words when called and not when the error is made.
        const QString before = AppLocalizations::current().localeName();
        AppLocalizations::load(QLocale(u"ru"_s));
        QCOMPARE(error.userText(), ru);
        AppLocalizations::load(QLocale(u"zh_CN"_s));
        QCOMPARE(error.userText(), zh);
        AppLocalizations::load(QLocale(before));
    }

    void saving_data() {
        QTest::addColumn<V2BoardPlan>("plan");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("shownKey");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("saving");
        QTest::addColumn<qint64>("fullPrice");
        const V2BoardPlan cheapYear = planWith({{"month_price", 1000}, {"year_price", 10000}});
        // The saving is twelve monthly prices less the yearly one: 12 * 1000 = 12000, minus 10000,
        // leaves 2000. The full price is the 12000 it is measured against.
        QTest::newRow("yearly below twelve months")
            << cheapYear << QStringLiteral("year_price") << QStringLiteral("year_price") << qint64(10000)
            << qint64(2000) << qint64(12000);
        QTest::newRow("monthly chosen: no saving")
            << cheapYear << QStringLiteral("month_price") << QStringLiteral("month_price") << qint64(1000)
            << qint64(0) << qint64(0);
        // A yearly price above twelve months gives a negative saving, 12000 - 13000 = -1000, and
        // it is passed on as it is rather than cut to zero. Code that shows a saving has to look
        // at the sign.
        QTest::newRow("yearly dearer than twelve months")
            << planWith({{"month_price", 1000}, {"year_price", 13000}}) << QStringLiteral("year_price")
            << QStringLiteral("year_price") << qint64(13000) << qint64(-1000) << qint64(12000);
        // Without a monthly price there is nothing to compare with, so saving and full price are
        // both 0; the quarterly price is not used in its place.
        QTest::newRow("no monthly price: no saving")
            << planWith({{"quarter_price", 2500}, {"year_price", 9000}}) << QStringLiteral("year_price")
            << QStringLiteral("year_price") << qint64(9000) << qint64(0) << qint64(0);
        QTest::newRow("a choice no chip offers shows the first chip")
            << planWith({{"week_price", 500}, {"month_price", 1500}}) << QStringLiteral("week_price")
            << QStringLiteral("month_price") << qint64(1500) << qint64(0) << qint64(0);
    }
    void saving() {
        QFETCH(V2BoardPlan, plan);
        QFETCH(QString, selected);
        QFETCH(QString, shownKey);
        QFETCH(qint64, price);
        QFETCH(qint64, saving);
        QFETCH(qint64, fullPrice);
        const std::optional<ShownPrice> shown = shownPrice(plan, selected);
        QVERIFY(shown);
        QCOMPARE(shown->item.key, shownKey);
        QCOMPARE(shown->item.price, price);
        QCOMPARE(shown->saving, saving);
        QCOMPARE(shown->fullPrice, fullPrice);
        QVERIFY(!shownPrice(planWith({}), selected));
    }

    void features_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("supported");
        // In a list made up of records, a missing feature becomes an empty text and a number
        // becomes its digits. Support counts only as the boolean true, so the text "yes" gives
        // false. Records with gaps are kept, so the result has as many lines as the list.
        QTest::newRow("JSON list of records")
            << QStringLiteral(
                   "[{\"feature\":\"100 GB\",\"support\":true},{\"feature\":\"Streaming\",\"support\":false},"
                   "{\"support\":\"yes\"},{\"feature\":7,\"support\":true}]")
            << QStringList{u"100 GB"_s, u"Streaming"_s, u""_s, u"7"_s}
            << QList<bool>{true, false, false, true};
        QTest::newRow("JSON list of texts")
            << QStringLiteral("[\"Fast nodes\", \"No logs\"]") << QStringList{u"Fast nodes"_s, u"No logs"_s}
            << QList<bool>{true, true};
        // A list that is neither all records nor all texts is handled as plain text: brackets and
        // quotes are removed, the rest is split at commas and trimmed, and every piece counts as
        // supported. The record thus falls apart into "{feature:a" and "support:true}".
        QTest::newRow("a list mixing records and texts")
            << QStringLiteral("[{\"feature\":\"a\",\"support\":true}, \"b\"]")
            << QStringList{u"{feature:a"_s, u"support:true}"_s, u"b"_s} << QList<bool>{true, true, true};
        QTest::newRow("plain sentence with commas")
            << QStringLiteral("One payment, 500 GB,, never expires. ")
            << QStringList{u"One payment"_s, u"500 GB"_s, u"never expires."_s}
            << QList<bool>{true, true, true};
        // Text that decodes as JSON but is not a list gives no features at all; the split at
        // commas is not tried on it.
        QTest::newRow("JSON object") << QStringLiteral("{\"feature\":\"x\",\"support\":true}")
                                     << QStringList{} << QList<bool>{};
        QTest::newRow("JSON number") << QStringLiteral("42") << QStringList{} << QList<bool>{};
        QTest::newRow("empty") << QString() << QStringList{} << QList<bool>{};
        // Nested far too deep to read: taken as text that does not decode, never parsed whole.
        const QString deep = QString(100'000, u'[') + QString(100'000, u']');
        // Only the square brackets are nested, and the plain-text path removes those, so all
        // 200,000 of them vanish and two short pieces are left.
        QTest::newRow("a feature nested 100,000 levels deep")
            << QStringLiteral("[{\"feature\":") + deep + QStringLiteral(",\"support\":true}]")
            << QStringList{u"{feature:"_s, u"support:true}"_s} << QList<bool>{true, true};
    }
    void features() {
        QFETCH(QString, content);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, supported);
        // A null text in a row stands for a plan without content and is passed on as an absent
        // value.
        const QList<Feature> features =
            parseContentFeatures(content.isNull() ? std::nullopt : std::optional<QString>(content));
        QStringList gotTexts;
        QList<bool> gotSupported;
        for (const Feature &f : features) {
            gotTexts.append(f.text);
            gotSupported.append(f.supported);
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotSupported, supported);
    }

    void filters() {
        // One plan for each case: priced both ways, with nothing that counts as a price, one-time
        // only, and weekly only. Under "all" even the unpriced plan stays. Unlike the chips, the
        // filters judge each price by itself, so the first plan appears under both "recurring" and
        // "onetime".
        V2BoardPlan both = planWith({{"month_price", 1000}, {"onetime_price", 5000}});
        V2BoardPlan unpriced = planWith({{"month_price", 0}, {"reset_price", 300}});
        unpriced.id = 2;
        V2BoardPlan onetime = planWith({{"onetime_price", 1}});
        onetime.id = 3;
        V2BoardPlan weekly = planWith({{"week_price", 1}});
        weekly.id = 4;
        const QList<V2BoardPlan> plans{both, unpriced, onetime, weekly};
        const auto ids = [](const QList<V2BoardPlan> &list) {
            QList<qint64> out;
            for (const V2BoardPlan &p : list)
                out.append(p.id);
            return out;
        };
        QCOMPARE(ids(filterPlans(plans, QStringLiteral("all"))), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(ids(filterPlans(plans, QStringLiteral("recurring"))), (QList<qint64>{1, 4}));
        QCOMPARE(ids(filterPlans(plans, QStringLiteral("onetime"))), (QList<qint64>{1, 3}));
    }

    void priceFigures_data() {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<int>("couponType");
        QTest::addColumn<qint64>("couponValue");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<qint64>("deduction");
        QTest::addColumn<qint64>("due");
        QTest::newRow("balance covers part")
            << qint64(2500) << 0 << qint64(0) << qint64(1000) << qint64(0) << qint64(1000) << qint64(1500);
        QTest::newRow("no balance") << qint64(2500) << 0 << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                    << qint64(2500);
        // 15 percent of 1999 rounds to 300, leaving 1699. The balance of 500 is taken from that,
        // not from the full price, so 1199 is due.
        QTest::newRow("percentage coupon then balance")
            << qint64(1999) << 2 << qint64(15) << qint64(500) << qint64(300) << qint64(500) << qint64(1199);
        // The discount is not limited to the price: 300 - 500 gives a final price of -200. The
        // deduction is the smaller of the balance and the final price, here -200, so the amount
        // due comes to -200 + 200 = 0 and the balance of 1000 plays no part.
        QTest::newRow("fixed coupon above the price")
            << qint64(300) << 1 << qint64(500) << qint64(1000) << qint64(500) << qint64(-200) << qint64(0);
    }
    void priceFigures() {
        QFETCH(qint64, price);
        QFETCH(int, couponType);
        QFETCH(qint64, couponValue);
        QFETCH(qint64, balance);
        QFETCH(qint64, discount);
        QFETCH(qint64, deduction);
        QFETCH(qint64, due);
        const V2BoardPlan plan = planWith({{"month_price", price}});
        // Type 0 in the table means that no coupon is passed at all, rather than a coupon of that
        // type.
        std::optional<V2BoardCoupon> coupon;
        if (couponType != 0)
            coupon = V2BoardCoupon{1, QStringLiteral("C"), couponType, couponValue};
        const PriceDetails d = priceDetails(plan, QStringLiteral("month_price"), coupon, balance);
        QCOMPARE(d.selectedPrice, price);
        QCOMPARE(d.discount, discount);
        QCOMPARE(d.finalPrice, price - discount);
        QCOMPARE(d.balanceDeduction, deduction);
        QCOMPARE(d.amountDue, due);
        // A period the plan does not price, or none, costs nothing.
        QCOMPARE(priceDetails(plan, QString(), std::nullopt, balance).selectedPrice, qint64(0));
        QCOMPARE(priceDetails(plan, std::nullopt, std::nullopt, balance).amountDue, qint64(0));
    }

    void checkoutAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        using K = CheckoutStep::Kind;
        // With type -1 the data decides: true, as a boolean or as text, means paid; another text
        // is the address of a page to open; false means there is nothing to do.
        QTest::newRow("balance paid")
            << QStringLiteral("{\"type\":-1,\"data\":true}") << int(K::paid) << QString();
        QTest::newRow("balance paid as text")
            << QStringLiteral("{\"type\":-1,\"data\":\"true\"}") << int(K::paid) << QString();
        QTest::newRow("settled with a page")
            << QStringLiteral("{\"type\":-1,\"data\":\"https://pay.example/a\"}") << int(K::page)
            << QStringLiteral("https://pay.example/a");
        QTest::newRow("settled with nothing")
            << QStringLiteral("{\"type\":-1,\"data\":false}") << int(K::nothing) << QString();
        QTest::newRow("page in payment_url")
            << QStringLiteral("{\"type\":0,\"payment_url\":\"https://pay.example/b\"}") << int(K::page)
            << QStringLiteral("https://pay.example/b");
        // A null in data counts as absent, so the search goes on to the other fields. In the next
        // row data holds a number instead, and that is a failure even though url has a usable
        // text.
        QTest::newRow("null data, page in url")
            << QStringLiteral("{\"type\":1,\"data\":null,\"url\":\"https://pay.example/c\"}") << int(K::page)
            << QStringLiteral("https://pay.example/c");
        QTest::newRow("address not a text")
            << QStringLiteral("{\"type\":1,\"data\":42,\"url\":\"https://x\"}") << int(K::failure)
            << QString();
        QTest::newRow("no address") << QStringLiteral("{\"type\":1}") << int(K::nothing) << QString();
    }
    void checkoutAnswers() {
        QFETCH(QString, answer);
        QFETCH(int, kind);
        QFETCH(QString, url);
        const CheckoutStep got = readCheckoutAnswer(Json::parse(answer.toStdString()));
        QCOMPARE(int(got.kind), kind);
        QCOMPARE(got.url, url);
    }

    void paymentIcons() {
        QCOMPARE(paymentIconKind(std::nullopt), QStringLiteral("none"));
        QCOMPARE(paymentIconKind(QString()), QStringLiteral("none"));
        // The ending is compared without regard to case. The address in the next check has no
        // ending at all and still counts as SVG, because of its host; anything else that is not
        // empty is a plain image.
        QCOMPARE(paymentIconKind(QStringLiteral("https://a.example/pay.SVG")), QStringLiteral("svg"));
        QCOMPARE(paymentIconKind(QStringLiteral("https://cdn.simpleicons.org/alipay")),
                 QStringLiteral("svg"));
        QCOMPARE(paymentIconKind(QStringLiteral("https://a.example/pay.png")), QStringLiteral("image"));
    }

    // Queries 3 s after the start and after each answer, failures silent, until status 3.
    void watchUntilPaid() {
        Watch w;
        QVERIFY(!w.timer->armed);
        w.waiter.start();
        QVERIFY(w.timer->armed);
        QCOMPARE(w.timer->lastInterval, std::chrono::milliseconds(3000));
        // Five answers that must not end the wait, statuses 0 and 1 and three failures in a row,
        // followed by the 3 that does. They can be queued after start() because nothing is asked
        // until the timer fires.
        w.orders.statuses = {V2BoardResult<qint64>(0), unreachable(),           unreachable(), unreachable(),
                             V2BoardResult<qint64>(1), V2BoardResult<qint64>(3)};
        for (int i = 0; i < 5; ++i) {
            w.timer->fire();
            // Armed again right after each answer: the next query is scheduled only once the last
            // one is done, so automatic queries never overlap.
            QVERIFY(w.timer->armed);
        }
        QCOMPARE(w.succeeded.size(), 0);
        QCOMPARE(w.checkFailed.size(), 0);
        w.timer->fire();
        QCOMPARE(w.succeeded.size(), 1);
        QVERIFY(w.waiter.isCompleted());
        QVERIFY(!w.timer->armed);
        // Nothing happens after success.
        w.waiter.checkPayment();
        w.waiter.cancelOrder();
        // Five waiting answers and the paid one make six queries. The counters prove that the two
        // calls above did not even reach the panel.
        QCOMPARE(w.orders.checks, 6);
        QCOMPARE(w.orders.cancelCalls, 0);
    }

    // The automatic and the user's query both see status 3: one success, no message.
    void successOnce() {
        Watch w;
        w.waiter.start();
        // Holding the answers keeps the automatic and the user's query in flight together. Without
        // it the first would finish inside fire() and end the wait before the second began.
        w.orders.hold = true;
        w.orders.statuses = {V2BoardResult<qint64>(3), V2BoardResult<qint64>(3)};
        w.timer->fire();
        w.waiter.checkPayment();
        QVERIFY(w.waiter.isChecking());
        w.waiter.checkPayment(); // a second press while one runs asks nothing
        QCOMPARE(w.orders.checks, 2);
        w.orders.release();
        // Both answers say paid, but the first to arrive ends the wait and the second must change
        // nothing. The user's query still has to clear its checking flag, or the button would stay
        // busy.
        QCOMPARE(w.succeeded.size(), 1);
        QCOMPARE(w.notCompleted.size() + w.checkFailed.size(), 0);
        QVERIFY(!w.waiter.isChecking());
        QVERIFY(!w.timer->armed);
    }

    // The user's query: not yet paid, then unreachable; the wait goes on.
    void userQuery() {
        Watch w;
        w.waiter.start();
        w.orders.statuses = {V2BoardResult<qint64>(0), unreachable()};
        // Only a query asked for by the user reports an unpaid order or a failure; the same
        // answers to the timer's query in watchUntilPaid() raise no signal. Neither one disturbs
        // the timer that is already running.
        w.waiter.checkPayment();
        QCOMPARE(w.notCompleted.size(), 1);
        w.waiter.checkPayment();
        QCOMPARE(w.checkFailed.size(), 1);
        QCOMPARE(w.checkFailed.at(0).at(0).toString(),
                 AppLocalizations::current().v2board_panelUnreachable());
        QVERIFY(!w.waiter.isChecking());
        QVERIFY(w.timer->armed);
        QVERIFY(!w.waiter.isEnded());
    }

    // An order closed at the panel ends the wait, from either query.
    void closedOrder_data() {
        QTest::addColumn<bool>("byUser");
        QTest::newRow("automatic query") << false;
        QTest::newRow("user's query") << true;
    }
    void closedOrder() {
        QFETCH(bool, byUser);
        Watch w;
        w.waiter.start();
        w.orders.statuses = {V2BoardResult<qint64>(2)};
        if (byUser)
            w.waiter.checkPayment();
        else
            w.timer->fire();
        QCOMPARE(w.closed.size(), 1);
        // A closed order is reported by its own signal alone. In particular, the user's query must
        // not add the "not completed" message it gives for an unpaid one.
        QCOMPARE(w.notCompleted.size() + w.succeeded.size(), 0);
        QVERIFY(w.waiter.isEnded());
        QVERIFY(!w.timer->armed);
    }

    // A failed cancellation keeps the wait and offers a way out; a later one closes.
    void cancellation() {
        Watch w;
        w.waiter.start();
        w.orders.cancels = {V2BoardResult<void>(V2BoardException(QStringLiteral("只可以取消待支付订单"))),
                            V2BoardResult<void>()};
        // Held so that the second cancelOrder() comes while the first is under way; it must be
        // ignored, which the call count of 1 confirms.
        w.orders.hold = true;
        w.waiter.cancelOrder();
        QVERIFY(w.waiter.isCancelling());
        w.waiter.cancelOrder();
        QCOMPARE(w.orders.cancelCalls, 1);
        // Only one cancellation is in flight, and release() waits for the queues to run empty. The
        // accepting answer is therefore set aside and queued again for the second attempt.
        const V2BoardResult<void> accepted = w.orders.cancels.takeLast();
        w.orders.release();
        w.orders.cancels = {accepted};
        QCOMPARE(w.cancelFailed.size(), 1);
        QCOMPARE(w.cancelFailed.at(0).at(0).toString(), QStringLiteral("只可以取消待支付订单"));
        QVERIFY(w.waiter.cancelHasFailed());
        QVERIFY(!w.waiter.isCancelling());
        // A refusal leaves the order open, so the automatic queries have to go on: the user may
        // still pay, and that must be noticed.
        QVERIFY(w.timer->armed);
        w.waiter.cancelOrder();
        QCOMPARE(w.cancelled.size(), 1);
        QVERIFY(w.waiter.isEnded());
        QVERIFY(!w.timer->armed);
        QCOMPARE(w.succeeded.size(), 0);
    }

    // Closing the dialog stops the queries; an answer still on its way is dropped.
    void stopDropsLateAnswers() {
        Watch w;
        w.waiter.start();
        w.orders.hold = true;
        w.orders.statuses = {V2BoardResult<qint64>(3)};
        w.timer->fire();
        // Stopped while the query is still waiting for its answer. The scripted call then resumes
        // and uses up its status 3 as usual, which release() depends on; it is the waiter that
        // must disregard the result.
        w.waiter.stop();
        w.orders.release();
        QCOMPARE(w.succeeded.size(), 0);
        QVERIFY(!w.timer->armed);
        QVERIFY(w.waiter.isEnded());
    }
};

// Runs without a GUI but with a core application, whose event loop the release of held calls
// needs.
QTEST_GUILESS_MAIN(TstShopLogic)

#include "tst_shop_logic.moc"
