// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in core against hostile or oversized input: a listener of another user, a second
// initClash, deeply nested lines, large profiles (read off the link's thread, cancelled by
// SIGTERM, answers that would not fit a line) and error texts that never quote the profile.
#include "core_fixture.h"
#include "peer_owner.h"
#include "profile.h"
#include "test_paths.h"

#include <QTest>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ravik::tests::CoreFixture;
using ravik::tests::Json;
using ravik::tests::text;

namespace {

// A flat profile of many top-level keys, a few MiB of YAML: seconds to read.
QByteArray flatProfile(int keys) {
    QByteArray yaml;
    yaml.reserve(keys * 24);
    for (int i = 0; i < keys; ++i)
        yaml += "key" + QByteArray::number(i) + ": value-" + QByteArray::number(i) + '\n';
    return yaml;
}

QString dataText(const Json &reply) {
    return reply["data"].is_string() ? QString::fromStdString(reply["data"].get<std::string>()) : QString();
}

} // namespace

class TestTarnixCoreLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listenerOfAnotherUserGetsNothing();
    void socketOwnerIsReadFromTheTable();
    void secondInitClashKeepsTheHome();
    void deeplyNestedLinesAreRefused();
    void largeProfileIsReadOffTheLink();
    void terminateDuringARead();
    void oversizedInputIsRefused();
    void errorsNameTheKeyNotTheValue_data();
    void errorsNameTheKeyNotTheValue();
};

