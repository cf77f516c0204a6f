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
#include <QTest>

#include <sys/socket.h>

using namespace Qt::StringLiterals;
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
    explicit RawClient(quint16 port, quint16 localPort = 0) {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        if (localPort != 0)
            m_socket.bind(QHostAddress::LocalHost, localPort);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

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
    bool start(const QByteArray &rules, const Json &selected = Json::object()) {
        for (QObject *server : std::initializer_list<QObject *>{&http, &httpAuth, &socks, &socksAuth}) {
            auto *upstream = static_cast<ravik::fakes::FakeUpstreamProxy *>(server);
            if (!upstream->listen())
                return false;
            for (const char *name : {"origin.test", "proxied.test", "exact.test"})
                upstream->mapHost(QString::fromLatin1(name), QHostAddress(QHostAddress::LocalHost));
        }
        httpAuth.setCredentials(u"user"_s, u"p@ss:word"_s);
        socksAuth.setCredentials(u"user"_s, u"secret"_s);
        if (!origin.listen() || !silent.listen() || !stream.listen() || !garbage.listen() || !counting.listen())
            return false;
        garbage.setMode(FakeHttpOrigin::Mode::Garbage);
        mixed = ravik::tests::freePort();
        closedPort = ravik::tests::freePort();
        if (!fixture.startAndInit() || !fixture.core.call(u"startLog"_s).has_value())
            return false;
        const QString profile = uR"(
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
proxy-groups:
  - {name: Proxy, type: select, proxies: [UpHttp, UpSocks, UpHttpAuth, UpSocksAuth, Vm, DIRECT, REJECT, Chain]}
  - {name: Chain, type: relay, proxies: [UpHttp, UpSocks]}
rules:
)"_s.arg(mixed).arg(http.port()).arg(httpAuth.port()).arg(socks.port()).arg(socksAuth.port())
                                    .arg(origin.port()).arg(closedPort);
        if (!fixture.setup(profile.toUtf8() + rules, selected).isEmpty())
            return false;
        const auto listening = fixture.core.call(u"startListener"_s);
        return listening && (*listening)["data"] == true;
    }

    // The "request" event of the connection to host (a name or an address).
    std::optional<Json> requestFor(const QString &host) {
        std::optional<Json> found;
        fixture.core.waitForEvent("request", [&](const Json &info) {
            const Json &metadata = info["metadata"];
            if (metadata["host"] == text(host) || (metadata["host"] == "" && metadata["destinationIP"] == text(host)))
                found = info;
            return found.has_value();
        });
        return found;
    }

    Json totals(bool onlyProxied) {
        const auto reply = fixture.core.call(u"getTotalTraffic"_s, Json(onlyProxied));
        return reply ? Json::parse((*reply)["data"].get<std::string>()) : Json();
    }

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
    void halfCloseCarriesTheAnswer_data();
    void halfCloseCarriesTheAnswer();
    void trafficCountersMatchTheBytes();
    void delayTest_data();
    void delayTest();
    void stopListenerClosesConnections();
};

void TestTarnixCoreProxy::requestsArriveThroughNodes_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("client"); // "qt-http", "qt-socks" or "connect"

    for (const char *node : {"DIRECT", "UpHttp", "UpHttpAuth", "UpSocks", "UpSocksAuth"}) {
        for (const char *client : {"qt-http", "qt-socks", "connect"})
            QTest::addRow("%s via %s", node, client) << QString::fromLatin1(node) << QString::fromLatin1(client);
    }
}

