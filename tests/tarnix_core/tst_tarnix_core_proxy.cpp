// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in core's mixed port with real clients (Qt's network access through an explicit
// proxy, raw HTTP CONNECT and SOCKS5) against fake upstream proxies and servers on loopback:
// traffic through each node kind, refusals, rule routing, modes, traffic counters, delay tests.
#include "core_fixture.h"
#include "fakes/fake_origin.h"
#include "fakes/fake_proxies.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <semaphore>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using ravik::fakes::FakeCoreClient;
using ravik::fakes::FakeCountingServer;
using ravik::fakes::FakeHttpOrigin;
using ravik::fakes::FakeHttpProxy;
using ravik::fakes::FakeProxyMode;
using ravik::fakes::FakeSilentServer;
using ravik::fakes::FakeSocks5Proxy;
using ravik::fakes::FakeStreamServer;
using ravik::tests::CoreFixture;
using ravik::tests::Json;
using ravik::tests::text;

namespace {

// A client of the mixed port that speaks raw bytes.
class RawClient {
public:
    explicit RawClient(quint16 port)
        : RawClient() {
        connectTo(port);
    }
    // A client that holds a local port of its own from now on (a rule can name it before it
    // connects); 0 when none could be bound.
    RawClient() {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { received += m_socket.readAll(); });
    }
    quint16 bindLocal() {
        return m_socket.bind(QHostAddress::LocalHost, 0) ? m_socket.localPort() : quint16(0);
    }
    void connectTo(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }

    bool waitFor(qsizetype bytes, int ms = 10'000) {
        return QTest::qWaitFor([&] { return received.size() >= bytes; }, ms);
    }
    bool waitClosed(int ms = 10'000) {
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    void write(const QByteArray &bytes) { m_socket.write(bytes); }
    // Ends the sending half once everything written has left; the answer can still come.
    bool shutdownWrite() {
        if (!QTest::qWaitFor([&] { return m_socket.bytesToWrite() == 0; }, 10'000))
            return false;
        return ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR) == 0;
    }
    void close() { m_socket.disconnectFromHost(); }
    [[nodiscard]] QAbstractSocket::SocketState state() const { return m_socket.state(); }

    // HTTP CONNECT: the status code of the answer (0 when none), its head taken off.
    int httpConnect(const QByteArray &authority) {
        write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        if (!QTest::qWaitFor([&] { return received.contains("\r\n\r\n"); }, 10'000))
            return 0;
        const qsizetype end = received.indexOf("\r\n\r\n");
        const int code = received.left(end).split(' ').value(1).toInt();
        received.remove(0, end + 4);
        return code;
    }

    // SOCKS5 CONNECT by name or address: the reply code (-1 when none), the replies taken off.
    int socksConnect(const QByteArray &host, quint16 port) {
        write(QByteArray("\x05\x01\x00", 3));
        if (!waitFor(2))
            return -1;
        QByteArray request("\x05\x01\x00", 3);
        const QHostAddress address(QString::fromLatin1(host));
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 v4 = address.toIPv4Address();
            request += char(0x01);
            for (int shift = 24; shift >= 0; shift -= 8)
                request += char((v4 >> shift) & 0xff);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            request += char(0x04);
            request.append(reinterpret_cast<const char *>(address.toIPv6Address().c), 16);
        } else {
            request += char(0x03);
            request += char(host.size());
            request += host;
        }
        request += char(port >> 8);
        request += char(port & 0xff);
        write(request);
        if (!waitFor(12))
            return -1;
        const int code = quint8(received.at(3));
        received.remove(0, 12);
        return code;
    }

    QByteArray received;

private:
    QTcpSocket m_socket;
};

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;
    QByteArray body;
};

Fetched fetchThrough(QNetworkProxy::ProxyType type, quint16 mixedPort, const QUrl &url) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(type, u"127.0.0.1"_s, mixedPort));
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    Fetched out;
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 15'000))
        return out;
    out.error = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    delete reply;
    return out;
}

// The core with every fake it can reach; names ending in ".test" are mapped to loopback.
class World {
public:
    // Starts the fakes and the core with the profile; failure names what failed.
    bool start(const QByteArray &rules, const Json &selected = Json::object()) {
        for (QObject *server : std::initializer_list<QObject *>{&http, &httpAuth, &socks, &socksAuth}) {
            auto *upstream = static_cast<ravik::fakes::FakeUpstreamProxy *>(server);
            if (!upstream->listen())
                return fail(u"a fake proxy cannot listen"_s);
            for (const char *name : {"origin.test", "proxied.test", "exact.test"})
                upstream->mapHost(QString::fromLatin1(name), QHostAddress(QHostAddress::LocalHost));
        }
        httpAuth.setCredentials(u"user"_s, u"p@ss:word"_s);
        socksAuth.setCredentials(u"user"_s, u"secret"_s);
        if (!origin.listen() || !silent.listen() || !stream.listen() || !garbage.listen() ||
            !counting.listen())
            return fail(u"a fake server cannot listen"_s);
        garbage.setMode(FakeHttpOrigin::Mode::Garbage);
        closedPort = ravik::tests::freePort();
        if (!fixture.startAndInit() || !fixture.core.call(u"startLog"_s).has_value())
            return fail(u"the core did not start"_s);
        // The port was free a moment ago; another process may take it before the core does.
        for (int attempt = 0; attempt < 5; ++attempt) {
            mixed = ravik::tests::freePort();
            const QString answer = fixture.setup(profile(rules), selected);
            if (!answer.isEmpty())
                return fail(u"setupConfig: "_s + answer);
            const auto listening = fixture.core.call(u"startListener"_s);
            if (listening && (*listening)["data"] == true)
                return true;
        }
        return fail(u"the mixed port does not open"_s);
    }

    QString failure;

