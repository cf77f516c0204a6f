// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration records and the Clash patch: defaults, the JSON form and its reading rules,
// including the safe readers that fall back to whole default records.
#include "foundation/models/config.h"
#include "test_paths.h"

#include <QFile>
#include <QTest>

using namespace ravik;

namespace {

// A file that cannot be opened gives a JSON null here, with no message naming it, so a wrong
// fixture name shows up only in the caller. Malformed text is different: the parse throws.
Json loadFixture(const char *name) {
    QFile file(ravik::testing::fixturesDir() + QStringLiteral("/config/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.cbegin(), bytes.cend());
}

// Reads `input` as the record kind and gives the written JSON at `pointer` ("" for the whole
// record), or "error: " and the error text.
template<class R>
QString readAt(const QString &input, const QString &pointer) {
    // Parsing sits outside the record's own error result: input that is not JSON at all throws,
    // while JSON of the wrong shape comes back as an error text.
    const auto read = R::fromJson(Json::parse(input.toStdString()));
    // The failure branch returns before the pointer is used, so rows that expect an error can
    // leave the pointer empty.
    if (!read)
        return QStringLiteral("error: ") + read.error();
    // The record is written out again before the pointer is applied, so a row sees defaults filled
    // in and unknown keys gone, not its own input. `at` throws on a path the written form lacks,
    // so a missing key cannot pass for a null one.
    return QString::fromStdString(read->toJson().at(Json::json_pointer(pointer.toStdString())).dump());
}

// Goes through the same writing steps as readAt, so equal values give equal text. Rows using it
// follow the record's defaults when these change; the literal values are pinned in builtInDefault
// and defaultPatch instead.
template<class R>
QString defaultAt(const QString &pointer) {
    return QString::fromStdString(R{}.toJson().at(Json::json_pointer(pointer.toStdString())).dump());
}

// Errors are matched by their beginning, so a row may stop at "is not one of" and stay valid when
// the list of supported values grows. Values must match whole. Written JSON cannot start with
// "error: ", because a JSON text opens with a quote. The check macros return from this helper
// only, so callers make it their last step.
void compareRead(const QString &got, const QString &expected) {
    if (expected.startsWith(u"error: "))
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    else
        QCOMPARE(got, expected);
}

} // namespace

// Qt Test runs the slots and feeds a table test from the slot of the same name ending in _data.
// The two table tests, readConfig and readPatch, share one scheme: a partial JSON input, a pointer
// into the written result, and the text expected there. The other slots build their own records,
// so no state passes between tests.
class TstConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty object has to read as the default record, and the default has to survive writing
    // and reading. Those comparisons would follow a changed default without noticing, so some
    // literal values are pinned after them.
    void builtInDefault() {
        const auto read = Config::fromJson(Json::object());
        QVERIFY(read);
        QCOMPARE(read.value(), Config{});
        QCOMPARE(Config::fromJson(Config{}.toJson()).value(), Config{});
        const Config c;
        // The colour is held as a positive 64-bit number and appears in JSON in decimal:
        // 0xFF9FE870 is 4288669808, the first entry of the palette in the "theme without primary
        // colour" row.
        QCOMPARE(c.themeProps.primaryColor, std::optional<qint64>(0xFF9FE870));
        QCOMPARE(c.appSetting.dashboardWidgets.size(), 7);
        QCOMPARE(c.networkProps.bypassDomain.size(), 17);
        // A spot check inside the list, counted from zero: a moved or replaced entry can show here
        // even when the size is still 17.
        QCOMPARE(c.networkProps.bypassDomain.at(13), QStringLiteral("172.2*"));
        QVERIFY(c.appSetting.testUrl.startsWith(u"https://") &&
                c.appSetting.testUrl.endsWith(u"/generate_204"));
        // Joins the keys in iteration order, so the comparison below covers their order as well as
        // their presence. It needs a JSON type that keeps insertion order; a sorted one would put
        // "currentProfileId" ahead of "profiles".
        const auto keys = [](const Json &j) {
            QStringList out;
            for (auto it = j.begin(); it != j.end(); ++it)
                out.append(QString::fromStdString(it.key()));
            return out.join(u',');
        };
        QCOMPARE(keys(c.toJson()),
                 QStringLiteral("appSetting,profiles,hotKeyActions,currentProfileId,overrideDns,dav,"
                                "networkProps,vpnProps,themeProps,proxiesStyle,windowProps,"
                                "patchClashConfig,scripts,rules"));
        // Unset optional values are written as null under their key instead of being left out;
        // `at` would throw if the key were absent.
        QVERIFY(c.toJson().at("currentProfileId").is_null());
        QVERIFY(c.toJson().at("dav").is_null());
    }

    // Every field away from its default: written back key for key, in declaration order.
    void fullConfigRoundTrip() {
        const Json fixture = loadFixture("full_config.json");
        const auto read = Config::fromJson(fixture);
        QVERIFY2(read, qPrintable(read.error()));
        // Comparing the indented text makes key order and number format count, not only the
        // values.
        QCOMPARE(read->toJson().dump(2), fixture.dump(2));
        QCOMPARE(Config::fromJson(read->toJson()).value(), read.value());
        QCOMPARE(qHash(Config::fromJson(read->toJson()).value()), qHash(read.value()));
        // Guards the fixture itself: one that merely spelled out the defaults would pass the round
        // trip without showing that any key was read.
        QVERIFY(read.value() != Config{});
    }

    // Inputs name only the keys under test, so what they leave out takes its default. An expected
    // value of "default" stands for the default record's text at the same pointer. An empty
    // pointer compares the whole record.
    void readConfig_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected"); // written JSON at the pointer, "default", or "error: ..."

        const auto row = [](const char *name, const char *input, const char *pointer, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(pointer)
                                << QString::fromUtf8(expected);
        };
        // Theme: any failure inside gives the whole default theme, seed colour included.
        row("theme with unknown mode", R"({"themeProps": {"themeMode": "sepia", "pureBlack": true}})",
            "/themeProps", "default");
        row("theme with bad text scale", R"({"themeProps": {"textScale": {"scale": "big"}}})", "/themeProps",
            "default");
        row("theme with text colour", R"({"themeProps": {"primaryColors": ["red"]}})", "/themeProps",
            "default");
        // Absent parts inside the theme take their own defaults, but an absent primary colour
        // reads as null, not as the seed colour. Only the fallback to the whole default theme
        // brings 4288669808 back as the primary colour.
        row("theme without primary colour", R"({"themeProps": {"themeMode": "dark"}})", "/themeProps",
            R"({"primaryColor":null,"primaryColors":[4288669808,4284790262,4294948685,4290406600,4283215696,4282557941,4294930499],)"
            R"("themeMode":"dark","schemeVariant":"content","pureBlack":false,"textScale":{"enable":false,"scale":1.0}})");
        row("theme null", R"({"themeProps": null})", "/themeProps", "default");
        // The fallback covers null and failures inside the object. A value of another kind is an
        // error for the whole read.
        row("theme not an object", R"({"themeProps": "dark"})", "",
            "error: \"themeProps\": expected an object");

        // Application settings: the widget list falls back alone; everything else fails the read.
        row("unknown widget keeps other settings",
            R"({"appSetting": {"autoRun": true, "dashboardWidgets": ["networkSpeed", "weather"]}})",
            "/appSetting/autoRun", "true");
        // The same input as the row before, looked at in another place: the flag is kept while one
        // unknown name replaces the whole list, "networkSpeed" included.
        row("unknown widget gives default widgets",
            R"({"appSetting": {"autoRun": true, "dashboardWidgets": ["networkSpeed", "weather"]}})",
            "/appSetting/dashboardWidgets", "default");
        row("null widget gives default widgets", R"({"appSetting": {"dashboardWidgets": [null]}})",
            "/appSetting/dashboardWidgets", "default");
        // The widget list is not a set: repeats stay, unlike the hotkey modifiers further down.
        row("widgets kept with duplicates",
            R"({"appSetting": {"dashboardWidgets": ["tunButton", "tunButton"]}})",
            "/appSetting/dashboardWidgets", R"(["tunButton","tunButton"])");
        row("widgets not a list", R"({"appSetting": {"dashboardWidgets": "tunButton"}})", "",
            "error: \"dashboardWidgets\": expected a list");
        row("unknown recovery strategy", R"({"appSetting": {"recoveryStrategy": "fast"}})", "",
            "error: `fast` is not one of the supported values: compatible, override");
        // An explicit null locale must equal an absent one, and the missing flags take their
        // defaults, so the whole section equals the default.
        row("locale null and flags absent", R"({"appSetting": {"locale": null}})", "/appSetting", "default");
        row("flag as text", R"({"appSetting": {"autoRun": "true"}})", "",
            "error: \"autoRun\": expected a flag");

        // An empty list is a value of its own and stays empty; only an absent key, as in the row
        // after next, brings the 17 default entries back.
        row("empty bypass list", R"({"networkProps": {"bypassDomain": []}})", "/networkProps/bypassDomain",
            "[]");
        row("bypass list absent", R"({"networkProps": {}})", "/networkProps/bypassDomain", "default");
        row("network not an object", R"({"networkProps": []})", "",
            "error: \"networkProps\": expected an object");
        // An unset position is null, while an unset size is 0.0, so the two need different tests
        // for "not stored yet".
        row("window absent", R"({})", "/windowProps", R"({"width":0.0,"height":0.0,"top":null,"left":null})");
        row("window position kept fractional", R"({"windowProps": {"top": 12.5}})", "/windowProps/top",
            "12.5");
        row("access list mode unknown", R"({"vpnProps": {"accessControl": {"mode": "all"}}})", "",
            "error: `all` is not one of");
        row("proxies layout unknown", R"({"proxiesStyle": {"layout": "dense"}})", "",
            "error: `dense` is not one of");

        // The password may be missing, while a missing user is an error. The file name is filled
        // in from its default.
        row("dav without password", "{\"dav\": {\"uri\": \"https://d\", \"user\": \"u\"}}", "/dav",
            "{\"uri\":\"https://d\",\"user\":\"u\",\"fileName\":\"backup.zip\"}");
        // The expected text equals that of the row without a password, so the written form does
        // not reveal that one was given. That the record still holds it is checked in davPassword.
        row("dav password never written",
            "{\"dav\": {\"uri\": \"https://d\", \"user\": \"u\", \"password\": \"p\"}}", "/dav",
            "{\"uri\":\"https://d\",\"user\":\"u\",\"fileName\":\"backup.zip\"}");
        row("dav without user", "{\"dav\": {\"uri\": \"https://d\"}}", "",
            "error: \"user\": a value must be provided");
        // Modifiers behave as a set that keeps first-seen order: alt, alt, shift is written as
        // alt, shift.
        row("hotkey modifiers repeated",
            R"({"hotKeyActions": [{"action": "mode", "key": 4, "modifiers": ["alt", "alt", "shift"]}]})",
            "/hotKeyActions/0", R"({"action":"mode","key":4,"modifiers":["alt","shift"]})");
        row("hotkey without action", R"({"hotKeyActions": [{"key": 4}]})", "",
            "error: \"action\": a value must be provided");
        row("hotkey unknown modifier", R"({"hotKeyActions": [{"action": "view", "modifiers": ["hyper"]}]})",
            "", "error: `hyper` is not one of");
        row("script without content", R"({"scripts": [{"id": "1", "label": "s"}]})", "",
            "error: \"content\": a value must be provided");
        row("rule without value", R"({"rules": [{"id": "1"}]})", "", "error: \"value\"");
        row("override switch as text", R"({"overrideDns": "yes"})", "",
            "error: \"overrideDns\": expected a flag");
        row("profiles not a list", R"({"profiles": {}})", "", "error: \"profiles\": expected a list");
        row("profile without duration", R"({"profiles": [{"id": "1"}]})", "",
            "error: \"autoUpdateDuration\"");
        // A failure in the patch has no fallback at this level, unlike one in the theme, and its
        // message passes out unchanged. Names are matched with their case: "Rule" is refused
        // although "rule" is the default mode.
        row("patch failure fails the read", R"({"patchClashConfig": {"mode": "Rule"}})", "",
            "error: `Rule` is not one of");
        // With an empty pointer the whole written record is compared, so a kept "somethingNew"
        // would show up as an extra key.
        row("unknown keys dropped", R"({"somethingNew": 1})", "", "default");
    }

