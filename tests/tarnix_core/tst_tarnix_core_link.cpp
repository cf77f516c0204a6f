// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in core over its real socket: reply types of every method, the requests accepted
// before initClash, deleteFile confinement, garbage and over-long input, profile reading,
// groups and selections, providers.
#include "core_fixture.h"
#include "fakes/fake_origin.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using ravik::tests::CoreFixture;
using ravik::tests::Json;
using ravik::tests::text;

namespace {

// Starts a new core for every test row and talks to it over its link, then checks the replies, the
// log events and what happened on disk. Requests are lines of JSON with a method, data and an id,
// and a reply is found by that id, so a test can send several and ask later which were answered
// and in what order. Many methods take their parameters as a JSON text inside the JSON. The data
// tables hold places such as {home}, filled in by expand() once the fixture exists, because the
// directory and the port are not known earlier.
QString expand(QString pattern, const QHash<QString, QString> &values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        pattern.replace(u'{' + it.key() + u'}', it.value());
    return pattern;
}

// Some replies carry JSON as a text. Anything that is not a text, or can't be read, becomes a
// discarded value instead of an exception, so the is_object() check after it fails as an ordinary
// test failure.
Json parsed(const Json &textValue) {
    if (!textValue.is_string())
        return Json::value_t::discarded;
    return Json::parse(textValue.get<std::string>(), nullptr, false);
}

// The order in here is part of the tests: getProxies must list the groups and nodes as written,
// and the first member is what a group falls back to. Proxy names Auto before Auto is defined,
// which has to be allowed.
const QByteArray kGroupsProfile = R"(
proxies:
  - {name: A, type: http, server: 127.0.0.1, port: 9}
  - {name: B, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: "x"}
proxy-groups:
  - {name: Proxy, type: select, proxies: [A, B, Auto]}
  - {name: Auto, type: url-test, proxies: [A, B]}
  - {name: Spread, type: load-balance, proxies: [A, B]}
rules:
  - MATCH,Proxy
)";

} // namespace

// Qt Test finds the rows of a test in the slot of the same name with _data added, so the two have
// to be renamed together.
class TestTarnixCoreLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyMethodAnswersWithItsType_data();
    void everyMethodAnswersWithItsType();
    void beforeInitialisation_data();
    void beforeInitialisation();
    void deleteFilesBeforeInitAreHeld();
    void deleteFileStaysInsideHome_data();
    void deleteFileStaysInsideHome();
    void garbageLinesAreDropped();
    void overlongLinesAreDropped();
    void validateConfig_data();
    void validateConfig();
    void getConfigKeepsTheProfileAsWritten();
    void getProxiesListsGlobalFirst();
    void changeProxy_data();
    void changeProxy();
    void providersLoadAndAnnounce();
    void exitsCleanly_data();
    void exitsCleanly();
};

