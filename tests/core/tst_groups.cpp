// SPDX-License-Identifier: GPL-3.0-or-later
// The group view built from the core's proxy list, member sorting, following selections through
// nested groups, and the batched delay test.
#include "fakes/core_link_fixture.h"
#include "foundation/path.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ravik;
using fakes::FakeCore;

namespace {

// The members all become Shadowsocks proxies that differ only in name. An absent "now" or test URL
// is not the same as an empty one: leaving the last argument out gives a group without its own
// test URL, while QString() gives one whose URL is empty.
Group group(GroupType type, const QString &name, std::optional<QString> now, QStringList members = {},
            std::optional<QString> testUrl = {}) {
    Group g;
    g.type = type;
    g.name = name;
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    for (const QString &m : members)
        g.all.append(Proxy{m, QStringLiteral("Shadowsocks"), {}});
    return g;
}

// Keeps the member order, so comparing two of these lists checks the sorting as well as the
// contents.
QStringList names(const Group &g) {
    QStringList out;
    for (const Proxy &p : g.all)
        out << p.name;
    return out;
}

// Serves both as the fallback test URL and as the outer key of the delay map, which is why the
// sort finds the delays stored under it.
const QString kUrl = QStringLiteral("http://test/");

// GLOBAL lists DIRECT, a group, a proxy and a name without an object.
Json proxyList() {
    // The adjacent raw strings join into one JSON text, so the commas and braces at their ends
    // belong to a single object.
    return Json::parse(
        R"({"GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["DIRECT", "A", "P", "ghost"], "now": "A"},)"
        R"("A": {"name": "A", "type": "URLTest", "all": ["P", "ghost"], "now": "P", "hidden": true, "testUrl": "http://a/"},)"
        R"("P": {"name": "P", "type": "Shadowsocks"}, "DIRECT": {"name": "DIRECT", "type": "Direct"}})");
}

} // namespace

// The first three tests call the group functions on plain values; only the batched delay test
// starts a link to a fake core.
class TstGroups : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buildFromProxyList() {
        const Json proxies = proxyList();
        const auto groups = buildGroups(proxies);
        QVERIFY2(groups, qPrintable(groups.error()));
        // Four objects go in and two groups come out: P and DIRECT have no member list and appear
        // only as members.
        QCOMPARE(groups->size(), 2);
        QCOMPARE(groups->at(0).name, QStringLiteral("GLOBAL"));
        // "ghost" has no object of its own and is dropped, while the others keep the order of
        // GLOBAL's list.
        QCOMPARE(names(groups->at(0)),
                 (QStringList{QStringLiteral("DIRECT"), QStringLiteral("A"), QStringLiteral("P")}));
        QCOMPARE(groups->at(1).name, QStringLiteral("A"));
        QCOMPARE(groups->at(1).hidden, std::optional<bool>(true));
        // The fixture gives no icon, which has to read as an empty string and not fail the build.
        QCOMPARE(groups->at(1).icon, QString());

