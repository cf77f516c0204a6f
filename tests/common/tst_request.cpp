// SPDX-License-Identifier: GPL-3.0-or-later
// The shared HTTP clients against real local servers: identities, time-outs, URL and body
// checks, certificate verification, error texts that never carry the URL.
#include "fakes/await_task.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_proxies.h"
#include "fakes/fixed_proxy.h"
#include "fakes/recording_http_proxy.h"
#include "fakes/refused_port.h"
#include "fakes/threaded_http_server.h"
#include "foundation/error_helper.h"
#include "foundation/http/http_overrides.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/utils.h"

#include <QDeadlineTimer>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ravik;
using namespace ravik::fakes;
using namespace std::chrono_literals;
using ServerMode = FakeResponse::Mode;

namespace {

QUrl secretUrl(const FakeHttpServer &server, const QString &scheme = QStringLiteral("http")) {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/sub?token=SECRET").arg(scheme).arg(server.port()));
}

// A loopback HTTP server on a thread of its own that answers one request with a chunked body
// written as fast as the connection takes it, until the peer goes or `ceiling` bytes are out.
class EndlessBodyServer {
public:
    explicit EndlessBodyServer(qint64 ceiling)
        : m_server([this, ceiling](int peer) { serve(peer, ceiling); }, 1) {}

    void stop() { m_server.stop(); }
    [[nodiscard]] quint16 port() const { return m_server.port(); }
    [[nodiscard]] bool streaming() const { return m_streaming; }
    [[nodiscard]] qint64 sent() const { return m_sent; }

private:
    void serve(int peer, qint64 ceiling) {
        const QByteArray start =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
        QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'z') + "\r\n";
        bool ok = ::send(peer, start.constData(), size_t(start.size()), MSG_NOSIGNAL) > 0;
        m_streaming = true;
        while (ok && m_sent < ceiling) {
            const ssize_t n = ::send(peer, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            ok = n > 0;
            if (ok)
                m_sent += n;
        }
    }

    std::atomic<bool> m_streaming = false;
    std::atomic<qint64> m_sent = 0;
    // Last: its thread has ended before the counters go.
    ThreadedHttpServer m_server;
};

// A loopback HTTP server on a thread of its own that answers one request with `head` and `body`
// and tells when all of it has gone out.
class BulkBodyServer {
public:
    BulkBodyServer(QByteArray head, QByteArray body)
        : m_server(
              [this, head = std::move(head), body = std::move(body)](int peer) {
                  m_started = true;
                  const QByteArray answer = head + body;
                  qsizetype sent = 0;
                  while (sent < answer.size()) {
                      const ssize_t n =
                          ::send(peer, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                      if (n <= 0)
                          return;
                      sent += n;
                  }
                  m_done = true;
              },
              1) {}

    [[nodiscard]] quint16 port() const { return m_server.port(); }
    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] bool done() const { return m_done; }

private:
    std::atomic<bool> m_started = false;
    std::atomic<bool> m_done = false;
    // Last: its thread has ended before the flags go.
    ThreadedHttpServer m_server;
};

// A listener on [::1] at `port` whose queue of connections is full, so that a new connection to
// it is never answered: an address that swallows the handshake.
class StalledListener {
public:
    explicit StalledListener(quint16 port)
        : m_listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        const int on = 1;
        ::setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        m_listening = m_listener >= 0 &&
                      ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                      ::listen(m_listener, 0) == 0;
        // Fill the queue: connections nobody accepts.
        for (int i = 0; m_listening && i < 4; ++i) {
            const int filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        // The queue is full once the first filler's handshake is done.
        if (!m_fillers.empty()) {
            pollfd first{m_fillers.front(), POLLOUT, 0};
            m_listening = m_listening && ::poll(&first, 1, 10'000) == 1;
        }
    }
    ~StalledListener() {
        for (const int filler : m_fillers)
            ::close(filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;
    [[nodiscard]] bool isListening() const { return m_listening; }

private:
    int m_listener;
    bool m_listening = false;
    std::vector<int> m_fillers;
};

} // namespace

class TestRequest : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void initTestCase() {
        commonPrint().setSink([this](const Log &entry) { m_log.append(entry.payload); });
        TarnixHttpOverrides::install();
        tarnixHttpOverrides().setState(false, 7890);
    }
    void cleanupTestCase() {
        TarnixHttpOverrides::uninstall();
        commonPrint().setSink({});
        for (const QString &line : std::as_const(m_log))
            QVERIFY2(!line.contains(u"SECRET"), qPrintable(line));
    }

    void userAgents() {
        FakeHttpServer server;
        server.setRoute("/ua", FakeResponse::text("ok"));
        Request request;
        const QUrl url = server.url(QStringLiteral("/ua"));
        QVERIFY(awaitTask(request.generalClient().get(url))->isOk());
        QVERIFY(awaitTask(request.getFileResponseDirect(url))->hasValue());
        QVERIFY(awaitTask(request.getFileResponseForUrl(url))->hasValue());
        request.setGlobalUserAgent(QStringLiteral("clash.meta/1.18"));
        QVERIFY(awaitTask(request.getFileResponseForUrl(url))->hasValue());
        request.setGlobalUserAgent(QString());
        QVERIFY(awaitTask(request.getFileResponseForUrl(url))->hasValue());

        QStringList agents;
        for (const HttpExchange &exchange : server.exchanges())
            agents.append(QString::fromUtf8(exchange.header("user-agent")));
        const QString browser = Request::browserUserAgent;
        QCOMPARE(agents, (QStringList{browser, browser, utils().ua(), u"clash.meta/1.18"_qs, utils().ua()}));
        QVERIFY(browser.contains(u"Chrome/120.0.0.0"));
    }

    void clientSettings() {
        Request request;
        const auto &direct = request.directClient().options();
        QCOMPARE(direct.connectTimeout, 15000ms);
        QCOMPARE(direct.receiveTimeout, 30000ms);
        QCOMPARE(direct.route, HttpClient::Route::direct);
        QCOMPARE(direct.totalTimeout, 180000ms);
        for (HttpClient *client : {&request.generalClient(), &request.profileClient()}) {
            QCOMPARE(client->options().connectTimeout, 15000ms);
            QCOMPARE(client->options().receiveTimeout, 30000ms);
            QCOMPARE(client->options().totalTimeout, 180000ms);
            QCOMPARE(client->options().route, HttpClient::Route::processRule);
        }
        QCOMPARE(request.settings().ipServiceTimeout, 10000ms);
        QCOMPARE(request.settings().ipServices.size(), 7);
    }

    void directTimeouts_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("kind");
        QTest::newRow("no answer") << int(ServerMode::stall) << "http"
                                   << "[receive timeout]";
        QTest::newRow("body stops") << int(ServerMode::headersThenStall) << "http"
                                    << "[receive timeout]";
        // A server that never answers the TLS hello: the connection is never made.
        QTest::newRow("no tls session") << int(ServerMode::stall) << "https"
                                        << "[connection timeout]";
    }
    void directTimeouts() {
        QFETCH(int, mode);
        QFETCH(QString, scheme);
        QFETCH(QString, kind);
        FakeHttpServer server;
        FakeResponse response = FakeResponse::withMode(ServerMode(mode));
        response.body = QByteArray(64, 'x');
        server.setRoute("/sub", response);
        // Only the time-out under test is short, so a slow machine cannot trip the other one.
        Request::Settings settings;
        const bool connecting = kind.contains(u"connection");
        settings.directConnectTimeout = connecting ? 300ms : 10s;
        settings.directReceiveTimeout = connecting ? 10s : 300ms;
        Request request(settings);
        const auto result = awaitTask(request.getFileResponseDirect(secretUrl(server, scheme)));
        QVERIFY(result && !result->hasValue());
        QVERIFY2(result->error().contains(kind), qPrintable(result->error()));
        QCOMPARE(ErrorHelper::getFriendlyMessage(result->error()),
                 QStringLiteral("网络请求超时，请稍后重试"));
    }

