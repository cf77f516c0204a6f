// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide proxy rule: its answers, and which requests of the shared clients really go
// through a proxy (a recording HTTP proxy on loopback shows them).
#include "fakes/await_task.h"
#include "fakes/fake_http_server.h"
#include "fakes/recording_http_proxy.h"
#include "foundation/http/http_overrides.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/utils.h"

#include <QNetworkProxy>
#include <QTest>

using namespace ravik;
using namespace ravik::fakes;

// Checks the proxy rule at two levels: as separate rule objects whose state comes from a callback
// in the test, and as the installed process-wide rule that real requests consult. The log sink set
// up at the start collects message payloads in m_log, so tests can compare what the rule logged as
// well as what it answered. The log and the installed state are reset before each test function
// and data row. The routing test then switches that state between requests and reads the route
// from what the proxies and the origin server recorded.
class TestHttpOverrides : public QObject {
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void initTestCase() {
        commonPrint().setSink([this](const Log &entry) { m_log.append(entry.payload); });
        TarnixHttpOverrides::install();
    }
    void cleanupTestCase() {
        // The sink holds a raw pointer to this object, so it is emptied here, before the test
        // object is destroyed.
        TarnixHttpOverrides::uninstall();
        commonPrint().setSink({});
    }
    void init() {
        m_log.clear();
        // Qt Test runs init before each data row too, so a running state set by one test cannot
        // leak into the next.
        tarnixHttpOverrides().setState(false, 7890);
    }

