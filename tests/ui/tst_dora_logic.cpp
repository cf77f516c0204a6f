// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's rules as tables: run time and speed texts, the subscription check, the group
// and node choice, the country table and the delay colours; and the node selector's list, whose
// search moves only the rows that leave or come back.
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/views/dora/dashboard_model.h"
#include "ui/views/dora/dora_logic.h"
#include "ui/views/dora/node_list_model.h"
#include "ui/views/dora/start_nodes.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace ravik;

namespace {

// Builds a Group the way the tables below need it. hidden has three states: true, false, and no
// value for a group that carries no flag. now without a value means the group names no current
// node.
Group group(const QString &name, std::optional<bool> hidden, QStringList members = {},
            std::optional<QString> now = std::nullopt) {
    Group g;
    g.name = name;
    g.hidden = hidden;
    g.now = now;
    // Every member becomes a Proxy of the same type with its last field unset, so the cases using
    // this helper differ only in names, flag and current node.
    for (const QString &member : members)
        g.all.append(Proxy{member, QStringLiteral("Http"), std::nullopt});
    return g;
}

// A dashboard over the given state and notifiers, with no controller.
DashboardModel::Services dashboardOver(GlobalState &state, StateHub &hub) {
    DashboardModel::Services deps;
    // Services holds plain addresses, so state and hub have to outlive whatever uses the result.
    // The tests declare both before the model, which makes C++ destroy the model first.
    deps.hub = &hub;
    deps.state = &state;
    deps.controller = [] { return nullptr; };
    return deps;
}

// Reads the list through rowCount() and data() in row order, as a view would, so a comparison with
// its result covers both which rows are there and their order.
QStringList shownNames(const NodeListModel &model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), NodeListModel::NameRole).toString();
    return names;
}

} // namespace