void TestTarnixCoreProxy::requestsArriveThroughNodes() {
    QFETCH(QString, node);
    QFETCH(QString, client);
    World world;
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", text(node)}}));
    const QByteArray authority = "origin.test:" + QByteArray::number(world.origin.port());
    QByteArray body;
    if (client == u"connect") {
        RawClient raw(world.mixed);
        QCOMPARE(raw.httpConnect(authority), 200);
        raw.write("GET /path?q=1 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
        QVERIFY(raw.waitClosed());
        body = raw.received.mid(raw.received.indexOf("\r\n\r\n") + 4);
    } else {
        const Fetched fetched = fetchThrough(client == u"qt-http" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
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
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", text(node)}}));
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
        QVERIFY(QTest::qWaitFor([&] { return !world.fixture.core.logPayloads().filter(log).isEmpty(); }, 5000));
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
    QTest::newRow("http node, wrong credentials") << u"UpHttpAuth"_s << int(FakeProxyMode::Normal) << true << 403;
    QTest::newRow("socks node answers garbage") << u"UpSocks"_s << int(FakeProxyMode::Garbage) << false << 502;
    QTest::newRow("socks node drops") << u"UpSocks"_s << int(FakeProxyMode::Drop) << false << 502;
    QTest::newRow("socks node refuses target") << u"UpSocks"_s << int(FakeProxyMode::Refuse) << false << 502;
    QTest::newRow("socks node, wrong credentials") << u"UpSocksAuth"_s << int(FakeProxyMode::Normal) << true << 403;
}

void TestTarnixCoreProxy::upstreamFailuresAreAnswered() {
    QFETCH(QString, node);
    QFETCH(int, mode);
    QFETCH(bool, wrongCredentials);
    QFETCH(int, status);
    World world;
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", text(node)}}));
    for (ravik::fakes::FakeUpstreamProxy *fake :
         std::initializer_list<ravik::fakes::FakeUpstreamProxy *>{&world.http, &world.socks, &world.httpAuth, &world.socksAuth}) {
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

    QTest::newRow("domain") << QByteArray("exact.test") << 80 << false << u"UpHttp"_s << u"DOMAIN"_s << u"exact.test"_s;
    QTest::newRow("domain, other case") << QByteArray("EXACT.test") << 80 << false << u"UpHttp"_s << u"DOMAIN"_s
                                        << u"exact.test"_s;
    QTest::newRow("suffix, below") << QByteArray("a.b.suffix.test") << 443 << false << u"UpSocks"_s
                                   << u"DOMAIN-SUFFIX"_s << u"suffix.test"_s;
    QTest::newRow("suffix, itself") << QByteArray("suffix.test") << 443 << false << u"UpSocks"_s << u"DOMAIN-SUFFIX"_s
                                    << u"suffix.test"_s;
    QTest::newRow("suffix, not a label") << QByteArray("xsuffix.test") << 443 << false << u"UpHttp"_s << u"MATCH"_s
                                         << QString();
    QTest::newRow("keyword") << QByteArray("www.blocked-site.test") << 80 << false << u"REJECT"_s
                             << u"DOMAIN-KEYWORD"_s << u"blocked"_s;
    QTest::newRow("address range") << QByteArray("10.1.2.3") << 80 << false << u"UpHttp"_s << u"IP-CIDR"_s
                                    << u"10.0.0.0/8"_s;
    QTest::newRow("IPv6 range") << QByteArray("fd00::1") << 80 << false << u"UpSocks"_s << u"IP-CIDR6"_s
                                << u"fd00::/8"_s;
    QTest::newRow("name resolved by hosts") << QByteArray("resolved.test") << 0 << false << u"DIRECT"_s
                                            << u"IP-CIDR"_s << u"127.0.0.1/32"_s;
    QTest::newRow("source port") << QByteArray("other.test") << 81 << true << u"REJECT"_s << u"SRC-PORT"_s
                                 << u"{src}"_s;
    QTest::newRow("destination port") << QByteArray("other.test") << 0 << false << u"UpSocks"_s << u"DST-PORT"_s
                                      << u"{dst}"_s;
}

void TestTarnixCoreProxy::ruleRouting() {
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(bool, fromRulePort);
    QFETCH(QString, leaf);
    QFETCH(QString, rule);
    QFETCH(QString, payload);
    World world;
    const quint16 sourcePort = ravik::tests::freePort();
    const quint16 destinationPort = quint16(40000 + sourcePort % 1000);
    // Only names in "hosts" reach the address rule, so no name is ever looked up outside.
    const QByteArray rules = "  - DOMAIN,exact.test,UpHttp\n"
                             "  - DOMAIN-SUFFIX,suffix.test,UpSocks\n"
                             "  - DOMAIN-KEYWORD,blocked,REJECT\n"
                             "  - GEOIP,CN,REJECT\n"
                             "  - IP-CIDR,10.0.0.0/8,UpHttp,no-resolve\n"
                             "  - IP-CIDR6,fd00::/8,UpSocks,no-resolve\n"
                             "  - IP-CIDR,127.0.0.1/32,DIRECT\n"
                             "  - SRC-PORT," + QByteArray::number(sourcePort) + ",REJECT\n"
                             "  - DST-PORT," + QByteArray::number(destinationPort) + ",UpSocks\n"
                             "  - MATCH,Proxy\n";
    QVERIFY(world.start(rules, Json{{"Proxy", "UpHttp"}}));
    world.http.setMode(FakeProxyMode::Refuse);
    world.socks.setMode(FakeProxyMode::Refuse);
    if (port == 0)
        port = rule == u"DST-PORT" ? destinationPort : world.origin.port();

    RawClient raw(world.mixed, fromRulePort ? sourcePort : 0);
    const int code = raw.socksConnect(host, quint16(port));
    QVERIFY(code >= 0);
    const QString name = QHostAddress(QString::fromLatin1(host)).isNull() ? QString::fromLatin1(host).toLower()
                                                                          : QHostAddress(QString::fromLatin1(host)).toString();
    const std::optional<Json> request = world.requestFor(name);
    QVERIFY(request.has_value());
    QCOMPARE(QString::fromStdString((*request)["chains"][0].get<std::string>()), leaf);
    QCOMPARE(QString::fromStdString((*request)["rule"].get<std::string>()), rule);
    payload.replace(u"{src}"_s, QString::number(sourcePort)).replace(u"{dst}"_s, QString::number(destinationPort));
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
    QVERIFY(world.start("  - DOMAIN,exact.test,UpHttp\n  - MATCH,REJECT\n", Json{{"GLOBAL", "UpSocks"}}));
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
        if (!QTest::qWaitFor([&] { return world.fixture.core.eventsOfType("request").size() > before; }, 10'000))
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
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", "DIRECT"}}));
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
    QVERIFY(world.start("  - DOMAIN,origin.test,DIRECT\n  - MATCH,Proxy\n", Json{{"Proxy", "UpSocks"}}));
    constexpr qint64 down = 300'000;
    world.stream.setSendBytes(down);
    const auto transfer = [&](const QByteArray &host, qint64 up) {
        RawClient raw(world.mixed);
        if (raw.httpConnect(host + ':' + QByteArray::number(world.stream.port())) != 200)
            return false;
        const qint64 before = world.stream.received();
        raw.write(QByteArray(up, 'u'));
        if (!raw.waitFor(down) || !QTest::qWaitFor([&] { return world.stream.received() == before + up; }, 10'000))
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
        return Json::parse((*world.fixture.core.call(u"getTraffic"_s, Json(false)))["data"].get<std::string>());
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
    QTest::newRow("unspeakable node, server up") << u"Vm"_s << u"http://origin.test:{origin}/"_s << 5000 << true;
    QTest::newRow("silent server") << u"DIRECT"_s << u"http://origin.test:{silent}/"_s << 300 << false;
    QTest::newRow("silent server via node") << u"UpSocks"_s << u"http://origin.test:{silent}/"_s << 300 << false;
    QTest::newRow("garbage answer") << u"DIRECT"_s << u"http://origin.test:{garbage}/"_s << 5000 << false;
    QTest::newRow("closed port") << u"DIRECT"_s << u"http://origin.test:{closed}/"_s << 5000 << false;
    QTest::newRow("unspeakable node, server down") << u"VmDead"_s << u"http://origin.test:{origin}/"_s << 5000 << false;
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
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", "UpHttp"}}));
    url.replace(u"{origin}"_s, QString::number(world.origin.port()))
        .replace(u"{silent}"_s, QString::number(world.silent.port()))
        .replace(u"{garbage}"_s, QString::number(world.garbage.port()))
        .replace(u"{closed}"_s, QString::number(world.closedPort));
    const auto reply = world.fixture.core.call(
        u"asyncTestDelay"_s, Json(Json{{"proxy-name", text(name)}, {"timeout", timeout}, {"test-url", text(url)}}.dump()),
        6000);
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
    QVERIFY(world.start(kMatchProxy, Json{{"Proxy", "DIRECT"}}));
    RawClient open(world.mixed);
    QCOMPARE(open.httpConnect("origin.test:" + QByteArray::number(world.silent.port())), 200);
    // A connection still waiting for its node ends too.
    world.socks.setMode(FakeProxyMode::Stall);
    QCOMPARE_JSON((*world.fixture.core.call(u"changeProxy"_s, Json(R"({"group-name":"Proxy","proxy-name":"UpSocks"})")))["data"],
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
    QCOMPARE_JSON((*world.fixture.core.call(u"changeProxy"_s, Json(R"({"group-name":"Proxy","proxy-name":"DIRECT"})")))["data"],
             Json(""));
    RawClient again(world.mixed);
    QCOMPARE(again.httpConnect("origin.test:" + QByteArray::number(world.origin.port())), 200);
}

QTEST_GUILESS_MAIN(TestTarnixCoreProxy)
#include "tst_tarnix_core_proxy.moc"