void TestTarnixCoreLink::everyMethodAnswersWithItsType_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("data"); // JSON of the request's "data"; {home} is the home directory
    QTest::addColumn<QString>("kind");

    // The method's name is also the row's name, so each method can have just one row here.
    const auto row = [](const char *method, const char *data, const char *kind) {
        QTest::newRow(method) << QString::fromLatin1(method) << QString::fromLatin1(data)
                              << QString::fromLatin1(kind);
    };
    // The fixture has already sent initClash with this home, so this row repeats it and must still
    // get true. After expand() and one parse the data is the text {"home-dir":"...","version":10},
    // which the core parses a second time.
    row("initClash", R"("{\"home-dir\":\"{home}\",\"version\":10}")", "true");
    row("getIsInit", "null", "true");
    row("validateConfig", R"("{home}/config.yaml")", "empty text");
    // {port} stands without quotes so that it becomes a number. The other braces in the text are
    // left alone, since expand() replaces only the names it is given.
    row("updateConfig",
        R"("{\"tun\":{\"enable\":false,\"device\":\"raVIK\",\"auto-route\":true,\"stack\":\"gvisor\",\"dns-hijack\":[],\"route-address\":[]},\"mixed-port\":{port},\"allow-lan\":false,\"find-process-mode\":\"off\",\"mode\":\"global\",\"log-level\":\"info\",\"ipv6\":false,\"tcp-concurrent\":true,\"external-controller\":\"\",\"unified-delay\":false}")",
        "empty text");
    row("getConfig", R"("{home}/config.yaml")", "profile");
    row("getProxies", "null", "proxies");
    row("changeProxy", R"("{\"group-name\":\"Proxy\",\"proxy-name\":\"DIRECT\"}")", "empty text");
    row("getTraffic", "true", "traffic");
    row("getTotalTraffic", "false", "traffic");
    // "any" checks no more than the method's name and the code 0.
    row("resetTraffic", "null", "any");
    // REJECT never lets a test through, so the delay that comes back must be negative while the
    // reply itself is still a success.
    row("asyncTestDelay",
        R"("{\"proxy-name\":\"REJECT\",\"timeout\":5000,\"test-url\":\"http://127.0.0.1:9/\"}")", "delay");
    row("closeConnections", "null", "true");
    row("getExternalProviders", "null", "provider list");
    row("getExternalProvider", R"("local")", "provider");
    row("startLog", "null", "any");
    row("stopLog", "null", "any");
    row("startListener", "null", "true");
    row("stopListener", "null", "true");
    row("setupConfig", R"("{\"selected-map\":{\"Proxy\":\"A\"},\"test-url\":\"\"}")", "empty text");
    row("deleteFile", R"("{home}/nothing-here")", "empty text");
    // forceGc expects the same kind of answer as a name the core does not know.
    row("forceGc", "null", "error");
    row("noSuchMethod", "null", "error");
}

void TestTarnixCoreLink::everyMethodAnswersWithItsType() {
    QFETCH(QString, method);
    QFETCH(QString, data);
    QFETCH(QString, kind);
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    const QString port = QString::number(ravik::tests::freePort());
    // The provider's file has to exist before setup(), because the profile refers to it by a path
    // relative to the home.
    QVERIFY(fixture.writeFile(u"providers/local.yaml"_s,
                              "proxies:\n  - {name: P1, type: socks5, server: 127.0.0.1, port: 9}\n"));
    QCOMPARE(fixture.setup("mixed-port: " + port.toUtf8() + R"(
proxy-providers:
  local: {type: file, path: providers/local.yaml}
proxies:
  - {name: A, type: http, server: 127.0.0.1, port: 9}
proxy-groups:
  - {name: Proxy, type: select, proxies: [A, DIRECT], use: [local]}
rules:
  - MATCH,Proxy
)"),
             QString());

    // The places are filled in before the text is parsed, so a path must not hold characters that
    // JSON would want escaped.
    const Json request = Json::parse(text(expand(data, {{u"home"_s, fixture.home()}, {u"port"_s, port}})));
    const auto reply = fixture.core.call(method, request);
    QVERIFY2(reply.has_value(), "no reply");
    QCOMPARE((*reply)["method"].get<std::string>(), text(method));
    const Json &value = (*reply)["data"];
    // Error replies leave here, as the check below wants the code 0.
    if (kind == u"error") {
        QCOMPARE((*reply)["code"].get<int>(), -1);
        QVERIFY(value.is_string());
        return;
    }
    QCOMPARE((*reply)["code"].get<int>(), 0);
    if (kind == u"true") {
        QVERIFY(value.is_boolean());
        QCOMPARE(value.get<bool>(), true);
    } else if (kind == u"empty text") {
        QVERIFY(value.is_string());
        QCOMPARE(value.get<std::string>(), std::string());
    } else if (kind == u"profile") {
        QVERIFY(value.is_object());
        // The client gets the rules under "rule", although the profile writes them as "rules".
        QVERIFY(value.contains("rule"));
        QVERIFY(!value.contains("rules"));
    } else if (kind == u"proxies") {
        QVERIFY(value.is_object());
        // Json keeps keys in the order they were sent, so begin() is really the first entry on the
        // link.
        QCOMPARE(value.begin().key(), std::string("GLOBAL"));
        for (const auto &[name, entry] : value.items()) {
            QCOMPARE(entry["name"].get<std::string>(), name);
            QVERIFY(entry["type"].is_string());
        }
        QVERIFY(value["Proxy"]["all"].is_array());
        // The members written in the group come first, in their order, and the provider's node P1
        // follows them.
        QCOMPARE(value["Proxy"]["all"].dump(), std::string(R"(["A","DIRECT","P1"])"));
    } else if (kind == u"traffic") {
        const Json traffic = parsed(value);
        QVERIFY(traffic.is_object());
        QVERIFY(traffic["up"].is_number());
        QVERIFY(traffic["down"].is_number());
    } else if (kind == u"delay") {
        const Json delay = parsed(value);
        QVERIFY(delay.is_object());
        QCOMPARE(delay["name"].get<std::string>(), std::string("REJECT"));
        QCOMPARE(delay["url"].get<std::string>(), std::string("http://127.0.0.1:9/"));
        QVERIFY(delay["value"].is_number_integer());
        QVERIFY(delay["value"].get<int>() < 0);
    } else if (kind == u"provider list" || kind == u"provider") {
        const Json list = parsed(value);
        QVERIFY(kind == u"provider" ? list.is_object() : list.is_array());
        // A single provider and the first entry of the list have the same fields, so both kinds
        // share the checks below.
        const Json provider = kind == u"provider" ? list : list.at(0);
        for (const char *key : {"name", "type", "vehicle-type", "update-at"})
            QVERIFY2(provider[key].is_string(), key);
        QVERIFY(provider["count"].is_number_integer());
        // The local provider's file holds one node, P1.
        QCOMPARE(provider["count"].get<int>(), 1);
        QVERIFY(QDateTime::fromString(QString::fromStdString(provider["update-at"].get<std::string>()),
                                      Qt::ISODate)
                    .isValid());
    }
    QCOMPARE(fixture.core.badLines(), 0);
}

void TestTarnixCoreLink::beforeInitialisation_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected"); // the reply's "data" as compact JSON

    QTest::newRow("getIsInit") << u"getIsInit"_s << u"null"_s << 0 << u"false"_s;
    QTest::newRow("startLog") << u"startLog"_s << u"null"_s << 0 << u"null"_s;
    QTest::newRow("stopLog") << u"stopLog"_s << u"null"_s << 0 << u"null"_s;
    // Checking a file given by its absolute path needs no home directory, so it works before
    // initClash.
    QTest::newRow("validateConfig") << u"validateConfig"_s << u"\"{dir}/valid.yaml\""_s << 0 << u"\"\""_s;
    // Refused, but still with the type the client waits for.
    QTest::newRow("getProxies") << u"getProxies"_s << u"null"_s << -1 << u"{}"_s;
    QTest::newRow("startListener") << u"startListener"_s << u"null"_s << -1 << u"false"_s;
    QTest::newRow("getTraffic") << u"getTraffic"_s << u"true"_s << -1 << u"\"\""_s;
    // The delay is a JSON text inside the reply even when refused, which is why the expected dump
    // carries outer quotes and escaped inner ones.
    QTest::newRow("asyncTestDelay") << u"asyncTestDelay"_s << u"null"_s << -1
                                    << uR"("{\"name\":\"\",\"url\":\"\",\"value\":-1}")"_s;
}

void TestTarnixCoreLink::beforeInitialisation() {
    QFETCH(QString, method);
    QFETCH(QString, data);
    QFETCH(int, code);
    QFETCH(QString, expected);
    CoreFixture fixture;
    // Only start(): init() would send the initClash that this test has to do without.
    QVERIFY(fixture.start());
    QVERIFY(fixture.writeFile(u"valid.yaml"_s, "proxies: []\n"));
    const auto reply =
        fixture.core.call(method, Json::parse(text(expand(data, {{u"dir"_s, fixture.home()}}))));
    QVERIFY(reply.has_value());
    QCOMPARE((*reply)["code"].get<int>(), code);
    QCOMPARE(QString::fromStdString((*reply)["data"].dump()), expected);

    // Whatever the row asked, setupConfig must still be refused, with a text that says why. The
    // parameter is a readable JSON object, so the refusal is not about its form.
    const auto setup = fixture.core.call(u"setupConfig"_s, Json("{}"));
    QVERIFY(setup.has_value());
    QCOMPARE((*setup)["code"].get<int>(), -1);
    QVERIFY(!(*setup)["data"].get<std::string>().empty());
}

void TestTarnixCoreLink::deleteFilesBeforeInitAreHeld() {
    CoreFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.writeFile(u"profiles/orphan.yaml"_s, "x"));
    QVERIFY(fixture.writeFile(u"profiles/providers/17/proxies/abc"_s, "x"));
    // send() returns the request's id without waiting. call() would wait here for an answer that
    // can't come before initClash.
    const QString first =
        fixture.core.send(u"deleteFile"_s, Json(text(fixture.path(u"profiles/orphan.yaml"_s))));
    // The second target is a whole folder with a file deep inside it.
    const QString second =
        fixture.core.send(u"deleteFile"_s, Json(text(fixture.path(u"profiles/providers/17"_s))));

    // A later request is answered first: the two deletions wait for the home directory.
    const auto isInit = fixture.core.call(u"getIsInit"_s);
    QVERIFY(isInit.has_value());
    QCOMPARE_JSON((*isInit)["data"], Json(false));
    // This is asked after the reply to getIsInit, a request sent later, so the deletion was held
    // and not just slow to be answered.
    QVERIFY(!fixture.core.hasReply(first));
    QVERIFY(QFile::exists(fixture.path(u"profiles/orphan.yaml"_s)));

    // Sent by hand instead of through init(), because the id is needed to compare the order of the
    // replies.
    const QString init = fixture.core.send(
        u"initClash"_s, Json(Json{{"home-dir", text(fixture.home())}, {"version", 10}}.dump()));
    QVERIFY(fixture.core.waitForReply(init).has_value());
    QCOMPARE_JSON((*fixture.core.waitForReply(first))["data"], Json(""));
    QCOMPARE_JSON((*fixture.core.waitForReply(second))["data"], Json(""));
    QVERIFY(!QFile::exists(fixture.path(u"profiles/orphan.yaml"_s)));
    QVERIFY(!QFileInfo::exists(fixture.path(u"profiles/providers/17"_s)));
    const QStringList order = fixture.core.replyOrder();
    // The held deletion is answered before initClash itself. Both replies have been waited for
    // above, so neither index is -1.
    QVERIFY(order.indexOf(first) < order.indexOf(init));
}

void TestTarnixCoreLink::deleteFileStaysInsideHome_data() {
    QTest::addColumn<QString>("target");  // {home}, {outside} and {outsideName} are filled in
    QTest::addColumn<QString>("watched"); // the path that must be gone, or must still be there
    QTest::addColumn<bool>("refused");

    QTest::newRow("file inside") << u"{home}/profiles/a.yaml"_s << u"{home}/profiles/a.yaml"_s << false;
    QTest::newRow("folder inside") << u"{home}/profiles/providers/123"_s << u"{home}/profiles/providers/123"_s
                                   << false;
    QTest::newRow("relative inside") << u"profiles/a.yaml"_s << u"{home}/profiles/a.yaml"_s << false;
    // A file that is already gone counts as deleted: the answer is the empty text, not an error.
    QTest::newRow("missing inside") << u"{home}/profiles/none.yaml"_s << u"{home}/profiles/none.yaml"_s
                                    << false;
    // Deleting a link removes the link alone. The check on the victim at the end of the test shows
    // that the folder behind it was left as it was.
    QTest::newRow("the link itself") << u"{home}/link"_s << u"{home}/link"_s << false;
    QTest::newRow("relative dot-dot") << u"../{outsideName}/victim"_s << u"{outside}/victim"_s << true;
    QTest::newRow("absolute dot-dot") << u"{home}/../{outsideName}/victim"_s << u"{outside}/victim"_s << true;
    QTest::newRow("absolute outside") << u"{outside}/victim"_s << u"{outside}/victim"_s << true;
    QTest::newRow("outside folder") << u"{outside}"_s << u"{outside}/victim"_s << true;
    // The home itself must stay in any spelling; this row and the next two name it plainly, with a
    // slash and with a dot.
    QTest::newRow("home itself") << u"{home}"_s << u"{home}/profiles/a.yaml"_s << true;
    QTest::newRow("home with slash") << u"{home}/"_s << u"{home}/profiles/a.yaml"_s << true;
    QTest::newRow("home with dot") << u"{home}/."_s << u"{home}/profiles/a.yaml"_s << true;
    // The text of this path lies inside home, but the link leads out of it, so comparing the text
    // alone would let it pass.
    QTest::newRow("through a link") << u"{home}/link/victim"_s << u"{outside}/victim"_s << true;
    // An empty path must not be taken for the home directory or be answered as a success.
    QTest::newRow("empty") << QString() << u"{home}/profiles/a.yaml"_s << true;
}

void TestTarnixCoreLink::deleteFileStaysInsideHome() {
    QFETCH(QString, target);
    QFETCH(QString, watched);
    QFETCH(bool, refused);
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // A sibling of home, so that "../<name>" from home reaches it.
    const QString outside =
        QFileInfo(fixture.home()).absolutePath() + u"/outside-"_s + QFileInfo(fixture.home()).fileName();
    // With a home of /tmp/abc this makes /tmp/outside-abc, which the core reaches as
    // ../outside-abc.
    QVERIFY(QDir().mkpath(outside));
    // The folder lies beside the temporary home, so removing the home would leave it behind; the
    // guard removes it even when a check returns early.
    const auto cleanup = qScopeGuard([&] { QDir(outside).removeRecursively(); });
    QVERIFY(fixture.writeFile(u"profiles/a.yaml"_s, "a"));
    QVERIFY(fixture.writeFile(u"profiles/providers/123/proxies/x"_s, "x"));
    QFile victim(outside + u"/victim"_s);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.close();
    QVERIFY(QFile::link(outside, fixture.path(u"link"_s)));
    // The hash has no order of its own. That does no harm, as the braces keep {outside} and
    // {outsideName} apart and no value holds another place.
    const QHash<QString, QString> values = {{u"home"_s, fixture.home()},
                                            {u"outside"_s, outside},
                                            {u"outsideName"_s, QFileInfo(outside).fileName()}};

    const auto reply = fixture.core.call(u"deleteFile"_s, Json(text(expand(target, values))));
    QVERIFY(reply.has_value());
    const QString error = QString::fromStdString((*reply)["data"].get<std::string>());
    const QString path = expand(watched, values);
    if (refused) {
        QVERIFY2(error.contains(u"refused"_s), qPrintable(error));
        QVERIFY(QFileInfo::exists(path));
    } else {
        QCOMPARE(error, QString());
        // exists() follows links and would also be false for a link whose target is gone, so
        // isSymLink() is asked as well.
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    }
    // These two hold in every row, whether the request was refused or carried out.
    QVERIFY(QFileInfo::exists(outside + u"/victim"_s));
    QVERIFY(QFileInfo::exists(fixture.home()));
}

void TestTarnixCoreLink::garbageLinesAreDropped() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // The log has to be on first, because the dropped lines are counted below by their log
    // messages.
    QVERIFY(fixture.core.call(u"startLog"_s).has_value());
    // The mix covers text that is not JSON, JSON that is not an object, requests whose id or
    // method is absent or has the wrong type, broken UTF-8 (\xc3 wants a second byte that \x28 is
    // not) and blank lines. The last line is a good request ending in \r\n and must be answered.
    fixture.core.sendRaw("not json at all\n"
                         "[1,2,3]\n"
                         "42\n"
                         "\"a text\"\n"
                         "{\"method\":\"getIsInit\"}\n"
                         "{\"method\":5,\"id\":\"numeric-method\"}\n"
                         "{\"id\":\"no-method\"}\n"
                         "{\"method\":\"getIsInit\",\"id\":7}\n"
                         "\xff\xfe\xfd\n"
                         "{\"method\":\"getIsInit\",\"data\":\"\xc3\x28\",\"id\":\"bad-utf8\"}\n"
                         "\r\n   \n\n"
                         "{\"method\":\"getIsInit\",\"data\":null,\"id\":\"after-garbage\"}\r\n");
    // Brackets nested 200,000 deep would exhaust the stack of a reader that recurses without a
    // bound; the core must drop the line and keep running.
    fixture.core.sendRaw(QByteArray(200'000, '[') + '\n');
    fixture.core.sendRaw(QByteArray(200'000, '{') + '\n');
    const auto reply = fixture.core.waitForReply(u"after-garbage"_s);
    QVERIFY(reply.has_value());
    QCOMPARE_JSON((*reply)["data"], Json(true));
    // The awaited reply belongs to a request sent before the two deep lines, so one more call is
    // needed to show that the link outlived them.
    QVERIFY(fixture.core.call(u"getIsInit"_s).has_value());
    QVERIFY(!fixture.core.hasReply(u"numeric-method"_s));
    QVERIFY(!fixture.core.hasReply(u"bad-utf8"_s));
    QCOMPARE(fixture.core.process().state(), QProcess::Running);
    QCOMPARE(fixture.core.badLines(), 0);
    const QStringList logs = fixture.core.logPayloads();
    QVERIFY(logs.filter(u"not JSON"_s).size() >= 3);
    // The three are [1,2,3], 42 and "a text": valid JSON, but no object.
    QVERIFY(logs.filter(u"not a JSON object"_s).size() >= 3);

    // Once the client has stopped the log, nothing more comes.
    QVERIFY(fixture.core.call(u"stopLog"_s).has_value());
    // The count is taken after stopLog was answered. The two lines sent next are of the kinds that
    // were logged above, and another call gives any stray message time to arrive.
    const qsizetype before = fixture.core.eventsOfType("log").size();
    fixture.core.sendRaw("still not json\n[4]\n");
    QVERIFY(fixture.core.call(u"getIsInit"_s).has_value());
    QCOMPARE(fixture.core.eventsOfType("log").size(), before);
}

void TestTarnixCoreLink::overlongLinesAreDropped() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    QVERIFY(fixture.core.call(u"startLog"_s).has_value());
    // The first long line comes in 17 pieces without a line feed, so the bound has to hold while
    // the line is still growing and not only once it is complete.
    const QByteArray megabyte(1024 * 1024, 'x');
    for (int i = 0; i < 17; ++i)
        fixture.core.sendRaw(megabyte);
    fixture.core.sendRaw("\n");
    // A well-formed request is no exception to the bound.
    const QString big = u"getIsInit#big"_s;
    // The answer must not come although the method, the id and the form are right: the length
    // alone decides.
    fixture.core.sendRaw(R"({"method":"getIsInit","id":"getIsInit#big","data":")" +
                         QByteArray(17 * 1024 * 1024, 'y') + "\"}\n");
    const auto reply = fixture.core.call(u"getIsInit"_s, nullptr, 30'000);
    QVERIFY(reply.has_value());
    QCOMPARE_JSON((*reply)["data"], Json(true));
    QVERIFY(!fixture.core.hasReply(big));
    // One message for each dropped line, two in all, and not one for every piece received.
    QCOMPARE(fixture.core.logPayloads().filter(u"longer than"_s).size(), 2);
}

void TestTarnixCoreLink::validateConfig_data() {
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("error"); // a part of the expected error; empty: valid

    QTest::newRow("valid") << QByteArray(kGroupsProfile) << QString();
    // G has only a name of its own; its type and its members come from base through the merge key,
    // and without them the group would be refused.
    QTest::newRow("merge keys") << QByteArray(
                                       "base: &base {type: select, proxies: [DIRECT]}\n"
                                       "proxy-groups:\n  - <<: *base\n    name: G\nrules: [\"MATCH,G\"]\n")
                                << QString();
    // These rule types are accepted although the profile defines no set called ads; only their
    // targets have to exist.
    QTest::newRow("skipped rule types")
        << QByteArray("rules:\n  - GEOIP,CN,DIRECT\n  - RULE-SET,ads,REJECT\n") << QString();
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("a list") << QByteArray("- a\n- b\n") << u"not a mapping"_s;
    QTest::newRow("not YAML") << QByteArray("proxies: [unclosed\n") << u"not valid YAML"_s;
    QTest::newRow("duplicate key") << QByteArray("mode: rule\nmode: global\n") << u"twice"_s;
    QTest::newRow("proxies not a list") << QByteArray("proxies: {a: 1}\n") << u"\"proxies\""_s;
    QTest::newRow("node without server")
        << QByteArray("proxies:\n  - {name: A, type: http, port: 80}\n") << u"proxies[0]"_s;
    // Ports end at 65535, so 70000 is refused and the error names the key.
    QTest::newRow("node with bad port")
        << QByteArray("proxies:\n  - {name: A, type: socks5, server: h, port: 70000}\n") << u"\"port\""_s;
    QTest::newRow("duplicate node") << QByteArray(
                                           "proxies:\n  - {name: A, type: ss}\n  - {name: A, type: ss}\n")
                                    << u"used twice"_s;
    QTest::newRow("unknown group type")
        << QByteArray("proxy-groups:\n  - {name: G, type: random, proxies: [DIRECT]}\n") << u"\"type\""_s;
    QTest::newRow("unknown member") << QByteArray(
                                           "proxy-groups:\n  - {name: G, type: select, proxies: [Nope]}\n")
                                    << u"proxy-groups[0].proxies[0]"_s;
    // A has B as a member and B has A, so following the members would never end.
    QTest::newRow("group ring") << QByteArray("proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n"
                                              "  - {name: B, type: select, proxies: [A]}\n")
                                << u"ring"_s;
    QTest::newRow("unknown provider")
        << QByteArray("proxy-groups:\n  - {name: G, type: select, use: [p]}\n") << u"provider"_s;
    QTest::newRow("rules not texts") << QByteArray("rules:\n  - {a: 1}\n") << u"rules[0]"_s;
    QTest::newRow("rule without target") << QByteArray("rules:\n  - MATCH\n") << u"rules[0]"_s;
    QTest::newRow("unknown rule target") << QByteArray("rules:\n  - DOMAIN,a.com,Nowhere\n") << u"target"_s;
    QTest::newRow("unknown rule type")
        << QByteArray("rules:\n  - DOMAINS,a.com,DIRECT\n") << u"rule type is unknown"_s;
    // An IPv4 prefix has at most 32 bits.
    QTest::newRow("bad address range")
        << QByteArray("rules:\n  - IP-CIDR,10.0.0.0/99,DIRECT\n") << u"address range"_s;
    // The range runs backwards, from 90 down to 80.
    QTest::newRow("bad port range") << QByteArray("rules:\n  - DST-PORT,90-80,DIRECT\n") << u"port"_s;
    QTest::newRow("bad mode") << QByteArray("mode: sometimes\n") << u"\"mode\""_s;
    QTest::newRow("hosts not a mapping") << QByteArray("hosts: [a]\n") << u"\"hosts\""_s;
    QByteArray bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each of the seven levels b to h names the one before it ten times: a has 10 entries, b 100,
    // and h unfolds to 10^8 from a file of a few hundred bytes. A bound on the file's size would
    // not catch this.
    for (char level = 'b'; level <= 'h'; ++level) {
        const char previous = char(level - 1);
        // For the level b this builds "b: &b [*a, *a, ...]", and the anchor it sets is what the
        // next level points to.
        bomb += QByteArray(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i)
            bomb += QByteArray(i ? ", *" : "*") + previous;
        bomb += "]\n";
    }
    QTest::newRow("alias bomb") << bomb << u"too large"_s;
}

void TestTarnixCoreLink::validateConfig() {
    QFETCH(QByteArray, yaml);
    QFETCH(QString, error);
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // The profile is written to a file of its own and not to config.yaml, as validateConfig takes
    // a path and loads nothing.
    QVERIFY(fixture.writeFile(u"temp/validate1.yaml"_s, yaml));
    // The alias bomb takes seconds on a loaded machine before its budget stops it.
    const auto reply =
        fixture.core.call(u"validateConfig"_s, Json(text(fixture.path(u"temp/validate1.yaml"_s))), 60'000);
    QVERIFY(reply.has_value());
    const QString verdict = QString::fromStdString((*reply)["data"].get<std::string>());
    if (error.isEmpty())
        QCOMPARE(verdict, QString());
    else
        QVERIFY2(verdict.contains(error), qPrintable(verdict));
}

void TestTarnixCoreLink::getConfigKeepsTheProfileAsWritten() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // The profile is full of traps for a reader that tidies up: keys out of alphabetical order, a
    // quoted number, a merge key, a "rule" beside "rules", and words that some YAML readers turn
    // into booleans or times.
    QVERIFY(fixture.writeFile(u"profiles/1.yaml"_s, R"(zeta: 1
alpha: "0123"
base: &base {type: select, proxies: [DIRECT]}
proxy-groups:
  - <<: *base
    name: G
    type: url-test
rule: shadowed
rules:
  - MATCH,G
mixed: [yes, null, ~, 1.5, 0x10, true, 'true', 12:30]
)"));
    const auto reply = fixture.core.call(u"getConfig"_s, Json(text(fixture.path(u"profiles/1.yaml"_s))));
    QVERIFY(reply.has_value());
    QCOMPARE((*reply)["code"].get<int>(), 0);
    const Json &profile = (*reply)["data"];
    QStringList keys;
    for (const auto &[key, value] : profile.items())
        keys.append(QString::fromStdString(key));
    // The order is the document's. "rules" is gone from the list: its content took the place of
    // the "rule" that was written before it.
    QCOMPARE(keys, (QStringList{u"zeta"_s, u"alpha"_s, u"base"_s, u"proxy-groups"_s, u"rule"_s, u"mixed"_s}));
    // The quotes make it a text, and the leading zero must survive.
    QCOMPARE_JSON(profile["alpha"], Json("0123"));
    // The list written under "rules" wins over the text "shadowed".
    QCOMPARE(profile["rule"].dump(), std::string(R"(["MATCH,G"])"));
    // Merged keys stand where the merge key stood; the group's own keys win.
    QCOMPARE(profile["proxy-groups"][0].dump(),
             std::string(R"({"proxies":["DIRECT"],"name":"G","type":"url-test"})"));
    // An unquoted yes stays a text, null and ~ both become null, 0x10 is read as 16, the quoted
    // 'true' stays a text beside the real true, and 12:30 is not turned into a number.
    QCOMPARE(profile["mixed"].dump(), std::string(R"(["yes",null,null,1.5,16,true,"true","12:30"])"));

    // Valid YAML, but not a valid profile: getConfig must answer with an error that names the key,
    // not hand out the value 5.
    QVERIFY(fixture.writeFile(u"profiles/2.yaml"_s, "proxy-groups: 5\n"));
    const auto broken = fixture.core.call(u"getConfig"_s, Json(text(fixture.path(u"profiles/2.yaml"_s))));
    QVERIFY(broken.has_value());
    QCOMPARE((*broken)["code"].get<int>(), -1);
    QVERIFY(QString::fromStdString((*broken)["data"].get<std::string>()).contains(u"proxy-groups"_s));
    const auto missing = fixture.core.call(u"getConfig"_s, Json(text(fixture.path(u"profiles/none.yaml"_s))));
    QCOMPARE((*missing)["code"].get<int>(), -1);
}

void TestTarnixCoreLink::getProxiesListsGlobalFirst() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // GLOBAL is not written in the profile, yet a selection for it is taken like one for any other
    // selector.
    QCOMPARE(fixture.setup(kGroupsProfile, Json{{"Proxy", "B"}, {"GLOBAL", "Auto"}}), QString());
    const auto reply = fixture.core.call(u"getProxies"_s);
    QVERIFY(reply.has_value());
    const Json &proxies = (*reply)["data"];
    QCOMPARE(proxies.begin().key(), std::string("GLOBAL"));
    // GLOBAL offers the profile's groups first, then DIRECT and REJECT, and then the nodes, each
    // part in the profile's order.
    QCOMPARE(proxies["GLOBAL"]["all"].dump(),
             std::string(R"(["Proxy","Auto","Spread","DIRECT","REJECT","A","B"])"));
    QCOMPARE_JSON(proxies["GLOBAL"]["now"], Json("Auto"));
    QCOMPARE_JSON(proxies["Proxy"]["type"], Json("Selector"));
    QCOMPARE_JSON(proxies["Proxy"]["now"], Json("B"));
    QCOMPARE_JSON(proxies["Auto"]["type"], Json("URLTest"));
    // Nothing was selected for Auto, so it shows its first member.
    QCOMPARE_JSON(proxies["Auto"]["now"], Json("A"));
    QCOMPARE_JSON(proxies["Spread"]["type"], Json("LoadBalance"));
    QCOMPARE_JSON(proxies["A"]["type"], Json("Http"));
    QCOMPARE_JSON(proxies["B"]["type"], Json("Shadowsocks"));
    QCOMPARE_JSON(proxies["DIRECT"]["type"], Json("Direct"));
    QCOMPARE_JSON(proxies["REJECT"]["type"], Json("Reject"));

    // A selection that names no member falls back to the first member.
    QCOMPARE(fixture.setup(kGroupsProfile, Json{{"Proxy", "Gone"}}), QString());
    // The B selected earlier is not carried over either; the new set-up starts from its own
    // selection map.
    QCOMPARE_JSON((*fixture.core.call(u"getProxies"_s))["data"]["Proxy"]["now"], Json("A"));
    // A profile the core refuses keeps the previous set-up.
    QVERIFY(fixture.setup("proxies: 1\n").contains(u"proxies"_s));
    QCOMPARE_JSON((*fixture.core.call(u"getProxies"_s))["data"]["Proxy"]["now"], Json("A"));
}

void TestTarnixCoreLink::changeProxy_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("error");

    QTest::newRow("selector") << u"Proxy"_s << u"B"_s << QString();
    QTest::newRow("global") << u"GLOBAL"_s << u"DIRECT"_s << QString();
    // A url-test group accepts a choice by hand and then shows it as "now".
    QTest::newRow("pinned url-test") << u"Auto"_s << u"B"_s << QString();
    QTest::newRow("unknown group") << u"Nope"_s << u"A"_s << u"no group"_s;
    // DIRECT exists, but this profile's Proxy holds only A, B and Auto.
    QTest::newRow("not a member") << u"Proxy"_s << u"DIRECT"_s << u"not a member"_s;
    // The node is a member here; the refusal comes from the group's type, as a load-balance group
    // chooses for itself.
    QTest::newRow("load balance") << u"Spread"_s << u"A"_s << u"by itself"_s;
}

void TestTarnixCoreLink::changeProxy() {
    QFETCH(QString, group);
    QFETCH(QString, proxy);
    QFETCH(QString, error);
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    QCOMPARE(fixture.setup(kGroupsProfile), QString());
    const auto reply = fixture.core.call(
        u"changeProxy"_s, Json(Json{{"group-name", text(group)}, {"proxy-name", text(proxy)}}.dump()));
    QVERIFY(reply.has_value());
    const QString answer = QString::fromStdString((*reply)["data"].get<std::string>());
    // The state is read back with a second request, so a change that was answered but not made is
    // noticed.
    const Json proxies = (*fixture.core.call(u"getProxies"_s))["data"];
    if (error.isEmpty()) {
        QCOMPARE(answer, QString());
        QCOMPARE_JSON(proxies[text(group)]["now"], Json(text(proxy)));
    } else {
        QVERIFY2(answer.contains(error), qPrintable(answer));
    }
}

void TestTarnixCoreLink::providersLoadAndAnnounce() {
    ravik::fakes::FakeHttpOrigin server;
    QVERIFY(server.listen());
    // The second entry has neither a name nor a type. It must be left out without spoiling the
    // provider, which then counts 1.
    server.setBody("proxies:\n  - {name: R1, type: http, server: 127.0.0.1, port: 9}\n  - {bad: entry}\n");
    // The numbers of this header must come back as the provider's subscription-info below.
    server.addHeader("subscription-userinfo", "upload=1; download=2; total=30; expire=1700000000");
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    QVERIFY(fixture.core.call(u"startLog"_s).has_value());
    QVERIFY(fixture.writeFile(u"providers/local.yaml"_s,
                              "proxies:\n  - {name: L1, type: socks5, server: h, port: 1}\n"
                              "  - {name: L2, type: vmess, server: h, port: 2}\n"));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/sub";
    // A sibling of home, named after it, so that no other run can have left it there.
    const QString escapeName = u"escape-of-"_s + QFileInfo(fixture.home()).fileName() + u".yaml"_s;
    // Where the file would land if the core followed the "../" path of the third provider.
    const QString escaped = QFileInfo(fixture.home()).absolutePath() + u'/' + escapeName;
    // Removes the file should the core have written it after all, since it would lie outside the
    // temporary home.
    const auto cleanup = qScopeGuard([&] { QFile::remove(escaped); });
    QCOMPARE(fixture.setup(R"(
proxy-providers:
  local: {type: file, path: providers/local.yaml}
  remote: {type: http, url: ")" +
                           url + R"(", path: providers/remote.yaml, interval: 3600}
  escape: {type: http, url: ")" +
                           url + R"(", path: ../)" + escapeName.toUtf8() + R"(}
proxy-groups:
  - {name: Pool, type: select, use: [local, remote], filter: "^[LR]1$"}
)"),
             QString());
    const auto loaded = [&](const char *name) {
        return fixture.core.waitForEvent("loaded", [name](const Json &data) { return data == name; });
    };
    QVERIFY(loaded("local"));
    QVERIFY(loaded("remote"));
    // Two providers name this URL, but only remote asks for it: escape is turned down for its path
    // before anything is downloaded.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/sub"));
    QVERIFY(QFile::exists(fixture.path(u"providers/remote.yaml"_s)));
    // Checked after remote has loaded, so the downloads had their chance to write.
    QVERIFY(!QFile::exists(escaped));
    QVERIFY(!fixture.core.logPayloads().filter(u"not inside the home directory"_s).isEmpty());

    const Json list = Json::parse((*fixture.core.call(u"getExternalProviders"_s))["data"].get<std::string>());
    // The refused provider is still listed, in third place, with no path and no nodes.
    QCOMPARE(list.size(), size_t(3));
    QCOMPARE_JSON(list[0]["name"], Json("local"));
    QCOMPARE_JSON(list[0]["count"], Json(2));
    QCOMPARE_JSON(list[0]["vehicle-type"], Json("File"));
    QCOMPARE_JSON(list[1]["count"], Json(1));
    QCOMPARE_JSON(list[1]["vehicle-type"], Json("HTTP"));
    QCOMPARE(list[1]["subscription-info"].dump(),
             std::string(R"({"Upload":1,"Download":2,"Total":30,"Expire":1700000000})"));
    QCOMPARE_JSON(list[2]["path"], Json(nullptr));
    QCOMPARE_JSON(list[2]["count"], Json(0));
    const Json pool = (*fixture.core.call(u"getProxies"_s))["data"]["Pool"];
    // The filter ^[LR]1$ lets L1 and R1 through and drops L2. The order follows "use": local
    // first, then remote.
    QCOMPARE(pool["all"].dump(), std::string(R"(["L1","R1"])"));
    // An unknown name gets an empty text, not an error or a null.
    const auto unknown = fixture.core.call(u"getExternalProvider"_s, Json("nope"));
    QCOMPARE_JSON((*unknown)["data"], Json(""));
}

void TestTarnixCoreLink::exitsCleanly_data() {
    QTest::addColumn<bool>("terminate"); // else the client closes the link
    QTest::newRow("the client leaves") << false;
    QTest::newRow("terminate signal") << true;
}

// With connections open and a provider download pending; in the sanitizer build a leak or a
// fault on the way out would change the exit code.
void TestTarnixCoreLink::exitsCleanly() {
    QFETCH(bool, terminate);
    ravik::fakes::FakeHttpOrigin stalled;
    QVERIFY(stalled.listen());
    // This origin takes connections but leaves its requests pending, so the provider's download is
    // still open when the core is told to end.
    stalled.setMode(ravik::fakes::FakeHttpOrigin::Mode::Stall);
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    const quint16 port = ravik::tests::freePort();
    // setup() returns the empty text although the download hangs, so the set-up does not wait for
    // its providers over HTTP.
    QCOMPARE(fixture.setup("mixed-port: " + QByteArray::number(port) +
                           "\nproxy-providers:\n  remote: {type: http, url: \"http://127.0.0.1:" +
                           QByteArray::number(stalled.port()) + "/\", path: providers/remote.yaml}\n"),
             QString());
    QCOMPARE_JSON((*fixture.core.call(u"startListener"_s))["data"], Json(true));
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(QTest::qWaitFor([&] { return open.state() == QAbstractSocket::ConnectedState; }, 5000));
    // Opens a tunnel through the core to the stalled origin, which gives the core a client
    // connection and an outgoing one to close.
    open.write("CONNECT 127.0.0.1:" + QByteArray::number(stalled.port()) + " HTTP/1.1\r\n\r\n");
    // Two connections are expected at the origin: the provider's download and the far end of the
    // tunnel. Ending the core sooner could miss one of them.
    QVERIFY(QTest::qWaitFor([&] { return stalled.connectionCount() >= 2; }, 5000));

    if (terminate)
        fixture.core.process().terminate();
    else
        fixture.core.closeLink();
    QVERIFY(fixture.core.process().waitForFinished(10'000));
    // The exit code says something only after a normal exit, so a crash or a killing signal has to
    // be ruled out first.
    QCOMPARE(fixture.core.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(fixture.core.process().exitCode(), 0);
    // The tunnel's client must see its connection end as well, and not be left hanging once the
    // core is gone.
    QVERIFY(QTest::qWaitFor([&] { return open.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

QTEST_GUILESS_MAIN(TestTarnixCoreLink)
#include "tst_tarnix_core_link.moc"