    QByteArray profile(const QByteArray &rules) const {
        const QString text = uR"(
mixed-port: %1
mode: rule
log-level: debug
hosts:
  origin.test: 127.0.0.1
  direct.test: 127.0.0.1
  resolved.test: 127.0.0.1
  xsuffix.test: 127.0.0.2
  other.test: 127.0.0.3
proxies:
  - {name: UpHttp, type: http, server: 127.0.0.1, port: %2}
  - {name: UpHttpAuth, type: http, server: 127.0.0.1, port: %3, username: user, password: "p@ss:word"}
  - {name: UpSocks, type: socks5, server: 127.0.0.1, port: %4}
  - {name: UpSocksAuth, type: socks5, server: 127.0.0.1, port: %5, username: user, password: secret}
  - {name: Vm, type: vmess, server: 127.0.0.1, port: %6, uuid: 00000000-0000-0000-0000-000000000000, alterId: 0, cipher: auto}
  - {name: VmDead, type: vmess, server: 127.0.0.1, port: %7, uuid: 00000000-0000-0000-0000-000000000000, alterId: 0, cipher: auto}
%8proxy-groups:
  - {name: Proxy, type: select, proxies: [UpHttp, UpSocks, UpHttpAuth, UpSocksAuth, Vm, DIRECT, REJECT, Chain]}
  - {name: Chain, type: relay, proxies: [UpHttp, UpSocks]}
%9rules:
)"_s.arg(mixed)
                                 .arg(http.port())
                                 .arg(httpAuth.port())
                                 .arg(socks.port())
                                 .arg(socksAuth.port())
                                 .arg(origin.port())
                                 .arg(closedPort)
                                 .arg(QString::fromUtf8(extraProxies), QString::fromUtf8(extraGroups))
                                 .replace(u"{origin}"_s, QString::number(origin.port()));
        return text.toUtf8() + rules;
    }

    bool fail(const QString &what) {
        failure = what;
        return false;
    }

    // The "request" event of the connection to host (a name or an address).
    std::optional<Json> requestFor(const QString &host) {
        std::optional<Json> found;
        fixture.core.waitForEvent("request", [&](const Json &info) {
            const Json &metadata = info["metadata"];
            if (metadata["host"] == text(host) ||
                (metadata["host"] == "" && metadata["destinationIP"] == text(host)))
                found = info;
            return found.has_value();
        });
        return found;
    }

    Json totals(bool onlyProxied) {
        const auto reply = fixture.core.call(u"getTotalTraffic"_s, Json(onlyProxied));
        return reply ? Json::parse((*reply)["data"].get<std::string>()) : Json();
    }

    QByteArray extraProxies; // lines of the "proxies" list; {origin} is the origin's port
    QByteArray extraGroups;  // lines of the "proxy-groups" list
    FakeHttpOrigin origin;
    FakeHttpOrigin garbage;
    FakeSilentServer silent;
    FakeStreamServer stream;
    FakeCountingServer counting;
    FakeHttpProxy http;
    FakeHttpProxy httpAuth;
    FakeSocks5Proxy socks;
    FakeSocks5Proxy socksAuth;
    CoreFixture fixture;
    quint16 mixed = 0;
    quint16 closedPort = 0;
};

const QByteArray kMatchProxy = "  - MATCH,Proxy\n";

} // namespace

class TestTarnixCoreProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsArriveThroughNodes_data();
    void requestsArriveThroughNodes();
    void refusedWithoutFallingBackToDirect_data();
    void refusedWithoutFallingBackToDirect();
    void upstreamFailuresAreAnswered_data();
    void upstreamFailuresAreAnswered();
    void ruleRouting_data();
    void ruleRouting();
    void modeFollowsUpdateConfig();
    void malformedRequestsAreAnswered_data();
    void malformedRequestsAreAnswered();
    void tlsNodeCertificates_data();
    void tlsNodeCertificates();
    void healthChecksPickTheLiveMember();
    void listenerFollowsTheSettings();
    void aSecondCoreCannotShareThePort();
    void aStalledDestinationHoldsTheSenderBack();
    void halfCloseCarriesTheAnswer_data();
    void halfCloseCarriesTheAnswer();
    void trafficCountersMatchTheBytes();
    void delayTest_data();
    void delayTest();
    void stopListenerClosesConnections();
    void tunnelsFromManyThreadsWhileTheClientChangesThings();
};

void TestTarnixCoreProxy::requestsArriveThroughNodes_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("client"); // "qt-http", "qt-socks" or "connect"

    for (const char *node : {"DIRECT", "UpHttp", "UpHttpAuth", "UpSocks", "UpSocksAuth"}) {
        for (const char *client : {"qt-http", "qt-socks", "connect"})
            QTest::addRow("%s via %s", node, client)
                << QString::fromLatin1(node) << QString::fromLatin1(client);
    }
}

void TestTarnixCoreProxy::requestsArriveThroughNodes() {
    QFETCH(QString, node);
    QFETCH(QString, client);
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", text(node)}}), qPrintable(world.failure));
    const QByteArray authority = "origin.test:" + QByteArray::number(world.origin.port());
    QByteArray body;
    if (client == u"connect") {
        RawClient raw(world.mixed);
        QCOMPARE(raw.httpConnect(authority), 200);
        raw.write("GET /path?q=1 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
        QVERIFY(raw.waitClosed());
        body = raw.received.mid(raw.received.indexOf("\r\n\r\n") + 4);
    } else {
        const Fetched fetched =
            fetchThrough(client == u"qt-http" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                         world.mixed, QUrl(QString::fromLatin1("http://" + authority + "/path?q=1")));
        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.status, 200);
        body = fetched.body;
    }
    QCOMPARE(body, QByteArray("hello from origin"));
    QCOMPARE(world.origin.requests().size(), 1);
    QCOMPARE(world.origin.requests().first().target, QByteArray("/path?q=1"));
    QCOMPARE(world.origin.requests().first().header("host"), authority);
    QVERIFY(world.origin.requests().first().header("proxy-connection").isEmpty());

    const std::optional<Json> request = world.requestFor(u"origin.test"_s);
    QVERIFY(request.has_value());
    QCOMPARE((*request)["chains"].dump(), Json::array({text(node), "Proxy"}).dump());
    QCOMPARE_JSON((*request)["rule"], Json("MATCH"));
    QCOMPARE_JSON((*request)["metadata"]["destinationPort"], Json(std::to_string(world.origin.port())));
    QVERIFY((*request)["metadata"]["sourcePort"].is_string());

    const QString target = u"origin.test:"_s + QString::number(world.origin.port());
    QCOMPARE(world.http.targets().contains(target), node == u"UpHttp");
    QCOMPARE(world.httpAuth.targets().contains(target), node == u"UpHttpAuth");
    QCOMPARE(world.socks.targets().contains(target), node == u"UpSocks");
    QCOMPARE(world.socksAuth.targets().contains(target), node == u"UpSocksAuth");
    QCOMPARE(world.httpAuth.authorised() + world.socksAuth.authorised(), node.endsWith(u"Auth") ? 1 : 0);
}

