// SPDX-License-Identifier: GPL-3.0-or-later
// The shared JSON rules, equality, hash and text form of records, checked on the core-link and
// core-report records.
#include "foundation/models/common.h"
#include "foundation/models/core.h"
#include "foundation/models/rule.h"

#include <QTest>

using namespace ravik;

namespace {

// Reads `json` as the named record: its text form, or "error: " and the error text.
QString readAs(const QString &kind, const Json &j) {
    // A generic lambda, because each fromJson returns a result around its own record type. It
    // needs a test for success, toText() on the value and error() on failure.
    const auto show = [](const auto &result) {
        return result ? result->toText() : QStringLiteral("error: ") + result.error();
    };
    if (kind == u"Rule")
        return show(Rule::fromJson(j));
    if (kind == u"Group")
        return show(Group::fromJson(j));
    if (kind == u"Proxy")
        return show(Proxy::fromJson(j));
    if (kind == u"Traffic")
        return show(Traffic::fromJson(j));
    if (kind == u"TrackerInfo")
        return show(TrackerInfo::fromJson(j));
    if (kind == u"Metadata")
        return show(Metadata::fromJson(j));
    if (kind == u"ActionResult")
        return show(ActionResult::fromJson(j));
    if (kind == u"CoreEvent")
        return show(CoreEvent::fromJson(j));
    if (kind == u"Delay")
        return show(Delay::fromJson(j));
    if (kind == u"ExternalProvider")
        return show(ExternalProvider::fromJson(j));
    if (kind == u"Tun")
        return show(Tun::fromJson(j));
    // The safe reader hands back a Tun directly, with no result to unwrap, so it bypasses show.
    if (kind == u"Tun.safe")
        return Tun::safeFormJson(j).toText();
    // A mistyped kind in a data row ends here and then fails the comparison in read(), instead of
    // passing unnoticed.
    return QStringLiteral("unknown kind");
}

} // namespace