// Qt Test runs the slot named with the suffix _data first and then calls its namesake once per
// row. The name given to addColumn() has to match the QFETCH variable, and the type as well, or
// the fetch fails at run time. Each test builds its own state, so the tests don't depend on their
// order.
class TstDoraLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionTime_data() {
        QTest::addColumn<std::optional<qint64>>("runTime");
        QTest::addColumn<QString>("text");
        // The value streamed into a row must have exactly the column's type, as Qt compares the
        // types at run time. A bare 0 would be an int, hence the spelled-out optionals. String
        // literals are the exception: Qt Test turns them into QString.
        QTest::newRow("stopped") << std::optional<qint64>() << "00:00:00";
        QTest::newRow("just started") << std::optional<qint64>(0) << "00:00:00";
        // Run times are in milliseconds and the rest below a second is cut off, not rounded: 999
        // still reads as zero seconds.
        QTest::newRow("under a second") << std::optional<qint64>(999) << "00:00:00";
        // 3,723,000 ms are 3,723 s, which is 1 × 3600 + 2 × 60 + 3.
        QTest::newRow("one hour two minutes three seconds") << std::optional<qint64>(3'723'000) << "01:02:03";
        // Hours are padded to two digits but neither cut nor turned into days. The product is
        // 443,045,000 ms, which still fits the int it is computed in.
        QTest::newRow("hours beyond two digits")
            << std::optional<qint64>(((123 * 60 + 4) * 60 + 5) * 1000) << "123:04:05";
    }
    void connectionTime() {
        QFETCH(std::optional<qint64>, runTime);
        QFETCH(QString, text);
        QCOMPARE(dora::formatConnectionTime(runTime), text);
    }

    // The text is in units of 2^20 bits: bytes × 8 / 1,048,576 with two decimals. So 1000 bytes
    // give 0.0076, shown as 0.01, and 125,000,000 bytes give 953.674, shown as 953.67.
    void speed_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0.00";
        QTest::newRow("one mebibyte a second") << qint64(1'048'576) << "8.00";
        QTest::newRow("rounded to two decimals") << qint64(1000) << "0.01";
        QTest::newRow("large") << qint64(125'000'000) << "953.67";
    }
    void speed() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(dora::formatSpeed(bytes), text);
    }

    void subscription_data() {
        // subscription() passes the same number again as its current time. Change both together,
        // or the rows one second before and exactly at the expiry no longer sit on the boundary.
        const qint64 now = 1'700'000'000;
        const auto plan = [](std::optional<qint64> planId, std::optional<qint64> expiredAt, qint64 used,
                             qint64 total) {
            V2BoardSubscribe s;
            s.planId = planId;
            s.expiredAt = expiredAt;
            // Usage is split over the two counters, and d takes the remainder so that an odd
            // amount isn't lost: 99 becomes 49 and 50. The rule therefore has to add both up to
            // tell 99 from 100.
            s.u = used / 2;
            s.d = used - used / 2;
            s.transferEnable = total;
            return std::optional<V2BoardSubscribe>(s);
        };
        QTest::addColumn<std::optional<V2BoardSubscribe>>("subscribe");
        QTest::addColumn<bool>("valid");
        QTest::newRow("none") << std::optional<V2BoardSubscribe>() << false;
        QTest::newRow("no plan") << plan(std::nullopt, std::nullopt, 0, 0) << false;
        // A plan id of 0 counts the same as having no plan id, although the optional holds a
        // value.
        QTest::newRow("plan 0") << plan(0, std::nullopt, 0, 0) << false;
        // A total of 0 stands for no limit. Compared as an ordinary total, the 2^30 bytes used
        // here would exceed it and the row would fail.
        QTest::newRow("unlimited without expiry, whatever was used")
            << plan(1, std::nullopt, 1 << 30, 0) << true;
        QTest::newRow("expiry 0 never expires") << plan(1, 0, 0, 100) << true;
        QTest::newRow("expired a second ago") << plan(1, now - 1, 0, 100) << false;
        // The expiry second itself still counts as valid; the row above, one second earlier, does
        // not. With usage it is the other way round: reaching the total already ends the
        // subscription.
        QTest::newRow("expires this second") << plan(1, now, 0, 100) << true;
        QTest::newRow("used one below the total") << plan(1, now + 60, 99, 100) << true;
        QTest::newRow("used equal to the total") << plan(1, now + 60, 100, 100) << false;
    }
    void subscription() {
        QFETCH(std::optional<V2BoardSubscribe>, subscribe);
        QFETCH(bool, valid);
        QCOMPARE(dora::hasValidSubscription(subscribe, 1'700'000'000), valid);
    }

    // The column chosen holds the name of the group picked for the mode, and nodes holds the
    // result of hasAvailableNodes(), which is given the groups but no mode. The two can therefore
    // point at different groups. The mode travels as an int and is cast back in groupChoice().
    void groupChoice_data() {
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("nodes");
        const Group global = group(QStringLiteral("GLOBAL"), false, {QStringLiteral("A")});
        const Group hidden = group(QStringLiteral("Hidden"), true, {QStringLiteral("B")});
        const Group unflagged = group(QStringLiteral("Unflagged"), std::nullopt, {QStringLiteral("C")});
        const Group visible = group(QStringLiteral("Proxy"), false, {QStringLiteral("D")});
        const Group empty = group(QStringLiteral("Empty"), false);
        const int rule = int(Mode::rule);
        const int globalMode = int(Mode::global);
        QTest::newRow("no groups") << QList<Group>() << rule << QString() << false;
        // The first three groups are passed over for three different reasons: the name GLOBAL, the
        // hidden flag set, and no flag at all. Only an explicit false makes a group visible.
        QTest::newRow("rule: first visible group")
            << QList<Group>{global, hidden, unflagged, visible} << rule << "Proxy" << true;
        // A group is still chosen when none is visible, but the fallback doesn't make nodes
        // available: Hidden has the member B and the answer is still false.
        QTest::newRow("rule: only GLOBAL and hidden fall back to the first")
            << QList<Group>{hidden, global} << rule << "Hidden" << false;
        QTest::newRow("rule: a group without the flag does not count")
            << QList<Group>{unflagged} << rule << "Unflagged" << false;
        // The first visible group decides even when it is empty. Proxy behind it has a member, yet
        // it is neither chosen nor counted as having nodes.
        QTest::newRow("rule: a visible group without members")
            << QList<Group>{empty, visible} << rule << "Empty" << false;
        QTest::newRow("direct: as rule")
            << QList<Group>{global, visible} << int(Mode::direct) << "Proxy" << true;
        QTest::newRow("global: the GLOBAL group")
            << QList<Group>{visible, global} << globalMode << "GLOBAL" << true;
        // Hidden is chosen because global mode falls back to the first group whatever its flag.
        // The nodes are available thanks to Proxy, the first visible group, and not thanks to the
        // chosen one.
        QTest::newRow("global: without GLOBAL the first")
            << QList<Group>{hidden, visible} << globalMode << "Hidden" << true;
    }
    void groupChoice() {
        QFETCH(QList<Group>, groups);
        QFETCH(int, mode);
        QFETCH(QString, chosen);
        QFETCH(bool, nodes);
        const std::optional<qsizetype> at = dora::chosenGroup(groups, Mode(mode));
        // With no groups at all chosenGroup() returns no index, which is mapped to an empty name
        // here. Reading *at without the test would be undefined in that row.
        QCOMPARE(at ? groups.at(*at).name : QString(), chosen);
        QCOMPARE(dora::hasAvailableNodes(groups), nodes);
    }

    // The order of preference is the profile's own choice for this group, then the group's now,
    // then the fallback passed in. A choice stored under another group's name has no effect, and
    // an empty fallback comes back as it is.
    void nodeChoice() {
        const Group withNow =
            group(QStringLiteral("Proxy"), false, {QStringLiteral("A")}, QStringLiteral("A"));
        const Group withoutNow = group(QStringLiteral("Proxy"), false, {QStringLiteral("A")});
        const QMap<QString, QString> chosen{{QStringLiteral("Proxy"), QStringLiteral("B")}};
        QCOMPARE(dora::chosenNode(withNow, chosen, QStringLiteral("DIRECT")), QStringLiteral("B"));
        QCOMPARE(dora::chosenNode(withNow, {}, QStringLiteral("DIRECT")), QStringLiteral("A"));
        QCOMPARE(dora::chosenNode(withoutNow, {{QStringLiteral("Other"), QStringLiteral("B")}},
                                  QStringLiteral("DIRECT")),
                 QStringLiteral("DIRECT"));
        QCOMPARE(dora::chosenNode(withoutNow, {}, QString()), QString());
    }

    void countryTable() {
        const auto table = dora::countryTable();
        // Adding or removing an entry means changing this count and the count of keys below, and
        // the count of codes too if a country appears or goes. The 312 keys share 77 codes, so a
        // country may have several keys.
        QCOMPARE(table.size(), std::size_t(312));
        QSet<QString> codes;
        QSet<QString> keys;
        for (const dora::CountryKey &entry : table) {
            codes.insert(QString::fromLatin1(entry.code));
            const QString key = QString::fromUtf8(entry.key);
            // A key with an upper-case letter would fail here, so new keys have to be written in
            // lower case.
            QCOMPARE(key, key.toLower());
            keys.insert(key);
        }
        QCOMPARE(codes.size(), 77);
        // A set drops duplicates, so this equals the table size only if no key occurs twice. A
        // repeated key could otherwise name two countries.
        QCOMPARE(keys.size(), 312);
    }

    // Latin names and codes count only as whole words; Chinese names anywhere; the core's own
    // outbounds and the profile's groups have no country.
    void countryCode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        const QList<std::pair<const char *, const char *>> rows{
            {"DIRECT", ""},          // not "ec" inside it
            {"REJECT", ""},          //
            {"GLOBAL", ""},          //
            {"Auto", ""},            // a group, not "au"
            {"Demo HTTP", ""},       // not "mo" inside "Demo"
            {"Los Angeles", ""},     // not "es" inside "Angeles"
            {"Node 1", ""},          // not "de" or "no" inside "Node"
            {"Russia Moscow", "ru"}, // not "mo" or "us" inside the words
            {"Netherlands 01", "nl"},
            {"Australia Sydney", "au"},
            {"香港 01", "hk"},
            {"香港hk", "hk"},
            {"JP Tokyo", "jp"},
            {"HK01", "hk"},        // digits end a word
            {"us-west 2", "us"},   // so does punctuation
            {"🇯🇵 Osaka", "jp"},    // and an emoji
            {"Sri Lanka 2", "lk"}, // a key of two words
            {"Qqq 01", ""},
            {"", ""},
        };
        // The name serves both as the row's tag in the test output and, decoded from UTF-8, as the
        // value under test.
        for (const auto &[name, code] : rows)
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(code);
    }
    void countryCode() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        // The second argument lists the group names. Auto from the table is among them and so has
        // to come back without a country.
        QCOMPARE(dora::countryCode(name, {QStringLiteral("Auto"), QStringLiteral("Hong Kong")}), code);
    }

    // A group named after a country shows the globe; a node of the same name outside the
    // groups its flag.
    void countryCodeOfGroup() {
        QCOMPARE(dora::countryCode(QStringLiteral("Hong Kong"), {QStringLiteral("Hong Kong")}), QString());
        QCOMPARE(dora::countryCode(QStringLiteral("Hong Kong")), QStringLiteral("hk"));
    }

    // The delay as the row draws it: 0 is a test under way (no text yet), a negative value a
    // test that got no answer (the time-out mark, in the error colour).
    void delay_data() {
        // Rows sit on both sides of each colour limit: 1 to 199 is primary, 200 to 499 warning,
        // 500 and above error. With no value and with 0 the role is error as well, but the text is
        // empty and timedOut false, so the role alone doesn't tell a slow node from an untested
        // one.
        QTest::addColumn<std::optional<qint64>>("delay");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("timedOut");
        QTest::newRow("none") << std::optional<qint64>() << ""
                              << "error" << false;
        QTest::newRow("0") << std::optional<qint64>(0) << ""
                           << "error" << false;
        QTest::newRow("negative") << std::optional<qint64>(-1) << ""
                                  << "error" << true;
        QTest::newRow("1") << std::optional<qint64>(1) << "1ms"
                           << "primary" << false;
        QTest::newRow("199") << std::optional<qint64>(199) << "199ms"
                             << "primary" << false;
        QTest::newRow("200") << std::optional<qint64>(200) << "200ms"
                             << "warning" << false;
        QTest::newRow("499") << std::optional<qint64>(499) << "499ms"
                             << "warning" << false;
        QTest::newRow("500") << std::optional<qint64>(500) << "500ms"
                             << "error" << false;
    }
    void delay() {
        QFETCH(std::optional<qint64>, delay);
        QFETCH(QString, text);
        QFETCH(QString, role);
        QFETCH(bool, timedOut);
        QCOMPARE(dora::delayText(delay), text);
        QCOMPARE(dora::delayColorRole(delay), role);
        QCOMPARE(dora::delayTimedOut(delay), timedOut);
    }

    // The search keeps the rows that stay (their persistent indexes stay valid and still name
    // them), never resets the list, and finds the same rows in either case.
    void nodeListSearch() {
        GlobalState state;
        StateHub hub(state);
        NodeListModel model(hub);
        // The tester listens to the model's signals and reports a test failure when rows and
        // signals disagree, for instance when the row count doesn't match what an insertion
        // announced. It thus watches every setNames() and setQuery() below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList names{QStringLiteral("HK 01"), QStringLiteral("JP Tokyo 1"),
                                QStringLiteral("US 1"),  QStringLiteral("JP Tokyo 2"),
                                QStringLiteral("SG 1"),  QStringLiteral("Tok")};
        model.setNames(names);
        QCOMPARE(model.count(), 6);
        QCOMPARE(model.data(model.index(1), NodeListModel::CodeRole).toString(), QStringLiteral("jp"));
        // A node without a measured delay yields an invalid QVariant, not 0, because 0 has a
        // meaning of its own.
        QVERIFY(!model.data(model.index(1), NodeListModel::DelayRole).isValid());

        // Taken at row 3 of the full list. After the search for TOK the same node is at row 1, and
        // the index has to have moved along with it.
        const QPersistentModelIndex tokyo2(model.index(3));
        // Created after setNames(), so it counts only resets caused by the searches.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setQuery(QStringLiteral("TOK"));
        QCOMPARE(shownNames(model), (QStringList{QStringLiteral("JP Tokyo 1"), QStringLiteral("JP Tokyo 2"),
                                                 QStringLiteral("Tok")}));
        QVERIFY(tokyo2.isValid());
        QCOMPARE(tokyo2.data(NodeListModel::NameRole).toString(), QStringLiteral("JP Tokyo 2"));
        model.setQuery(QStringLiteral("tok"));
        QCOMPARE(model.count(), 3);
        // This goes from one search straight to another without clearing in between: JP Tokyo 2
        // and Tok leave, HK 01, US 1 and SG 1 come back at their old places, and JP Tokyo 1 stays.
        model.setQuery(QStringLiteral("1"));
        QCOMPARE(shownNames(model), (QStringList{QStringLiteral("HK 01"), QStringLiteral("JP Tokyo 1"),
                                                 QStringLiteral("US 1"), QStringLiteral("SG 1")}));
        model.setQuery(QStringLiteral("nothing like it"));
        QCOMPARE(model.count(), 0);
        model.setQuery(QString());
        QCOMPARE(shownNames(model), names);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.indexOfName(QStringLiteral("US 1")), 2);
        QCOMPARE(model.indexOfName(QStringLiteral("missing")), -1);
    }

    // The search lower-cases each name on the fly; what it finds is what the lower-cased copy of
    // the name holds, for every code point (U+0130 lowers to two, the supplementary planes lower
    // in pairs) and for names as subscriptions write them. (Names are read from UTF-8: no lone
    // surrogates.)
    void nodeListSearchLowerCase() {
        for (char32_t point = 0; point <= 0x10FFFF; ++point) {
            if (QChar::isSurrogate(point))
                continue;
            // The code point stands between upper-case letters, so the match has to continue
            // correctly on both sides of it, also where its lower form is longer than the
            // original.
            QString text = QStringLiteral("Ab");
            // Code points above U+FFFF take two QChars. U+10400, for example, is D801 followed by
            // DC00.
            if (QChar::requiresSurrogates(point))
                text += QChar(QChar::highSurrogate(point)) + QChar(QChar::lowSurrogate(point));
            else
                text += QChar(char16_t(point));
            text += u'Z';
            const QString lower = text.toLower();
            // First the lowered text has to be found in the original. Then the unlowered text is
            // used as the query: its A and Z cannot occur in a lowered copy, so the answer must be
            // no. lowerContains() lowers the name only, and its caller has to pass a lowered
            // query.
            if (!NodeListModel::lowerContains(text, lower) ||
                NodeListModel::lowerContains(text, text) != lower.contains(text))
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(point), 4, 16, QLatin1Char('0'))));
        }
        const struct {
            const char *name;
            const char *query;
            bool found;
        } cases[] = {
            {"\U0001F1ED\U0001F1F0 香港 01 | 1.5x", "香港 01", true},
            {"\U0001F1ED\U0001F1F0 HK 01", "hk 0", true},
            {"İstanbul", "i\u0307stanbul", true},
            {"İstanbul", "istanbul", false},
            {"\u212A9 Kelvin", "k9", true},
            {"Stra\u00DFe \u00C4", "straße ä", true},
            {"\u017Fs", "ss", false},
            {"\U00010400 Deseret", "\U00010428 d", true},
            {"JP Tokyo", "JP", false},
        };
        for (const auto &c : cases)
            QVERIFY2(NodeListModel::lowerContains(QString::fromUtf8(c.name), QString::fromUtf8(c.query)) ==
                         c.found,
                     c.name);
    }

    // A search told with the rows on screen: whatever the range, the rows end as the search says;
    // the rows in the range that stay are never removed (their delegates stay), and the rest of
    // the list changes in a few blocks, not run by run.
    void nodeListSearchInRange_data() {
        // The ranges include ones that reach beyond the 200 rows or miss them entirely, since
        // search() has to accept row numbers that don't exist.
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        QTest::newRow("middle") << 50 << 60;
        QTest::newRow("top") << 0 << 10;
        QTest::newRow("past the end") << 190 << 400;
        QTest::newRow("before the start") << -5 << -1;
        QTest::newRow("wholly after the list") << 300 << 400;
    }
    void nodeListSearchInRange() {
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        GlobalState state;
        StateHub hub(state);
        NodeListModel model(hub);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The eight places repeat over 200 names, 25 each, and the three-digit number makes every
        // name unique. "tokyo" thus keeps every eighth row, which splits the rows to remove into
        // 26 separate runs.
        const char *const places[] = {"HK", "JP Tokyo", "US", "SG", "Germany", "香港", "Korea", "UK"};
        QStringList names;
        for (int i = 0; i < 200; ++i)
            names << QStringLiteral("%1 %2")
                         .arg(QString::fromUtf8(places[i % 8]))
                         .arg(i, 3, 10, QLatin1Char('0'));
        model.setNames(names);

        // Each signal stands for one contiguous block, however many rows it holds, so this counts
        // blocks and not rows.
        int changes = 0;
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&changes] { ++changes; });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&changes] { ++changes; });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Each search starts from the rows the previous one left, so the order matters: it
        // narrows, narrows further, widens to all, and empties the list with "zzz" before filling
        // it again. The queries are in lower case because expected compares them with lowered
        // names.
        for (const char *query : {"tokyo", "tokyo 1", "", "0", "zzz", "", "1"}) {
            const QString text = QString::fromUtf8(query);
            QStringList expected;
            for (const QString &name : std::as_const(names))
                if (name.toLower().contains(text))
                    expected << name;
            // Recorded before the search, with the range clipped to the rows that exist. When the
            // list is empty or the range lies outside it, the loop doesn't run.
            QList<std::pair<QString, QPersistentModelIndex>> onScreen;
            for (int row = std::max(0, firstRow); row <= std::min(lastRow, model.count() - 1); ++row)
                onScreen.append({model.nameAt(row), QPersistentModelIndex(model.index(row))});
            changes = 0;
            model.search(text, firstRow, lastRow);
            QCOMPARE(shownNames(model), expected);
            QCOMPARE(model.query(), text);
            // A row that was removed and inserted again would look right in shownNames(), but its
            // persistent index would be invalid and give an empty name here. Looking it up by name
            // works because the names are unique.
            for (const auto &[name, index] : std::as_const(onScreen))
                if (expected.contains(name))
                    QCOMPARE(index.data(NodeListModel::NameRole).toString(), name);
            // The limit grows with the range and not with the list. For rows 50 to 60 it is 4 + 12
            // = 16 blocks, fewer than the 26 runs that a search for "tokyo" would remove one by
            // one from the full list.
            QVERIFY2(changes <= 4 + (lastRow - firstRow + 2), query);
        }
        QCOMPARE(resets.size(), 0);
    }

    // The tick rests while every dashboard stays unseen, and only then: a dashboard that comes
    // while an older hidden one is still going is counted on its own, whichever goes first.
    // A speed sample with the same figures tells the view nothing.
    void dashboardsWatchTheTick() {
        GlobalState state;
        StateHub hub(state);
        const DashboardModel::Services deps = dashboardOver(state, hub);
        auto older = std::make_unique<DashboardModel>(deps);
        // A new dashboard counts as shown without any call to setShown().
        QVERIFY(state.tickWatched());
        older->setShown(false);
        QVERIFY(!state.tickWatched());
        auto newer = std::make_unique<DashboardModel>(deps);
        QVERIFY(state.tickWatched());
        newer->setShown(false);
        QVERIFY(!state.tickWatched());
        // The older dashboard was already hidden, so its end must not change the count again. The
        // newer one is still there and hidden, and the tick keeps resting.
        older.reset();
        QVERIFY(!state.tickWatched());
        newer->setShown(true);
        QVERIFY(state.tickWatched());

        QSignalSpy speeds(newer.get(), &DashboardModel::trafficChanged);
        // Zero figures are what the dashboard starts with, so even the first sample is no change.
        hub.trafficsProvider().addTraffic(Traffic{0, 0});
        QCOMPARE(speeds.size(), 0);
        hub.trafficsProvider().addTraffic(Traffic{2048, 0});
        QCOMPARE(speeds.size(), 1);
        hub.trafficsProvider().addTraffic(Traffic{2048, 0});
        QCOMPARE(speeds.size(), 1);

        newer->setShown(false);
        newer.reset();
        // With no dashboard left the tick counts as watched again. Resting needs at least one
        // dashboard that exists and is hidden.
        QVERIFY(state.tickWatched());
    }

    // The card follows the groups, the mode and the profile's choice.
    void dashboardCard() {
        GlobalState state;
        StateHub hub(state);
        DashboardModel model(dashboardOver(state, hub));
        QVERIFY(!model.hasGroups());
        QVERIFY(!model.hasAvailableNodes());
        QSignalSpy changes(&model, &DashboardModel::nodeChanged);
        // GLOBAL names Proxy as its current node, while Proxy names none. The two groups thus take
        // different paths through the node choice once the mode changes below.
        hub.groupsProvider().setValue(
            {group(QStringLiteral("GLOBAL"), false, {QStringLiteral("Proxy")}, QStringLiteral("Proxy")),
             group(QStringLiteral("Proxy"), false, {QStringLiteral("Node 1"), QStringLiteral("香港 01")})});
        QVERIFY(!changes.isEmpty());
        QVERIFY(model.hasGroups());
        QVERIFY(model.hasAvailableNodes());
        QCOMPARE(model.groupName(), QStringLiteral("Proxy"));
        // Neither the profile nor the group names a node, so the card shows the fallback DIRECT,
        // which has no country.
        QCOMPARE(model.nodeName(), QStringLiteral("DIRECT"));
        QCOMPARE(model.countryCode(), QString());
        // An empty but valid value means the group exists and has no current node. An invalid one,
        // as for Gone, means there is no such group.
        QCOMPARE(model.currentNodeIn(QStringLiteral("Proxy")).toString(), QString());
        QVERIFY(model.currentNodeIn(QStringLiteral("Proxy")).isValid());
        QVERIFY(!model.currentNodeIn(QStringLiteral("Gone")).isValid());
        QCOMPARE(model.proxyNames(), (QStringList{QStringLiteral("Node 1"), QStringLiteral("香港 01")}));
        // Only the mode changes, and the card has to follow without the groups being set again.
        // The node is now Proxy, taken from GLOBAL's own current node.
        hub.patchClashConfigProvider().update([](ClashConfig c) {
            c.mode = Mode::global;
            return c;
        });
        QCOMPARE(model.mode(), Mode::global);
        QCOMPARE(model.groupName(), QStringLiteral("GLOBAL"));
        QCOMPARE(model.nodeName(), QStringLiteral("Proxy"));
        QCOMPARE(model.countryCode(), QString());
        QCOMPARE(model.runTimeText(), QStringLiteral("00:00:00"));
        QCOMPARE(model.upText(), QStringLiteral("0.00"));
    }

    // The power button without a core: a start needs a subscription, a stop never asks for one
    // and keeps the button busy until the settle pause is over, and a tap meanwhile does
    // nothing. The wait for downloaded nodes ends on the poll that finds them, or at the limit.
    void dashboardPowerButton() {
        using namespace std::chrono_literals;
        using Outcome = DashboardModel::ConnectOutcome;
        GlobalState state;
        StateHub hub(state);
        DashboardModel::Services deps = dashboardOver(state, hub);
        // Shortens the pause during which the button stays busy after a request, so that the test
        // needn't wait for the usual one.
        deps.settlePause = 1ms;
        DashboardModel model(deps);
        QSignalSpy busy(&model, &DashboardModel::busyChanged);

        // The argument is the state before the tap: false asks for a start, true for a stop. The
        // refused start never makes the button busy, so no signal is sent.
        QCOMPARE(QCoro::waitFor(model.runToggleConnection(false)), Outcome::NoSubscription);
        QCOMPARE(busy.size(), 0);
        // The call returns its outcome before the settle pause is over, which is why the button is
        // still busy afterwards and the next tap is ignored.
        QCOMPARE(QCoro::waitFor(model.runToggleConnection(true)), Outcome::Requested);
        QVERIFY(model.busy());
        QCOMPARE(QCoro::waitFor(model.runToggleConnection(true)), Outcome::Ignored);
        // Runs the event loop until the pause has ended. The two signals are busy going on and
        // off; the ignored tap adds none.
        QTRY_VERIFY(!model.busy());
        QCOMPARE(busy.size(), 2);

        // No groups are set yet, so the wait uses up its three polls, 1 ms apart, and reports
        // false.
        QVERIFY(!QCoro::waitFor(waitForNodes(hub, 1ms, 3)));
        // This wait begins while there are still no groups. They are set before it is awaited, so
        // a later poll has to read the hub afresh instead of relying on what it held at the start.
        auto waiting = waitForNodes(hub, 1ms, 3);
        hub.groupsProvider().setValue({group(QStringLiteral("Proxy"), false, {QStringLiteral("Node 1")})});
        QVERIFY(QCoro::waitFor(waiting));
    }
};

// Creates a QCoreApplication, which supplies the event loop for the timers and coroutines but no
// GUI. Tests that need windows or fonts can't run in this program.
QTEST_GUILESS_MAIN(TstDoraLogic)
#include "tst_dora_logic.moc"