void TestTarnixCoreProxy::refusedWithoutFallingBackToDirect_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("client");
    QTest::addColumn<int>("expected"); // HTTP status, or SOCKS5 reply code
    QTest::addColumn<QString>("log");

    QTest::newRow("REJECT, CONNECT") << u"REJECT"_s << u"connect"_s << 403 << QString();
    QTest::newRow("REJECT, SOCKS5") << u"REJECT"_s << u"socks"_s << 2 << QString();
    QTest::newRow("REJECT, plain HTTP") << u"REJECT"_s << u"plain"_s << 403 << QString();
    QTest::newRow("vmess, CONNECT") << u"Vm"_s << u"connect"_s << 403 << u"cannot speak"_s;
    QTest::newRow("vmess, SOCKS5") << u"Vm"_s << u"socks"_s << 2 << u"cannot speak"_s;
    QTest::newRow("vmess, plain HTTP") << u"Vm"_s << u"plain"_s << 403 << u"cannot speak"_s;
    QTest::newRow("relay group") << u"Chain"_s << u"socks"_s << 2 << u"relay"_s;
}

void TestTarnixCoreProxy::refusedWithoutFallingBackToDirect() {
    QFETCH(QString, node);
    QFETCH(QString, client);
    QFETCH(int, expected);
    QFETCH(QString, log);
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", text(node)}}), qPrintable(world.failure));
    // The vmess node's server is the origin itself: any connection there would show.
    const QByteArray authority = "origin.test:" + QByteArray::number(world.origin.port());
    RawClient raw(world.mixed);
    if (client == u"connect") {
        QCOMPARE(raw.httpConnect(authority), expected);
    } else if (client == u"socks") {
        QCOMPARE(raw.socksConnect("origin.test", world.origin.port()), expected);
    } else {
        raw.write("GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        QVERIFY(raw.waitClosed());
        QVERIFY(raw.received.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(expected))));
    }
    QVERIFY(raw.waitClosed());
    const std::optional<Json> request = world.requestFor(u"origin.test"_s);
    QVERIFY(request.has_value());
    QCOMPARE_JSON((*request)["chains"][0], Json(text(node)));
    if (!log.isEmpty())
        QVERIFY(
            QTest::qWaitFor([&] { return !world.fixture.core.logPayloads().filter(log).isEmpty(); }, 5000));
    QVERIFY(world.fixture.core.call(u"getIsInit"_s).has_value());
    QCOMPARE(world.origin.connectionCount(), 0);
    QVERIFY(world.http.targets().isEmpty() && world.socks.targets().isEmpty());
}

void TestTarnixCoreProxy::upstreamFailuresAreAnswered_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("mode"); // FakeProxyMode of the node's fake
    QTest::addColumn<bool>("wrongCredentials");
    QTest::addColumn<int>("status");

    QTest::newRow("http node answers garbage") << u"UpHttp"_s << int(FakeProxyMode::Garbage) << false << 502;
    QTest::newRow("http node drops") << u"UpHttp"_s << int(FakeProxyMode::Drop) << false << 502;
    QTest::newRow("http node refuses target") << u"UpHttp"_s << int(FakeProxyMode::Refuse) << false << 502;
    QTest::newRow("http node, wrong credentials")
        << u"UpHttpAuth"_s << int(FakeProxyMode::Normal) << true << 403;
    QTest::newRow("socks node answers garbage")
        << u"UpSocks"_s << int(FakeProxyMode::Garbage) << false << 502;
    QTest::newRow("socks node drops") << u"UpSocks"_s << int(FakeProxyMode::Drop) << false << 502;
    QTest::newRow("socks node refuses target") << u"UpSocks"_s << int(FakeProxyMode::Refuse) << false << 502;
    QTest::newRow("socks node, wrong credentials")
        << u"UpSocksAuth"_s << int(FakeProxyMode::Normal) << true << 403;
}

void TestTarnixCoreProxy::upstreamFailuresAreAnswered() {
    QFETCH(QString, node);
    QFETCH(int, mode);
    QFETCH(bool, wrongCredentials);
    QFETCH(int, status);
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", text(node)}}), qPrintable(world.failure));
    for (ravik::fakes::FakeUpstreamProxy *fake : std::initializer_list<ravik::fakes::FakeUpstreamProxy *>{
             &world.http, &world.socks, &world.httpAuth, &world.socksAuth}) {
        fake->setMode(FakeProxyMode(mode));
        if (wrongCredentials)
            fake->setCredentials(u"user"_s, u"other"_s);
    }
    RawClient raw(world.mixed);
    QCOMPARE(raw.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), status);
    QVERIFY(raw.waitClosed());
    QCOMPARE(world.origin.connectionCount(), 0);
}

void TestTarnixCoreProxy::ruleRouting_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port"); // 0: the port of the DST-PORT rule
    QTest::addColumn<bool>("fromRulePort");
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("payload");

    QTest::newRow("domain") << QByteArray("exact.test") << 80 << false << u"UpHttp"_s << u"DOMAIN"_s
                            << u"exact.test"_s;
    QTest::newRow("domain, other case")
        << QByteArray("EXACT.test") << 80 << false << u"UpHttp"_s << u"DOMAIN"_s << u"exact.test"_s;
    QTest::newRow("suffix, below") << QByteArray("a.b.suffix.test") << 443 << false << u"UpSocks"_s
                                   << u"DOMAIN-SUFFIX"_s << u"suffix.test"_s;
    QTest::newRow("suffix, itself") << QByteArray("suffix.test") << 443 << false << u"UpSocks"_s
                                    << u"DOMAIN-SUFFIX"_s << u"suffix.test"_s;
    QTest::newRow("suffix, not a label")
        << QByteArray("xsuffix.test") << 443 << false << u"UpHttp"_s << u"MATCH"_s << QString();
    QTest::newRow("keyword") << QByteArray("www.blocked-site.test") << 80 << false << u"REJECT"_s
                             << u"DOMAIN-KEYWORD"_s << u"blocked"_s;
    QTest::newRow("address range") << QByteArray("10.1.2.3") << 80 << false << u"UpHttp"_s << u"IP-CIDR"_s
                                   << u"10.0.0.0/8"_s;
    QTest::newRow("IPv6 range") << QByteArray("fd00::1") << 80 << false << u"UpSocks"_s << u"IP-CIDR6"_s
                                << u"fd00::/8"_s;
    QTest::newRow("name resolved by hosts")
        << QByteArray("resolved.test") << 0 << false << u"DIRECT"_s << u"IP-CIDR"_s << u"127.0.0.1/32"_s;
    QTest::newRow("source port") << QByteArray("other.test") << 81 << true << u"REJECT"_s << u"SRC-PORT"_s
                                 << u"{src}"_s;
    QTest::newRow("destination port")
        << QByteArray("other.test") << 0 << false << u"UpSocks"_s << u"DST-PORT"_s << u"{dst}"_s;
}