// QTest runs the private slots as tests and pairs read_data with read by name, calling read once
// for each row.
class TstRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // text form, or "error: <start of the error text>"

        // Both counters have a default of 0, so no key is required for this record.
        QTest::newRow("empty object gives defaults") << "Traffic"
                                                     << "{}"
                                                     << "Traffic(up: 0, down: 0)";
        // An explicit null takes the default as well; it is not an error and does not show up as
        // null.
        QTest::newRow("null reads like missing") << "Traffic"
                                                 << R"({"up": null, "down": 2})"
                                                 << "Traffic(up: 0, down: 2)";
        // Traffic keeps the fraction, unlike the whole-number fields further down, where 9.9
        // becomes 9 and 120.9 becomes 120.
        QTest::newRow("real kept as sent") << "Traffic"
                                           << R"({"up": 1.5})"
                                           << "Traffic(up: 1.5, down: 0)";
        // A text that looks like a number is not converted, and the error starts with the JSON key
        // at fault.
        QTest::newRow("wrong kind fails") << "Traffic"
                                          << R"({"up": "1"})"
                                          << "error: \"up\": expected a number";
        QTest::newRow("not an object") << "Traffic"
                                       << "[1]"
                                       << "error: expected an object";
        QTest::newRow("unknown keys ignored") << "Rule"
                                              << R"({"id": "1", "value": "MATCH,DIRECT", "x": 1})"
                                              << "Rule(id: 1, value: MATCH,DIRECT)";
        QTest::newRow("required missing") << "Rule"
                                          << R"({"id": "1"})"
                                          << "error: \"value\": a value must be provided";
        // For a required field null counts as missing, so the error is the same as for an absent
        // key.
        QTest::newRow("required null") << "Rule"
                                       << R"({"id": null, "value": "v"})"
                                       << "error: \"id\": a value must be provided";
        // Conversion is refused in the other direction too: the number 1 does not become the text
        // "1".
        QTest::newRow("required wrong kind") << "Rule"
                                             << R"({"id": 1, "value": "v"})"
                                             << "error: \"id\": expected a text";

        // The absent fields differ: all becomes an empty list and icon an empty text, while now,
        // hidden and testUrl stay null. The name is printed last because the text follows the
        // order of the fields, not that of the JSON.
        QTest::newRow("group without icon and all") << "Group"
                                                    << R"({"type": "URLTest", "name": "auto"})"
                                                    << "Group(type: GroupType.URLTest, all: [], now: null, "
                                                       "hidden: null, testUrl: null, icon: , name: auto)";
        QTest::newRow("group members")
            << "Group"
            << R"({"type": "Selector", "name": "g", "all": [{"name": "a", "type": "Shadowsocks"}], "now": "a", "hidden": true})"
            << "Group(type: GroupType.Selector, all: [Proxy(name: a, type: Shadowsocks, now: null)], now: a, "
               "hidden: true, testUrl: null, icon: , name: g)";
        // The core's names for group types and the words used in profiles are separate
        // vocabularies. "select" belongs to the latter, which parseProfileType reads, so it is
        // refused here.
        QTest::newRow("group profile word fails") << "Group"
                                                  << R"({"type": "select", "name": "g"})"
                                                  << "error: `select` is not one of the supported values: "
                                                     "Selector, URLTest, Fallback, LoadBalance, Relay";
        QTest::newRow("group without name") << "Group"
                                            << R"({"type": "Selector"})"
                                            << "error: \"name\"";
        // One bad member spoils the whole group instead of being skipped. The error names the
        // inner key "type", not the list "all" that holds the member.
        QTest::newRow("group member fails whole read")
            << "Group"
            << R"({"type": "Selector", "name": "g", "all": [{"name": "a"}]})"
            << "error: \"type\": a value must be provided";

        // The start time has nine fractional digits and an offset. Reading cuts it to
        // milliseconds, .123456789 to .123, and keeps +08:00 instead of converting to UTC. The
        // download of 9.9 is cut to 9.
        const char *conn =
            R"({"id": "c1", "start": "2024-05-01T10:20:30.123456789+08:00", "metadata": {"host": "h",
            "sourcePort": "5000", "dnsMode": "fake-ip"}, "chains": ["DIRECT"], "rule": "MATCH", "rulePayload": "", "download": 9.9})";
        QTest::newRow("connection")
            << "TrackerInfo" << conn
            << "TrackerInfo(id: c1, upload: 0, download: 9, start: 2024-05-01T10:20:30.123+08:00, "
               "metadata: Metadata(uid: 0, network: , sourceIP: , sourcePort: 5000, destinationIP: , "
               "destinationPort: , host: h, dnsMode: DnsMode.fakeIp, process: , processPath: , "
               "remoteDestination: , sourceGeoIP: [], destinationGeoIP: [], destinationIPASN: , "
               "sourceIPASN: , specialRules: , specialProxy: ), chains: [DIRECT], rule: MATCH, "
               "rulePayload: , downloadSpeed: null, uploadSpeed: null)";
        // The missing upload and download are fine because they have defaults, but chains is
        // required even though an empty list would be accepted, as the next row shows.
        QTest::newRow("connection without chains")
            << "TrackerInfo"
            << R"({"id": "c", "start": "2024-05-01T10:20:30Z", "metadata": {}, "rule": "r", "rulePayload": ""})"
            << "error: \"chains\"";
        QTest::newRow("connection bad start")
            << "TrackerInfo"
            << R"({"id": "c", "start": "yesterday", "metadata": {}, "chains": [], "rule": "r", "rulePayload": ""})"
            << "error: \"start\": `yesterday` is not an ISO-8601 date-time";
        // Ports are texts in this record, so a JSON number is refused.
        QTest::newRow("port as number fails") << "Metadata"
                                              << R"({"sourcePort": 5000})"
                                              << "error: \"sourcePort\": expected a text";
        // The JSON word is "fake-ip"; the member name fakeIp appears in the text form and does not
        // read back.
        QTest::newRow("unknown dns mode fails") << "Metadata"
                                                << R"({"dnsMode": "fakeIp"})"
                                                << "error: `fakeIp` is not one of";

        // A missing code means success, so a reply that omits it is not taken for a failure.
        QTest::newRow("reply without code") << "ActionResult"
                                            << R"({"method": "getIsInit", "data": true, "id": "getIsInit#1"})"
                                            << "ActionResult(method: ActionMethod.getIsInit, data: true, id: "
                                               "getIsInit#1, code: ResultType.success)";
        // The data stays a JSON value, so a text prints with its quotes, whereas an absent id
        // prints as null.
        QTest::newRow("reply code -1")
            << "ActionResult"
            << R"({"method": "getIsInit", "data": "x", "code": -1})"
            << "ActionResult(method: ActionMethod.getIsInit, data: \"x\", id: null, code: ResultType.error)";
        // The codes form a closed set of 0 and -1; another number is an error and is not folded
        // into ResultType.error.
        QTest::newRow("reply code 1") << "ActionResult"
                                      << R"({"method": "getIsInit", "code": 1})"
                                      << "error: `1` is not one of the supported values: 0, -1";
        QTest::newRow("reply code text") << "ActionResult"
                                         << R"({"method": "getIsInit", "code": "0"})"
                                         << "error: \"code\": expected a number";
        QTest::newRow("reply unknown method") << "ActionResult"
                                              << R"({"method": "launch"})"
                                              << "error: `launch` is not one of";
        QTest::newRow("reply without method") << "ActionResult"
                                              << R"({"data": 1})"
                                              << "error: \"method\": a value must be provided";
        // The id may be absent, as in the row for code -1, but when present it must be a text.
        QTest::newRow("reply id not text") << "ActionResult"
                                           << R"({"method": "crash", "id": 5})"
                                           << "error: \"id\"";
        QTest::newRow("event") << "CoreEvent"
                               << R"({"type": "loaded", "data": "p1"})"
                               << "CoreEvent(type: CoreEventType.loaded, data: \"p1\")";
        QTest::newRow("event unknown type") << "CoreEvent"
                                            << R"({"type": "boom"})"
                                            << "error: `boom` is not one of";
        // The fraction is cut, not rounded: 120.9 gives 120 and not 121.
        QTest::newRow("delay truncated") << "Delay"
                                         << R"({"name": "n", "url": "u", "value": 120.9})"
                                         << "Delay(name: n, url: u, value: 120)";
        // Here an absent number stays null, so a missing value can be told apart from a measured
        // 0.
        QTest::newRow("delay without value") << "Delay"
                                             << R"({"name": "n", "url": "u"})"
                                             << "Delay(name: n, url: u, value: null)";
        // The quota's keys are capitalised in this form, so "Upload" fills upload and the three
        // absent numbers become 0. The count of 3.5 is cut to 3, and the date gains its
        // milliseconds when printed.
        QTest::newRow("provider quota in core form")
            << "ExternalProvider"
            << R"({"name": "p", "type": "Proxy", "count": 3.5, "vehicle-type": "HTTP", "update-at": "2024-01-02T03:04:05Z", "subscription-info": {"Upload": 1}})"
            << "ExternalProvider(name: p, type: Proxy, path: null, count: 3, subscriptionInfo: "
               "SubscriptionInfo(upload: 1, "
               "download: 0, total: 0, expire: 0), isUpdating: false, vehicleType: HTTP, updateAt: "
               "2024-01-02T03:04:05.000Z)";
        // Without the key the quota is null as a whole, not a record of zeros.
        QTest::newRow("provider without quota")
            << "ExternalProvider"
            << R"({"name": "p", "type": "Proxy", "count": 0, "vehicle-type": "File", "update-at": "2024-01-02T03:04:05Z"})"
            << "ExternalProvider(name: p, type: Proxy, path: null, count: 0, subscriptionInfo: null, "
               "isUpdating: false, "
               "vehicleType: File, updateAt: 2024-01-02T03:04:05.000Z)";
        QTest::newRow("provider bad date")
            << "ExternalProvider"
            << R"({"name": "p", "type": "Proxy", "count": 0, "vehicle-type": "File", "update-at": "soon"})"
            << "error: \"update-at\"";

        // Fields that were not sent take Tun's own defaults, which are not all empty: the device
        // name, the mixed stack and one dns-hijack entry.
        QTest::newRow("tun partial") << "Tun"
                                     << R"({"enable": true})"
                                     << "Tun(enable: true, device: raVIK, autoRoute: false, stack: "
                                        "TunStack.mixed, dnsHijack: [any:53], routeAddress: [])";
        QTest::newRow("tun bad stack fails")
            << "Tun"
            << R"({"enable": true, "stack": "lwip"})"
            << "error: `lwip` is not one of the supported values: gvisor, system, mixed";
        // The fallback replaces the whole record, not just the bad field: enable was sent as true,
        // yet it comes back false with the other defaults.
        QTest::newRow("tun safe reader falls back")
            << "Tun.safe"
            << R"({"enable": true, "stack": "lwip"})"
            << "Tun(enable: false, device: raVIK, autoRoute: false, stack: TunStack.mixed, dnsHijack: "
               "[any:53], routeAddress: [])";
        // Elements are checked one by one, but the error names the key of the list and not the
        // position of the bad element.
        QTest::newRow("tun list element kind") << "Tun"
                                               << R"({"dns-hijack": ["any:53", 53]})"
                                               << "error: \"dns-hijack\": expected a text";
    }

    void read() {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const QString got = readAs(kind, Json::parse(json.toStdString()));
        // Expected errors are matched by their start, so a row may stop after the key or before a
        // long list of choices. Record texts must match in full.
        if (expected.startsWith(u"error: "))
            QVERIFY2(got.startsWith(expected), qPrintable(got));
        else
            QCOMPARE(got, expected);
    }

    // Choices: exact JSON texts, fallbacks, numbers and the error texts.
    void choices() {
        using json::Codec;
        // Choices are case-sensitive: "global" reads, "Global" throws.
        QCOMPARE(Codec<Mode>::read(Json("global")), Mode::global);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Codec<Mode>::read(Json("Global")));
        // This choice has a fallback: an unknown word gives always instead of an error. "OFF"
        // therefore means the opposite of "off", because the case differs.
        QCOMPARE(Codec<FindProcessMode>::read(Json("OFF")), FindProcessMode::always);
        QCOMPARE(Codec<FindProcessMode>::read(Json("off")), FindProcessMode::off);
        QVERIFY(Codec<ExternalControllerStatus>::write(ExternalControllerStatus::close) == Json(""));
        QCOMPARE(Codec<ExternalControllerStatus>::read(Json("")), ExternalControllerStatus::close);
        // The open state is written as a full listening address, not as a word or a boolean, so
        // the reader has to map the same text back.
        QVERIFY(Codec<ExternalControllerStatus>::write(ExternalControllerStatus::open) ==
                Json("127.0.0.1:9090"));
        QVERIFY(Codec<DnsMode>::write(DnsMode::redirHost) == Json("redir-host"));
        QCOMPARE(Codec<ResultType>::read(Json(0)), ResultType::success);
        QCOMPARE(Codec<ResultType>::read(Json(-1)), ResultType::error);
        // Whole numbers are cut towards zero, so -30.7 gives -30; rounding down would give -31.
        QCOMPARE(Codec<qint64>::read(Json(30.7)), 30);
        QCOMPARE(Codec<qint64>::read(Json(-30.7)), -30);
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Codec<bool>::read(Json("true")));
        // The error is caught by hand because its wording is checked, not just its type. QFAIL
        // covers the case where nothing is thrown.
        try {
            Codec<Mode>::read(Json("Rule"));
            QFAIL("no error");
        } catch (const JsonReadError &e) {
            QCOMPARE(e.text(),
                     QStringLiteral("`Rule` is not one of the supported values: rule, global, direct"));
        }
        // enumText puts the type name in front and serves the text form of records, while
        // ruleActionText gives the hyphenated word, so IP_CIDR6 becomes IP-CIDR6.
        QCOMPARE(json::enumText(Mode::rule), QStringLiteral("Mode.rule"));
        QCOMPARE(ruleActionText(RuleAction::IP_CIDR6), QStringLiteral("IP-CIDR6"));
        // Adding or removing an enumerator changes these totals, so the numbers here have to
        // change along with the enum.
        QCOMPARE(json::enumCount<RuleAction>(), 33);
        QCOMPARE(json::enumCount<ActionMethod>(), 39);
    }

    // A set keeps its first positions, compares as a set, and writes in insertion order.
    void sets() {
        using Set = OrderedSet<KeyboardModifier>;
        // The second "alt" is dropped on reading, which leaves alt, shift in the order of first
        // appearance.
        const Set read = json::Codec<Set>::read(Json::parse(R"(["alt", "alt", "shift"])"));
        QCOMPARE(read.size(), 2);
        QCOMPARE(json::Codec<Set>::write(read).dump(), std::string(R"(["alt","shift"])"));
        QCOMPARE(read, (Set{KeyboardModifier::shift, KeyboardModifier::alt}));
        // Sets that compare equal must hash equal, so the hash may not depend on the insertion
        // order, which differs between these two.
        QCOMPARE(json::hashOf(read), json::hashOf(Set{KeyboardModifier::shift, KeyboardModifier::alt}));
    }

    void equalityAndHash() {
        // The values are given by position: type, all, now, hidden, testUrl, icon, name. A new or
        // reordered field in Group would shift them.
        const Group a{GroupType::Selector,
                      {Proxy{QStringLiteral("a"), QStringLiteral("Direct"), {}},
                       Proxy{QStringLiteral("b"), QStringLiteral("Direct"), {}}},
                      QStringLiteral("a"),
                      {},
                      {},
                      {},
                      QStringLiteral("g")};
        Group b = a;
        // With separately built lists, equality has to come from comparing the members and not
        // from both groups sharing one list.
        b.all = {Proxy{QStringLiteral("a"), QStringLiteral("Direct"), {}},
                 Proxy{QStringLiteral("b"), QStringLiteral("Direct"), {}}}; // built separately
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The order of members counts in a group, in contrast to the sets above.
        Group reordered = a;
        reordered.all = {a.all[1], a.all[0]};
        QVERIFY(a != reordered);
        // copyWith runs the function on a copy and returns it, leaving a as it was. Since the
        // function edits the field itself, it can clear an optional as easily as set one.
        QVERIFY(copyWith(a, [](Group &g) { g.now.reset(); }) != a); // an optional cleared

        // The two maps are filled in opposite order; neither equality nor the hash may notice.
        SetupParams m1;
        m1.selectedMap.insert(QStringLiteral("x"), QStringLiteral("1"));
        m1.selectedMap.insert(QStringLiteral("y"), QStringLiteral("2"));
        m1.testUrl = QStringLiteral("u");
        SetupParams m2;
        m2.selectedMap.insert(QStringLiteral("y"), QStringLiteral("2"));
        m2.selectedMap.insert(QStringLiteral("x"), QStringLiteral("1"));
        m2.testUrl = QStringLiteral("u");
        QCOMPARE(m1, m2);
        QCOMPARE(qHash(m1), qHash(m2));

        QCOMPARE(Rule({QStringLiteral("1"), QStringLiteral("MATCH,DIRECT")}).toText(),
                 QStringLiteral("Rule(id: 1, value: MATCH,DIRECT)"));
    }

    // The writer: every key, declaration order, absent values as null; unknown keys dropped.
    void writeOrderAndRoundTrip() {
        // The keys arrive in reverse order with a stray one in front, and path, the quota and
        // isUpdating are left out. The output must restore the order and fill the gaps with null
        // or false.
        const auto provider = ExternalProvider::fromJson(Json::parse(
            R"({"zzz": 1, "update-at": "2024-01-02T03:04:05Z", "vehicle-type": "HTTP", "count": 2, "type": "Proxy", "name": "p"})"));
        QVERIFY(provider);
        QCOMPARE(provider->toJson().dump(),
                 std::string(
                     R"({"name":"p","type":"Proxy","path":null,"count":2,"subscription-info":null,)"
                     R"("isUpdating":false,"vehicle-type":"HTTP","update-at":"2024-01-02T03:04:05.000Z"})"));

        UpdateParams params;
        params.mixedPort = 7890;
        params.tun = copyWith(params.tun, [](Tun &t) { t.enable = true; });
        // The full text pins every default and key spelling at once. Only mixed-port and
        // tun.enable were set above, so a changed default in UpdateParams or Tun shows up here.
        QCOMPARE(
            params.toJson().dump(),
            std::string(
                R"({"tun":{"enable":true,"device":"raVIK","auto-route":false,"stack":"mixed","dns-hijack":["any:53"],)"
                R"("route-address":[]},"mixed-port":7890,"allow-lan":false,"find-process-mode":"off","mode":"rule",)"
                R"("log-level":"error","ipv6":false,"tcp-concurrent":false,"external-controller":"","unified-delay":false})"));
        // What the writer produces must be accepted by the reader and give an equal record.
        QCOMPARE(UpdateParams::fromJson(params.toJson()).value(), params);
        QCOMPARE(params.tun.device, Tun{}.device); // the nested copy left the other fields alone

        // A null payload is still written under its key, so the message has the same three keys
        // whatever it carries.
        QCOMPARE(Action({ActionMethod::getIsInit, nullptr, QStringLiteral("getIsInit#1")}).toJson().dump(),
                 std::string(R"({"method":"getIsInit","data":null,"id":"getIsInit#1"})"));
        QCOMPARE(InitParams({QStringLiteral("/home/u"), 10}).toJson().dump(),
                 std::string(R"({"home-dir":"/home/u","version":10})"));
        QCOMPARE(ChangeProxyParams({QStringLiteral("g"), QStringLiteral("p")}).toJson().dump(),
                 std::string(R"({"group-name":"g","proxy-name":"p"})"));

        for (
            const char *text :
            {R"({"id":"c","upload":1,"download":2,"start":"2024-05-01T10:20:30.000+08:00","metadata":{"uid":3,"sourceGeoIP":["CN"]},"chains":["a","b"],"rule":"MATCH","rulePayload":"","downloadSpeed":5,"uploadSpeed":null})"}) {
            // Read, write and read again, then compare the records. The texts could not be
            // compared, because the writer adds the metadata keys that the input leaves out.
            const auto info = TrackerInfo::fromJson(Json::parse(text));
            // QVERIFY leaves the test on failure, which keeps the next line from using an empty
            // result.
            QVERIFY(info);
            QCOMPARE(TrackerInfo::fromJson(info->toJson()).value(), info.value());
        }
    }

    void toResult() {
        // On success the JSON data is passed on and the message stays empty.
        const ActionResult ok{ActionMethod::getConfig, Json::parse(R"({"a":1})"), {}, ResultType::success};
        const auto r = ok.toResult();
        QVERIFY(r.isSuccess());
        QCOMPARE(r.message, QString());
        QCOMPARE(r.data->dump(), std::string(R"({"a":1})"));
        // On failure the data becomes the message. A value that is not a text is given in its JSON
        // form, so null turns into the word "null".
        QCOMPARE((ActionResult{ActionMethod::getConfig, nullptr, {}, ResultType::error}).toResult().message,
                 QStringLiteral("null"));
        // A text is taken as it is, without the quotes its JSON form would have.
        QCOMPARE(
            (ActionResult{ActionMethod::getConfig, "bad yaml", {}, ResultType::error}).toResult().message,
            QStringLiteral("bad yaml"));
    }

    void groupsAndLogs() {
        // The group's own choice is B and the caller passes A, so each result shows which side
        // won.
        const Group urlTest{GroupType::URLTest, {}, QStringLiteral("B"), {}, {}, {}, QStringLiteral("g")};
        QCOMPARE(urlTest.getCurrentSelectedName(QStringLiteral("A")), QStringLiteral("B"));
        // An automatic group prefers its own now and turns to the caller's name when now is empty.
        QCOMPARE(copyWith(urlTest, [](Group &g) { g.now = QString(); })
                     .getCurrentSelectedName(QStringLiteral("A")),
                 QStringLiteral("A"));
        // A Selector has the opposite order: the caller's name wins, and now is used when that
        // name is empty.
        const Group selector = copyWith(urlTest, [](Group &g) { g.type = GroupType::Selector; });
        QCOMPARE(selector.getCurrentSelectedName(QStringLiteral("A")), QStringLiteral("A"));
        QCOMPARE(selector.getCurrentSelectedName(QString()), QStringLiteral("B"));
        // With neither name present the result is an empty text.
        QCOMPARE(copyWith(selector, [](Group &g) { g.now.reset(); }).getCurrentSelectedName(QString()),
                 QString());
        // Profiles use lower-case words with hyphens. The core's own spelling, URLTest, is refused
        // here, just as "select" is refused when a Group is read from JSON.
        QCOMPARE(parseProfileType(QStringLiteral("url-test")).value(), GroupType::URLTest);
        QVERIFY(!parseProfileType(QStringLiteral("URLTest")));
        QCOMPARE(groupTypeValueList().join(u','),
                 QStringLiteral("Selector,URLTest,Fallback,LoadBalance,Relay"));

        // The payload key is capitalised, and the missing level falls back to info.
        const auto log =
            Log::fromJson(Json::parse(R"({"Payload": "hi", "dateTime": "1999-01-01 00:00:00"})"));
        QVERIFY(log);
        QCOMPARE(log->logLevel, LogLevel::info);
        // The dateTime in the JSON is ignored, so a log read from the core does not carry the time
        // that was sent. The new stamp has 19 characters: 10 for the date, a space at index 10 and
        // 8 for the time.
        QVERIFY(log->dateTime != u"1999-01-01 00:00:00");
        QCOMPARE(log->dateTime.size(), 19);
        QCOMPARE(log->dateTime.at(10), u' ');
        // A missing level has a default, but an unknown one fails the read.
        QVERIFY(!Log::fromJson(Json::parse(R"({"LogLevel": "fatal"})")));
        // Entries made by the app itself carry a stamp of the same length.
        QCOMPARE(Log::app(QStringLiteral("x")).dateTime.size(), 19);
    }
};

// This defines main() for a test that needs no GUI. The other test file defines its own, so the
// two must be built as separate executables.
QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