// The core, started on the port of a listener that another user holds, must leave without a
// byte: that listener would otherwise drive it (initClash with a home of its choice, deleteFile).
void TestTarnixCoreLimits::listenerOfAnotherUserGetsNothing() {
    if (::geteuid() != 0)
        QSKIP("listening as another user needs root");
    int portPipe[2];
    int resultPipe[2];
    QVERIFY(::pipe(portPipe) == 0 && ::pipe(resultPipe) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only system calls from here: this is a copy of a threaded process.
        ::alarm(60);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(server, 4) != 0 ||
            ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ::_exit(3);
        const quint16 port = ntohs(address.sin_port);
        (void)!::write(portPipe[1], &port, sizeof port);
        const int peer = ::accept(server, nullptr, nullptr);
        const char requests[] =
            "{\"method\":\"initClash\",\"data\":\"{\\\"home-dir\\\":\\\"/tmp\\\"}\",\"id\":\"a\"}\n"
            "{\"method\":\"getIsInit\",\"data\":null,\"id\":\"b\"}\n";
        (void)!::write(peer, requests, sizeof requests - 1);
        qint64 received = 0;
        char buffer[4096];
        pollfd wait{peer, POLLIN, 0};
        while (::poll(&wait, 1, 5000) > 0) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received += n;
        }
        (void)!::write(resultPipe[1], &received, sizeof received);
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(resultPipe[1]);
    quint16 port = 0;
    QCOMPARE(::read(portPipe[0], &port, sizeof port), ssize_t(sizeof port));
    QProcess core;
    core.start(ravik::testing::tarnixCoreProgram(), {QString::number(port)});
    QVERIFY(core.waitForFinished(30'000));
    QCOMPARE(core.exitCode(), 1);
    QVERIFY(core.readAllStandardError().contains("another user"));
    qint64 received = -1;
    QCOMPARE(::read(resultPipe[0], &received, sizeof received), ssize_t(sizeof received));
    QCOMPARE(received, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(portPipe[0]);
    ::close(resultPipe[0]);
}

void TestTarnixCoreLimits::socketOwnerIsReadFromTheTable() {
    // The listener (uid 1000), the client's socket (uid 0) and the server's end of one
    // connection (uid 1000), as /proc/net/tcp and tcp6 list them.
    const QByteArray v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:A000 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C000 0100007F:A000 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:A000 0100007F:C000 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n"
        "   3: 0200007F:A000 0100007F:C001 01 00000000:00000000 00:00000000 00000000  1001        0 4 1\n";
    QCOMPARE(ravik::tarnix::socketOwnerIn(v4, 0xA000, 0xC000), std::optional<uint>(1000));
    QCOMPARE(ravik::tarnix::socketOwnerIn(v4, 0xC000, 0xA000), std::optional<uint>(0));
    QCOMPARE(ravik::tarnix::socketOwnerIn(v4, 0xA000, 0xC001), std::nullopt); // not 127.0.0.1
    QCOMPARE(ravik::tarnix::socketOwnerIn(v4, 0xA000, 0xC002), std::nullopt);
    const QByteArray v6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:A000 0000000000000000FFFF00000100007F:C000 01 "
        "00000000:00000000 00:00000000 00000000  1002        0 5 1\n";
    QCOMPARE(ravik::tarnix::socketOwnerIn(v6, 0xA000, 0xC000), std::optional<uint>(1002));
    QCOMPARE(ravik::tarnix::socketOwnerIn("garbage\n1: x y z\n", 0xA000, 0xC000), std::nullopt);
}

void TestTarnixCoreLimits::secondInitClashKeepsTheHome() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    QTemporaryDir other;
    const auto moved = fixture.core.call(
        u"initClash"_s, Json(Json{{"home-dir", text(other.path() + u"/home"_s)}, {"version", 10}}.dump()));
    QVERIFY(moved.has_value());
    QCOMPARE_JSON((*moved)["data"], Json(false));
    QVERIFY(!QFileInfo::exists(other.path() + u"/home"_s));
    // Relative paths still resolve in the first home.
    QVERIFY(fixture.writeFile(u"profiles/a.yaml"_s, "mode: rule\n"));
    const auto removed = fixture.core.call(u"deleteFile"_s, Json("profiles/a.yaml"));
    QCOMPARE_JSON((*removed)["data"], Json(""));
    QVERIFY(!QFileInfo::exists(fixture.path(u"profiles/a.yaml"_s)));
    // Naming the same home again is no move.
    QVERIFY(fixture.init());
}

void TestTarnixCoreLimits::deeplyNestedLinesAreRefused() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    fixture.core.sendRaw(R"({"method":"getIsInit","id":"deep-known","data":)" + deep + "}\n");
    fixture.core.sendRaw(R"({"method":"getIsInit","id":"deep-unknown-id-x","data":{"a":)" + deep + "}}\n");
    fixture.core.sendRaw(R"({"method":"noSuchMethod","id":"deep-unknown","data":)" + deep + "}\n");
    const auto known = fixture.core.waitForReply(u"deep-known"_s);
    QVERIFY(known.has_value());
    QCOMPARE((*known)["code"].get<int>(), -1);
    QCOMPARE_JSON((*known)["data"], Json(false));
    const auto unknown = fixture.core.waitForReply(u"deep-unknown"_s);
    QVERIFY(unknown.has_value());
    QVERIFY(dataText(*unknown).contains(u"nested deeper"_s));
    // Nesting well inside the bound is read as before.
    const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
    fixture.core.sendRaw(R"({"method":"getIsInit","id":"fine","data":)" + fine + "}\n");
    const auto answered = fixture.core.waitForReply(u"fine"_s);
    QVERIFY(answered.has_value());
    QCOMPARE_JSON((*answered)["data"], Json(true));
    // The same depth inside a parameter that is itself a JSON text is not read either: each
    // method answers as it does for a parameter it cannot read, and the ordinary fields beside
    // the deep one are not taken.
    const auto carried = [&deep](const char *fields) {
        return Json(QByteArray(QByteArray("{") + fields + R"("x":)" + deep + "}").toStdString());
    };
    const auto setup = fixture.core.call(u"setupConfig"_s, carried(R"("selected-map":{"g":"p"},)"), 60'000);
    QVERIFY(setup.has_value());
    QCOMPARE(dataText(*setup), u"setupConfig wants a JSON object"_s);
    const auto update = fixture.core.call(u"updateConfig"_s, carried(R"("mode":"global",)"), 60'000);
    QVERIFY(update.has_value());
    QCOMPARE(dataText(*update), u"updateConfig wants a JSON object"_s);
    const auto delay = fixture.core.call(u"asyncTestDelay"_s, carried(R"("proxy-name":"n",)"), 60'000);
    QVERIFY(delay.has_value());
    QCOMPARE_JSON(Json::parse(dataText(*delay).toStdString(), nullptr, false)["name"], Json(""));
    QCOMPARE(fixture.core.process().state(), QProcess::Running);
}

// While a profile of a few MiB is read, the link keeps answering; the answer lists every key
// in the document's order.
void TestTarnixCoreLimits::largeProfileIsReadOffTheLink() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    constexpr int keys = 200'000;
    QVERIFY(fixture.writeFile(u"profiles/big.yaml"_s, flatProfile(keys)));
    const QString validating =
        fixture.core.send(u"validateConfig"_s, Json(text(fixture.path(u"profiles/big.yaml"_s))));
    const auto quick = fixture.core.call(u"getIsInit"_s);
    QVERIFY(quick.has_value());
    QVERIFY2(!fixture.core.hasReply(validating), "the link waited for the profile");
    const auto verdict = fixture.core.waitForReply(validating, 120'000);
    QVERIFY(verdict.has_value());
    QCOMPARE(dataText(*verdict), QString());

    const auto config =
        fixture.core.call(u"getConfig"_s, Json(text(fixture.path(u"profiles/big.yaml"_s))), 120'000);
    QVERIFY(config.has_value());
    QCOMPARE((*config)["code"].get<int>(), 0);
    const Json &profile = (*config)["data"];
    QCOMPARE(qsizetype(profile.size()), qsizetype(keys));
    QCOMPARE(profile.begin().key(), std::string("key0"));
    QCOMPARE((--profile.end()).key(), "key" + std::to_string(keys - 1));
}

// SIGTERM ends the core during a read, without waiting for the read to finish.
void TestTarnixCoreLimits::terminateDuringARead() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    QVERIFY(fixture.writeFile(u"profiles/big.yaml"_s, flatProfile(300'000)));
    const QString reading =
        fixture.core.send(u"getConfig"_s, Json(text(fixture.path(u"profiles/big.yaml"_s))));
    QVERIFY(fixture.core.call(u"getIsInit"_s).has_value()); // the read has begun
    fixture.core.process().terminate();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.core.process().state(), QProcess::NotRunning, 60'000);
    QCOMPARE(fixture.core.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(fixture.core.process().exitCode(), 0);
    // A reply sent before the end would have been read by the time the link's end is seen.
    QVERIFY(fixture.core.waitForLinkEnd());
    QVERIFY(!fixture.core.hasReply(reading));
}

void TestTarnixCoreLimits::oversizedInputIsRefused() {
    CoreFixture fixture;
    QVERIFY(fixture.startAndInit());
    // A file over the size bound is refused before it is read.
    QVERIFY(
        fixture.writeFile(u"profiles/huge.yaml"_s, "a: " + QByteArray(ravik::tarnix::kMaxProfileBytes, 'x')));
    const auto huge =
        fixture.core.call(u"validateConfig"_s, Json(text(fixture.path(u"profiles/huge.yaml"_s))));
    QVERIFY(huge.has_value());
    QVERIFY2(dataText(*huge).contains(u"larger than"_s), qPrintable(dataText(*huge)));

    // A small file whose aliases unfold into more text than the budget allows.
    QByteArray wide = "a: &a \"" + QByteArray(1000, 'x') + "\"\nb: [*a";
    for (int i = 0; i < 70'000; ++i)
        wide += ", *a";
    wide += "]\n";
    QVERIFY(fixture.writeFile(u"profiles/wide.yaml"_s, wide));
    const auto budget =
        fixture.core.call(u"validateConfig"_s, Json(text(fixture.path(u"profiles/wide.yaml"_s))), 60'000);
    QVERIFY(budget.has_value());
    QVERIFY2(dataText(*budget).contains(u"too large"_s), qPrintable(dataText(*budget)));

    // Within the budgets, but more JSON than one link line carries: refused with a message, not
    // sent as a line the client would drop.
    QByteArray tall = "a: &a \"" + QByteArray(1024 * 1024, 'x') + "\"\nb: [*a";
    for (int i = 0; i < 20; ++i)
        tall += ", *a";
    tall += "]\n";
    QVERIFY(fixture.writeFile(u"profiles/tall.yaml"_s, tall));
    const auto answer =
        fixture.core.call(u"getConfig"_s, Json(text(fixture.path(u"profiles/tall.yaml"_s))), 60'000);
    QVERIFY(answer.has_value());
    QCOMPARE((*answer)["code"].get<int>(), -1);
    QVERIFY2(dataText(*answer).contains(u"too large to send"_s), qPrintable(dataText(*answer)));
    QVERIFY(fixture.core.call(u"getIsInit"_s).has_value());
}

void TestTarnixCoreLimits::errorsNameTheKeyNotTheValue_data() {
    QTest::addColumn<QByteArray>("yaml"); // "SECRET" stands where a password could
    QTest::addColumn<QString>("where");

    QTest::newRow("tagged int")
        << QByteArray("mode: rule\nproxies:\n  - {name: a, type: ss, password: !!int SECRET}\n")
        << u"proxies[0].password (line 3)"_s;
    QTest::newRow("tagged bool") << QByteArray("allow-lan: !!bool SECRET\n") << u"allow-lan (line 1)"_s;
    QTest::newRow("tagged float in a list")
        << QByteArray("x:\n  - [1, !!float SECRET]\n") << u"x[0][1] (line 2)"_s;
    QTest::newRow("password not a text")
        << QByteArray("proxies:\n  - {name: a, type: http, server: h, port: 1, password: [SECRET]}\n")
        << u"proxies[0]: \"password\""_s;
    QTest::newRow("port of a named node")
        << QByteArray("proxies:\n  - {name: SECRET, type: http, server: h, port: 0}\n")
        << u"proxies[0]: \"port\""_s;
    QTest::newRow("node name twice")
        << QByteArray("proxies:\n  - {name: SECRET, type: ss}\n  - {name: SECRET, type: ss}\n")
        << u"proxies[1].name"_s;
    QTest::newRow("unknown member")
        << QByteArray("proxy-groups:\n  - {name: G, type: select, proxies: [DIRECT, SECRET]}\n")
        << u"proxy-groups[0].proxies[1]"_s;
    QTest::newRow("group ring") << QByteArray(
                                       "proxy-groups:\n  - {name: SECRET, type: select, proxies: [B]}\n"
                                       "  - {name: B, type: select, proxies: [SECRET]}\n")
                                << u"proxy-groups[0] -> proxy-groups[1] -> proxy-groups[0]"_s;
    QTest::newRow("rule without target") << QByteArray("rules: [SECRET]\n") << u"rules[0]"_s;
    QTest::newRow("rule type") << QByteArray("rules: [\"SECRET,a,DIRECT\"]\n") << u"rules[0]"_s;
    QTest::newRow("rule target") << QByteArray("rules: [\"DOMAIN,a.com,SECRET\"]\n") << u"rules[0]"_s;
    QTest::newRow("rule address") << QByteArray("rules: [\"IP-CIDR,SECRET,DIRECT\"]\n") << u"rules[0]"_s;
    QTest::newRow("rule ports") << QByteArray("rules: [\"DST-PORT,SECRET,DIRECT\"]\n") << u"rules[0]"_s;
    QTest::newRow("mode") << QByteArray("mode: SECRET\n") << u"\"mode\""_s;
    QTest::newRow("nested too deeply")
        << QByteArray(200, '[') + "SECRET" + QByteArray(200, ']') << u"nested too deeply"_s;
}

void TestTarnixCoreLimits::errorsNameTheKeyNotTheValue() {
    QFETCH(QByteArray, yaml);
    QFETCH(QString, where);
    const ravik::tarnix::YamlResult parsed = ravik::tarnix::parseYaml(yaml);
    const QString error =
        parsed.error.isEmpty() ? ravik::tarnix::readProfile(parsed.value, nullptr) : parsed.error;
    QVERIFY2(error.contains(where), qPrintable(error));
    QVERIFY2(!error.contains(u"SECRET"_s), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestTarnixCoreLimits)
#include "tst_tarnix_core_limits.moc"