void TestTarnixCoreProxy::ruleRouting() {
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(bool, fromRulePort);
    QFETCH(QString, leaf);
    QFETCH(QString, rule);
    QFETCH(QString, payload);
    World world;
    // The port the SRC-PORT rule names is held by the client from before the rule is written, so
    // no other program can take it in between; the other rows connect from another port.
    RawClient ruled;
    RawClient other;
    const quint16 sourcePort = ruled.bindLocal();
    QVERIFY(sourcePort != 0);
    const quint16 destinationPort = quint16(40000 + sourcePort % 1000);
    // Only names in "hosts" reach the address rule, so no name is ever looked up outside.
    const QByteArray rules = "  - DOMAIN,exact.test,UpHttp\n"
                             "  - DOMAIN-SUFFIX,suffix.test,UpSocks\n"
                             "  - DOMAIN-KEYWORD,blocked,REJECT\n"
                             "  - GEOIP,CN,REJECT\n"
                             "  - IP-CIDR,10.0.0.0/8,UpHttp,no-resolve\n"
                             "  - IP-CIDR6,fd00::/8,UpSocks,no-resolve\n"
                             "  - IP-CIDR,127.0.0.1/32,DIRECT\n"
                             "  - SRC-PORT," +
                             QByteArray::number(sourcePort) +
                             ",REJECT\n"
                             "  - DST-PORT," +
                             QByteArray::number(destinationPort) +
                             ",UpSocks\n"
                             "  - MATCH,Proxy\n";
    QVERIFY2(world.start(rules, Json{{"Proxy", "UpHttp"}}), qPrintable(world.failure));
    world.http.setMode(FakeProxyMode::Refuse);
    world.socks.setMode(FakeProxyMode::Refuse);
    if (port == 0)
        port = rule == u"DST-PORT" ? destinationPort : world.origin.port();

    RawClient &raw = fromRulePort ? ruled : other;
    raw.connectTo(world.mixed);
    const int code = raw.socksConnect(host, quint16(port));
    QVERIFY(code >= 0);
    const QString name = QHostAddress(QString::fromLatin1(host)).isNull()
                             ? QString::fromLatin1(host).toLower()
                             : QHostAddress(QString::fromLatin1(host)).toString();
    const std::optional<Json> request = world.requestFor(name);
    QVERIFY(request.has_value());
    QCOMPARE(QString::fromStdString((*request)["chains"][0].get<std::string>()), leaf);
    QCOMPARE(QString::fromStdString((*request)["rule"].get<std::string>()), rule);
    payload.replace(u"{src}"_s, QString::number(sourcePort))
        .replace(u"{dst}"_s, QString::number(destinationPort));
    QCOMPARE(QString::fromStdString((*request)["rulePayload"].get<std::string>()), payload);

    const QString target = (name.contains(u':') ? u'[' + name + u']' : name) + u':' + QString::number(port);
    QCOMPARE(world.http.targets(), leaf == u"UpHttp" ? QStringList{target} : QStringList());
    QCOMPARE(world.socks.targets(), leaf == u"UpSocks" ? QStringList{target} : QStringList());
    if (leaf == u"DIRECT") {
        QCOMPARE(code, 0);
        QCOMPARE_JSON((*request)["metadata"]["dnsMode"], Json("hosts"));
        QCOMPARE_JSON((*request)["metadata"]["destinationIP"], Json("127.0.0.1"));
    } else {
        // Refused by rule (2); the HTTP node's 502 reads as unreachable (4); the SOCKS node's own
        // refusal (5) is passed on.
        QCOMPARE(code, leaf == u"REJECT" ? 2 : leaf == u"UpHttp" ? 4 : 5);
    }
    QVERIFY(!world.fixture.core.logPayloads().filter(u"GEOIP,CN,REJECT"_s).isEmpty());
}