    void answers_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("answer");
        QTest::newRow("127.0.0.1 while running") << true << 7890 << "http://127.0.0.1:47890/ping"
                                                 << "DIRECT";
        QTest::newRow("localhost while running") << true << 7890 << "http://localhost:9090/"
                                                 << "PROXY localhost:7890";
        QTest::newRow("other host while running") << true << 7890 << "https://example.com/sub?token=SECRET"
                                                  << "PROXY localhost:7890";
        QTest::newRow("changed mixed port") << true << 7891 << "https://example.com/"
                                            << "PROXY localhost:7891";
        QTest::newRow("stopped") << false << 7890 << "https://example.com/"
                                 << "DIRECT";
        QTest::newRow("stopped localhost") << false << 7890 << "http://localhost/"
                                           << "DIRECT";
    }
    void answers() {
        QFETCH(bool, running);
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(QString, answer);
        // The callback copies this row's values, so the rule under test does not depend on the
        // installed one. Both forms of the answer are then checked against the same row: the text
        // and the QNetworkProxy list must agree.
        TarnixHttpOverrides rule([=] { return TarnixHttpOverrides::State{running, port}; });
        QCOMPARE(rule.handleFindProxy(QUrl(url)), answer);
        const QList<QNetworkProxy> proxies = rule.queryProxy(QNetworkProxyQuery(QUrl(url)));
        // Exactly one entry: Qt tries a list in order, so a second entry would be a fallback
        // route. The check also guards the proxies[0] accesses below.
        QCOMPARE(proxies.size(), 1);
        if (answer == u"DIRECT") {
            QCOMPARE(proxies[0].type(), QNetworkProxy::NoProxy);
        } else {
            QCOMPARE(proxies[0].type(), QNetworkProxy::HttpProxy);
            QCOMPARE(proxies[0].hostName(), QStringLiteral("localhost"));
            QCOMPARE(proxies[0].port(), quint16(port));
        }
    }

    void readsStateAtEachRequest() {
        bool running = false;
        int port = 7890;
        // Captured by reference, so the changes to running and port below reach the rule. A rule
        // that read its state once at construction would still answer DIRECT after running turns
        // true.
        TarnixHttpOverrides rule([&] { return TarnixHttpOverrides::State{running, port}; });
        const QUrl url(QStringLiteral("https://example.com/"));
        QCOMPARE(rule.handleFindProxy(url), QStringLiteral("DIRECT"));
        running = true;
        QCOMPARE(rule.handleFindProxy(url), QStringLiteral("PROXY localhost:7890"));
        port = 7000;
        QCOMPARE(rule.handleFindProxy(url), QStringLiteral("PROXY localhost:7000"));
    }

    void logsHostOnly() {
        TarnixHttpOverrides rule([] { return TarnixHttpOverrides::State{true, 7890}; });
        (void)rule.handleFindProxy(
            QUrl(QStringLiteral("https://user:pw@sub.example.com/api/sub?token=SECRET")));
        (void)rule.handleFindProxy(QUrl(QStringLiteral("http://127.0.0.1:47890/ping")));
        QCOMPARE(m_log, QStringList{QStringLiteral("[APP] find sub.example.com proxy:true")});
    }

    // Plain and listening sockets (the core link's server) never go through the HTTP proxy.
    void socketsStayDirect() {
        TarnixHttpOverrides rule([] { return TarnixHttpOverrides::State{true, 7890}; });
        // The quint16 cast selects the constructor that takes a local port, as a listening socket
        // would.
        const auto server =
            rule.queryProxy(QNetworkProxyQuery(quint16(0), QString(), QNetworkProxyQuery::TcpServer));
        // For an empty list, value(0) gives a default-constructed proxy of type DefaultProxy, so
        // this comparison also fails if nothing was returned.
        QCOMPARE(server.value(0).type(), QNetworkProxy::NoProxy);
        const auto socket = rule.queryProxy(QNetworkProxyQuery(QStringLiteral("example.com"), 443));
        QCOMPARE(socket.value(0).type(), QNetworkProxy::NoProxy);
        // The state says running, so the direct answers come from the kind of query, and such
        // queries are not logged either.
        QVERIFY(m_log.isEmpty());
    }

    void answerParsing() {
        QCOMPARE(TarnixHttpOverrides::proxyForAnswer(QStringLiteral("DIRECT")).type(),
                 QNetworkProxy::NoProxy);
        const QNetworkProxy proxy =
            TarnixHttpOverrides::proxyForAnswer(QStringLiteral("PROXY localhost:7890"));
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.port(), quint16(7890));
        // Port 0 and a missing port both fall back to no proxy rather than to an HTTP proxy that
        // cannot be reached.
        QCOMPARE(TarnixHttpOverrides::proxyForAnswer(QStringLiteral("PROXY localhost:0")).type(),
                 QNetworkProxy::NoProxy);
        QCOMPARE(TarnixHttpOverrides::proxyForAnswer(QStringLiteral("PROXY localhost")).type(),
                 QNetworkProxy::NoProxy);
    }

    // Over real sockets: a host name that resolves to loopback from the hosts file (so Qt asks
    // the rule, and no DNS query leaves the machine).
    void routesOfTheClients() {
        const QString alias = loopbackHostAlias();
        if (alias.isEmpty())
            QSKIP("no loopback alias other than localhost in /etc/hosts");
        FakeHttpServer origin;
        origin.setRoute("/p", FakeResponse::text("origin"));
        // This proxy answers with the body "proxied" itself and does not forward, so the body
        // alone tells which route a request took.
        RecordingHttpProxy proxy;
        Request request;
        request.setGlobalUserAgent(QStringLiteral("GlobalUA/1"));
        const QUrl url(QStringLiteral("http://%1:%2/p?q=1").arg(alias).arg(origin.port()));
        // A client sends an HTTP proxy the absolute URL as request target, so the recorded targets
        // are compared with the full URL, query included.
        const QString absolute = url.toString();

        // Proxy on: the general and profile clients go through it, the direct client does not.
        tarnixHttpOverrides().setState(true, proxy.port());
        // Each request is awaited before the next step, so the recorded counts are settled and the
        // state can change without affecting a request in flight.
        auto reply = awaitTask(request.generalClient().get(url));
        QVERIFY(reply && reply->isOk());
        QCOMPARE(reply->response().body, QByteArray("proxied"));
        reply = awaitTask(request.profileClient().get(url));
        QVERIFY(reply && reply->isOk());
        QCOMPARE(proxy.targets(), (QStringList{absolute, absolute}));
        QCOMPARE(proxy.requests().value(1).header("user-agent"), QByteArray("GlobalUA/1"));
        QCOMPARE(origin.exchanges().size(), 0);

        // The state is still running here. The proxy stays at two requests while the origin gets
        // its first.
        auto direct = awaitTask(request.getFileResponseDirect(url));
        QVERIFY(direct && direct->hasValue());
        QCOMPARE(direct->value().body, QByteArray("origin"));
        QCOMPARE(proxy.requests().size(), 2);
        QCOMPARE(origin.exchanges().size(), 1);

        // 127.0.0.1 goes direct while the proxy runs.
        reply = awaitTask(request.generalClient().get(origin.url(QStringLiteral("/p"))));
        QVERIFY(reply && reply->isOk());
        QCOMPARE(proxy.requests().size(), 2);
        QCOMPARE(origin.exchanges().size(), 2);

        // A new mixed port applies to the next request.
        RecordingHttpProxy second;
        // The first proxy keeps listening, so a client that held on to the old port or connection
        // would raise its count above 2 instead of failing unnoticed.
        tarnixHttpOverrides().setState(true, second.port());
        reply = awaitTask(request.generalClient().get(url));
        QVERIFY(reply && reply->isOk());
        QCOMPARE(second.targets(), QStringList{absolute});
        QCOMPARE(proxy.requests().size(), 2);

        // Proxy off: everything direct.
        tarnixHttpOverrides().setState(false, proxy.port());
        auto file = awaitTask(request.getFileResponseForUrl(url));
        QVERIFY(file && file->hasValue());
        QCOMPARE(file->value().body, QByteArray("origin"));
        QCOMPARE(proxy.requests().size(), 2);
        QCOMPARE(second.requests().size(), 1);
        QCOMPARE(origin.exchanges().size(), 3);
        QVERIFY(m_log.contains(QStringLiteral("[APP] find %1 proxy:false").arg(alias)));
        // general, profile, general after the port change, profile with the proxy off: the
        // direct client never asked the rule.
        QCOMPARE(m_log.filter(QStringLiteral("find ") + alias).size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestHttpOverrides)
#include "tst_http_overrides.moc"
