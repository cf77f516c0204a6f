// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles: their JSON form, the subscription header, unique labels, unique ids and the path of
// a profile's file.
#include "foundation/models/config.h"
#include "foundation/models/profile.h"
#include "foundation/path.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

// A null label leaves the field unset, which is not the same as an empty label; the label tests
// rely on that difference.
Profile labelled(const char *id, const char *label) {
    Profile p;
    p.id = QString::fromLatin1(id);
    if (label)
        p.label = QString::fromUtf8(label);
    p.autoUpdateDuration = 24h;
    return p;
}

} // namespace

// Tables cover the pure functions, while ids, dates and file paths get tests of their own. Records
// are built afresh in each test, mostly through labelled, so the slots can run alone or in any
// order.
class TstProfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected value is the complete text form, not one field, so a single row checks the
    // defaults of the nested override and overwrite records too.
    void read_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // text form, or "error: ..."

        // Only the id and the duration are required. The duration counts microseconds: 86400000000
        // is 24 hours.
        QTest::newRow("only what is required")
            << R"({"id": "1", "autoUpdateDuration": 86400000000})"
            << "Profile(id: 1, label: null, currentGroupName: null, lastUpdateDate: null, "
               "autoUpdateDuration: "
               "86400000000us, subscriptionInfo: null, autoUpdate: true, selectedMap: {}, unfoldSet: {}, "
               "overrideData: OverrideData(enable: false, rule: OverrideRule(type: OverrideRuleType.added, "
               "overrideRules: [], "
               "addedRules: [])), overwrite: Overwrite(type: OverwriteType.standard, standardOverwrite: "
               "StandardOverwrite(addedRules: [], disabledRuleIds: []), scriptOverwrite: "
               "ScriptOverwrite(scriptId: null)))";
        // 1500.9 is cut to 1500. A null flag reads as its default, true. The text form has no
        // entry for the url, so this row shows only that a null one is accepted.
        QTest::newRow("fractional duration truncated")
            << R"({"id": "1", "autoUpdateDuration": 1500.9, "autoUpdate": null, "url": null})"
            << "Profile(id: 1, label: null, currentGroupName: null, lastUpdateDate: null, "
               "autoUpdateDuration: 1500us, "
               "subscriptionInfo: null, autoUpdate: true, selectedMap: {}, unfoldSet: {}, overrideData: "
               "OverrideData(enable: false, "
               "rule: OverrideRule(type: OverrideRuleType.added, overrideRules: [], addedRules: [])), "
               "overwrite: Overwrite(type: "
               "OverwriteType.standard, standardOverwrite: StandardOverwrite(addedRules: [], "
               "disabledRuleIds: []), "
               "scriptOverwrite: ScriptOverwrite(scriptId: null)))";
        QTest::newRow("without duration") << R"({"id": "1"})"
                                          << "error: \"autoUpdateDuration\": a value must be provided";
        // Numbers are not converted to text: an id written as 1 is refused, not read as "1".
        QTest::newRow("numeric id") << R"({"id": 1, "autoUpdateDuration": 1})"
                                    << "error: \"id\": expected a text";
        QTest::newRow("unknown overwrite type")
            << R"({"id": "1", "autoUpdateDuration": 1, "overwrite": {"type": "js"}})"
            << "error: `js` is not one of the supported values: standard, script";
        QTest::newRow("unknown override rule type")
            << R"({"id": "1", "autoUpdateDuration": 1, "overrideData": {"rule": {"type": "replace"}}})"
            << "error: `replace` is not one of the supported values: override, added";
        QTest::newRow("selection not text")
            << R"({"id": "1", "autoUpdateDuration": 1, "selectedMap": {"g": 1}})"
            << "error: \"selectedMap\": expected a text";
        QTest::newRow("quota as text")
            << R"({"id": "1", "autoUpdateDuration": 1, "subscriptionInfo": {"total": "1"}})"
            << "error: \"total\": expected a number";
        // Only the key is pinned, not the wording that follows it.
        QTest::newRow("bad update date")
            << R"({"id": "1", "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})"
            << "error: \"lastUpdateDate\"";
    }

    // A result or an error becomes one text, so a single column serves both kinds of row. Errors
    // are matched by their beginning, values as a whole.
    void read() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const auto read = Profile::fromJson(Json::parse(input.toStdString()));
        const QString got = read ? read->toText() : QStringLiteral("error: ") + read.error();
        if (expected.startsWith(u"error: "))
            QVERIFY2(got.startsWith(expected), qPrintable(got));
        else
            QCOMPARE(got, expected);
    }

    // Local time without a zone, to the millisecond; microseconds from earlier versions are read.
    void lastUpdateDate() {
        const auto read = Profile::fromJson(Json::parse(
            R"({"id": "1", "autoUpdateDuration": 1, "lastUpdateDate": "2024-05-01T10:20:30.123456"})"));
        QVERIFY(read);
        // A QDateTime built without a zone is in local time, which is how the text is read. The
        // last three digits of .123456 are dropped, leaving 123 milliseconds.
        QCOMPARE(*read->lastUpdateDate, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123)));
        QCOMPARE(read->toJson().at("lastUpdateDate").get<std::string>(),
                 std::string("2024-05-01T10:20:30.123"));

        Profile p = labelled("1", nullptr);
        // Starts from a UTC time to show that writing converts to local time. The expected text is
        // computed, not spelled out, so the test holds in whatever zone the machine uses.
        p.lastUpdateDate = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
        const std::string written = p.toJson().at("lastUpdateDate").get<std::string>();
        QCOMPARE(written, p.lastUpdateDate->toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
                              .toStdString());
        QCOMPARE(Profile::fromJson(p.toJson()).value(), p); // the same instant

        p.lastUpdateDate.reset();
        QVERIFY(p.toJson().at("lastUpdateDate").is_null());
    }

    // The four numbers stand for upload, download, total and expire, in that order. A part that is
    // absent or cannot be read counts as 0.
    void header_data() {
        QTest::addColumn<QString>("header"); // "<none>" for no header
        QTest::addColumn<QList<qint64>>("expected");

        const auto row = [](const char *name, const char *header, QList<qint64> expected) {
            QTest::newRow(name) << QString::fromUtf8(header) << expected;
        };
        row("no header", "<none>", {0, 0, 0, 0});
        row("all four", "upload=10; download=20; total=100; expire=1735689600", {10, 20, 100, 1735689600});
        row("trailing semicolon", "upload=1; download=2; total=3; expire=4;", {1, 2, 3, 4});
        row("junk parts skipped", "upload=1;junk;total=x", {1, 0, 0, 0});
        row("keys are case-sensitive", "Upload=1", {0, 0, 0, 0});
        // Blanks before a key are accepted, as the "all four" row has one after each semicolon,
        // but a blank after the key makes it a different, unknown key.
        row("blank before equals is part of the key", "upload =1", {0, 0, 0, 0});
        row("blank after equals ignored", "upload= 7 ;total=\t9", {7, 0, 9, 0});
        // The last entry for a key wins even when its value is unreadable: the earlier 5 is not
        // kept and upload ends at 0.
        row("a later entry replaces with nothing", "upload=5; upload=x", {0, 0, 0, 0});
        row("a later entry replaces", "upload=5; upload=6", {6, 0, 0, 0});
        row("value stops at the next equals", "total=5=6", {0, 0, 5, 0});
        row("unknown keys ignored", "plan=gold; expire=9", {0, 0, 0, 9});
        row("empty header", "", {0, 0, 0, 0});
        row("fraction is not an integer", "total=1.5", {0, 0, 0, 0});
        // The value is 1000 times 2 to the 40th, far beyond 32 bits, so the counters need 64.
        row("large quota", "total=1099511627776000", {0, 0, 1099511627776000, 0});
        // Overflow gives 0; the number is not clamped to the largest 64-bit value.
        row("too large for 64 bits", "total=99999999999999999999", {0, 0, 0, 0});
        row("negative", "expire=-1", {0, 0, 0, -1});
    }

    void header() {
        QFETCH(QString, header);
        QFETCH(QList<qint64>, expected);
        const auto info = SubscriptionInfo::formHString(header == u"<none>" ? std::nullopt
                                                                            : std::optional<QString>(header));
        // The inner parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<qint64>{info.upload, info.download, info.total, info.expire}), expected);
    }

    void coreQuota() {
        // A JSON null means no information at all, which differs from a record of four zeros.
        QVERIFY(!subscriptionInfoFormCore(Json(nullptr)));
        // The core's keys start with a capital: "Upload" 1.9 is cut to 1, the lower-case "upload"
        // is ignored, and the missing download and expire become 0.
        const auto info =
            subscriptionInfoFormCore(Json::parse(R"({"Upload": 1.9, "Total": 3, "upload": 7})"));
        QCOMPARE(info, std::optional<SubscriptionInfo>(SubscriptionInfo{1, 0, 3, 0}));
        // Bad input throws here, unlike in the fromJson readers, which return the error; callers
        // have to be ready to catch it.
        QVERIFY_THROWS_EXCEPTION(JsonReadError,
                                 (void)subscriptionInfoFormCore(Json::parse(R"({"Expire": "soon"})")));
    }

    // A label ending in digits within parentheses gets the next number; any other label gets "(1)"
    // appended, even when it ends in something close to a counter.
    void nextLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("next");
        QTest::newRow("plain") << "Home"
                               << "Home(1)";
        QTest::newRow("counter") << "a(9)"
                                 << "a(10)";
        QTest::newRow("two digits to three") << "a(99)"
                                             << "a(100)";
        QTest::newRow("three digits") << "a(100)"
                                      << "a(101)";
        QTest::newRow("counter only") << "(1)"
                                      << "(2)";
        // The counter is read as a number and its zeros are not kept: 009 becomes 10, not 010.
        QTest::newRow("leading zeros") << "a(009)"
                                       << "a(10)";
        // The counter has 20 digits and does not fit a 64-bit integer, yet it must still carry
        // correctly into a 21st digit.
        QTest::newRow("beyond 64 bits") << "a(99999999999999999999)"
                                        << "a(100000000000000000000)";
        QTest::newRow("not a counter") << "a(b)"
                                       << "a(b)(1)";
        QTest::newRow("empty counter") << "a()"
                                       << "a()(1)";
        QTest::newRow("blank inside") << "a( 1)"
                                      << "a( 1)(1)";
        // Without the closing parenthesis there is no counter to raise, so "(1)" is added after
        // the open one.
        QTest::newRow("no closing") << "a(1"
                                    << "a(1(1)";
        QTest::newRow("empty") << ""
                               << "(1)";
    }

    void nextLabel() {
        QFETCH(QString, label);
        QFETCH(QString, next);
        QCOMPARE(getOverwriteLabel(label), next);
    }

    // A row gives the stored profiles, the profile coming in, and the label it should end up with,
    // which may be none.
    void uniqueLabels_data() {
        QTest::addColumn<QList<Profile>>("stored");
        QTest::addColumn<Profile>("incoming");
        QTest::addColumn<std::optional<QString>>("label");

        const auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("free label kept")
            << QList<Profile>{labelled("1", "Work")} << labelled("2", "Home") << some("Home");
        // The search goes on past the first candidate: Home is taken, Home(1) is taken as well, so
        // Home(2) is given.
        QTest::newRow("taken twice") << QList<Profile>{labelled("1", "Home"), labelled("2", "Home(1)")}
                                     << labelled("3", "Home") << some("Home(2)");
        QTest::newRow("counter grows a digit")
            << QList<Profile>{labelled("1", "a(99)")} << labelled("2", "a(99)") << some("a(100)");
        QTest::newRow("counter only")
            << QList<Profile>{labelled("1", "(1)")} << labelled("2", "(1)") << some("(2)");
        // Without a label the id stands in for it. "7" is already another profile's label, so the
        // newcomer gets an explicit "7(1)".
        QTest::newRow("id clashes with a label")
            << QList<Profile>{labelled("1", "7")} << labelled("7", nullptr) << some("7(1)");
        // The id is only used for the comparison: when it clashes with nothing the label stays
        // unset and the id is not copied into it.
        QTest::newRow("no label, no clash stays none")
            << QList<Profile>{labelled("1", "Home")} << labelled("2", nullptr) << std::optional<QString>();
        // The stored entry with the same id is left out of the comparison; otherwise saving a
        // profile again would rename it to Home(1).
        QTest::newRow("own entry is no clash") << QList<Profile>{labelled("1", "Home"), labelled("2", "Work")}
                                               << labelled("1", "Home") << some("Home");
        // The stored profile's id is "Home", but only stored labels are compared, so the incoming
        // label is free.
        QTest::newRow("profiles without labels never clash")
            << QList<Profile>{labelled("Home", nullptr)} << labelled("2", "Home") << some("Home");
    }

    void uniqueLabels() {
        QFETCH(QList<Profile>, stored);
        QFETCH(Profile, incoming);
        QFETCH(std::optional<QString>, label);
        QCOMPARE(getLabel(stored, incoming.label, incoming.id), label);
    }

    // Ids made in the same millisecond, or with the clock set back, are still all different, and
    // never one that a stored profile has.
    void uniqueIds() {
        qint64 now = 1714530000000;
        // The clock is a function reading `now` by reference, so assigning to the variable moves
        // time for the source.
        ProfileIdSource ids([&] { return now; });
        QCOMPARE(ids.next(), QStringLiteral("1714530000000"));
        // The clock has not moved, so the source counts one up from the last id it gave.
        QCOMPARE(ids.next(), QStringLiteral("1714530000001"));
        now = 1714520000000; // clock set back
        // The clock is now 10000000 ms behind, but the last id given still sets the lower bound,
        // so the count goes on from ...001 to ...002.
        QCOMPARE(ids.next(), QStringLiteral("1714530000002"));
        ids.notice(QStringLiteral("1714530000500")); // a stored profile's id
        ids.notice(QStringLiteral("imported-7"));
        ids.notice(QStringLiteral("99999999999999999999"));
        // The noticed id ending in 500 raises the bound, so 501 follows. The other two, one not a
        // number and one beyond 64 bits, must leave the bound alone.
        QCOMPARE(ids.next(), QStringLiteral("1714530000501"));
        now = 1714530009000;
        // Once the clock is ahead of the bound again, its own value is used and the counting
        // stops.
        QCOMPARE(ids.next(), QStringLiteral("1714530009000"));
    }

    // The process-wide source under concurrent use.
    void uniqueIdsAcrossThreads() {
        ProfileIdSource ids;
        // One result list per thread leaves the id source as the only thing they share. The list
        // gets its full size before the threads are made and must not be resized later, since each
        // thread holds a reference into it.
        QList<QStringList> made(4);
        QList<QThread *> threads;
        for (qsizetype t = 0; t < made.size(); ++t)
            threads.append(QThread::create([&ids, &out = made[t]] {
                for (int i = 0; i < 2000; ++i)
                    out.append(ids.next());
            }));
        // Started only after all have been created, so their runs overlap as much as possible.
        for (QThread *thread : threads)
            thread->start();
        QSet<QString> all;
        for (qsizetype t = 0; t < threads.size(); ++t) {
            // Waiting comes first: the thread's results may be read only after it has ended, and a
            // QThread must not be deleted while running.
            threads[t]->wait();
            delete threads[t];
            for (const QString &id : made[t])
                all.insert(id);
        }
        // Four threads make 2000 ids each. The set drops repeats, so a single duplicate would
        // leave 7999.
        QCOMPARE(all.size(), 8000);
    }

    void normalProfile() {
        const Profile a = Profile::normal(QStringLiteral("https://sub.example/a"));
        const Profile b =
            Profile::normal(QStringLiteral("https://sub.example/a"), QStringLiteral("user@example.com"));
        // The same address twice still gives two ids, so an id does not depend on the address.
        QVERIFY(a.id != b.id);
        // Checks that the id is a millisecond count of plausible size; an id that is not a number
        // would convert to 0 and fail here too.
        QVERIFY(a.id.toLongLong() > 1600000000000);
        QCOMPARE(a.label, std::nullopt);
        QCOMPARE(b.label, std::optional<QString>(QStringLiteral("user@example.com")));
        // 86400000000 microseconds are 24 hours, the interval a new profile starts with.
        QCOMPARE(a.autoUpdateDuration, std::chrono::microseconds(86400000000));
        QVERIFY(a.autoUpdate);
        QVERIFY(!a.lastUpdateDate && !a.subscriptionInfo && !a.currentGroupName);
        QCOMPARE(a.overwrite, Overwrite{});
        QCOMPARE(a.overrideData, OverrideData{});
        QCOMPARE(Profile::fromJson(b.toJson()).value(), b);
    }

    // The file sits under "profiles" in home; an id that is not a plain name gets no path at all.
    void profileFile() {
        QTemporaryDir home;
        const AppPath paths(home.path(), QStringLiteral("/opt/ravik"));
        QCOMPARE(paths.getProfilePath(QStringLiteral("1714530000000")),
                 home.path() + QStringLiteral("/profiles/1714530000000.yaml"));
        // These ids would leave the directory, name a directory or hold a separator. The backslash
        // is refused on systems where it is an ordinary character too.
        for (const char *id : {"../config", "..", ".", "", "a/b", "a\\b"}) {
            // Refusal is an empty path, so callers have to check for it before using the result.
            // The id serves as the failure message, to show which one got through.
            QVERIFY2(paths.getProfilePath(QString::fromLatin1(id)).isEmpty(), id);
            QVERIFY2(paths.getProvidersDirPath(QString::fromLatin1(id)).isEmpty(), id);
        }
    }

    // Two profiles share the id 2 on purpose: the first in list order, "b", is the one found. An
    // unknown id finds nothing.
    void lookups() {
        const QList<Profile> profiles{labelled("1", "a"), labelled("2", "b"), labelled("2", "c")};
        QCOMPARE(getProfile(profiles, QStringLiteral("2"))->label,
                 std::optional<QString>(QStringLiteral("b")));
        QVERIFY(!getProfile(profiles, QStringLiteral("3")));
    }
};

QTEST_GUILESS_MAIN(TstProfiles)
#include "tst_profiles.moc"