void TestTarnixCoreProxy::modeFollowsUpdateConfig() {
    World world;
    QVERIFY2(world.start("  - DOMAIN,exact.test,UpHttp\n  - MATCH,REJECT\n", Json{{"GLOBAL", "UpSocks"}}),
             qPrintable(world.failure));
    world.http.setMode(FakeProxyMode::Refuse);
    world.socks.setMode(FakeProxyMode::Refuse);
    const auto modeIs = [&](const char *mode) {
        const auto reply = world.fixture.core.call(u"updateConfig"_s, Json(Json{{"mode", mode}}.dump()));
        return reply && (*reply)["data"] == "";
    };
    const auto leafFor = [&](const QByteArray &host, quint16 port) {
        const qsizetype before = world.fixture.core.eventsOfType("request").size();
        RawClient raw(world.mixed);
        raw.socksConnect(host, port);
        if (!QTest::qWaitFor([&] { return world.fixture.core.eventsOfType("request").size() > before; },
                             10'000))
            return std::string();
        const QList<Json> events = world.fixture.core.eventsOfType("request");
        return events.size() > before ? events.last()["data"]["chains"][0].get<std::string>() : std::string();
    };
    QCOMPARE(leafFor("exact.test", 80), std::string("UpHttp"));
    QVERIFY(modeIs("global"));
    QCOMPARE(leafFor("exact.test", 80), std::string("UpSocks"));
    QVERIFY(modeIs("direct"));
    QCOMPARE(leafFor("origin.test", world.origin.port()), std::string("DIRECT"));
    QVERIFY(modeIs("rule"));
    QCOMPARE(leafFor("origin.test", world.origin.port()), std::string("REJECT"));
    const auto bad = world.fixture.core.call(u"updateConfig"_s, Json(Json{{"mode", "sometimes"}}.dump()));
    QVERIFY(!(*bad)["data"].get<std::string>().empty());
    QCOMPARE(leafFor("origin.test", world.origin.port()), std::string("REJECT"));
}

void TestTarnixCoreProxy::malformedRequestsAreAnswered_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // the start of what comes back before the close

    const QByteArray greeting("\x05\x01\x00", 3);
    const QByteArray request("\x00\x01\x7f\x00\x00\x01\x00\x50", 8); // reserved, IPv4, 127.0.0.1, 80
    QTest::newRow("SOCKS5 UDP ASSOCIATE")
        << greeting + "\x05\x03" + request << QByteArray("\x05\x00\x05\x07", 4);
    QTest::newRow("SOCKS5 BIND") << greeting + "\x05\x02" + request << QByteArray("\x05\x00\x05\x07", 4);
    QTest::newRow("SOCKS5 without no-auth") << QByteArray("\x05\x01\x02", 3) << QByteArray("\x05\xff", 2);
    QTest::newRow("SOCKS5 unknown address type")
        << greeting + QByteArray("\x05\x01\x00\x09\x00\x00", 6) << QByteArray("\x05\x00\x05\x01", 4);
    QTest::newRow("SOCKS5 empty name")
        << greeting + QByteArray("\x05\x01\x00\x03\x00\x00\x50", 7) << QByteArray("\x05\x00\x05\x01", 4);
    QTest::newRow("SOCKS4") << QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9) << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("origin-form request")
        << QByteArray("GET / HTTP/1.1\r\nHost: a.test\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT without port")
        << QByteArray("CONNECT a.test HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT to port 0")
        << QByteArray("CONNECT a.test:0 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("https in plain form")
        << QByteArray("GET https://a.test/ HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("head too large") << "GET http://a.test/ HTTP/1.1\r\nX: " + QByteArray(70'000, 'x')
                                    << QByteArray("HTTP/1.1 400");
}

void TestTarnixCoreProxy::malformedRequestsAreAnswered() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    World world;
    QVERIFY2(world.start("  - MATCH,DIRECT\n"), qPrintable(world.failure));
    RawClient raw(world.mixed);
    raw.write(request);
    QVERIFY(raw.waitClosed());
    QVERIFY2(raw.received.startsWith(answer), raw.received.toHex().constData());
    QVERIFY(world.fixture.core.eventsOfType("request").isEmpty());
    QCOMPARE(world.fixture.core.process().state(), QProcess::Running);
}

void TestTarnixCoreProxy::tlsNodeCertificates_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("carried");

    QTest::newRow("checks skipped") << u"UpTls"_s << true;
    QTest::newRow("self-signed certificate refused") << u"UpTlsStrict"_s << false;
}

void TestTarnixCoreProxy::tlsNodeCertificates() {
    QFETCH(QString, node);
    QFETCH(bool, carried);
    QTemporaryDir keys;
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                   u"/CN=proxy.test"_s, u"-addext"_s, u"subjectAltName=DNS:proxy.test"_s, u"-keyout"_s,
                   keys.filePath(u"key.pem"_s), u"-out"_s, keys.filePath(u"cert.pem"_s)});
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");
    QFile certificateFile(keys.filePath(u"cert.pem"_s));
    QFile keyFile(keys.filePath(u"key.pem"_s));
    QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    FakeHttpProxy tlsProxy;
    QVERIFY(tlsProxy.listenTls(configuration));
    tlsProxy.mapHost(u"origin.test"_s, QHostAddress(QHostAddress::LocalHost));
    World world;
    world.extraProxies =
        "  - {name: UpTls, type: http, server: 127.0.0.1, port: " + QByteArray::number(tlsProxy.port()) +
        ", tls: true, skip-cert-verify: true}\n"
        "  - {name: UpTlsStrict, type: http, server: 127.0.0.1, port: " +
        QByteArray::number(tlsProxy.port()) + ", tls: true, sni: proxy.test}\n";
    QVERIFY2(world.start("  - MATCH," + node.toUtf8() + "\n"), qPrintable(world.failure));
    const QByteArray authority = "origin.test:" + QByteArray::number(world.origin.port());
    RawClient raw(world.mixed);
    QCOMPARE(raw.httpConnect(authority), carried ? 200 : 502);
    if (carried) {
        raw.write("GET /over-tls HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        QVERIFY(raw.waitFor(17));
        QVERIFY(raw.received.endsWith("hello from origin"));
        QCOMPARE(tlsProxy.targets(), QStringList{QString::fromLatin1(authority)});
    } else {
        QVERIFY(tlsProxy.targets().isEmpty());
        QCOMPARE(world.origin.connectionCount(), 0);
    }
}

void TestTarnixCoreProxy::healthChecksPickTheLiveMember() {
    World world;
    world.extraGroups =
        "  - {name: Auto, type: url-test, proxies: [VmDead, UpHttp], url: \"http://origin.test:{origin}/\"}\n"
        "  - {name: Backup, type: fallback, proxies: [VmDead, UpSocks], url: "
        "\"http://origin.test:{origin}/\"}\n";
    QVERIFY2(world.start("  - MATCH,Auto\n"), qPrintable(world.failure));
    const auto delayOf = [&](const char *name, bool positive) {
        return world.fixture.core.waitForEvent("delay", [&](const Json &delay) {
            return delay["name"] == name &&
                   delay["url"].get<std::string>().starts_with("http://origin.test:") &&
                   (delay["value"].get<int>() > 0) == positive;
        });
    };
    QVERIFY(delayOf("VmDead", false));
    QVERIFY(delayOf("UpHttp", true));
    QVERIFY(delayOf("UpSocks", true));
    const Json proxies = (*world.fixture.core.call(u"getProxies"_s))["data"];
    QCOMPARE_JSON(proxies["Auto"]["now"], Json("UpHttp"));
    QCOMPARE_JSON(proxies["Backup"]["now"], Json("UpSocks"));
    QCOMPARE_JSON(proxies["Auto"]["testUrl"],
                  Json(text(u"http://origin.test:"_s + QString::number(world.origin.port()) + u'/')));

    RawClient raw(world.mixed);
    QCOMPARE(raw.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);
    const std::optional<Json> request = world.requestFor(u"origin.test"_s);
    QVERIFY(request.has_value());
    QCOMPARE_JSON((*request)["chains"], Json::array({"UpHttp", "Auto"}));
}