    // The word "default" is resolved here against the row's own pointer. It cannot be confused
    // with a real value, since a JSON string would carry its quotes.
    void readConfig() {
        QFETCH(QString, input);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        compareRead(readAt<Config>(input, pointer),
                    expected == u"default" ? defaultAt<Config>(pointer) : expected);
    }

    // The columns mean the same as in readConfig_data, but the input is the patch itself, so
    // pointers start at its keys and not at "/patchClashConfig".
    void readPatch_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char *name, const char *input, const char *pointer, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(pointer)
                                << QString::fromUtf8(expected);
        };
        // A fraction is cut off, not rounded: 7890.9 gives 7890 and not 7891.
        row("fractional port", R"({"mixed-port": 7890.9})", "/mixed-port", "7890");
        row("port as text", R"({"mixed-port": "7890"})", "", "error: \"mixed-port\": expected a number");
        // This key is lenient where "log-level" is strict: other text, text in another case and
        // even a number read as "always" without an error. Only the exact "off" turns it off.
        row("find-process other text", R"({"find-process-mode": "OFF"})", "/find-process-mode",
            R"("always")");
        row("find-process number", R"({"find-process-mode": 1})", "/find-process-mode", R"("always")");
        row("find-process off", R"({"find-process-mode": "off"})", "/find-process-mode", R"("off")");
        row("unknown log level", R"({"log-level": "verbose"})", "",
            "error: `verbose` is not one of the supported values: debug, info");
        // Just two values appear as accepted: the empty text, meaning closed, and the loopback
        // address in the next row. An address on all interfaces fails the read instead of falling
        // back to closed.
        row("controller closed", R"({"external-controller": ""})", "/external-controller", R"("")");
        row("controller open", R"({"external-controller": "127.0.0.1:9090"})", "/external-controller",
            R"("127.0.0.1:9090")");
        row("controller elsewhere", R"({"external-controller": "0.0.0.0:9090"})", "",
            "error: `0.0.0.0:9090` is not one of");
        row("user agent as number", R"({"global-ua": 5})", "", "error: \"global-ua\": expected a text");
        // One element of the wrong kind fails the whole read. The message names the list's key,
        // not the position in it.
        row("rule element not text", R"({"rule": ["MATCH,DIRECT", 1]})", "",
            "error: \"rule\": expected a text");
        row("hosts value not text", R"({"hosts": {"a": ["1.1.1.1"]}})", "",
            "error: \"hosts\": expected a text");
        // The names are given out of alphabetical order on purpose, so a map that sorted its keys
        // would fail the text comparison.
        row("hosts keep their order", R"({"hosts": {"b.lan": "10.0.0.2", "a.lan": "10.0.0.1"}})", "/hosts",
            R"({"b.lan":"10.0.0.2","a.lan":"10.0.0.1"})");

        // The fallback takes the whole record, so the valid "enable": true is lost with the
        // unknown stack and TUN ends up off. The next row shows the contrast: keys that are merely
        // absent are filled in one by one and enable stays true.
        row("tun with unknown stack", R"({"tun": {"enable": true, "stack": "lwip"}})", "/tun", "default");
        row("tun with only enable", R"({"tun": {"enable": true}})", "/tun",
            R"({"enable":true,"device":"raVIK","auto-route":false,"stack":"mixed","dns-hijack":["any:53"],"route-address":[]})");
        row("tun as text", R"({"tun": "on"})", "", "error: \"tun\": expected an object");
        row("dns with only a mode", R"({"dns": {"enhanced-mode": "redir-host"}})", "/dns/enhanced-mode",
            R"("redir-host")");
        row("dns with only a mode keeps servers", R"({"dns": {"enhanced-mode": "redir-host"}})",
            "/dns/nameserver", "default");
        // The input sets enable to false because the default is true: had the reader kept the good
        // part and replaced only the server list, the comparison would fail.
        row("dns server list as text", R"({"dns": {"enable": false, "nameserver": "1.1.1.1"}})", "/dns",
            "default");
        row("dns filter partial", R"({"dns": {"fallback-filter": {"geoip": false}}})", "/dns/fallback-filter",
            R"({"geoip":false,"geoip-code":"CN","geosite":["gfw"],"ipcidr":["240.0.0.0/4"],)"
            R"("domain":["+.google.com","+.facebook.com","+.youtube.com"]})");
        // The inner filter does not fall back alone. Its failure passes up to the DNS settings,
        // which become the default as a whole, so the given enable of false is dropped as well.
        row("dns filter failure", R"({"dns": {"enable": false, "fallback-filter": {"geoip": "no"}}})", "/dns",
            "default");
        row("dns policy keeps its order",
            R"({"dns": {"nameserver-policy": {"z": "1.1.1.1", "a": "8.8.8.8"}}})", "/dns/nameserver-policy",
            R"({"z":"1.1.1.1","a":"8.8.8.8"})");
        row("dns as list", R"({"dns": []})", "", "error: \"dns\": expected an object");
        // One address of the wrong kind discards the others too: the valid "asn" text does not
        // survive.
        row("geodata url as number", R"({"geox-url": {"mmdb": 1, "asn": "x"}})", "/geox-url", "default");
        row("geodata only asn", "{\"geox-url\": {\"asn\": \"https://x/asn.mmdb\"}}", "/geox-url/asn",
            "\"https://x/asn.mmdb\"");
        row("geodata only asn keeps others", "{\"geox-url\": {\"asn\": \"https://x/asn.mmdb\"}}",
            "/geox-url/mmdb", "default");
        row("geodata as text", R"({"geox-url": "x"})", "", "error: \"geox-url\": expected an object");

        // Only name and type are required. The remaining keys are still written, as null, so a
        // written group has the same keys whatever was set.
        row("group with name and type", R"({"proxy-groups": [{"name": "G", "type": "select"}]})",
            "/proxy-groups/0",
            R"({"name":"G","type":"select","proxies":null,"use":null,"interval":null,"lazy":null,"url":null,"timeout":null,)"
            R"("max-failed-times":null,"filter":null,"expected-filter":null,"exclude-type":null,"expected-status":null,)"
            R"("hidden":null,"icon":null})");
        // Group types are accepted in the configuration form, such as "select". The other spelling
        // gets its own message, not the usual list of supported values.
        row("group type in core form", R"({"proxy-groups": [{"name": "G", "type": "Selector"}]})", "",
            "error: unimplemented group type `Selector`");
        row("group without name", R"({"proxy-groups": [{"type": "relay"}]})", "",
            "error: \"name\": a value must be provided");
        row("group not an object", R"({"proxy-groups": ["G"]})", "",
            "error: \"proxy-groups\": expected an object");
        // Both spellings are given with different values, so the row shows that "excludeFilter"
        // does not overwrite what "expected-filter" holds.
        row("group exclusion filter key",
            R"({"proxy-groups": [{"name": "G", "type": "fallback", "expected-filter": "x", "excludeFilter": "y"}]})",
            "/proxy-groups/0/expected-filter", R"("x")");
    }

    // Works as readConfig does, with the patch as the record for both the read and the default.
    void readPatch() {
        QFETCH(QString, input);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        compareRead(readAt<ClashConfig>(input, pointer),
                    expected == u"default" ? defaultAt<ClashConfig>(pointer) : expected);
    }

    // The patch in force when nothing is stored, key for key.
    void defaultPatch() {
        QCOMPARE(ClashConfig::fromJson(Json::object()).value(), ClashConfig{});
        // The four geodata addresses share this prefix, so the raw strings below break off inside
        // a JSON string and go on after it.
        const std::string geo = "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/";
        // Spelled out as literal text, so a change to a default, a key name or the key order fails
        // here, which the rows comparing with "default" would not notice.
        QCOMPARE(
            ClashConfig{}.toJson().dump(),
            R"({"mixed-port":7890,"socks-port":0,"port":0,"redir-port":0,"tproxy-port":0,"mode":"rule",)"
            R"("allow-lan":false,"log-level":"error","ipv6":false,"find-process-mode":"always","keep-alive-interval":30,)"
            R"("unified-delay":true,"tcp-concurrent":true,"tun":{"enable":false,"device":"raVIK","auto-route":false,)"
            R"("stack":"mixed","dns-hijack":["any:53"],"route-address":[]},"dns":{"enable":true,"listen":"0.0.0.0:1053",)"
            R"("prefer-h3":false,"use-hosts":true,"use-system-hosts":true,"respect-rules":false,"ipv6":false,)"
            R"("default-nameserver":["223.5.5.5"],"enhanced-mode":"fake-ip","fake-ip-range":"198.18.0.1/16",)"
            R"("fake-ip-filter":["*.lan","localhost.ptlogin2.qq.com"],"nameserver-policy":{"www.baidu.com":"114.114.114.114",)"
            R"("+.internal.crop.com":"10.0.0.1","geosite:cn":"https://doh.pub/dns-query"},)"
            R"("nameserver":["https://doh.pub/dns-query","https://dns.alidns.com/dns-query"],)"
            R"("fallback":["tls://8.8.4.4","tls://1.1.1.1"],"proxy-server-nameserver":["https://doh.pub/dns-query"],)"
            R"("fallback-filter":{"geoip":true,"geoip-code":"CN","geosite":["gfw"],"ipcidr":["240.0.0.0/4"],)"
            R"("domain":["+.google.com","+.facebook.com","+.youtube.com"]}},"geox-url":{"mmdb":")" +
                geo + R"(geoip.metadb","asn":")" + geo + R"(GeoLite2-ASN.mmdb","geoip":")" + geo +
                R"(geoip.dat","geosite":")" + geo +
                R"(geosite.dat"},"geodata-loader":"memconservative","proxy-groups":[],"rule":[],"global-ua":null,)"
                R"("external-controller":"","hosts":{}})");
    }

    // Maps compare and hash without regard to order, but keep it for the writer.
    void orderedMaps() {
        // The same two entries go in as b, a here and as a, b in the other record, so insertion
        // order is their only difference.
        ClashConfig a;
        a.hosts.insert(QStringLiteral("b"), QStringLiteral("2"));
        a.hosts.insert(QStringLiteral("a"), QStringLiteral("1"));
        ClashConfig b;
        b.hosts.insert(QStringLiteral("a"), QStringLiteral("1"));
        b.hosts.insert(QStringLiteral("b"), QStringLiteral("2"));
        QCOMPARE(a, b);
        // Equal records must hash equal, so the hash may not depend on insertion order either.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a.toJson().at("hosts").dump() != b.toJson().at("hosts").dump());
        b.hosts.insert(QStringLiteral("a"), QStringLiteral("3")); // replaced in place
        QVERIFY(a != b);
        // Replacing a value keeps the key's place: "a" stays first instead of moving behind "b".
        QCOMPARE(b.hosts.keys(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    }

    // "expected-status" is taken as it comes: a number and a text of the same digits differ.
    void expectedStatusAsRead() {
        const auto number =
            ProxyGroup::fromJson(Json::parse(R"({"name": "G", "type": "select", "expected-status": 204})"));
        const auto text =
            ProxyGroup::fromJson(Json::parse(R"({"name": "G", "type": "select", "expected-status": "204"})"));
        QVERIFY(number && text);
        // A comparison through text alone would call these equal; the kind of the value has to
        // count.
        QVERIFY(number.value() != text.value());
        // Written without quotes, so the number has not turned into a text on the way.
        QCOMPARE(number->toJson().at("expected-status").dump(), std::string("204"));
        QCOMPARE(ProxyGroup::fromJson(text->toJson()).value(), text.value());
    }

    // getRealTun derives the settings to run with from the stored ones. Automatic routing, off by
    // default and not set here, must come out on, and the stored route address must come out
    // empty. What the user chose, namely the enable flag, device, stack and hijack list, passes
    // through.
    void realTun() {
        Tun stored;
        stored.enable = true;
        stored.device = QStringLiteral("tun7");
        stored.stack = TunStack::system;
        stored.dnsHijack = {QStringLiteral("any:5353")};
        stored.routeAddress = {QStringLiteral("10.0.0.0/8")};
        // Both modes are held to the same result, "config" included, although a route address is
        // stored.
        for (const RouteMode mode : {RouteMode::config, RouteMode::bypassPrivate}) {
            const Tun real = stored.getRealTun(mode);
            QCOMPARE(real.autoRoute, true);
            QVERIFY(real.routeAddress.isEmpty());
            QCOMPARE(real.enable, true);
            QCOMPARE(real.device, stored.device);
            QCOMPARE(real.stack, stored.stack);
            QCOMPARE(real.dnsHijack, stored.dnsHijack);
        }
        QCOMPARE(stored.routeAddress.size(), 1); // the stored settings are left alone
    }

    // Toggling TUN through a nested copy changes that one flag and nothing else.
    void nestedTunCopy() {
        const ClashConfig patch =
            ClashConfig::fromJson(loadFixture("full_config.json").at("patchClashConfig")).value();
        // The change runs on a copy that is then returned. The original stays usable as the
        // reference for the comparisons below.
        const ClashConfig toggled = copyWith(patch, [](ClashConfig &c) { c.tun.enable = !c.tun.enable; });
        QVERIFY(toggled != patch);
        // Setting the one flag back must give a record equal to the original, which shows that the
        // first copy differed in nothing else.
        QCOMPARE(copyWith(toggled, [&](ClashConfig &c) { c.tun.enable = patch.tun.enable; }), patch);
        // The fixture has TUN on, so the toggled copy has it off; a change leaking into the source
        // would show here.
        QCOMPARE(patch.tun.enable, true);
    }

    void currentProfileAndScripts() {
        Config config = Config::fromJson(loadFixture("full_config.json")).value();
        QCOMPARE(config.currentProfile()->label, std::optional<QString>(QStringLiteral("Home")));
        // An id that matches no stored profile gives no profile, just as having no id does.
        // Callers have to test the result before using it.
        config.currentProfileId = QStringLiteral("42");
        QVERIFY(!config.currentProfile());
        config.currentProfileId.reset();
        QVERIFY(!config.currentProfile());
        QCOMPARE(getScript(config.scripts, QStringLiteral("js1"))->label, QStringLiteral("Rewrite"));
        // Scripts follow the same rule as profiles: neither an unknown id nor an absent one finds
        // anything.
        QVERIFY(!getScript(config.scripts, QStringLiteral("js2")));
        QVERIFY(!getScript(config.scripts, std::nullopt));
    }

    // The password never shows in the text form; the legacy clear password is still read.
    void davPassword() {
        const auto config = Config::fromJson(
            Json::parse("{\"dav\": {\"uri\": \"https://d\", \"user\": \"u\", \"password\": \"hunter2\"}}"));
        QVERIFY(config);
        QCOMPARE(config->dav->password, QStringLiteral("hunter2"));
        // The whole configuration is searched, since its text and JSON forms include the nested
        // record and could leak the password from there.
        QVERIFY(!config->toText().contains(u"hunter2"));
        QVERIFY(config->toJson().dump().find("hunter2") == std::string::npos);
        QCOMPARE(config->dav->toText(), QStringLiteral("DAV(uri: https://d, user: u, fileName: backup.zip)"));
    }
};

// No part of these tests needs a window, so a core application is enough and they run without a
// display.
QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
