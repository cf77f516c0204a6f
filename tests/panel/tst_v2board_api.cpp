// SPDX-License-Identifier: GPL-3.0-or-later
// The panel client against fake panels over loopback HTTP: remote configuration from the primary
// source, the backup and the cache; the fastest endpoint; failover and the business errors that
// stop it; the one refetch; headers and certificates; the token in protected storage.
#include "fakes/refused_port.h"
#include "foundation/request/request.h"
#include "panel_harness.h"

#include <QFile>
#include <QTest>

using namespace ravik;
using namespace ravik::fakes;
using namespace ravik::tests;
using ServerMode = FakeResponse::Mode;

namespace {

const QByteArray userInfo = "/api/v1/user/info";
const QByteArray probePath = "/api/v1/guest/comm/config";
const QByteArray olderProbePath = "/api/v1/passport/comm/config";
const QByteArray loginPath = "/api/v1/passport/auth/login";

// The body bound of the tests that reach it.
constexpr qint64 maxBody = 256 * 1024;

FakeResponse okUser() {
    return FakeResponse::json("{\"data\":{\"email\":\"ok@example.com\"}}");
}

} // namespace

class TestV2BoardApi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_panel = std::make_unique<PanelHarness>(); }

    // No line of any test's log holds the token.
    void cleanup() {
        for (const QString &line : m_panel->log)
            QVERIFY2(!line.contains(QLatin1StringView(PanelHarness::token)), qPrintable(line));
        m_panel.reset();
    }

    // Where the configuration comes from. Letters name endpoint servers A and B; the primary and
    // backup sources answer as the row says.
    void configSources_data() {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("endpoints");
        QTest::addColumn<bool>("primaryFailureLogged");

        QTest::newRow("primary answers") << "A"
                                         << "B"
                                         << ""
                                         << "A" << false;
        QTest::newRow("primary 500, backup answers") << "500"
                                                     << "B"
                                                     << ""
                                                     << "B" << true;
        QTest::newRow("primary stalls") << "stall"
                                        << "B"
                                        << ""
                                        << "B" << true;
        QTest::newRow("primary drops the connection") << "close"
                                                      << "B"
                                                      << ""
                                                      << "B" << true;
        QTest::newRow("primary answers garbage") << "garbage"
                                                 << "B"
                                                 << ""
                                                 << "B" << true;
        QTest::newRow("primary 204 passed over silently") << "204"
                                                          << "B"
                                                          << ""
                                                          << "B" << false;
        QTest::newRow("primary not an object") << "list"
                                               << "B"
                                               << ""
                                               << "B" << true;
        QTest::newRow("primary endpoints null") << "null"
                                                << "B"
                                                << ""
                                                << "B" << true;
        QTest::newRow("primary element without url") << "nourl"
                                                     << "B"
                                                     << ""
                                                     << "B" << true;
        QTest::newRow("legacy form") << "legacy"
                                     << "B"
                                     << ""
                                     << "AB" << false;
        QTest::newRow("neither key: empty list, not ready") << "empty"
                                                            << "B"
                                                            << ""
                                                            << "" << false;
        QTest::newRow("fetched beats cached") << "A"
                                              << "500"
                                              << "B"
                                              << "A" << false;
        QTest::newRow("both fail: the cache") << "500"
                                              << "500"
                                              << "B"
                                              << "B" << true;
        QTest::newRow("both fail: cache not JSON") << "500"
                                                   << "500"
                                                   << "{oops"
                                                   << "-" << true;
        QTest::newRow("both fail: no cache") << "500"
                                             << "500"
                                             << ""
                                             << "-" << true;
    }

    void configSources() {
        QFETCH(QString, primary);
        QFETCH(QString, backup);
        QFETCH(QString, cache);
        QFETCH(QString, endpoints);
        QFETCH(bool, primaryFailureLogged);
        PanelHarness &p = *m_panel;
        FakeHttpServer a;
        FakeHttpServer b;
        const QString aUrl = a.url(QString()).toString();
        const QString bUrl = b.url(QString()).toString();
        const auto answer = [&](const QString &code) -> FakeResponse {
            if (code == u"A")
                return PanelHarness::json(PanelHarness::endpointsFor({&a}));
            if (code == u"B")
                return PanelHarness::json(PanelHarness::endpointsFor({&b}));
            if (code == u"legacy") {
                Json legacy = Json::object();
                legacy["url"] = Json::array({aUrl.toStdString(), bUrl.toStdString()});
                return PanelHarness::json(legacy);
            }
            if (code == u"empty")
                return FakeResponse::json("{\"other\":1}");
            if (code == u"list")
                return FakeResponse::json("[1]");
            if (code == u"null")
                return FakeResponse::json("{\"endpoints\":null}");
            if (code == u"nourl")
                return FakeResponse::json("{\"endpoints\":[{\"host\":\"h\"}]}");
            if (code == u"204")
                return FakeResponse::text("", 204);
            if (code == u"stall")
                return FakeResponse::withMode(ServerMode::stall);
            if (code == u"close")
                return FakeResponse::withMode(ServerMode::close);
            if (code == u"garbage")
                return FakeResponse::withMode(ServerMode::garbage);
            return FakeResponse::text("down", code.toInt());
        };
        p.primary.setRoute("/config.json", answer(primary));
        p.backup.setRoute("/config.json", answer(backup));
        if (cache == u"B")
            p.store->setString(QString::fromLatin1(V2BoardApi::configCacheKey),
                               QString::fromStdString(PanelHarness::endpointsFor({&b}).dump()));
        else if (!cache.isEmpty())
            p.store->setString(QString::fromLatin1(V2BoardApi::configCacheKey), cache);

        const bool ready = p.start(primary == u"stall" ? p.stallSettings() : p.settings());

        QStringList expected;
        for (const QChar letter : endpoints)
            if (letter != u'-')
                expected.append(letter == u'A' ? aUrl : bUrl);
        QStringList got;
        if (p.api->config())
            for (const ApiEndpoint &endpoint : p.api->config()->endpoints)
                got.append(endpoint.url);
        QCOMPARE(got, expected);
        QCOMPARE(p.api->config().has_value(), endpoints != u"-");
        QCOMPARE(ready, !expected.isEmpty());
        QCOMPARE(p.api->isReady(), ready);
        QCOMPARE(p.logContains(QStringLiteral("[V2Board] 配置源 ") +
                               p.primary.url(QStringLiteral("/config.json")).toString() +
                               QStringLiteral(" 失败: ")),
                 primaryFailureLogged);
        // The backup is asked only when the primary gave nothing.
        const bool primaryServed = primary == u"A" || primary == u"legacy" || primary == u"empty";
        QCOMPARE(PanelHarness::count(p.backup, "/config.json"), primaryServed ? 0 : 1);
        // Configuration sources never get the token; every request has the browser identity.
        for (const HttpExchange &exchange : p.primary.exchanges()) {
            QVERIFY(exchange.header("authorization").isEmpty());
            QCOMPARE(exchange.header("user-agent"), Request::browserUserAgent.toUtf8());
        }
        // A fetched configuration is cached in the endpoints form, whatever form it came in.
        if (primaryServed || backup == u"B") {
            QVERIFY(p.cacheText());
            QVERIFY(Json::parse(p.cacheText()->toStdString()) == p.api->config()->toJson());
            QVERIFY(p.logContains(QStringLiteral("[V2Board] 配置获取成功")));
        }
        if (primary == u"legacy") {
            QCOMPARE(p.api->config()->endpoints.at(0).type, QStringLiteral("direct_ip"));
            QVERIFY(p.cacheText()->startsWith(u"{\"endpoints\":["));
        }
        if (!ready) {
            const V2BoardResult<Json> call = fakes::waitFor(p.api->get(QString::fromLatin1(userInfo)));
            QVERIFY(!call);
            QCOMPARE(call.error().toText(), QStringLiteral("V2Board API 未初始化"));
        }
    }

    // The probes run against every endpoint; the fastest that answers wins, and when none
    // answers the first one is used.
    void fastestEndpoint() {
        PanelHarness &p = *m_panel;
        FakeHttpServer slow;
        FakeHttpServer failing;
        FakeHttpServer fast;
        FakeHttpServer stalled;
        FakeResponse late = FakeResponse::json("{}");
        late.delayMs = 1000;
        slow.setRoute(probePath, late);
        failing.setRoute(probePath, FakeResponse::json("{}", 500));
        fast.setRoute(probePath, FakeResponse::json("{}"));
        stalled.setRoute(probePath, FakeResponse::withMode(ServerMode::stall));
        p.serveConfig(PanelHarness::endpointsFor({&slow, &failing, &fast, &stalled}));
        V2BoardApi::Settings settings = p.settings();
        settings.probeReceiveTimeout = 4s;
        QVERIFY(p.start(settings));
        QCOMPARE(p.api->currentEndpointIndex(), 2);
        for (const FakeHttpServer *server : {&slow, &failing, &fast, &stalled})
            QCOMPARE(PanelHarness::count(*server, probePath), 1);
        QVERIFY(p.logContains(QStringLiteral("[V2Board] 选择线路: standard (")));
        QVERIFY(!p.logContains(QStringLiteral("(999999ms)")));

        p.failConfig();
        fast.setRoute(userInfo, okUser());
        QVERIFY(fakes::waitFor(p.api->getUserInfo()));
        QCOMPARE(PanelHarness::count(fast, userInfo), 1);
    }

    void everyProbeFails() {
        PanelHarness &p = *m_panel;
        FakeHttpServer a;
        FakeHttpServer b;
        b.setRoute(probePath, FakeResponse::withMode(ServerMode::close));
        p.serveConfig(PanelHarness::endpointsFor({&a, &b}));
        QVERIFY(p.start());
        QCOMPARE(p.api->currentEndpointIndex(), 0);
        QVERIFY(p.logContains(QStringLiteral("[V2Board] 选择线路: standard (999999ms)")));
    }

    // The probe asks the guest path that current panels serve, and the passport path only when
    // the guest path is 404 (panels before it); only a 2xx answer counts. The first endpoint
    // answers nothing (404 everywhere), the second as the row says.
    void probePaths_data() {
        QTest::addColumn<int>("guest");
        QTest::addColumn<int>("passport");
        QTest::addColumn<bool>("measured");
        QTest::newRow("current panel: guest only") << 200 << 404 << true;
        QTest::newRow("older panel: passport only") << 404 << 200 << true;
        QTest::newRow("guest 500: no fallback") << 500 << 200 << false;
        QTest::newRow("guest 302: not alive") << 302 << 200 << false;
        QTest::newRow("both 404") << 404 << 404 << false;
    }

    void probePaths() {
        QFETCH(int, guest);
        QFETCH(int, passport);
        QFETCH(bool, measured);
        PanelHarness &p = *m_panel;
        FakeHttpServer nothing;
        FakeHttpServer panel;
        panel.setRoute(probePath, FakeResponse::json("{\"data\":{}}", guest));
        panel.setRoute(olderProbePath, FakeResponse::json("{\"data\":{}}", passport));
        p.serveConfig(PanelHarness::endpointsFor({&nothing, &panel}));
        QVERIFY(p.start());
        QCOMPARE(p.api->currentEndpointIndex(), measured ? 1 : 0);
        QCOMPARE(PanelHarness::count(panel, probePath), 1);
        QCOMPARE(PanelHarness::count(panel, olderProbePath), guest == 404 ? 1 : 0);
        QCOMPARE(p.logContains(QStringLiteral("(999999ms)")), !measured);
    }

    // Two calls that overlap on a dead endpoint: the first failure moves the endpoint on, the
    // second finds it moved and follows instead of moving it back onto the dead one.
    void overlappingFailuresMoveOnce() {
        PanelHarness &p = *m_panel;
        const fakes::RefusedPort refused;
        FakeHttpServer alive;
        alive.setRoute(userInfo, okUser());
        // The cached list is taken as it stands (no probe), so the dead endpoint is in use.
        p.store->setString(
            QString::fromLatin1(V2BoardApi::configCacheKey),
            QString::fromStdString(
                PanelHarness::endpointsForUrls({QStringLiteral("http://127.0.0.1:%1").arg(refused.port()),
                                                alive.url(QString()).toString()})
                    .dump()));
        p.failConfig();
        QVERIFY(p.start());
        QCOMPARE(p.api->currentEndpointIndex(), 0);

        auto first = p.api->getUserInfo();
        auto second = p.api->getUserInfo();
        const V2BoardResult<V2BoardUserInfo> one = fakes::waitFor(std::move(first));
        const V2BoardResult<V2BoardUserInfo> two = fakes::waitFor(std::move(second));
        QVERIFY2(one, qPrintable(one ? QString() : one.error().toText()));
        QVERIFY2(two, qPrintable(two ? QString() : two.error().toText()));
        QCOMPARE(p.api->currentEndpointIndex(), 1);
        QCOMPARE(PanelHarness::count(alive, userInfo), 2);
    }

    // The first endpoint answers as the row says; the second answers well. Only failures without
    // a business answer move the call on.
    void failover_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("movesOn");
        QTest::addColumn<QString>("errorText");

        const int answer = int(ServerMode::answer);
        const QByteArray json = "application/json";
        QTest::newRow("502") << answer << 502 << json << QByteArray("{\"message\":\"x\"}") << true << "";
        QTest::newRow("501") << answer << 501 << json << QByteArray("{}") << true << "";
        QTest::newRow("503 with a message")
            << answer << 503 << json << QByteArray("{\"message\":\"busy\"}") << true << "";
        QTest::newRow("302 without a location") << answer << 302 << json << QByteArray("{}") << true << "";
        QTest::newRow("garbage") << int(ServerMode::garbage) << 0 << json << QByteArray() << true << "";
        QTest::newRow("dropped connection")
            << int(ServerMode::close) << 0 << json << QByteArray() << true << "";
        QTest::newRow("stall") << int(ServerMode::stall) << 0 << json << QByteArray() << true << "";
        QTest::newRow("half a body, then nothing")
            << int(ServerMode::headersThenStall) << 200 << json << QByteArray("{\"data\":{}}") << true << "";

        QTest::newRow("400 with a message")
            << answer << 400 << json << QByteArray("{\"message\":\"邮箱或密码错误\"}") << false
            << "邮箱或密码错误";
        QTest::newRow("500 with a message")
            << answer << 500 << json << QByteArray("{\"message\":\"x\"}") << false << "x";
        QTest::newRow("403, message in a text body")
            << answer << 403 << QByteArray("text/plain") << QByteArray("{\"message\":\"denied\"}") << false
            << "denied";
        QTest::newRow("numeric message")
            << answer << 400 << json << QByteArray("{\"message\":42}") << false << "42";
        QTest::newRow("422 without a message") << answer << 422 << json << QByteArray("{\"errors\":{}}")
                                               << false << "HttpError [bad response]: HTTP status 422";
        QTest::newRow("400 with a null message") << answer << 400 << json << QByteArray("{\"message\":null}")
                                                 << false << "HttpError [bad response]: HTTP status 400";
        QTest::newRow("404 page") << answer << 404 << QByteArray("text/html") << QByteArray("<h1>no</h1>")
                                  << false << "HttpError [bad response]: HTTP status 404";
        QTest::newRow("404 with an empty message")
            << answer << 404 << json << QByteArray("{\"message\":\"\"}") << false
            << "HttpError [bad response]: HTTP status 404";
        // A body that does not parse is not logged as it is (the test's clean-up looks for the token).
        QTest::newRow("400 whose body is cut short in the token")
            << answer << 400 << json << QByteArray("{\"data\":{\"token\":\"") + PanelHarness::token << false
            << "HttpError [bad response]: HTTP status 400";
        QTest::newRow("400 with a blank message")
            << answer << 400 << json << QByteArray("{\"message\":\" \"}") << false
            << "HttpError [bad response]: HTTP status 400";
    }

    void failover() {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, movesOn);
        QFETCH(QString, errorText);
        PanelHarness &p = *m_panel;
        FakeHttpServer first;
        FakeHttpServer second;
        first.setRoute(probePath, FakeResponse::json("{}")); // the only probe that answers: index 0
        FakeResponse response = FakeResponse::withMode(ServerMode(mode));
        response.status = status;
        response.body = body;
        response.headers = {{"Content-Type", contentType}};
        first.setRoute(userInfo, response);
        second.setRoute(userInfo, okUser());
        p.serveConfig(PanelHarness::endpointsFor({&first, &second}));
        const bool stalls = mode == int(ServerMode::stall) || mode == int(ServerMode::headersThenStall);
        QVERIFY(p.start(stalls ? p.stallSettings() : p.settings()));
        QCOMPARE(p.api->currentEndpointIndex(), 0);

        const V2BoardResult<V2BoardUserInfo> result = fakes::waitFor(p.api->getUserInfo());
        // Qt itself sends a GET again once or twice when the connection breaks before an answer.
        const bool broken = mode == int(ServerMode::garbage) || mode == int(ServerMode::close);
        QVERIFY(broken ? PanelHarness::count(first, userInfo) >= 1
                       : PanelHarness::count(first, userInfo) == 1);
        QCOMPARE(PanelHarness::count(second, userInfo), movesOn ? 1 : 0);
        QCOMPARE(bool(result), movesOn);
        if (movesOn) {
            QCOMPARE(result->email, std::optional<QString>(QStringLiteral("ok@example.com")));
            QCOMPARE(p.api->currentEndpointIndex(), 1);
            QVERIFY(p.logContains(QStringLiteral("[V2Board] 切换到线路 1")));
            return;
        }
        QCOMPARE(result.error().toText(), errorText);
        QCOMPARE(result.error().isBusiness(), !errorText.startsWith(u"HttpError"));
        if (!result.error().isBusiness()) {
            QCOMPARE(result.error().httpError()->statusCode(), status);
            QCOMPARE(result.error().answer()->body, body);
        }
        QVERIFY(p.logContains(QStringLiteral("[V2Board API] 业务错误 (%1)，不进行重试").arg(status)));
        QVERIFY(p.logContains(QStringLiteral("[V2Board API] 请求异常: ")));
        QCOMPARE(p.api->currentEndpointIndex(), 0);
        // The configuration was not fetched again.
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 1);
    }

    // The answer body of a failed call is logged with every secret masked, found by the look of
    // its key or of its text, whatever the panel calls it; what is no secret stays readable.
    void secretsMaskedInLog_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("access_token")
            << QByteArray("{\"message\":\"x\",\"data\":{\"access_token\":\"SEEN-1\"}}");
        QTest::newRow("secret") << QByteArray("{\"secret\":\"SEEN-1\",\"message\":\"x\"}");
        QTest::newRow("Token") << QByteArray("{\"data\":{\"Token\":\"SEEN-1\"}}");
        QTest::newRow("a subscription address under another key") << QByteArray(
            "{\"data\":{\"subscribe\":\"https://panel.test/api/v1/client/subscribe?token=SEEN-1\"}}");
        QTest::newRow("an address in a list")
            << QByteArray("{\"data\":{\"links\":[\"https://panel.test/s/SEEN-1\"]}}");
        QTest::newRow("a secret pair inside a text")
            << QByteArray("{\"data\":{\"note\":\"retry with Token = SEEN-1\"}}");
        QTest::newRow("a key of another case in a list of objects")
            << QByteArray("{\"data\":[{\"API_KEY\":\"SEEN-1\"},{\"newPassword\":{\"v\":\"SEEN-1\"}}]}");
    }
    void secretsMaskedInLog() {
        QFETCH(QByteArray, body);
        PanelHarness &p = *m_panel;
        FakeHttpServer panel;
        Json withEmail = Json::parse(body.toStdString());
        withEmail["email"] = "kept@example.com";
        panel.setRoute(userInfo, PanelHarness::json(withEmail, 500));
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        QVERIFY(p.start());
        QVERIFY(!fakes::waitFor(p.api->getUserInfo()));
        QVERIFY(p.logContains(QStringLiteral("kept@example.com")));
        QVERIFY(p.logContains(QStringLiteral("***")));
        for (const QString &line : p.log)
            QVERIFY2(!line.contains(u"SEEN-1"), qPrintable(line));
    }

    // An answer the endpoint gave that cannot be used is the panel's answer all the same: the call
    // fails for what it is, at once, and neither another endpoint nor the configuration is asked.
    void unusableAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("errorText");
        const QString notJson = QStringLiteral("服务器返回的数据不是 JSON 对象");
        QTest::newRow("says JSON and is not") << QByteArray("<html>") << QByteArray() << notJson;
        QTest::newRow("nested past the reader's limit")
            << QByteArray("{\"data\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}")
            << QByteArray() << notJson;
        QTest::newRow("a JSON list") << QByteArray("[1]") << QByteArray() << notJson;
        QTest::newRow("over the bound") << QByteArray("{\"data\":\"" + QByteArray(2 * maxBody, 'x') + "\"}")
                                        << QByteArray() << HttpError::tooLarge(maxBody).toText();
        QTest::newRow("unpacks past the bound")
            << qCompress(QByteArray(16 * maxBody, ' ')).sliced(4) << QByteArray("deflate") // a zlib stream
            << HttpError(HttpError::Kind::badResponse, HttpError::Cause::encoding).toText();
    }
    void unusableAnswer() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, encoding);
        QFETCH(QString, errorText);
        PanelHarness &p = *m_panel;
        FakeHttpServer first;
        FakeHttpServer second;
        first.setRoute(probePath, FakeResponse::json("{}"));
        FakeResponse answer = FakeResponse::json(body);
        if (!encoding.isEmpty())
            answer.withHeader("Content-Encoding", encoding);
        first.setRoute(userInfo, answer);
        second.setRoute(userInfo, okUser());
        p.serveConfig(PanelHarness::endpointsFor({&first, &second}));
        V2BoardApi::Settings settings = p.settings();
        settings.maxBodySize = maxBody;
        QVERIFY(p.start(settings));
        QCOMPARE(p.api->currentEndpointIndex(), 0);
        const V2BoardResult<V2BoardUserInfo> result = fakes::waitFor(p.api->getUserInfo());
        QVERIFY(!result);
        QCOMPARE(result.error().toText(), errorText);
        QCOMPARE(PanelHarness::count(first, userInfo), 1);
        QCOMPARE(PanelHarness::count(second, userInfo), 0);
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 1);
        QCOMPARE(p.api->currentEndpointIndex(), 0);
    }

    // Requests that change something at the panel go out at most once: a panel that reads the
    // whole request and drops the connection before answering gets it once, from this client and
    // from Qt (which sends a request again on its own when a connection closes before the
    // answer), on this endpoint and on no other, and the caller learns of the failure.
    void postsGoOutOnce_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("operation");
        const QList<QPair<const char *, QByteArray>> rows{
            {"sign-in", "/api/v1/passport/auth/login"},       {"order", "/api/v1/user/order/save"},
            {"deposit", "/api/v1/user/order/save"},           {"checkout", "/api/v1/user/order/checkout"},
            {"cancel", "/api/v1/user/order/cancel"},          {"transfer", "/api/v1/user/transfer"},
            {"gift card", "/api/v1/user/redeemgiftcard"},     {"password", "/api/v1/user/changePassword"},
            {"new period, no body", "/api/v1/user/newPeriod"}};
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].first) << rows[i].second << i;
    }

    void postsGoOutOnce() {
        QFETCH(QByteArray, path);
        QFETCH(int, operation);
        PanelHarness &p = *m_panel;
        FakeHttpServer dropping;
        FakeHttpServer other;
        dropping.setRoute(probePath, FakeResponse::json("{}"));
        dropping.setRoute(userInfo, okUser());
        dropping.setRoute(path, FakeResponse::withMode(ServerMode::close));
        other.setRoute(path, FakeResponse::json("{\"data\":true}"));
        p.serveConfig(PanelHarness::endpointsFor({&dropping, &other}));
        QVERIFY(p.start());
        QCOMPARE(p.api->currentEndpointIndex(), 0);
        // A kept-alive connection first, as after any earlier call.
        QVERIFY(fakes::waitFor(p.api->getUserInfo()));

        V2BoardApi &api = *p.api;
        const auto failure = [&]() -> std::optional<V2BoardError> {
            const auto errorOf = [](const auto &result) {
                return result ? std::optional<V2BoardError>() : std::optional<V2BoardError>(result.error());
            };
            switch (operation) {
            case 0:
                return errorOf(
                    fakes::waitFor(api.login(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
            case 1:
                return errorOf(
                    fakes::waitFor(api.createOrder(std::nullopt, QStringLiteral("month_price"), 1)));
            case 2:
                return errorOf(fakes::waitFor(api.createRechargeOrder(1000)));
            case 3:
                return errorOf(fakes::waitFor(api.checkoutOrder(QStringLiteral("T1"), 1)));
            case 4:
                return errorOf(fakes::waitFor(api.cancelOrder(QStringLiteral("T1"))));
            case 5:
                return errorOf(fakes::waitFor(api.transferCommission(100)));
            case 6:
                return errorOf(fakes::waitFor(api.redeemGiftCard(QStringLiteral("GIFT"))));
            case 7:
                return errorOf(
                    fakes::waitFor(api.changePassword(QStringLiteral("old"), QStringLiteral("new"))));
            default:
                return errorOf(fakes::waitFor(api.setNextPeriod()));
            }
        }();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), V2BoardError::Kind::http);
        QCOMPARE(failure->httpError()->kind(), HttpError::Kind::connectionError);
        // A resend would land meanwhile. A time is the only marker for a request never sent; a slow
        // machine may only miss one.
        QTest::qWait(300);
        QCOMPARE(PanelHarness::count(dropping, path), 1);
        QCOMPARE(PanelHarness::count(other, path), 0);
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 1);
    }

    // A POST that cannot have reached the panel (the connection was refused) still moves on.
    void refusedPostMovesOn() {
        PanelHarness &p = *m_panel;
        const fakes::RefusedPort refused;
        FakeHttpServer working;
        working.setRoute("/api/v1/user/transfer", FakeResponse::json("{\"data\":true}"));
        p.store->setString(
            QString::fromLatin1(V2BoardApi::configCacheKey),
            QString::fromStdString(
                PanelHarness::endpointsForUrls({QStringLiteral("http://127.0.0.1:%1").arg(refused.port()),
                                                working.url(QString()).toString()})
                    .dump()));
        p.failConfig();
        QVERIFY(p.start());
        QVERIFY(fakes::waitFor(p.api->transferCommission(100)));
        QCOMPARE(PanelHarness::count(working, "/api/v1/user/transfer"), 1);
    }

    // One endpoint that refuses connections: one try, one refetch. The refetch failing passes
    // the connection error on; succeeding with the same endpoint ends in "所有线路均不可用"; a
    // refetch that finds a working endpoint saves the call.
    void oneRefetch_data() {
        QTest::addColumn<QString>("refetch");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("refetch fails") << "fails"
                                       << "HttpError [connection error]: connection refused";
        QTest::newRow("same endpoint again") << "same"
                                             << "所有线路均不可用";
        QTest::newRow("a working endpoint") << "working"
                                            << "";
    }

    void oneRefetch() {
        QFETCH(QString, refetch);
        QFETCH(QString, errorText);
        PanelHarness &p = *m_panel;
        const fakes::RefusedPort refused;
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(refused.port());
        p.serveConfig(PanelHarness::endpointsForUrls({dead}));
        QVERIFY(p.start());
        FakeHttpServer working;
        working.setRoute(userInfo, okUser());
        if (refetch == u"fails")
            p.failConfig();
        else if (refetch == u"working")
            p.serveConfig(PanelHarness::endpointsFor({&working}));

        const V2BoardResult<V2BoardUserInfo> result = fakes::waitFor(p.api->getUserInfo());
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 2);
        QCOMPARE(bool(result), errorText.isEmpty());
        if (result) {
            QCOMPARE(PanelHarness::count(working, userInfo), 1);
            return;
        }
        QCOMPARE(result.error().toText(), errorText);
        QVERIFY(p.logContains(QStringLiteral("[V2Board API] 请求异常: HttpError [connection error]: "
                                             "connection refused, Status: null, Data: null")));
    }

    // Three endpoints, the last in use: a failure moves on to index 0, three tries before the
    // refetch and three after it, and a refetch that shortens the list keeps the try count.
    void triesPerCall_data() {
        QTest::addColumn<bool>("shorter");
        QTest::newRow("same list after the refetch") << false;
        QTest::newRow("one endpoint after the refetch") << true;
    }

    void triesPerCall() {
        QFETCH(bool, shorter);
        PanelHarness &p = *m_panel;
        FakeHttpServer e0;
        FakeHttpServer e1;
        FakeHttpServer e2;
        FakeHttpServer e3;
        for (FakeHttpServer *server : {&e0, &e1, &e2, &e3})
            server->setRoute(userInfo, FakeResponse::json("{}", 502));
        e2.setRoute(probePath, FakeResponse::json("{}"));
        p.serveConfig(PanelHarness::endpointsFor({&e0, &e1, &e2}));
        QVERIFY(p.start());
        QCOMPARE(p.api->currentEndpointIndex(), 2);
        if (shorter)
            p.serveConfig(PanelHarness::endpointsFor({&e3}));

        const V2BoardResult<V2BoardUserInfo> result = fakes::waitFor(p.api->getUserInfo());
        QVERIFY(!result);
        QCOMPARE(result.error().toText(), QStringLiteral("所有线路均不可用"));
        QCOMPARE(p.log.indexOf(QStringLiteral("[APP] [V2Board] 切换到线路 0")) >= 0, true);
        if (shorter) {
            for (const FakeHttpServer *server : {&e0, &e1, &e2})
                QCOMPARE(PanelHarness::count(*server, userInfo), 1);
            QCOMPARE(PanelHarness::count(e3, userInfo), 3);
        } else {
            for (const FakeHttpServer *server : {&e0, &e1, &e2})
                QCOMPARE(PanelHarness::count(*server, userInfo), 2);
        }
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 2);
    }

    // The bare token in "authorization" on calls and probes, never on configuration fetches; the
    // endpoint's host in "Host"; a host that would split the header is never sent.
    void headers() {
        PanelHarness &p = *m_panel;
        FakeHttpServer named;
        named.setRoute(probePath, FakeResponse::json("{}"));
        named.setRoute(userInfo, okUser());
        p.serveConfig(PanelHarness::endpointsFor({&named}, QStringLiteral("panel.test")));
        QVERIFY(p.start());
        QVERIFY(fakes::waitFor(p.api->getUserInfo()));
        QCOMPARE(named.exchanges().size(), 2);
        for (const HttpExchange &exchange : named.exchanges()) {
            QCOMPARE(exchange.header("authorization"), QByteArray(PanelHarness::token));
            QCOMPARE(exchange.header("host"), QByteArray("panel.test"));
            QCOMPARE(exchange.header("user-agent"), Request::browserUserAgent.toUtf8());
        }
        QVERIFY(p.primary.exchanges().at(0).header("authorization").isEmpty());

        // Without a host the URL's own host is sent; a POST carries its JSON body.
        FakeHttpServer plain;
        plain.setRoute("/api/v1/user/transfer", FakeResponse::json("{\"data\":true}"));
        p.serveConfig(PanelHarness::endpointsFor({&plain}));
        QVERIFY(fakes::waitFor(p.api->init()));
        QVERIFY(fakes::waitFor(p.api->transferCommission(100)));
        const HttpExchange &post = plain.exchanges().last();
        QCOMPARE(post.header("host"), QStringLiteral("127.0.0.1:%1").arg(plain.port()).toUtf8());
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        QCOMPARE(post.header("authorization"), QByteArray(PanelHarness::token));

        // A host with a line break is never put into a header: that endpoint counts as failed.
        FakeHttpServer evil;
        Json config = PanelHarness::endpointsFor({&evil}, QStringLiteral("a.test\r\nX-Injected: 1"));
        p.serveConfig(config);
        QVERIFY(fakes::waitFor(p.api->init()));
        p.failConfig();
        const V2BoardResult<V2BoardUserInfo> refused = fakes::waitFor(p.api->getUserInfo());
        QVERIFY(!refused);
        QCOMPARE(evil.exchanges().size(), 0);
    }

    // The certificate of an endpoint reached by address is checked against its host name. One
    // that fails is named as it is: neither a GET nor a POST goes on to the other endpoint.
    void certificateAgainstHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the certificate's name") << "panel.test" << true;
        QTest::newRow("another name") << "other.test" << false;
        QTest::newRow("no host: the address") << "" << false;
    }

    void certificateAgainstHost() {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        const fakes::TestCertificate panel = fakes::TestCertificate::load(QStringLiteral("panel_test"));
        QVERIFY(!panel.isNull());
        // The test's own authority is trusted for this test only.
        const fakes::TrustedAuthority trusted(panel.certificate);

        PanelHarness &p = *m_panel;
        FakeHttpServer tls;
        tls.enableTls(panel.certificate, panel.key);
        tls.setRoute(userInfo, okUser());
        FakeHttpServer other; // no probe answers: the first endpoint is used
        other.setRoute(userInfo, okUser());
        other.setRoute(loginPath, FakeResponse::json("{\"data\":{\"auth_data\":\"T\"}}"));
        p.serveConfig(PanelHarness::endpointsFor(
            {&tls, &other}, host.isEmpty() ? std::nullopt : std::optional<QString>(host)));
        QVERIFY(p.start());
        QVERIFY(p.api->currentEndpoint()->url.startsWith(u"https://127.0.0.1:"));
        p.failConfig();
        const V2BoardResult<V2BoardUserInfo> result = fakes::waitFor(p.api->getUserInfo());
        QCOMPARE(bool(result), accepted);
        QCOMPARE(PanelHarness::count(tls, userInfo), accepted ? 1 : 0);
        QCOMPARE(PanelHarness::count(other, userInfo), 0);
        QCOMPARE(p.api->currentEndpointIndex(), 0);
        if (accepted)
            return;
        QCOMPARE(result.error().httpError()->kind(), HttpError::Kind::badCertificate);
        const V2BoardResult<QString> login =
            fakes::waitFor(p.api->login(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QVERIFY(!login);
        QCOMPARE(login.error().httpError()->kind(), HttpError::Kind::badCertificate);
        QCOMPARE(PanelHarness::count(other, loginPath), 0);
        QCOMPARE(PanelHarness::count(p.primary, "/config.json"), 1);
    }

    // Moving the token an earlier version kept in the clear into protected storage.
    void tokenMigration_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("keychainWorks");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("legacyAfter");

        QTest::newRow("legacy moved") << ""
                                      << "old" << true << true << "old"
                                      << "";
        QTest::newRow("stored token wins, legacy removed") << "new"
                                                           << "old" << true << true << "new"
                                                           << "";
        QTest::newRow("stored token only") << "new"
                                           << "" << true << true << "new"
                                           << "";
        QTest::newRow("nothing held") << ""
                                      << "" << true << false << ""
                                      << "";
        QTest::newRow("no keychain: the clear copy stays") << ""
                                                           << "old" << false << true << ""
                                                           << "old";
        QTest::newRow("no keychain, nothing in the clear") << ""
                                                           << "" << false << false << ""
                                                           << "";
    }

    void tokenMigration() {
        QFETCH(QString, stored);
        QFETCH(QString, legacy);
        QFETCH(bool, keychainWorks);
        QFETCH(bool, loggedIn);
        QFETCH(QString, storedAfter);
        QFETCH(QString, legacyAfter);
        PanelHarness &p = *m_panel;
        const QString entry = QStringLiteral("v2board-token");
        const QString legacyKey = QString::fromLatin1(V2BoardApi::legacyTokenKey);
        if (!stored.isEmpty())
            p.secrets.values.insert(entry, stored);
        if (!legacy.isEmpty())
            p.store->setString(legacyKey, legacy);
        p.secrets.setFailing(!keychainWorks);
        V2BoardApi &api = p.makeApi();
        QCoro::waitFor(api.loadTokenOnly());
        QCOMPARE(api.isLoggedIn(), loggedIn);
        // Storage that cannot be asked is the start page's initialisation error, unless the
        // private file kept the sign-in.
        QCOMPARE(api.tokenReadError().isEmpty(), keychainWorks || loggedIn);
        QCOMPARE(p.secrets.values.value(entry), storedAfter);
        QCOMPARE(p.store->getString(legacyKey).value_or(QString()), legacyAfter);

        // The token loaded is the one sent.
        if (loggedIn) {
            p.secrets.setFailing(false);
            FakeHttpServer panel;
            panel.setRoute(userInfo, okUser());
            p.serveConfig(PanelHarness::endpointsFor({&panel}));
            QVERIFY(fakes::waitFor(api.init()));
            QVERIFY(fakes::waitFor(api.getUserInfo()));
            QCOMPARE(panel.exchanges().last().header("authorization"),
                     (stored.isEmpty() ? legacy : stored).toUtf8());
        }
    }

    // The start page reads the token and then initialises the client: once protected storage has
    // answered, the initialisation asks it nothing more; after a read it could not answer, the
    // initialisation asks again, and takes the token the storage then gives.
    void initReadsTokenOnce() {
        PanelHarness &p = *m_panel;
        FakeHttpServer panel;
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        p.secrets.values.insert(QStringLiteral("v2board-token"), QStringLiteral("kept"));
        for (const bool answered : {true, false}) {
            p.secrets.reads = 0;
            p.secrets.setFailing(!answered);
            V2BoardApi &api = p.makeApi();
            QCoro::waitFor(api.loadTokenOnly());
            QCOMPARE(api.isLoggedIn(), answered);
            p.secrets.setFailing(false);
            QVERIFY(fakes::waitFor(api.init()));
            QCOMPARE(p.secrets.reads, answered ? 1 : 2);
            QVERIFY(api.isLoggedIn());
        }
    }

    // A 401 to any call forgets the token in memory and in storage before the failure arrives;
    // sign-out sends nothing.
    void tokenLifecycle() {
        PanelHarness &p = *m_panel;
        FakeHttpServer panel;
        panel.setRoute(userInfo, FakeResponse::json("{\"message\":\"未登录或登陆已过期\"}", 401));
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        p.store->setString(QString::fromLatin1(V2BoardApi::legacyTokenKey), QStringLiteral("stale"));
        QVERIFY(p.start());
        QVERIFY(p.api->isLoggedIn());
        const V2BoardResult<V2BoardUserInfo> rejected = fakes::waitFor(p.api->getUserInfo());
        QVERIFY(!rejected);
        QCOMPARE(rejected.error().toText(), QStringLiteral("未登录或登陆已过期"));
        QVERIFY(!p.api->isLoggedIn());
        QVERIFY(p.secrets.values.isEmpty());
        QVERIFY(!p.store->getString(QString::fromLatin1(V2BoardApi::legacyTokenKey)));
        // Signed out, calls go without the header.
        const V2BoardResult<V2BoardUserInfo> unsigned_ = fakes::waitFor(p.api->getUserInfo());
        QVERIFY(!unsigned_);
        QVERIFY(panel.exchanges().last().header("authorization").isEmpty());

        // Saving: held at once, written to storage; without a keychain it goes to the private
        // preference file.
        QVERIFY(fakes::waitFor(p.api->saveToken(QStringLiteral("t2"))));
        QCOMPARE(p.secrets.values.value(QStringLiteral("v2board-token")), QStringLiteral("t2"));
        p.secrets.setFailing(true);
        QVERIFY(fakes::waitFor(p.api->saveToken(QStringLiteral("t3"))));
        QCOMPARE(p.store->getString(QString::fromLatin1(V2BoardApi::legacyTokenKey)), QStringLiteral("t3"));
        QVERIFY(p.api->isLoggedIn());
        // Loading again from storage that cannot be asked keeps the token held.
        QCoro::waitFor(p.api->loadTokenOnly());
        QVERIFY(p.api->isLoggedIn());
        p.secrets.setFailing(false);

        const qsizetype before = panel.exchanges().size();
        QCoro::waitFor(p.api->logout());
        QVERIFY(!p.api->isLoggedIn());
        QVERIFY(p.secrets.values.isEmpty());
        QVERIFY(!p.store->getString(QString::fromLatin1(V2BoardApi::legacyTokenKey)));
        QCOMPARE(panel.exchanges().size(), before);
    }

    // No keychain on the machine: the sign-in is kept in the private preference file, the log
    // says where and never claims protected storage took it, and a new client over the same home
    // folder (the next start) is still signed in with that token.
    void signInSurvivesRestartWithoutKeychain() {
        PanelHarness &p = *m_panel;
        FakeHttpServer panel;
        panel.setRoute(
            "/api/v1/passport/auth/login",
            FakeResponse::json(QByteArray("{\"data\":{\"auth_data\":\"") + PanelHarness::token + "\"}}"));
        panel.setRoute(userInfo, okUser());
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        p.secrets.setFailing(true);
        QVERIFY(fakes::waitFor(p.makeApi().init()));
        QVERIFY(!p.api->isLoggedIn());
        QVERIFY(fakes::waitFor(p.api->login(QStringLiteral("user@example.com"), QStringLiteral("pw"))));
        for (const QString &line : std::as_const(p.log))
            QVERIFY2(!line.contains(u"Token 已保存") && !line.contains(u"已存入受保护存储"),
                     qPrintable(line));
        QVERIFY(p.logContains(QStringLiteral("[V2Board] 本机没有受保护存储，Token 已存入私有设置文件")));

        // The next start: a new client over the file as it is on disk.
        const QString file = p.store->filePath();
        p.api.reset();
        p.store = PreferenceStore::open(file).value();
        QVERIFY(fakes::waitFor(p.makeApi().init()));
        QVERIFY(p.api->isLoggedIn());
        QVERIFY(fakes::waitFor(p.api->getUserInfo()));
        QCOMPARE(panel.exchanges().last().header("authorization"), QByteArray(PanelHarness::token));
        QCOMPARE(QFile::permissions(file) & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser);

        // Once a keychain answers, it takes the token and the clear copy goes.
        p.secrets.setFailing(false);
        QVERIFY(fakes::waitFor(p.api->saveToken(QString::fromLatin1(PanelHarness::token))));
        QCOMPARE(p.secrets.values.value(QStringLiteral("v2board-token")),
                 QString::fromLatin1(PanelHarness::token));
        QVERIFY(
            !PreferenceStore::open(file).value().getString(QString::fromLatin1(V2BoardApi::legacyTokenKey)));
    }

    // Before a ready configuration every call fails at once, without a request.
    void notReady() {
        PanelHarness &p = *m_panel;
        V2BoardApi &api = p.makeApi();
        QVERIFY(!api.isReady());
        const V2BoardResult<Json> result =
            fakes::waitFor(api.post(QStringLiteral("/api/v1/passport/auth/login"), Json::object()));
        QVERIFY(!result);
        QCOMPARE(result.error().kind(), V2BoardError::Kind::general);
        QCOMPARE(result.error().toText(), QStringLiteral("V2Board API 未初始化"));
        QCOMPARE(p.primary.exchanges().size(), 0);
    }

    // A client destroyed while a call waits: the call ends when its request does, touching
    // nothing of the client.
    void destroyedWhileCalling() {
        PanelHarness &p = *m_panel;
        FakeHttpServer panel;
        panel.setRoute(userInfo, FakeResponse::withMode(ServerMode::stall));
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        QVERIFY(p.start(p.stallSettings()));
        auto outcome = std::make_shared<std::optional<V2BoardResult<V2BoardUserInfo>>>();
        [](QCoro::Task<V2BoardResult<V2BoardUserInfo>> task,
           std::shared_ptr<std::optional<V2BoardResult<V2BoardUserInfo>>> out) -> QCoro::Task<> {
            out->emplace(co_await task);
        }(p.api->getUserInfo(), outcome);
        QTRY_COMPARE(PanelHarness::count(panel, userInfo), 1);
        p.api.reset();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 10000);
        QVERIFY(!**outcome);
        QCOMPARE((*outcome)->error().kind(), V2BoardError::Kind::general);
    }

private:
    std::unique_ptr<PanelHarness> m_panel;
};

QTEST_GUILESS_MAIN(TestV2BoardApi)
#include "tst_v2board_api.moc"