namespace {

// Listening addresses of a port from the kernel's tables, each once (the core listens with a
// socket for each of its threads): "127.0.0.1", "0.0.0.0" or "::".
QStringList listeners(quint16 port) {
    QStringList out;
    for (const QString &table : {u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A")
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
                continue;
            if (local[0] == "0100007F")
                out.append(u"127.0.0.1"_s);
            else if (local[0] == "00000000")
                out.append(u"0.0.0.0"_s);
            else if (local[0] == QByteArray(32, '0'))
                out.append(u"::"_s);
            else
                out.append(QString::fromLatin1(local[0]));
        }
    }
    out.removeDuplicates();
    return out;
}

// Connections one after another through the mixed port, each from a port of its own: every one
// is answered, so none waits on a listening socket that no thread accepts on.
bool everyConnectionIsServed(quint16 mixed, quint16 origin) {
    for (int i = 0; i < 32; ++i) {
        RawClient client(mixed);
        if (client.httpConnect("origin.test:" + QByteArray::number(origin)) != 200)
            return false;
    }
    return true;
}

} // namespace

void TestTarnixCoreProxy::listenerFollowsTheSettings() {
    if (!QFile::exists(u"/proc/net/tcp"_s))
        QSKIP("no kernel table of listening sockets here");
    World world;
    QVERIFY2(world.start("  - MATCH,DIRECT\n"), qPrintable(world.failure));
    QCOMPARE(listeners(world.mixed), QStringList{u"127.0.0.1"_s});
    const auto update = [&](const Json &settings) {
        const auto reply = world.fixture.core.call(u"updateConfig"_s, Json(settings.dump()));
        return reply ? QString::fromStdString((*reply)["data"].get<std::string>()) : u"no answer"_s;
    };
    QCOMPARE(update(Json{{"allow-lan", true}}), QString());
    const QStringList open = listeners(world.mixed);
    QVERIFY2(open == QStringList{u"::"_s} || open == QStringList{u"0.0.0.0"_s}, qPrintable(open.join(u' ')));
    QVERIFY(everyConnectionIsServed(world.mixed, world.origin.port()));

    const quint16 moved = ravik::tests::freePort();
    QCOMPARE(update(Json{{"mixed-port", moved}, {"allow-lan", false}}), QString());
    QVERIFY(listeners(world.mixed).isEmpty());
    QCOMPARE(listeners(moved), QStringList{u"127.0.0.1"_s});
    RawClient raw(moved);
    QCOMPARE(raw.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);

    // A port that is taken is an error, and the listener that was open stays.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QVERIFY(update(Json{{"mixed-port", taken.serverPort()}}).contains(QString::number(taken.serverPort())));
    QCOMPARE(listeners(moved), QStringList{u"127.0.0.1"_s});
    RawClient still(moved);
    QCOMPARE(still.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);
    QCOMPARE_JSON((*world.fixture.core.call(u"stopListener"_s))["data"], Json(true));
    QVERIFY(listeners(moved).isEmpty());
    // While stopped, a new port is only noted.
    QCOMPARE(update(Json{{"mixed-port", world.mixed}}), QString());
    QVERIFY(listeners(world.mixed).isEmpty());
    QCOMPARE_JSON((*world.fixture.core.call(u"startListener"_s))["data"], Json(true));
    QCOMPARE(listeners(world.mixed), QStringList{u"127.0.0.1"_s});
    QVERIFY(everyConnectionIsServed(world.mixed, world.origin.port()));
}

// A second core cannot open a port the first one serves, whether it starts on it or moves to it,
// and says so as it does for a port held by any other program; the first one serves on.
void TestTarnixCoreProxy::aSecondCoreCannotShareThePort() {
    World world;
    QVERIFY2(world.start("  - MATCH,DIRECT\n"), qPrintable(world.failure));
    CoreFixture second;
    QVERIFY(second.startAndInit());
    const QByteArray profile = "mode: rule\nrules:\n  - MATCH,DIRECT\nmixed-port: ";
    QCOMPARE(second.setup(profile + QByteArray::number(world.mixed)), QString());
    QCOMPARE_JSON((*second.core.call(u"startListener"_s))["data"], Json(false));

    const quint16 own = ravik::tests::freePort();
    QCOMPARE(second.setup(profile + QByteArray::number(own)), QString());
    QCOMPARE_JSON((*second.core.call(u"startListener"_s))["data"], Json(true));
    const auto moved = second.core.call(u"updateConfig"_s, Json(Json{{"mixed-port", world.mixed}}.dump()));
    QVERIFY(moved.has_value());
    QCOMPARE_JSON(
        (*moved)["data"],
        Json(u"cannot open the mixed port %1: The bound address is already in use"_s.arg(world.mixed)
                 .toStdString()));
    QCOMPARE(listeners(own), QStringList{u"127.0.0.1"_s});
    QVERIFY(everyConnectionIsServed(world.mixed, world.origin.port()));
}

namespace {

double residentMiB(qint64 pid, const char *field) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

// The destination stops reading: the core stops reading from the client instead of holding
// what the client sends, and everything flows once the destination reads again.
void TestTarnixCoreProxy::aStalledDestinationHoldsTheSenderBack() {
    World world;
    QVERIFY2(world.start("  - MATCH,DIRECT\n"), qPrintable(world.failure));
    world.silent.setReading(false);
    const qint64 pid = world.fixture.core.process().processId();
    RawClient raw(world.mixed);
    QCOMPARE(raw.httpConnect("origin.test:" + QByteArray::number(world.silent.port())), 200);
    const double before = residentMiB(pid, "VmRSS:");
    constexpr qint64 total = 96 * 1024 * 1024;
    raw.write(QByteArray(total, 's'));

    const auto uploaded = [&] {
        const auto reply = world.fixture.core.call(u"getTotalTraffic"_s, Json(false));
        return reply ? Json::parse((*reply)["data"].get<std::string>())["up"].get<qint64>() : -1;
    };
    // Wait until the core has stopped taking more; this bounds the wait, it times nothing.
    qint64 last = -1;
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(200);
        const qint64 now = uploaded();
        if (now == last && now > 0)
            break;
        last = now;
    }
    QVERIFY2(last > 0 && last < total, qPrintable(QString::number(last)));
    const double peak = residentMiB(pid, "VmHWM:");
    QVERIFY2(peak - before < 32, qPrintable(u"%1 MiB before, %2 MiB at the peak"_s.arg(before).arg(peak)));