        // An empty object is a valid answer with no groups. The two inputs after it are errors:
        // one has entries but no GLOBAL, the other calls its type "select" where the working
        // fixture says "Selector".
        QVERIFY(buildGroups(Json::object())->isEmpty());
        QVERIFY(!buildGroups(Json::parse(R"({"A": {"name": "A", "type": "Selector"}})")));
        QVERIFY(!buildGroups(Json::parse(R"({"GLOBAL": {"name": "GLOBAL", "type": "select"}})")));
    }

    void sortByDelayAndName() {
        const Group g = group(GroupType::Selector, QStringLiteral("g"), {},
                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                               QStringLiteral("d"), QStringLiteral("e")});
        // Delays are looked up by test URL first and by proxy name second. The five values cover a
        // slow node, zero, a failed test, no result yet and a fast node.
        DelayMap delays;
        delays[kUrl][QStringLiteral("a")] = 120;
        delays[kUrl][QStringLiteral("b")] = 0;
        delays[kUrl][QStringLiteral("c")] = -1;
        delays[kUrl][QStringLiteral("d")] = std::nullopt;
        delays[kUrl][QStringLiteral("e")] = 30;
        const QStringList byDelay = names(computeSort(kUrl, delays, {g}, {}, ProxiesSortType::delay).first());
        QCOMPARE(byDelay.mid(0, 2), (QStringList{QStringLiteral("e"), QStringLiteral("a")}));
        // Zero and no value rank equally, between the measured nodes and the failed one, so
        // positions 2 and 3 are compared as a set. Comparing them as a list would tie the test to
        // an order nobody promises.
        QCOMPARE(QSet<QString>(byDelay.begin() + 2, byDelay.begin() + 4),
                 (QSet<QString>{QStringLiteral("b"), QStringLiteral("d")}));
        QCOMPARE(byDelay.last(), QStringLiteral("c"));

        // A group's own empty test URL falls back to the given one.
        const Group withEmptyUrl = group(GroupType::Selector, QStringLiteral("g"), {},
                                         {QStringLiteral("a"), QStringLiteral("e")}, QString());
        // 30 comes before 120 only if the lookup uses kUrl, because the map holds nothing under an
        // empty URL.
        QCOMPARE(names(computeSort(kUrl, delays, {withEmptyUrl}, {}, ProxiesSortType::delay).first()),
                 (QStringList{QStringLiteral("e"), QStringLiteral("a")}));

        const Group mixed = group(GroupType::Selector, QStringLiteral("g"), {},
                                  {QStringLiteral("a"), QStringLiteral("B"), QString()});
        // Names compare by character code, so the empty name leads and "B" (66) precedes "a" (97).
        // An order that ignored case would put "a" first.
        QCOMPARE(names(computeSort(kUrl, {}, {mixed}, {}, ProxiesSortType::name).first()),
                 (QStringList{QString(), QStringLiteral("B"), QStringLiteral("a")}));
        QCOMPARE(names(computeSort(kUrl, {}, {mixed}, {}, ProxiesSortType::none).first()), names(mixed));
    }

    void followSelections() {
        const QList<Group> groups{
            group(GroupType::URLTest, QStringLiteral("auto"), QStringLiteral("X"), {},
                  QStringLiteral("http://auto/")),
            group(GroupType::Selector, QStringLiteral("sel"), QStringLiteral("Z")),
            group(GroupType::Selector, QStringLiteral("A"), {}),
            group(GroupType::Selector, QStringLiteral("B"), {}),
        };
        // "auto" and "sel" both select Y against a different "now", to show which of the two wins
        // for each group type. A and B select each other and form the cycle.
        SelectedMap selected{{QStringLiteral("auto"), QStringLiteral("Y")},
                             {QStringLiteral("sel"), QStringLiteral("Y")},
                             {QStringLiteral("A"), QStringLiteral("B")},
                             {QStringLiteral("B"), QStringLiteral("A")}};
        // A URLTest group chooses for itself, so its "now" X beats the stored selection Y. The
        // group's own test URL comes along in the result.
        QCOMPARE(computeRealSelectedProxyState(QStringLiteral("auto"), groups, selected),
                 (SelectedProxyState{QStringLiteral("X"), true, QStringLiteral("http://auto/")}));
        // For a Selector the stored selection Y beats "now"; once it is removed below, "now" (Z)
        // is used.
        QCOMPARE(computeRealSelectedProxyState(QStringLiteral("sel"), groups, selected).proxyName,
                 QStringLiteral("Y"));
        selected.remove(QStringLiteral("sel"));
        QCOMPARE(computeRealSelectedProxyState(QStringLiteral("sel"), groups, selected).proxyName,
                 QStringLiteral("Z"));
        // A cycle stops where it would enter a group again.
        QCOMPARE(computeRealSelectedProxyState(QStringLiteral("A"), groups, selected).proxyName,
                 QStringLiteral("A"));
        QCOMPARE(computeRealSelectedProxyState(QString(), groups, selected), SelectedProxyState{});
        // A name that is no group is its own answer, without a test URL.
        QCOMPARE(computeRealSelectedProxyState(QStringLiteral("leaf"), groups, selected),
                 (SelectedProxyState{QStringLiteral("leaf"), true, std::nullopt}));
    }

    // 250 distinct names run in batches of 100, 100 and 50; the re-sort counter moves once.
    void delayTestBatches() {
        // Declared before the link, so the directory is removed only after the link has been
        // destroyed.
        QTemporaryDir home;
        setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath()));
        testing::CoreLinkFixture link;
        int inFlight = 0, maxInFlight = 0;
        link.core.setHandler([&](FakeCore &c, const Json &r) {
            maxInFlight = std::max(maxInFlight, ++inFlight);
            // The request's "data" is itself JSON text inside the JSON message, so it needs a
            // parse of its own.
            const Json params = Json::parse(r["data"].get<std::string>());
            Json delay = Json::object();
            delay["name"] = params["proxy-name"];
            delay["url"] = params["test-url"];
            delay["value"] = 42;
            // The late answer lets a whole batch pile up; answering at once would lower the
            // counter before the next request and hide the batch size. The handler has returned by
            // then, so the request and the delay are captured by copy.
            QTimer::singleShot(5, &c, [&c, r, delay, &inFlight] {
                --inFlight;
                c.reply(r, delay.dump());
            });
        });
        QVERIFY(link.start());

        QList<Proxy> proxies;
        for (int i = 0; i < 250; ++i)
            proxies.append(Proxy{QStringLiteral("n%1").arg(i), QStringLiteral("Shadowsocks"), {}});
        proxies.append(proxies.first()); // a repeat is tested once
        QList<Delay> stored;
        int sortNum = 0;
        QCoro::waitFor(delayTest(
            *link.controller, proxies,
            DelayTestContext{{}, {}, kUrl, [&](const Delay &d) { stored.append(d); }, [&] { ++sortNum; }}));
        QCOMPARE(link.core.requests().size(), 250);
        // Exactly 100 shows both that the first batches are sent together and that no batch starts
        // while an earlier one is still open.
        QCOMPARE(maxInFlight, 100);
        QCOMPARE(sortNum, 1);
        // Each of the 250 names is stored twice: first with the value 0 as a mark that its test is
        // running, then with the result 42.
        QCOMPARE(stored.size(), 500);
        QCOMPARE(stored.first(), (Delay{QStringLiteral("n0"), kUrl, 0}));
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(), [](const Delay &d) { return d.value == 42; }),
                 250);
    }
};

QTEST_GUILESS_MAIN(TstGroups)
#include "tst_groups.moc"