    // A server that sends a byte now and then never trips the wait for more data: the bound on
    // the whole download ends it, for every client.
    void dripEndsAtTheDeadline_data() {
        QTest::addColumn<int>("client");
        QTest::newRow("profile") << 0;
        QTest::newRow("general") << 1;
        QTest::newRow("direct") << 2;
    }
    void dripEndsAtTheDeadline() {
        QFETCH(int, client);
        FakeHttpServer server;
        FakeResponse drip = FakeResponse::withMode(ServerMode::drip);
        drip.dripMs = 20;
        server.setRoute("/sub", drip);
        // The bound under test, yet long enough that the connection stands well before it even on a
        // busy machine: what runs out is the wait for the body.
        Request::Settings settings;
        settings.downloadTimeout = 2s;
        Request request(settings);
        const QUrl url = server.url(QStringLiteral("/sub"));
        HttpClient *clients[] = {&request.profileClient(), &request.generalClient(), &request.directClient()};
        const auto reply = awaitTask(clients[client]->get(url), 30000);
        QVERIFY(reply && !reply->isOk());
        QVERIFY2(reply->error().toText().contains(u"[receive timeout]"), qPrintable(reply->error().toText()));
    }

    // A connection that never stands ends at the connect time-out, for downloads too, whether the
    // TLS handshake, the proxy's answer to CONNECT or a SOCKS5 proxy's greeting stalls.
    void stalledConnectEndsAtTheConnectTimeout_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("tls handshake") << "direct";
        QTest::newRow("silent CONNECT proxy") << "http";
        QTest::newRow("silent SOCKS5 proxy") << "socks5";
    }
    void stalledConnectEndsAtTheConnectTimeout() {
        QFETCH(QString, route);
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::withMode(ServerMode::stall));
        FakeHttpProxy httpProxy;
        FakeSocks5Proxy socksProxy;
        QVERIFY(httpProxy.listen() && socksProxy.listen());
        httpProxy.setMode(FakeProxyMode::Stall);
        socksProxy.setMode(FakeProxyMode::Stall);
        QUrl url = secretUrl(server, QStringLiteral("https"));
        std::optional<FixedProxy> socks;
        if (route == u"http") {
            tarnixHttpOverrides().setState(true, httpProxy.port());
            url = QUrl(QStringLiteral("https://sub.example/sub?token=SECRET"));
        } else if (route == u"socks5") {
            socks.emplace(QNetworkProxy(QNetworkProxy::Socks5Proxy, u"127.0.0.1"_qs, socksProxy.port()),
                          &TarnixHttpOverrides::install);
            url = QUrl(QStringLiteral("https://sub.example/sub?token=SECRET"));
        }
        const auto restore = qScopeGuard([] { tarnixHttpOverrides().setState(false, 7890); });
        Request::Settings settings;
        settings.downloadConnectTimeout = 300ms;
        settings.downloadReceiveTimeout = 20s;
        settings.downloadTimeout = 60s;
        Request request(settings);
        const auto result = awaitTask(request.getFileResponseForUrl(url), 30000);
        QVERIFY(result && !result->hasValue());
        QVERIFY2(result->error().contains(u"[connection timeout]"), qPrintable(result->error()));
    }

    // A proxy that answers CONNECT with header lines without end: the answer is cut at the bound
    // on the head, having taken in little.
    void endlessConnectAnswerIsCut() {
        FakeHttpServer proxy;
        proxy.setHandler(
            [](const HttpExchange &) { return FakeResponse::withMode(ServerMode::endlessHeaders); });
        tarnixHttpOverrides().setState(true, proxy.port());
        const auto restore = qScopeGuard([] { tarnixHttpOverrides().setState(false, 7890); });
        HttpClient client(HttpClient::Options{}); // no time-out of any kind
        const auto reply = awaitTask(client.get(QUrl(QStringLiteral("https://sub.example/sub"))), 60000);
        QVERIFY(reply && !reply->isOk());
        QCOMPARE(reply->error().toText(),
                 HttpError(HttpError::Kind::badResponse, HttpError::Cause::proxy).toText());
        QCOMPARE(proxy.exchanges().value(0).method, QByteArray("CONNECT"));
        QTRY_COMPARE(proxy.openConnections(), 0);
        QVERIFY2(proxy.bytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(proxy.bytesSent())));
    }

    // A name with an IPv6 address that never answers and an IPv4 one that does: the IPv4 address
    // is tried while the IPv6 one still waits, well within a connect time-out that waiting for the
    // first address alone would reach.
    void brokenIpv6FallsBackToIpv4() {
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::text("over IPv4"));
        const StalledListener stalled(server.port());
        if (!stalled.isListening())
            QSKIP("no IPv6 loopback, or its port is taken");
        HttpClient::Options options;
        options.route = HttpClient::Route::direct;
        options.connectTimeout = 5s;
        HttpClient client(options);
        client.setFixedAddresses({QStringLiteral("dual.example:%1:[::1],127.0.0.1").arg(server.port())});
        const auto reply = awaitTask(
            client.get(QUrl(QStringLiteral("http://dual.example:%1/sub").arg(server.port()))), 30000);
        QVERIFY(reply);
        QVERIFY2(reply->isOk(), qPrintable(reply->error().toText()));
        QCOMPARE(reply->response().body, QByteArray("over IPv4"));
    }

    // Through an HTTP proxy a plain http request goes whole to the proxy; through SOCKS5 the proxy
    // resolves the name.
    void proxyRoutes_data() {
        QTest::addColumn<bool>("socks");
        QTest::newRow("http proxy") << false;
        QTest::newRow("socks5") << true;
    }
    void proxyRoutes() {
        QFETCH(bool, socks);
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::text("via the proxy"));
        FakeHttpProxy httpProxy;
        FakeSocks5Proxy socksProxy;
        QVERIFY(httpProxy.listen() && socksProxy.listen());
        for (FakeUpstreamProxy *proxy :
             {static_cast<FakeUpstreamProxy *>(&httpProxy), static_cast<FakeUpstreamProxy *>(&socksProxy)})
            proxy->mapHost(u"sub.example"_qs, QHostAddress::LocalHost);
        std::optional<FixedProxy> fixed;
        if (socks)
            fixed.emplace(QNetworkProxy(QNetworkProxy::Socks5Proxy, u"127.0.0.1"_qs, socksProxy.port()),
                          &TarnixHttpOverrides::install);
        else
            tarnixHttpOverrides().setState(true, httpProxy.port());
        const auto restore = qScopeGuard([] { tarnixHttpOverrides().setState(false, 7890); });
        Request request;
        const QUrl url(QStringLiteral("http://sub.example:%1/sub").arg(server.port()));
        const auto result = awaitTask(request.getFileResponseForUrl(url));
        QVERIFY2(result && result->hasValue(), result ? qPrintable(result->error()) : "no result");
        QCOMPARE(result->value().body, QByteArray("via the proxy"));
        const QString target = u"sub.example:"_qs + QString::number(server.port());
        QCOMPARE(socks ? socksProxy.targets() : httpProxy.targets(), QStringList{target});
    }

    void profileDownloadsWaitLonger() {
        FakeHttpServer server;
        FakeResponse slow = FakeResponse::text("late");
        slow.delayMs = 1500;
        server.setRoute("/slow", slow);
        // Only the direct client's wait for the answer is short: the answer comes five times later.
        Request::Settings settings;
        settings.directReceiveTimeout = 300ms;
        Request request(settings);
        const auto direct = awaitTask(request.getFileResponseDirect(server.url(QStringLiteral("/slow"))));
        QVERIFY(direct && !direct->hasValue());
        const auto profile = awaitTask(request.getFileResponseForUrl(server.url(QStringLiteral("/slow"))));
        QVERIFY(profile && profile->hasValue());
        QCOMPARE(profile->value().body, QByteArray("late"));
    }

    // No error text of a failed download holds the URL, its path or its query.
    void failedDownloadsHideUrl_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("friendly");
        QTest::newRow("status 500") << "500"
                                    << "网络请求失败，请稍后重试";
        QTest::newRow("status 404") << "404"
                                    << "网络请求失败，请稍后重试";
        QTest::newRow("connection dropped") << "close"
                                            << "网络连接失败，请检查网络设置";
        QTest::newRow("garbage") << "garbage"
                                 << "网络请求失败，请稍后重试";
        QTest::newRow("times out") << "stall"
                                   << "网络请求超时，请稍后重试";
        QTest::newRow("refused") << "refused"
                                 << "网络连接失败，请检查网络设置";
        QTest::newRow("too large") << "large"
                                   << "网络请求失败，请稍后重试";
        QTest::newRow("bad certificate") << "tls"
                                         << "安全连接失败，请检查网络环境";
        QTest::newRow("https host through proxy") << "proxy"
                                                  << "网络连接失败，请检查网络设置";
    }
    void failedDownloadsHideUrl() {
        QFETCH(QString, scenario);
        QFETCH(QString, friendly);
        FakeHttpServer server;
        const RefusedPort refused;
        RecordingHttpProxy proxy;
        // The answer of every row but the stalled one comes at once: only that row's wait for it is
        // short, so a slow handshake on a busy machine cannot turn another row into a time-out.
        Request::Settings settings;
        if (scenario == u"stall")
            settings.directReceiveTimeout = 300ms;
        settings.maxBodySize = 1024;
        Request request(settings);
        QUrl url = secretUrl(server);
        bool direct = true;
        // Error pages that repeat the request URL must not leak it either.
        const QByteArray echo = "Not Found: /sub?token=SECRET";
        if (scenario == u"500" || scenario == u"404")
            server.setRoute("/sub", FakeResponse::text(echo, scenario.toInt()));
        else if (scenario == u"close")
            server.setRoute("/sub", FakeResponse::withMode(ServerMode::close));
        else if (scenario == u"garbage")
            server.setRoute("/sub", FakeResponse::withMode(ServerMode::garbage));
        else if (scenario == u"stall")
            server.setRoute("/sub", FakeResponse::withMode(ServerMode::stall));
        else if (scenario == u"large")
            server.setRoute("/sub", FakeResponse::text(QByteArray(4096, 'a')));
        else if (scenario == u"refused")
            url.setPort(refused.port());
        else if (scenario == u"tls") {
            const TestCertificate tls = TestCertificate::load(QStringLiteral("fake_server"));
            QVERIFY(!tls.isNull());
            server.enableTls(tls.certificate, tls.key);
            url = secretUrl(server, QStringLiteral("https"));
        } else if (scenario == u"proxy") {
            // Through the proxy no name is resolved here; the proxy refuses the tunnel.
            tarnixHttpOverrides().setState(true, proxy.port());
            url = QUrl(QStringLiteral("https://host/sub?token=SECRET"));
            direct = false;
        }
        const auto result =
            awaitTask(direct ? request.getFileResponseDirect(url) : request.getFileResponseForUrl(url));
        tarnixHttpOverrides().setState(false, 7890);
        QVERIFY(result && !result->hasValue());
        const QString text = result->error();
        qDebug().noquote() << scenario << "->" << text;
        QVERIFY2(text.startsWith(u"HttpError ["), qPrintable(text));
        for (const char16_t *secret : {u"SECRET", u"token", u"/sub", u"127.0.0.1", u"host/", u"Not Found"})
            QVERIFY2(!text.contains(QStringView(secret)), qPrintable(text));
        if (!friendly.isEmpty())
            QCOMPARE(ErrorHelper::getFriendlyMessage(text), friendly);
        if (scenario == u"proxy")
            QCOMPARE(proxy.targets(), QStringList{u"host:443"_qs});
    }

    void onlyHttpUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("qrc") << "qrc:/config.yaml";
        QTest::newRow("data") << "data:text/plain;base64,aGk=";
        QTest::newRow("relative") << "sub.yaml";
        QTest::newRow("scheme-relative") << "//127.0.0.1:%1/sub";
        QTest::newRow("ftp") << "ftp://127.0.0.1:%1/sub";
        QTest::newRow("no host") << "http:///sub";
        QTest::newRow("empty") << "";
    }
    void onlyHttpUrls() {
        QFETCH(QString, url);
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::text("ok"));
        if (url.contains(u"%1"))
            url = url.arg(server.port());
        Request request;
        const QString expected = HttpError(HttpError::Kind::badUrl).toText();
        QCOMPARE(awaitTask(request.getFileResponseForUrl(QUrl(url)))->error(), expected);
        QCOMPARE(awaitTask(request.getFileResponseDirect(QUrl(url)))->error(), expected);
        QCOMPARE(server.connectionCount(), 0);
    }

    // A redirect within the server keeps the caller's headers; one to another server drops what
    // was meant for the first: the panel's token, cookies and a Host of its own.
    void redirectToAnotherServerDropsCredentials() {
        FakeHttpServer first;
        FakeHttpServer other;
        other.setRoute("/land", FakeResponse::text("landed"));
        first.setRoute("/land", FakeResponse::text("landed here"));
        first.setRoute(
            "/away", FakeResponse::text("", 302).withHeader("Location", other.url(u"/land"_qs).toEncoded()));
        first.setRoute("/near", FakeResponse::text("", 302).withHeader("Location", "/land"));
        // The same server under another name is another origin.
        first.setRoute("/renamed",
                       FakeResponse::text("", 302).withHeader(
                           "Location", "http://localhost:" + QByteArray::number(first.port()) + "/land"));
        HttpClient client(HttpClient::Options{});
        HttpRequestOptions options;
        options.headers = {{"Authorization", "secret-token"}, {"Cookie", "a=b"}, {"X-Kept", "yes"}};
        for (const QString &path : {u"/near"_qs, u"/away"_qs, u"/renamed"_qs}) {
            const auto reply = awaitTask(client.get(first.url(path), options));
            QVERIFY(reply && reply->isOk());
        }
        const auto near = std::find_if(first.exchanges().cbegin(), first.exchanges().cend(),
                                       [](const HttpExchange &e) { return e.path() == "/land"; });
        QVERIFY(near != first.exchanges().cend());
        QCOMPARE(near->header("authorization"), QByteArray("secret-token"));
        QCOMPARE(other.exchanges().size(), 1);
        const HttpExchange &away = other.exchanges().first();
        QCOMPARE(away.header("authorization"), QByteArray());
        QCOMPARE(away.header("cookie"), QByteArray());
        QCOMPARE(away.header("x-kept"), QByteArray("yes"));
        QCOMPARE(away.header("host"), "127.0.0.1:" + QByteArray::number(other.port()));
        const auto renamed =
            std::find_if(first.exchanges().cbegin(), first.exchanges().cend(), [](const HttpExchange &e) {
                return e.path() == "/land" && e.header("host").startsWith("localhost:");
            });
        QVERIFY(renamed != first.exchanges().cend());
        QCOMPARE(renamed->header("authorization"), QByteArray());
        QCOMPARE(renamed->header("cookie"), QByteArray());
        QCOMPARE(renamed->header("x-kept"), QByteArray("yes"));
    }

    void redirects() {
        FakeHttpServer server;
        FakeResponse toOk = FakeResponse::text("moved to /ok", 302);
        toOk.withHeader("Location", server.url(QStringLiteral("/ok")).toEncoded());
        server.setRoute("/to-ok", toOk);
        server.setRoute("/ok", FakeResponse::text("landed"));
        FakeResponse toFile = FakeResponse::text("", 302);
        toFile.withHeader("Location", "file:///etc/passwd");
        server.setRoute("/to-file", toFile);
        server.setRoute("/to-data", FakeResponse::text("", 301).withHeader("Location", "data:text/plain,hi"));
        server.setHandler([](const HttpExchange &exchange) {
            // An endless chain of new addresses.
            const int n = exchange.target.mid(exchange.target.indexOf('=') + 1).toInt();
            return FakeResponse::text("", 302).withHeader("Location", "/hop?n=" + QByteArray::number(n + 1));
        });

        Request request;
        const auto ok = awaitTask(request.getFileResponseDirect(server.url(QStringLiteral("/to-ok"))));
        QVERIFY(ok && ok->hasValue());
        QCOMPARE(ok->value().body, QByteArray("landed"));
        for (const QString &path : {u"/to-file"_qs, u"/to-data"_qs}) {
            const auto refused = awaitTask(request.getFileResponseDirect(server.url(path)));
            QCOMPARE(refused->error(),
                     HttpError(HttpError::Kind::badUrl, HttpError::Cause::redirectScheme).toText());
        }
        const auto looped = awaitTask(request.getFileResponseDirect(server.url(QStringLiteral("/hop?n=0"))));
        QVERIFY(looped && !looped->hasValue());
        QCOMPARE(looped->error(),
                 HttpError(HttpError::Kind::badResponse, HttpError::Cause::redirects).toText());
        QCOMPARE(std::count_if(server.exchanges().cbegin(), server.exchanges().cend(),
                               [](const HttpExchange &e) { return e.path() == "/hop"; }),
                 6);
    }

    void bodyBound_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("fits");
        QTest::newRow("announced over") << 2048 << true << false;
        QTest::newRow("streamed over") << 4096 << false << false;
        QTest::newRow("exactly the bound") << 1024 << false << true;
        QTest::newRow("announced exactly") << 1024 << true << true;
    }
    void bodyBound() {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, fits);
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(QByteArray(size, 'y'));
        response.contentLength = announced;
        server.setRoute("/sub", response);
        Request::Settings settings;
        settings.maxBodySize = 1024;
        Request request(settings);
        for (HttpClient *client : {&request.profileClient(), &request.directClient()}) {
            const auto reply = awaitTask(client->get(server.url(QStringLiteral("/sub"))));
            QVERIFY(reply);
            QCOMPARE(reply->isOk(), fits);
            if (fits)
                QCOMPARE(reply->response().body.size(), size);
            else
                QCOMPARE(reply->error().kind(), HttpError::Kind::tooLarge);
        }
    }

    // A server that streams a body without end, as fast as the connection takes it, while the
    // client's thread is busy: the network thread stops reading at the bound, so what the server
    // gets to send stays near it, and the request ends as too large.
    void endlessBodyReadAheadIsBounded() {
        constexpr qint64 bound = 1024 * 1024;
        constexpr qint64 ceiling = 256 * 1024 * 1024; // the server gives up here
        EndlessBodyServer server(ceiling);
        HttpClient::Options options;
        options.maxBodySize = bound;
        HttpClient client(options);
        std::optional<HttpReply> outcome;
        [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out) -> QCoro::Task<> {
            out = co_await t;
        }(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(server.port()))), outcome);
        QTRY_VERIFY(server.streaming());
        // The client's thread does nothing for a while; the network thread goes on alone.
        QThread::msleep(500);
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->isOk());
        QCOMPARE(outcome->error().kind(), HttpError::Kind::tooLarge);
        server.stop();
        // The bound, the read-ahead and the two ends' socket buffers; far below the ceiling.
        QVERIFY2(server.sent() < 48 * 1024 * 1024, qPrintable(QString::number(server.sent())));
    }

    // Transfers run on the network thread: a body far larger than what the sockets' buffers hold
    // comes in whole (read, and unpacked when packed) while the asking thread sleeps without its
    // event loop, which then gets the reply.
    void transfersRunOffTheAskingThread_data() {
        QTest::addColumn<bool>("packed");
        QTest::newRow("plain") << false;
        QTest::newRow("gzip") << true;
    }
    void transfersRunOffTheAskingThread() {
        QFETCH(bool, packed);
        // Random bytes, which gzip does not shrink: more than a receive buffer grows to (6 MiB by
        // Linux's default, 32 MiB where it is raised) and a send buffer hold together.
        QByteArray body(48 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(58).fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
        const QByteArray sent = packed ? gzipped(body) : body;
        BulkBodyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(sent.size()) +
                                  (packed ? "\r\nContent-Encoding: gzip" : "") + "\r\n\r\n",
                              sent);
        HttpClient::Options options;
        options.route = HttpClient::Route::direct;
        HttpClient client(options);
        std::optional<HttpReply> outcome;
        [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out) -> QCoro::Task<> {
            out = co_await t;
        }(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(server.port()))), outcome);
        QTRY_VERIFY(server.started());
        // This thread runs no event loop from here until the server has sent the whole body (or
        // gives up after a bound far above what that takes).
        const QDeadlineTimer bound(60s);
        while (!server.done() && !bound.hasExpired())
            QThread::msleep(5);
        QVERIFY2(server.done(), "the body stopped coming while the asking thread slept");
        QVERIFY(!outcome.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
        QVERIFY2(outcome->isOk(), qPrintable(outcome->error().toText()));
        QVERIFY(outcome->response().body == body);
    }

    // A small compressed body that unpacks to 64 MiB of zeros: refused as a body that cannot be
    // unpacked, never as a status or a success.
    void compressionBomb() {
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(gzipped(QByteArray(64 * 1024 * 1024, '\0')));
        response.withHeader("Content-Encoding", "gzip");
        server.setRoute("/bomb", response);
        Request request;
        for (HttpClient *client : {&request.profileClient(), &request.directClient()}) {
            const auto reply = awaitTask(client->get(server.url(QStringLiteral("/bomb"))));
            QVERIFY(reply && !reply->isOk());
            const HttpError &error = reply->error();
            QVERIFY2(error.kind() == HttpError::Kind::tooLarge ||
                         (error.kind() == HttpError::Kind::badResponse && error.statusCode() == 0),
                     qPrintable(error.toText()));
            QVERIFY2(!error.toText().contains(u"status"), qPrintable(error.toText()));
        }
    }

    // A server that sends header lines without end: the client stops at its bound on the head,
    // fails the request as an answer that is not HTTP and hangs up, having taken in little.
    void endlessHeadersAreCut() {
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::withMode(ServerMode::endlessHeaders));
        HttpClient client(HttpClient::Options{}); // no time-out of any kind
        const auto reply = awaitTask(client.get(server.url(QStringLiteral("/sub"))), 60000);
        QVERIFY(reply && !reply->isOk());
        QCOMPARE(reply->error().toText(), HttpError(HttpError::Kind::badResponse).toText());
        QTRY_COMPARE(server.openConnections(), 0);
        // The head's bound and the two ends' socket buffers; far below the fake's 64 MiB.
        QVERIFY2(server.bytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(server.bytesSent())));
    }

    void headBounds_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("valueSize");
        QTest::addColumn<bool>("fits");
        // The fake adds Content-Length: `lines` counts it.
        QTest::newRow("100 lines, 62 KB in all") << 100 << 600 << true;
        QTest::newRow("101 short lines") << 101 << 8 << false;
        QTest::newRow("a line of 15 KiB") << 2 << 15 * 1024 << true;
        QTest::newRow("a line of 17 KiB") << 2 << 17 * 1024 << false;
        QTest::newRow("70 lines of 1 KB") << 70 << 1000 << false;
    }
    void headBounds() {
        QFETCH(int, lines);
        QFETCH(int, valueSize);
        QFETCH(bool, fits);
        FakeHttpServer server;
        FakeResponse response;
        response.body = "fine";
        for (int i = 1; i < lines; ++i)
            response.withHeader("X-Line-" + QByteArray::number(i), QByteArray(valueSize, 'v'));
        server.setRoute("/sub", response);
        HttpClient client(HttpClient::Options{});
        const auto reply = awaitTask(client.get(server.url(QStringLiteral("/sub"))));
        QVERIFY(reply);
        QCOMPARE(reply->isOk(), fits);
        if (fits)
            QCOMPARE(reply->response().header("x-line-1").size(), valueSize);
        else
            QCOMPARE(reply->error().toText(), HttpError(HttpError::Kind::badResponse).toText());
    }

    // Compressed answers are asked for and come back unpacked; one that is broken or unpacks past
    // the bound is named for what it is.
    void compressedBodies_data() {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<int>("maxBody");
        QTest::newRow("gzip") << QByteArray("gzip") << false << 0;
        QTest::newRow("deflate") << QByteArray("deflate") << false << 0;
        QTest::newRow("broken gzip") << QByteArray("gzip") << true << 0;
        QTest::newRow("unpacks past the bound") << QByteArray("gzip") << false << 10000;
    }
    void compressedBodies() {
        QFETCH(QByteArray, coding);
        QFETCH(bool, broken);
        QFETCH(int, maxBody);
        const QByteArray text = QByteArray("proxies: []\n").repeated(5000);
        QByteArray packed = coding == "gzip" ? gzipped(text) : qCompress(text).sliced(4); // zlib stream
        QVERIFY(packed.size() < 10000);
        if (broken)
            packed[packed.size() / 2] = char(~packed[packed.size() / 2]);
        FakeHttpServer server;
        server.setRoute("/sub", FakeResponse::text(packed).withHeader("Content-Encoding", coding));
        Request::Settings settings;
        if (maxBody > 0)
            settings.maxBodySize = maxBody;
        Request request(settings);
        const auto reply = awaitTask(request.profileClient().get(server.url(QStringLiteral("/sub"))));
        QVERIFY(reply);
        QVERIFY(server.exchanges().value(0).header("accept-encoding").contains("gzip"));
        if (broken || maxBody > 0) {
            QVERIFY(!reply->isOk());
            QCOMPARE(reply->error().toText(),
                     HttpError(HttpError::Kind::badResponse, HttpError::Cause::encoding).toText());
        } else {
            QVERIFY(reply->isOk());
            QCOMPARE(reply->response().body, text);
        }
    }

    void responseHeadersAndStatus() {
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text("proxies: []");
        response.withHeader("Subscription-Userinfo", "upload=1; download=2; total=3; expire=4");
        response.withHeader("Content-Disposition", "attachment; filename*=UTF-8''My%20Profile.yaml");
        server.setRoute("/sub", response);
        Request request;
        const auto result = awaitTask(request.getFileResponseForUrl(server.url(QStringLiteral("/sub"))));
        QVERIFY(result && result->hasValue());
        const HttpResponse &r = result->value();
        QCOMPARE(r.statusCode, 200);
        QCOMPARE(r.header("subscription-userinfo"), QByteArray("upload=1; download=2; total=3; expire=4"));
        QCOMPARE(utils().getFileNameForDisposition(QString::fromUtf8(r.header("content-disposition"))),
                 std::optional<QString>(QStringLiteral("My Profile.yaml")));
    }

    // No client accepts a certificate that fails verification.
    void certificatesAreVerified() {
        const TestCertificate tls = TestCertificate::load(QStringLiteral("fake_server"));
        QVERIFY(!tls.isNull());
        FakeHttpServer server;
        server.setRoute("/", FakeResponse::text("secret page"));
        server.enableTls(tls.certificate, tls.key);
        Request request;
        for (HttpClient *client :
             {&request.generalClient(), &request.profileClient(), &request.directClient()}) {
            const auto reply = awaitTask(client->get(server.url()));
            QVERIFY(reply && !reply->isOk());
            QCOMPARE(reply->error().kind(), HttpError::Kind::badCertificate);
        }
        QCOMPARE(server.exchanges().size(), 0);
    }

    // A large body over TLS comes whole through the socket's bounded buffer, however it is framed;
    // the certificate is checked against the name given for the address.
    void largeBodyOverTls_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("content length") << true;
        QTest::newRow("until close") << false;
    }
    void largeBodyOverTls() {
        QFETCH(bool, announced);
        const TestCertificate tls = TestCertificate::load(QStringLiteral("panel_test"));
        QVERIFY(!tls.isNull());
        const TrustedAuthority trusted(tls.certificate);

        QByteArray body(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char('a' + i % 23);
        FakeHttpServer server;
        server.enableTls(tls.certificate, tls.key);
        FakeResponse response = FakeResponse::text(body);
        response.contentLength = announced;
        server.setRoute("/big", response);
        HttpClient client(HttpClient::Options{});
        HttpRequestOptions options;
        options.peerVerifyName = QStringLiteral("panel.test");
        const auto reply = awaitTask(client.get(server.url(QStringLiteral("/big")), options), 60000);
        QVERIFY(reply);
        QVERIFY2(reply->isOk(), qPrintable(reply->error().toText()));
        QVERIFY(reply->response().body == body);
    }

    void cancelAndShutdown() {
        FakeHttpServer server;
        server.setRoute("/stall", FakeResponse::withMode(ServerMode::stall));
        auto token = std::make_shared<CancelToken>();
        Request request;
        HttpRequestOptions options;
        options.cancelToken = token;
        std::optional<HttpReply> cancelled;
        [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out) -> QCoro::Task<> {
            out = co_await t;
        }(request.generalClient().get(server.url(QStringLiteral("/stall")), options), cancelled);
        QTRY_COMPARE(server.exchanges().size(), 1);
        token->cancel();
        QVERIFY(cancelled && !cancelled->isOk());
        QCOMPARE(cancelled->error().kind(), HttpError::Kind::cancelled);
        // A token cancelled before the request stops it before it is sent.
        QCOMPARE(awaitTask(request.generalClient().get(server.url(QStringLiteral("/stall")), options))
                     ->error()
                     .kind(),
                 HttpError::Kind::cancelled);

        // A client that goes away ends its running requests.
        std::optional<HttpReply> ended;
        {
            HttpClient client(HttpClient::Options{});
            [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out) -> QCoro::Task<> {
                out = co_await t;
            }(client.get(server.url(QStringLiteral("/stall"))), ended);
            QTRY_COMPARE(server.exchanges().size(), 2);
        }
        QVERIFY(ended && !ended->isOk());
        QCOMPARE(ended->error().kind(), HttpError::Kind::cancelled);
    }

    // A request ends once. A cancel, or the client going, on the first turn of the event loop after
    // a request has failed (while its connection is still being taken down) neither ends it a
    // second time nor warns.
    void endAfterFailure_data() {
        QTest::addColumn<bool>("dropClient");
        QTest::newRow("cancel") << false;
        QTest::newRow("client goes") << true;
    }

    void endAfterFailure() {
        QFETCH(bool, dropClient);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        FakeHttpServer server;
        server.setRoute("/reset", FakeResponse::withMode(ServerMode::close));

        // Runs `act` once, at the first event after `ready` holds.
        class AfterFailure : public QObject {
        public:
            std::function<bool()> ready;
            std::function<void()> act;
            bool eventFilter(QObject *watched, QEvent *event) override {
                if (act && ready && ready())
                    std::exchange(act, {})();
                return QObject::eventFilter(watched, event);
            }
        } filter;
        qApp->installEventFilter(&filter);
        const auto removeFilter = qScopeGuard([&filter] { qApp->removeEventFilter(&filter); });
        for (int i = 0; i < 10; ++i) {
            auto token = std::make_shared<CancelToken>();
            auto client = std::make_shared<HttpClient>(HttpClient::Options{});
            HttpRequestOptions options;
            options.cancelToken = token;
            int ends = 0;
            std::optional<HttpReply> outcome;
            [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out, int &count) -> QCoro::Task<> {
                out = co_await t;
                ++count;
            }(client->get(server.url(QStringLiteral("/reset")), options), outcome, ends);
            bool acted = false;
            filter.ready = [&outcome] { return outcome.has_value(); };
            filter.act = [&] {
                acted = true;
                if (dropClient)
                    client.reset();
                else
                    token->cancel();
            };
            QTRY_VERIFY(outcome.has_value());
            QVERIFY(!outcome->isOk());
            QTRY_VERIFY(acted);
            QCOMPARE(outcome->error().kind(), HttpError::Kind::connectionError);
            QCOMPARE(ends, 1);
            client.reset();
        }
    }

    // A cancel, or the client going, while the reply is on its way from the network thread (sent
    // by the server, maybe queued for this thread already): the request ends once, cancelled, and
    // the reply that comes after is dropped; the client's next request is answered as usual.
    void cancelRacingTheReply_data() {
        QTest::addColumn<bool>("dropClient");
        QTest::newRow("cancel") << false;
        QTest::newRow("client goes") << true;
    }
    void cancelRacingTheReply() {
        QFETCH(bool, dropClient);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        std::atomic<int> answered = 0;
        ThreadedHttpServer server([&answered](int peer) {
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfine";
            ::send(peer, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ++answered;
        });
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/ok").arg(server.port()));
        HttpClient::Options options;
        options.route = HttpClient::Route::direct;
        for (int i = 0; i < 50; ++i) {
            auto client = std::make_unique<HttpClient>(options);
            auto token = std::make_shared<CancelToken>();
            HttpRequestOptions requestOptions;
            requestOptions.cancelToken = token;
            int ends = 0;
            std::optional<HttpReply> outcome;
            const int before = answered;
            [](QCoro::Task<HttpReply> t, std::optional<HttpReply> &out, int &count) -> QCoro::Task<> {
                out = co_await t;
                ++count;
            }(client->get(url, requestOptions), outcome, ends);
            // No event loop of this thread runs meanwhile: the reply cannot have arrived here.
            const QDeadlineTimer bound(30s);
            while (answered == before && !bound.hasExpired())
                QThread::yieldCurrentThread();
            QCOMPARE(answered.load(), before + 1);
            if (i % 2 == 1)
                QThread::usleep(200); // now and then, the reply is queued here already
            if (dropClient)
                client.reset();
            else
                token->cancel();
            QCOMPARE(ends, 1);
            QCOMPARE(outcome->error().kind(), HttpError::Kind::cancelled);
            // Whatever comes after is dropped, and the requests of another client go on.
            HttpClient next(options);
            const auto reply = awaitTask(next.get(url));
            QVERIFY(reply && reply->isOk());
            QCOMPARE(ends, 1);
        }
    }

    // The code an answer resumes may drop the last hold on the client that fetched it, and with
    // it the connections whose transfer is still delivering its end: after an answer, and after
    // the client's own abort on a time-out or a cancel.
    void clientReleasedByItsOwnAnswer_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("kind");
        QTest::newRow("answer") << QByteArray("/ok") << false << -1;
        QTest::newRow("receive time-out")
            << QByteArray("/stall") << false << int(HttpError::Kind::receiveTimeout);
        QTest::newRow("cancelled") << QByteArray("/stall") << true << int(HttpError::Kind::cancelled);
    }

    void clientReleasedByItsOwnAnswer() {
        QFETCH(QByteArray, path);
        QFETCH(bool, cancel);
        QFETCH(int, kind);
        FakeHttpServer server;
        server.setRoute("/ok", FakeResponse::text("fine"));
        server.setRoute("/stall", FakeResponse::withMode(ServerMode::stall));
        // Only the row that waits for the time-out has a short one: the others end on the answer or
        // the cancel, whichever a busy machine lets come first.
        HttpClient::Options clientOptions;
        clientOptions.receiveTimeout = kind == int(HttpError::Kind::receiveTimeout) ? 200ms : 60s;
        for (int i = 0; i < 5; ++i) {
            std::optional<int> outcome;
            auto token = std::make_shared<CancelToken>();
            HttpRequestOptions options;
            options.cancelToken = token;
            auto client = std::make_shared<HttpClient>(clientOptions);
            [](std::shared_ptr<HttpClient> held, QUrl url, HttpRequestOptions requestOptions,
               std::optional<int> &out) -> QCoro::Task<> {
                const HttpReply reply = co_await held->get(url, std::move(requestOptions));
                held.reset();
                // Reuse freed small blocks at once, so that an object freed under Qt's feet
                // is overwritten before Qt reads it again.
                std::vector<std::unique_ptr<std::array<quint64, 2>>> scribble;
                for (int n = 0; n < 256; ++n)
                    scribble.push_back(std::make_unique<std::array<quint64, 2>>(
                        std::array<quint64, 2>{0xDEADBEEFDEADBEEF, 0xDEADBEEFDEADBEEF}));
                out = reply.isOk() ? -1 : int(reply.error().kind());
            }(std::exchange(client, {}), server.url(QString::fromLatin1(path)), options, outcome);
            if (cancel) {
                QTRY_COMPARE(server.exchanges().size(), i + 1);
                token->cancel();
            }
            QTRY_VERIFY(outcome.has_value());
            QCOMPARE(*outcome, kind);
        }
    }
};

QTEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