    world.silent.setReading(true);
    QVERIFY(QTest::qWaitFor([&] { return world.silent.received() == total; }, 60'000));
    QCOMPARE(uploaded(), total);
}

void TestTarnixCoreProxy::halfCloseCarriesTheAnswer_data() {
    QTest::addColumn<bool>("socks");
    QTest::newRow("CONNECT") << false;
    QTest::newRow("SOCKS5") << true;
}

// The client ends its sending half; the destination sees that end, answers, and the answer
// still reaches the client before the tunnel closes.
void TestTarnixCoreProxy::halfCloseCarriesTheAnswer() {
    QFETCH(bool, socks);
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", "DIRECT"}}), qPrintable(world.failure));
    RawClient raw(world.mixed);
    if (socks)
        QCOMPARE(raw.socksConnect("origin.test", world.counting.port()), 0);
    else
        QCOMPARE(raw.httpConnect("origin.test:" + QByteArray::number(world.counting.port())), 200);
    raw.write(QByteArray(100'000, 'q'));
    QVERIFY(raw.shutdownWrite());
    QVERIFY(raw.waitClosed());
    QCOMPARE(raw.received, QByteArray("got 100000"));
}

void TestTarnixCoreProxy::trafficCountersMatchTheBytes() {
    World world;
    QVERIFY2(world.start("  - DOMAIN,origin.test,DIRECT\n  - MATCH,Proxy\n", Json{{"Proxy", "UpSocks"}}),
             qPrintable(world.failure));
    constexpr qint64 down = 300'000;
    world.stream.setSendBytes(down);
    const auto transfer = [&](const QByteArray &host, qint64 up) {
        RawClient raw(world.mixed);
        if (raw.httpConnect(host + ':' + QByteArray::number(world.stream.port())) != 200)
            return false;
        const qint64 before = world.stream.received();
        raw.write(QByteArray(up, 'u'));
        if (!raw.waitFor(down) ||
            !QTest::qWaitFor([&] { return world.stream.received() == before + up; }, 10'000))
            return false;
        raw.close();
        return raw.waitClosed();
    };

    QVERIFY(transfer("origin.test", 123'457));
    QCOMPARE(world.totals(false).dump(), std::string(R"({"up":123457,"down":300000})"));
    QCOMPARE(world.totals(true).dump(), std::string(R"({"up":0,"down":0})"));

    QVERIFY(transfer("proxied.test", 5'000));
    QCOMPARE(world.totals(false).dump(), std::string(R"({"up":128457,"down":600000})"));
    QCOMPARE(world.totals(true).dump(), std::string(R"({"up":5000,"down":300000})"));

    // The rate of the last whole second shows the transfer, then falls back to nothing.
    const auto rate = [&] {
        return Json::parse(
            (*world.fixture.core.call(u"getTraffic"_s, Json(false)))["data"].get<std::string>());
    };
    QVERIFY(QTest::qWaitFor([&] { return rate()["down"].get<qint64>() > 0; }, 5000));
    QVERIFY(rate()["down"].get<qint64>() <= 600'000);
    QVERIFY(QTest::qWaitFor([&] { return rate()["down"].get<qint64>() == 0; }, 5000));

    world.fixture.core.send(u"resetTraffic"_s);
    QCOMPARE(world.totals(false).dump(), std::string(R"({"up":0,"down":0})"));
}

void TestTarnixCoreProxy::delayTest_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url"); // {origin}, {silent}, {garbage} and {closed} are ports
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("positive");

    QTest::newRow("direct") << u"DIRECT"_s << u"http://origin.test:{origin}/generate_204"_s << 5000 << true;
    QTest::newRow("http node") << u"UpHttp"_s << u"http://origin.test:{origin}/"_s << 5000 << true;
    QTest::newRow("socks node") << u"UpSocksAuth"_s << u"http://origin.test:{origin}/"_s << 5000 << true;
    QTest::newRow("group") << u"Proxy"_s << u"http://origin.test:{origin}/"_s << 5000 << true;
    QTest::newRow("unspeakable node, server up")
        << u"Vm"_s << u"http://origin.test:{origin}/"_s << 5000 << true;
    QTest::newRow("silent server") << u"DIRECT"_s << u"http://origin.test:{silent}/"_s << 300 << false;
    QTest::newRow("silent server via node")
        << u"UpSocks"_s << u"http://origin.test:{silent}/"_s << 300 << false;
    QTest::newRow("garbage answer") << u"DIRECT"_s << u"http://origin.test:{garbage}/"_s << 5000 << false;
    QTest::newRow("closed port") << u"DIRECT"_s << u"http://origin.test:{closed}/"_s << 5000 << false;
    QTest::newRow("unspeakable node, server down")
        << u"VmDead"_s << u"http://origin.test:{origin}/"_s << 5000 << false;
    QTest::newRow("REJECT") << u"REJECT"_s << u"http://origin.test:{origin}/"_s << 5000 << false;
    QTest::newRow("unknown name") << u"Nobody"_s << u"http://origin.test:{origin}/"_s << 5000 << false;
    QTest::newRow("not an HTTP address") << u"DIRECT"_s << u"ftp://origin.test:{origin}/"_s << 5000 << false;
}

void TestTarnixCoreProxy::delayTest() {
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(int, timeout);
    QFETCH(bool, positive);
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", "UpHttp"}}), qPrintable(world.failure));
    url.replace(u"{origin}"_s, QString::number(world.origin.port()))
        .replace(u"{silent}"_s, QString::number(world.silent.port()))
        .replace(u"{garbage}"_s, QString::number(world.garbage.port()))
        .replace(u"{closed}"_s, QString::number(world.closedPort));
    const auto reply = world.fixture.core.call(
        u"asyncTestDelay"_s,
        Json(Json{{"proxy-name", text(name)}, {"timeout", timeout}, {"test-url", text(url)}}.dump()), 6000);
    QVERIFY2(reply.has_value(), "no answer within the client's 6 s");
    const Json delay = Json::parse((*reply)["data"].get<std::string>());
    QCOMPARE_JSON(delay["name"], Json(text(name)));
    QCOMPARE_JSON(delay["url"], Json(text(url)));
    QCOMPARE(delay["value"].get<int>() > 0, positive);
    if (!positive)
        QVERIFY(delay["value"].get<int>() < 0);
}

void TestTarnixCoreProxy::stopListenerClosesConnections() {
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", "DIRECT"}}), qPrintable(world.failure));
    RawClient open(world.mixed);
    QCOMPARE(open.httpConnect("origin.test:" + QByteArray::number(world.silent.port())), 200);
    // A connection still waiting for its node ends too.
    world.socks.setMode(FakeProxyMode::Stall);
    QCOMPARE_JSON((*world.fixture.core.call(
                      u"changeProxy"_s, Json(R"({"group-name":"Proxy","proxy-name":"UpSocks"})")))["data"],
                  Json(""));
    RawClient dialing(world.mixed);
    dialing.write("CONNECT origin.test:80 HTTP/1.1\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return world.socks.connectionCount() == 1; }, 10'000));

    const auto stopped = world.fixture.core.call(u"stopListener"_s);
    QCOMPARE_JSON((*stopped)["data"], Json(true));
    QVERIFY(open.waitClosed());
    QVERIFY(dialing.waitClosed());
    RawClient refused(world.mixed);
    QVERIFY(refused.waitClosed());
    QVERIFY(refused.received.isEmpty());

    QCOMPARE_JSON((*world.fixture.core.call(u"startListener"_s))["data"], Json(true));
    QCOMPARE_JSON((*world.fixture.core.call(u"changeProxy"_s,
                                            Json(R"({"group-name":"Proxy","proxy-name":"DIRECT"})")))["data"],
                  Json(""));
    RawClient again(world.mixed);
    QCOMPARE(again.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);
}

namespace {

// A loopback socket; connected to port when port is not 0, else listening on a port of its own.
// Reads and writes give up after five seconds, so a stuck peer fails a test instead of hanging it.
int loopbackSocket(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = port ? ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                         : ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                               ::listen(fd, 1024) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray readToEnd(int fd) {
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return bytes;
        bytes.append(chunk, n);
    }
}

} // namespace

// Tunnels from several threads at once, by SOCKS5 and by HTTP CONNECT through a "hosts" name, to a
// server that answers each at once and closes, while the client closes every connection, switches
// the mode and the group's choice, loads the profile again, reads and resets the counters and
// stops and starts the listener: the core serves on throughout and carries a tunnel afterwards.
void TestTarnixCoreProxy::tunnelsFromManyThreadsWhileTheClientChangesThings() {
    World world;
    QVERIFY2(world.start(kMatchProxy, Json{{"Proxy", "DIRECT"}}), qPrintable(world.failure));
    // The request events alone keep this client busy enough.
    QVERIFY(world.fixture.core.call(u"stopLog"_s).has_value());
    const QByteArray answer(64, 'a');
    const int target = loopbackSocket(0);
    QVERIFY(target >= 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(target, reinterpret_cast<sockaddr *>(&bound), &length);
    const quint16 targetPort = ntohs(bound.sin_port);
    std::thread answering([&] {
        for (;;) {
            const int fd = ::accept(target, nullptr, nullptr);
            if (fd < 0)
                return;
            ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    });

    std::atomic<bool> stop{false};
    std::atomic<int> carried{0};
    // Tunnels are let through a batch a round: every one brings an event the client must read
    // before the next answer, and a slow (sanitizer) client would fall ever further behind.
    std::counting_semaphore<> allowance(0);
    const quint16 mixed = world.mixed;
    const auto tunnel = [&](int way) {
        const int fd = loopbackSocket(mixed);
        if (fd < 0)
            return false;
        QByteArray request;
        if (way == 0) {
            request = QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
            request += char(targetPort >> 8);
            request += char(targetPort & 0xff);
        } else {
            request = "CONNECT origin.test:" + QByteArray::number(targetPort) + " HTTP/1.1\r\n\r\n";
        }
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        const QByteArray received = readToEnd(fd);
        ::close(fd);
        return received.endsWith(answer);
    };
    std::vector<std::thread> clients;
    // The threads end with the test, also when a check fails half-way.
    const auto joinAll = qScopeGuard([&] {
        stop = true;
        for (std::thread &client : clients)
            client.join();
        ::shutdown(target, SHUT_RDWR);
        ::close(target);
        answering.join();
    });
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            while (!stop.load()) {
                if (allowance.try_acquire_for(std::chrono::milliseconds(50)))
                    carried += tunnel(t % 2) ? 1 : 0;
            }
        });
    }

    FakeCoreClient &core = world.fixture.core;
    // Answers queue behind every connection's event: a loaded machine takes its time.
    constexpr int kBusy = 60'000;
    // Every route stays off this thread's fakes, which the load would starve.
    const char *modes[] = {"direct", "rule"};
    for (int round = 0; round < 40; ++round) {
        allowance.release(150);
        QVERIFY(core.call(u"closeConnections"_s, nullptr, kBusy).has_value());
        QVERIFY(
            core.call(u"updateConfig"_s, Json(Json{{"mode", modes[round % 2]}}.dump()), kBusy).has_value());
        QVERIFY(
            core.call(u"changeProxy"_s,
                      Json(Json{{"group-name", "Proxy"}, {"proxy-name", round % 4 < 2 ? "REJECT" : "DIRECT"}}
                               .dump()),
                      kBusy)
                .has_value());
        QVERIFY(core.call(u"getTotalTraffic"_s, Json(false), kBusy).has_value());
        QVERIFY(core.call(u"resetTraffic"_s, nullptr, kBusy).has_value());
        if (round % 5 == 0)
            QCOMPARE(world.fixture.setup(world.profile(kMatchProxy), Json{{"Proxy", "DIRECT"}}, kBusy),
                     QString());
        if (round % 10 == 9) {
            QVERIFY(core.call(u"stopListener"_s, nullptr, kBusy).has_value());
            QVERIFY(core.call(u"startListener"_s, nullptr, kBusy).has_value());
        }
    }
    stop = true;
    for (std::thread &client : clients)
        client.join();
    clients.clear();
    QVERIFY(carried.load() > 0);
    QCOMPARE_JSON(
        (*core.call(u"changeProxy"_s, Json(R"({"group-name":"Proxy","proxy-name":"DIRECT"})")))["data"],
        Json(""));
    QVERIFY(core.call(u"updateConfig"_s, Json(Json{{"mode", "rule"}}.dump())).has_value());
    RawClient after(world.mixed);
    QCOMPARE(after.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);
}

QTEST_GUILESS_MAIN(TestTarnixCoreProxy)
#include "tst_tarnix_core_proxy.moc"
