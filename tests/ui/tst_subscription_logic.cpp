// SPDX-License-Identifier: GPL-3.0-or-later
// The subscription card's, the actions' and the reminders' rules as tables, on a fixed clock in a
// fixed time zone: the card's facts, the traffic texts, the check-in and reset messages, the
// renewal's plan, which reminder is due, the popup notices and the banner's paging.
#include "ui/services/remote_images.h"
#include "ui/views/v2board/subscription/subscription_logic.h"

#include <QTest>

using namespace ravik;
using namespace ravik::subscription;

namespace {

// Times here count in seconds and sizes in powers of 1024. The qint64 at the head of each size
// makes the whole product 64-bit, which the petabyte-sized traffic row relies on.
constexpr qint64 hourS = 60 * 60;
constexpr qint64 dayS = 24 * hourS;
constexpr qint64 gib = qint64(1024) * 1024 * 1024;
constexpr qint64 mib = qint64(1024) * 1024;

// UTC+8, and "now" at 08:00 there on 2026-03-10.
QTimeZone zone() {
    return QTimeZone(8 * 3600);
}
// This instant is also exactly midnight UTC, so a date worked out in UTC instead of zone() differs
// for the hours after local midnight. It returns seconds, as the expiry fields hold; the calls
// that take the current time get it multiplied by 1000.
qint64 nowS() {
    return QDateTime(QDate(2026, 3, 10), QTime(8, 0), zone()).toSecsSinceEpoch();
}

// Splits used unevenly between u and d with no remainder lost: 10 gives 3 and 7. A rule that read
// only one of the two fields would therefore miss the expected figures. The plan id is fixed at 2,
// the "Pro" entry of plans().
V2BoardSubscribe subscribe(std::optional<qint64> expiredAt, qint64 used = 0, qint64 total = 0) {
    V2BoardSubscribe s;
    s.planId = 2;
    s.expiredAt = expiredAt;
    s.u = used / 3;
    s.d = used - used / 3;
    s.transferEnable = total;
    return s;
}

V2BoardUserInfo user(std::optional<qint64> planId) {
    V2BoardUserInfo info;
    info.planId = planId;
    return info;
}

// The order matters as well as the ids: renewal() expects id 2 at index 1 and the fallback at
// index 0.
QList<V2BoardPlan> plans() {
    V2BoardPlan basic;
    basic.id = 1;
    basic.name = QStringLiteral("Basic");
    V2BoardPlan pro;
    pro.id = 2;
    pro.name = QStringLiteral("Pro");
    return {basic, pro};
}

// An absent tag list and a list without the wanted tag are different inputs, so tags stays
// optional here.
V2BoardNotice notice(qint64 id, std::optional<QStringList> tags) {
    V2BoardNotice n;
    n.id = id;
    n.title = QStringLiteral("Notice %1").arg(id);
    n.tags = std::move(tags);
    return n;
}

} // namespace

using OptSubscribe = std::optional<V2BoardSubscribe>;
using OptUser = std::optional<V2BoardUserInfo>;
// The data columns carry these types through Qt's meta-type system. The macro specialises a Qt
// template, so it has to stand outside the namespaces, with the type names qualified or aliased.
Q_DECLARE_METATYPE(OptSubscribe)
Q_DECLARE_METATYPE(OptUser)
Q_DECLARE_METATYPE(ravik::V2BoardSubscribe)
Q_DECLARE_METATYPE(ravik::subscription::CardFacts)
Q_DECLARE_METATYPE(ravik::subscription::Reminder)

class TstSubscriptionLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before card() and then calls card() once for each row. The column names
    // must match those in QFETCH, and the values must be streamed in the order the columns are
    // added.
    void card_data() {
        QTest::addColumn<OptSubscribe>("subscribe");
        QTest::addColumn<OptUser>("userInfo");
        QTest::addColumn<CardFacts>("facts");
        const qint64 now = nowS();
        auto facts = [](PlanName plan, bool permanent, qint64 days, bool red, const char *used,
                        const char *total, const char *date) {
            return CardFacts{std::move(plan),
                             permanent,
                             days,
                             red,
                             QString::fromUtf8(used),
                             QString::fromUtf8(total),
                             QString::fromUtf8(date)};
        };
        const PlanName pro{PlanKind::named, QStringLiteral("Pro")};

        QTest::newRow("nothing loaded")
            << OptSubscribe() << OptUser() << facts({}, true, 0, false, "0.00", "0.00", "");
        // Ten hours hold no whole day, so days is 0, and 08:00 plus 10 hours is 18:00 on the same
        // date.
        QTest::newRow("10 hours ahead: 0 days in red, that day's date")
            << OptSubscribe(subscribe(now + 10 * hourS)) << OptUser(user(2))
            << facts(pro, false, 0, true, "0.00", "0.00", "2026/03/10");
        QTest::newRow("5 days 2 hours: normal colour")
            << OptSubscribe(subscribe(now + 5 * dayS + 2 * hourS)) << OptUser(user(2))
            << facts(pro, false, 5, false, "0.00", "0.00", "2026/03/15");
        // The remainder is dropped: 3 days 2 hours counts as 3. With the row above, this places
        // the change of colour between 3 and 5 whole days.
        QTest::newRow("3 days 2 hours: red")
            << OptSubscribe(subscribe(now + 3 * dayS + 2 * hourS)) << OptUser(user(2))
            << facts(pro, false, 3, true, "0.00", "0.00", "2026/03/13");
        // 08:00 plus 17 hours is 01:00 on 11 March at UTC+8 but still 17:00 on 10 March in UTC, so
        // only a date taken in the given zone passes.
        QTest::newRow("the date in the time zone, past its midnight")
            << OptSubscribe(subscribe(now + 17 * hourS)) << OptUser(user(2))
            << facts(pro, false, 0, true, "0.00", "0.00", "2026/03/11");
        // The time left is minus one day, yet the count stops at 0, while the date still shows the
        // day it ran out.
        QTest::newRow("expired a day ago: 0 days in red")
            << OptSubscribe(subscribe(now - dayS)) << OptUser(user(2))
            << facts(pro, false, 0, true, "0.00", "0.00", "2026/03/09");
        QTest::newRow("expiry 0: permanent") << OptSubscribe(subscribe(0)) << OptUser(user(2))
                                             << facts(pro, true, 0, false, "0.00", "0.00", "");
        QTest::newRow("negative expiry: permanent, like 0") << OptSubscribe(subscribe(-5)) << OptUser(user(2))
                                                            << facts(pro, true, 0, false, "0.00", "0.00", "");
        // The used amount comes from both directions: u is 0.5 GiB and d is 1 GiB, together 1.50.
        // An absent expiry also counts as permanent.
        QTest::newRow("1.5 of 10 GiB used")
            << OptSubscribe(subscribe(std::nullopt, 3 * gib / 2, 10 * gib)) << OptUser(user(2))
            << facts(pro, true, 0, false, "1.50", "10.00", "");
        // The user does have a plan id, so the kind is unknown with an empty name, unlike a user
        // with no plan, who gets the default PlanName.
        QTest::newRow("the user's plan id missing from the list")
            << OptSubscribe(subscribe(0)) << OptUser(user(9))
            << facts({PlanKind::unknown, {}}, true, 0, false, "0.00", "0.00", "");
        // subscribe() still carries plan id 2 here, which plans() could name, so taking the plan
        // from it would show "Pro" and fail the row.
        QTest::newRow("the plan comes from the user, not the subscription")
            << OptSubscribe(subscribe(0)) << OptUser(user(std::nullopt))
            << facts({}, true, 0, false, "0.00", "0.00", "");
    }
    void card() {
        QFETCH(OptSubscribe, subscribe);
        QFETCH(OptUser, userInfo);
        QFETCH(CardFacts, facts);
        // The result is compared field by field so that a failure points at the wrong field.
        const CardFacts got = cardFacts(subscribe, userInfo, plans(), nowS() * 1000, zone());
        QCOMPARE(got.plan.kind, facts.plan.kind);
        QCOMPARE(got.plan.name, facts.plan.name);
        QCOMPARE(got.permanent, facts.permanent);
        QCOMPARE(got.days, facts.days);
        QCOMPARE(got.badgeRed, facts.badgeRed);
        QCOMPARE(got.used, facts.used);
        QCOMPARE(got.total, facts.total);
        QCOMPARE(got.expiryDate, facts.expiryDate);
    }

    void unknownPlanWithoutList() { QCOMPARE(planName(user(1), {}).kind, PlanKind::unknown); }

    // The text with a unit steps by 1024 and keeps about three figures: 1.50, 15.0, 100, with
    // whole numbers up to 1023 before the next unit. The GB text has two decimals, rounded: 15 /
    // 1024 is 0.0146, shown as 0.01, and 100 / 1024 is 0.098, shown as 0.10.
    void traffic_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("withUnit");
        QTest::addColumn<QString>("gb");
        QTest::newRow("nothing") << qint64(0) << "0 B"
                                 << "0.00";
        QTest::newRow("negative") << qint64(-1) << "0 B"
                                  << "0.00";
        QTest::newRow("one byte") << qint64(1) << "1.00 B"
                                  << "0.00";
        QTest::newRow("just under a KB") << qint64(1023) << "1023 B"
                                         << "0.00";
        QTest::newRow("1.5 KB") << qint64(1536) << "1.50 KB"
                                << "0.00";
        QTest::newRow("15 MB") << 15 * mib << "15.0 MB"
                               << "0.01";
        QTest::newRow("100 MB") << 100 * mib << "100 MB"
                                << "0.10";
        QTest::newRow("1 GB") << gib << "1.00 GB"
                              << "1.00";
        // 5 * 1024 * 1024 GiB is 5120 TiB. TB is the last unit, so the number grows past 1023
        // instead of moving on.
        QTest::newRow("never past TB") << 5 * 1024 * 1024 * gib << "5120 TB"
                                       << "5242880.00";
    }
    void traffic() {
        QFETCH(qint64, bytes);
        QFETCH(QString, withUnit);
        QFETCH(QString, gb);
        QCOMPARE(formatTraffic(bytes), withUnit);
        QCOMPARE(formatTrafficGb(bytes), gb);
    }

    // Every answer is well-formed JSON, so a row with ok set to false is refused by checkInMessage
    // for the type of a field, not by the parser. 104857600 is 100 * 1024 * 1024, hence the 100
    // MB.
    void checkIn_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("100 MB gained") << QByteArray(R"({"traffic": 104857600, "message": "ok"})") << true
                                       << "签到成功！获得 100 MB 流量";
        QTest::newRow("nothing gained: the panel's message")
            << QByteArray(R"({"traffic": 0, "message": "今日已签到"})") << true << "今日已签到";
        QTest::newRow("nothing at all") << QByteArray("{}") << true << "签到成功！";
        // A fraction is an error and is not rounded to a whole number of bytes.
        QTest::newRow("a fractional traffic") << QByteArray(R"({"traffic": 1.5})") << false << QString();
        QTest::newRow("a traffic that is text") << QByteArray(R"({"traffic": "100"})") << false << QString();
        QTest::newRow("a message that is not text") << QByteArray(R"({"message": 5})") << false << QString();
    }
    void checkIn() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const Expected<QString> got = checkInMessage(Json::parse(answer.toStdString()));
        QCOMPARE(bool(got), ok);
        // QCOMPARE leaves the function when it fails, so here got is known to agree with ok, and
        // it is dereferenced only when it holds a message.
        if (ok)
            QCOMPARE(*got, message);
    }

    // An empty refusal column means the reset may go ahead.
    void reset_data() {
        QTest::addColumn<OptSubscribe>("subscribe");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("half a GB left") << OptSubscribe(subscribe(0, 10 * gib - 512 * mib, 10 * gib))
                                        << "您还有 0.50 GB 剩余流量\n需要用完当前流量后才能重置周期";
        // The decision is made on bytes and not on the rounded text: a single byte left still
        // refuses, though it prints as 0.00 GB.
        QTest::newRow("one byte left") << OptSubscribe(subscribe(0, 10 * gib - 1, 10 * gib))
                                       << "您还有 0.00 GB 剩余流量\n需要用完当前流量后才能重置周期";
        QTest::newRow("used up") << OptSubscribe(subscribe(0, 10 * gib, 10 * gib)) << QString();
        // Nothing used of nothing leaves nothing, so this counts as used up for a reset; the
        // reminder treats a zero allowance the other way.
        QTest::newRow("an allowance of 0") << OptSubscribe(subscribe(0, 0, 0)) << QString();
        QTest::newRow("no subscription") << OptSubscribe() << QString();
    }
    void reset() {
        QFETCH(OptSubscribe, subscribe);
        QFETCH(QString, refusal);
        QCOMPARE(resetRefusal(subscribe).value_or(QString()), refusal);
    }

    // The error is matched by a phrase inside it and without regard to case. An error that matches
    // none gives the caller's fallback text, so "boom" itself is not shown.
    void resetFailure_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("traffic not used up") << "Traffic Not Used Up yet"
                                             << "您还有剩余流量，无法重置周期";
        QTest::newRow("还没有用完") << "流量还没有用完"
                                    << "您还有剩余流量，无法重置周期";
        QTest::newRow("not allowed") << "Reset NOT ALLOWED"
                                     << "当前订阅不允许重置流量周期";
        QTest::newRow("renew") << "please renew first"
                               << "当前订阅不允许重置流量周期";
        QTest::newRow("anything else: the friendly text") << "boom"
                                                          << "friendly";
    }
    void resetFailure() {
        QFETCH(QString, error);
        QFETCH(QString, message);
        QCOMPARE(resetFailureText(error, QStringLiteral("friendly")), message);
    }

    void renewal() {
        V2BoardSubscribe withoutPlan = subscribe(0);
        withoutPlan.planId.reset();
        // For a renewal the subscription's plan wins over the user's, the reverse of the card,
        // which goes by the user. The user's plan is used only when the subscription has none.
        QCOMPARE(renewPlanId(subscribe(0), user(1)), std::optional<qint64>(2));
        QCOMPARE(renewPlanId(withoutPlan, user(1)), std::optional<qint64>(1));
        QCOMPARE(renewPlanId(withoutPlan, user(std::nullopt)), std::nullopt);
        QCOMPARE(renewPlanId(std::nullopt, std::nullopt), std::nullopt);

        // The result is a position in the list, not a plan id: id 2 sits at index 1.
        QCOMPARE(renewPlanIndex(plans(), 2), std::optional<qsizetype>(1));
        QCOMPARE(renewPlanIndex(plans(), 7), std::optional<qsizetype>(0)); // no longer listed: the first
        // With an empty list there is no first plan to fall back on, so the result is empty and
        // not 0.
        QCOMPARE(renewPlanIndex({}, 2), std::nullopt);
    }

    void reminder_data() {
        QTest::addColumn<V2BoardSubscribe>("subscribe");
        QTest::addColumn<Reminder>("reminder");
        const qint64 now = nowS();
        // This subscription is both used up and expired. One reminder is returned and traffic
        // takes precedence, with the days and the date left at their defaults.
        QTest::newRow("traffic used up on an expired plan: only the traffic")
            << subscribe(now - dayS, 10 * gib, 10 * gib) << Reminder{ReminderKind::trafficUsedUp, 0, {}};
        QTest::newRow("expired") << subscribe(now - dayS, 0, 10 * gib)
                                 << Reminder{ReminderKind::expired, 0, QStringLiteral("2026/03/09")};
        // Whole days are counted, so 3 days 23 hours is still 3 and reminds, while 4 days 1 hour
        // is 4 and does not.
        QTest::newRow("3 days 23 hours: expiring in 3")
            << subscribe(now + 3 * dayS + 23 * hourS) << Reminder{ReminderKind::expiring, 3, {}};
        QTest::newRow("10 hours: expiring in 0")
            << subscribe(now + 10 * hourS) << Reminder{ReminderKind::expiring, 0, {}};
        QTest::newRow("4 days 1 hour: none") << subscribe(now + 4 * dayS + hourS) << Reminder{};
        // 5 GiB used is more than the allowance, so a plain used >= total test would report it; a
        // zero allowance has to be excluded first.
        QTest::newRow("an allowance of 0 is never used up")
            << subscribe(std::nullopt, 5 * gib, 0) << Reminder{};
        QTest::newRow("expiry 0: none") << subscribe(0) << Reminder{};
        QTest::newRow("negative expiry: none, not expired in 1969") << subscribe(-1) << Reminder{};
    }
    void reminder() {
        QFETCH(V2BoardSubscribe, subscribe);
        QFETCH(Reminder, reminder);
        const Reminder got = reminderFor(subscribe, nowS() * 1000, zone());
        QCOMPARE(int(got.kind), int(reminder.kind));
        QCOMPARE(got.days, reminder.days);
        QCOMPARE(got.date, reminder.date);
    }

    // Each popup notice opens once for the whole record; tags count only when exact.
    void popupNotices() {
        // Notice 4 has a tag that merely contains the wanted word, and notice 3 has the exact tag
        // beside another, so neither a substring match nor a look at the first tag alone would
        // pass.
        const QList<V2BoardNotice> notices = {
            notice(1, std::nullopt), notice(2, QStringList{QStringLiteral("公告")}),
            notice(3, QStringList{QStringLiteral("公告"), QStringLiteral("弹窗")}),
            notice(4, QStringList{QStringLiteral("弹窗公告")}),
            notice(5, QStringList{QStringLiteral("弹窗")})};
        QSet<qint64> shown;
        // The call returns an index but records the id: index 2 is notice 3, index 4 is notice 5.
        // Each call takes the first matching notice not yet in shown, so the caller must pass the
        // same set again.
        QCOMPARE(takePopupNotice(notices, shown), std::optional<qsizetype>(2));
        QCOMPARE(takePopupNotice(notices, shown), std::optional<qsizetype>(4));
        QCOMPARE(takePopupNotice(notices, shown), std::nullopt);
        QCOMPARE(shown, (QSet<qint64>{3, 5}));
    }

    // A negative distance goes forward and a positive one back, wrapping at both ends: three
    // swipes go 0, 1, 2, 0, and one back from 0 lands on 2. No distance leaves the index alone.
    void bannerPaging() {
        qsizetype index = 0;
        for (int swipe = 0; swipe < 3; ++swipe)
            index = swipeNoticeIndex(index, 3, -250.0);
        QCOMPARE(index, 0);
        QCOMPARE(swipeNoticeIndex(0, 3, 250.0), 2);
        QCOMPARE(swipeNoticeIndex(1, 3, 0.0), 1);
        // The list shrank below the index: the banner shows the last notice.
        QCOMPARE(clampNoticeIndex(5, 2), 1);
        // An empty list gives 0, not the -1 that count - 1 would yield, so the index alone doesn't
        // show that a notice exists.
        QCOMPARE(clampNoticeIndex(0, 0), 0);
    }

    void noticeText() {
        const QString html = noticeHtml(
            QStringLiteral("Hello **there**.\n\nSee [the page](https://example.com/p).\n\n- one\n- two"), 160,
            QFont(QStringLiteral("Noto Sans")), QColor(0x21, 0x96, 0xf3));
        // The two paragraphs and the two list items make four blocks, and each must carry the line
        // height of 160 passed in.
        QVERIFY2(html.count(QStringLiteral("line-height:160%")) >= 4, qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("href=\"https://example.com/p\"")));
        QVERIFY(html.contains(QStringLiteral("font-weight")));
        QVERIFY(html.contains(QStringLiteral("color:#2196f3")));

        // A picture comes through the client's HTTP stack; one of this machine, or inside the
        // notice, is left out.
        const QString pictures = noticeHtml(
            QStringLiteral("![a](https://example.com/a.png) ![b](file:///etc/b.png) ![c](/etc/c.png) "
                           "![d](data:image/png;base64,iVBORw0KGgo=) end"),
            160, QFont(), QColor(Qt::blue));
        // The picture's address is replaced by the one RemoteImages builds for it, so the
        // expectation is made by the same function instead of being spelled out.
        QVERIFY2(pictures.contains(QStringLiteral("src=\"") +
                                   RemoteImages::sourceFor(QStringLiteral("https://example.com/a.png"))),
                 qPrintable(pictures));
        QCOMPARE(pictures.count(QStringLiteral("<img")), 1);
        QVERIFY(!pictures.contains(QStringLiteral("/etc/")));
        // Dropping the three other pictures must not take the text after them along.
        QVERIFY(pictures.contains(QStringLiteral("end")));

        // A notice of a mebibyte is shown as far as the bound, as plain text.
        const QString huge = QStringLiteral("word ").repeated(200 * 1024) + QStringLiteral("TAIL");
        // 204800 repeats of five characters plus the tail make 1,024,004 characters, with TAIL at
        // the very end, where any cut removes it.
        QVERIFY(!noticeFitsRichText(huge));
        const QString plain = noticePlainText(huge);
        QCOMPARE(plain.size(), maxNoticeMarkdown);
        QVERIFY(!plain.contains(QStringLiteral("TAIL")));
        const QString cut = noticeHtml(huge, 160, QFont(), QColor(Qt::blue));
        QVERIFY(!cut.contains(QStringLiteral("TAIL")));
        // Each "word " takes five characters, and a cut may fall just before a space, which leaves
        // one more word than the division gives. With a bound of 14, "word word word" fits: 14 / 5
        // + 1 is 3.
        QVERIFY(cut.count(QStringLiteral("word")) <= maxNoticeMarkdown / 5 + 1);
    }

    // Which notices are laid out as rich text: each bound, at it and one past it.
    void noticeRichTextBounds_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("rich");
        // arg() replaces every %1 in the pattern with the same number, so one link gets a matching
        // label and address, and each repeat differs from the last.
        const auto times = [](int count, const QString &pattern) -> QString {
            QString text;
            for (int i = 0; i < count; ++i)
                text += pattern.arg(i);
            return text;
        };
        const QString link = QStringLiteral("[page %1](https://a.example/%1) ");
        QTest::newRow("ordinary") << QStringLiteral("# News\n\n**Bold**, `code`, [a](https://x.example) "
                                                    "and user@example.com.\n\n> quoted\n\n1. one\n   - two")
                                  << true;
        QTest::newRow("200 links") << times(200, link) << true;
        QTest::newRow("201 links") << times(201, link) << false;
        QTest::newRow("5000 links") << times(5000, link) << false;
        // Each repeat holds two addresses without link markup, so 402 in all; they count although
        // no brackets mark them.
        QTest::newRow("bare addresses")
            << times(201, QStringLiteral("see https://a%1 and www.b%1.example ")) << false;
        QTest::newRow("emphasis") << times(201, QStringLiteral("*a%1* ")) << false;
        // The table has only 142 lines, well under the 400 that pass below, so it is refused for
        // its cells and not for its length in lines.
        QTest::newRow("table") << QStringLiteral("|a|b|\n|-|-|\n") + times(140, QStringLiteral("|%1|x|\n"))
                               << false;
        QTest::newRow("html") << times(401, QStringLiteral("<b>%1 ")) << false;
        // Text after the last newline counts as a line even when empty: 399 items ending in a
        // newline make 400 lines, and 400 items make 401.
        QTest::newRow("400 lines") << times(399, QStringLiteral("- %1\n")) << true;
        QTest::newRow("401 lines") << times(400, QStringLiteral("- %1\n")) << false;
        QTest::newRow("24 quote marks") << QString(24, u'>') + QStringLiteral("deep") << true;
        QTest::newRow("25 quote marks") << QString(25, u'>') + QStringLiteral("deep") << false;
        QTest::newRow("nested lists")
            << QStringLiteral("- a\n") + QString(13, u' ') + QStringLiteral("- b\n") + QString(26, u' ') +
                   QStringLiteral("- c")
            << false;
        // In Markdown each of these marks can open a list inside the one before, so a short single
        // line nests twelve deep without any indentation.
        QTest::newRow("list marks on one line") << QStringLiteral("- * + - * + - * + - * + - * + a") << false;
        QTest::newRow("tabs") << QString(7, u'\t') + QStringLiteral("x") << false;
        QTest::newRow("at the length bound") << QString(maxRichNoticeChars, u'a') << true;
        QTest::newRow("one character more") << QString(maxRichNoticeChars + 1, u'a') << false;
    }
    void noticeRichTextBounds() {
        QFETCH(QString, markdown);
        QFETCH(bool, rich);
        QCOMPARE(noticeFitsRichText(markdown), rich);
    }
};

// noticeHtml is given a QFont, and fonts need a GUI application object, which this macro creates
// when the test is built with Qt Gui. The moc include below is needed because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(TstSubscriptionLogic)
#include "tst_subscription_logic.moc"
