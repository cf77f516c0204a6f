// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in state against a fake panel and a fake subscription server over loopback HTTP, the
// scripted core over its real socket (which validates every imported profile), the application
// controller and real files in a temporary home: sign-in with the import, a second import, the
// subscription formats and failures, sign-out, work that ends after sign-out, a token the panel
// rejects, the start of a signed-in client, and the user texts of failures.
#include "../panel/panel_harness.h"
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "fakes/core_link_fixture.h"
#include "fakes/fake_shell.h"
#include "fakes/pass_timers.h"
#include "fakes/quiet_system.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/request/request.h"
#include "l10n/app_localizations.h"
#include "panel/subscription_converter/subscription_converter.h"
#include "state/global_state.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace ravik;
using namespace std::chrono_literals;
using fakes::FakeCore;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using tests::PanelHarness;

namespace {

using fakes::passTimers;

const QByteArray probePath = "/api/v1/passport/comm/config";
const QByteArray loginPath = "/api/v1/passport/auth/login";
const QByteArray subscribePath = "/api/v1/user/getSubscribe";
const QByteArray infoPath = "/api/v1/user/info";
const QByteArray plansPath = "/api/v1/user/plan/fetch";
const QByteArray noticesPath = "/api/v1/user/notice/fetch";
const QByteArray guestConfigPath = "/api/v1/guest/comm/config";
const QByteArray brenvoPath = "/api/v1/brenvo/config";

// The secret parts of the subscription address: they must show up nowhere.
const QByteArray secretPath = "/sub/PATHSECRET42";
const QByteArray secretQuery = "token=QUERYSECRET77";

const QByteArray clashYaml = "proxies:\n  - name: \"n1\"\n    type: trojan\n    server: 1.2.3.4\n"
                             "    port: 443\n    password: \"pw\"\n";

// Every message of the process (debug output and application log), for the secrecy checks.
QStringList &capturedLines() {
    static QStringList lines;
    return lines;
}

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
    capturedLines().append(message);
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// The test run turns debug lines off; these tests read them.
void enableEveryCategory(QLoggingCategory *category) {
    category->setEnabled(QtDebugMsg, true);
    category->setEnabled(QtInfoMsg, true);
}

// Runs the task to its end without blocking the test: `outcome` holds its result once it has one.
template<typename T>
QCoro::Task<void> runTo(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> outcome) {
    T result = co_await task;
    *outcome = std::move(result);
}

Json data(const Json &value) {
    Json answer = Json::object();
    answer["data"] = value;
    return answer;
}

} // namespace

class TstV2Board : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;
    fakes::FakeShell m_shell;
    std::unique_ptr<PanelHarness> m_panel;
    std::unique_ptr<FakeHttpServer> m_site;
    std::unique_ptr<FakeHttpServer> m_subscription;
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    std::unique_ptr<GlobalState> m_state;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<Request> m_request;
    std::unique_ptr<V2Board> m_board;
    // What the core answers "validateConfig" with ("" takes the file).
    QString m_verdict;
    // The core does not answer "stopListener" (a proxy that does not stop).
    bool m_stallStop = false;
    // How long each sign-out step waits: the product's own, but where a stalled step's limit is
    // under test.
    std::chrono::milliseconds m_stepLimit = V2Board::Services{}.logoutStepLimit;

    [[nodiscard]] QString subscriptionUrl() const {
        return m_subscription->url(QString::fromLatin1(secretPath + '?' + secretQuery)).toString();
    }

    Json subscribeRecord(std::optional<QString> url) const {
        Json record = Json::object();
        record["plan_id"] = 1;
        record["token"] = "subtoken";
        record["expired_at"] = 1900000000;
        record["u"] = 10;
        record["d"] = 20;
        record["transfer_enable"] = 1000;
        record["email"] = "user@example.com";
        record["uuid"] = "node-uuid";
        record["subscribe_url"] = url ? Json(url->toStdString()) : Json();
        return record;
    }

    void serveSubscribe(std::optional<QString> url) {
        m_site->setRoute(subscribePath, PanelHarness::json(data(subscribeRecord(std::move(url)))));
    }

    void serveSubscription(FakeResponse response) {
        m_subscription->setRoute(secretPath, std::move(response));
    }

    static FakeResponse yamlResponse(const QByteArray &body, const QByteArray &userInfo) {
        FakeResponse response = FakeResponse::text(body);
        if (!userInfo.isEmpty())
            response.withHeader("subscription-userinfo", userInfo);
        return response;
    }

    [[nodiscard]] QList<Profile> profiles() const { return m_state->config().profiles; }

    [[nodiscard]] static QByteArray fileOf(const Profile &profile) {
        QFile file(appPath().getProfilePath(profile.id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    [[nodiscard]] std::optional<QString> cache(const char *key) const {
        return m_panel->store->getString(QString::fromLatin1(key));
    }

    [[nodiscard]] int subscriptionDownloads() const {
        return PanelHarness::count(*m_subscription, secretPath);
    }

    [[nodiscard]] qsizetype sentToCore(const char *method) const {
        return m_link->core.methods().count(QLatin1StringView(method));
    }

    // The client ready against the fake panel; a token in storage when `withToken`.
    void startApi(bool withToken) {
        m_panel->serveConfig(PanelHarness::endpointsFor({m_site.get()}));
        if (withToken) {
            QVERIFY(m_panel->start());
        } else {
            m_panel->makeApi();
            QVERIFY(fakes::waitFor(m_panel->api->init()));
        }
    }

    void makeBoard() {
        V2Board::Services deps;
        deps.api = [this]() -> V2BoardApi & { return *m_panel->api; };
        deps.state = m_state.get();
        deps.store = [this]() -> Expected<PreferenceStore *> { return &*m_panel->store; };
        deps.core = m_link->controller.get();
        deps.request = m_request.get();
        deps.logoutStepLimit = m_stepLimit;
        m_board = std::make_unique<V2Board>(deps);
    }

    // Signed in through the board, with the silent import done.
    void signIn() {
        startApi(false);
        makeBoard();
        const bool signedIn =
            fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("pw")));
        QVERIFY2(signedIn, qPrintable(m_board->state().error.value_or(QString())));
    }

    void verifyNoSecretAnywhere() const {
        const QString path = QString::fromLatin1(secretPath);
        const QString query = QString::fromLatin1(secretQuery);
        for (const QString &line : capturedLines()) {
            QVERIFY2(!line.contains(QStringLiteral("PATHSECRET42")) &&
                         !line.contains(QStringLiteral("QUERYSECRET77")),
                     qPrintable(line));
        }
        for (const Log &log : m_state->appState().logs->list())
            QVERIFY2(!log.payload.contains(path) && !log.payload.contains(query), qPrintable(log.payload));
        const QString error = m_board->state().error.value_or(QString());
        QVERIFY2(!error.contains(QStringLiteral("PATHSECRET42")) &&
                     !error.contains(QStringLiteral("QUERYSECRET77")),
                 qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase() {
        setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath()));
        qInstallMessageHandler(captureMessage);
        QLoggingCategory::installFilter(enableEveryCategory);
    }

    void init() {
        capturedLines().clear();
        m_shell = fakes::FakeShell::install();
        m_verdict.clear();
        m_stallStop = false;
        m_stepLimit = V2Board::Services{}.logoutStepLimit;
        m_panel = std::make_unique<PanelHarness>();
        m_site = std::make_unique<FakeHttpServer>();
        m_subscription = std::make_unique<FakeHttpServer>();

        m_site->setRoute(probePath, PanelHarness::json(data(Json::object())));
        Json auth = Json::object();
        auth["auth_data"] = "TOKEN-B";
        m_site->setRoute(loginPath, PanelHarness::json(data(auth)));
        serveSubscribe(subscriptionUrl());
        Json info = Json::object();
        info["email"] = "user@example.com";
        info["balance"] = 500;
        info["plan_id"] = 1;
        m_site->setRoute(infoPath, PanelHarness::json(data(info)));
        Json plan = Json::object();
        plan["id"] = 1;
        plan["name"] = "Pro";
        m_site->setRoute(plansPath, PanelHarness::json(data(Json::array({plan}))));
        Json notice = Json::object();
        notice["id"] = 7;
        notice["title"] = "Hello";
        m_site->setRoute(noticesPath, PanelHarness::json(data(Json::array({notice}))));
        Json site = Json::object();
        site["email_whitelist_suffix"] = Json::array({"example.com"});
        m_site->setRoute(guestConfigPath, PanelHarness::json(data(site)));
        Json brenvo = Json::object();
        brenvo["crisp_website_id"] = "chat-1";
        m_site->setRoute(brenvoPath, PanelHarness::json(data(brenvo)));
        serveSubscription(yamlResponse(clashYaml, "upload=1; download=2; total=3; expire=4"));

        m_link = std::make_unique<testing::CoreLinkFixture>();
        m_link->core.setHandler([this](FakeCore &core, const FakeCore::Json &request) {
            const std::string method = request.value("method", "");
            if (method == "validateConfig")
                core.reply(request, m_verdict.toStdString());
            else if (method == "stopListener" && m_stallStop)
                return;
            else if (method == "deleteFile" || method == "updateConfig")
                core.reply(request, "");
            else
                core.reply(request, true);
        });
        QVERIFY(m_link->start());

        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_link->controller);
        ProfileOperations operations;
        operations.setupConfig = [](ClashConfig, SetupState) -> QCoro::Task<Expected<QString>> {
            co_return QString();
        };
        m_controller = std::make_unique<AppController>(
            *m_state, *m_link->controller,
            AppControllerServices{.hub = nullptr, .profiles = operations, .system = fakes::quietSystem()});
        m_state->setAppController(m_controller.get());

        // The direct client's own time-outs: every subscription here answers at once or waits for
        // a sign-out, never for a time-out.
        m_request = std::make_unique<Request>(Request::Settings{});
    }

    void cleanup() {
        m_board.reset();
        commonPrint().setSink({});
        m_controller.reset();
        QCoro::waitFor(m_link->service->destroy());
        m_state.reset();
        m_link.reset();
        m_request.reset();
        m_subscription.reset();
        m_site.reset();
        m_panel.reset();
        QDir(appPath().profilesPath()).removeRecursively();
    }

    // Sign-in: the token in protected storage, the account and its caches, and the subscription
    // as a new profile labelled with the e-mail and carrying the quota of the response. A second
    // import updates that profile in place.
    void loginImportsAndSecondImportUpdates() {
        signIn();
        const V2BoardState &state = m_board->state();
        QVERIFY(state.isLoggedIn);
        QVERIFY(!state.isLoading);
        QVERIFY(!state.error);
        QCOMPARE(m_panel->secrets.values.value(QStringLiteral("v2board-token")), QStringLiteral("TOKEN-B"));
        QVERIFY(state.subscribe);
        QCOMPARE(state.subscribe->email, QStringLiteral("user@example.com"));
        QVERIFY(state.userInfo);
        QCOMPARE(state.userInfo->balance, qint64(500));
        QCOMPARE(state.plans.size(), 1);
        QTRY_COMPARE(m_board->state().notices.size(), 1);
        for (const char *key :
             {V2Board::subscribeCacheKey, V2Board::userInfoCacheKey, V2Board::plansCacheKey})
            QVERIFY2(cache(key), key);
        const Json cachedPlans = Json::parse(cache(V2Board::plansCacheKey)->toStdString());
        QVERIFY(cachedPlans.is_array() && cachedPlans.size() == 1);

        QCOMPARE(profiles().size(), 1);
        const Profile imported = profiles().first();
        QCOMPARE(imported.label.value_or(QString()), QStringLiteral("user@example.com"));
        QCOMPARE(imported.url, subscriptionUrl());
        QVERIFY(imported.subscriptionInfo == (SubscriptionInfo{1, 2, 3, 4}));
        QVERIFY(imported.autoUpdate);
        QCOMPARE(imported.autoUpdateDuration, std::chrono::microseconds(std::chrono::days(1)));
        QCOMPARE(m_state->config().currentProfileId.value_or(QString()), imported.id);
        QCOMPARE(fileOf(imported), clashYaml);
        QCOMPARE(sentToCore("validateConfig"), 1);

        // The same address again: the same profile, a new file and quota, nothing added.
        const QByteArray newer = clashYaml + "# newer\n";
        serveSubscription(yamlResponse(newer, "upload=5; download=6; total=7; expire=8"));
        QVERIFY(fakes::waitFor(m_board->updateSubscription()));
        QCOMPARE(profiles().size(), 1);
        const Profile updated = profiles().first();
        QCOMPARE(updated.id, imported.id);
        QCOMPARE(updated.label, imported.label);
        QVERIFY(updated.subscriptionInfo == (SubscriptionInfo{5, 6, 7, 8}));
        QCOMPARE(fileOf(updated), newer);
        verifyNoSecretAnywhere();
    }

    // What the import saves for each kind of answer, and the user text of each failure.
    void importBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("error");

        const QByteArray links = "trojan://pw@1.2.3.4:443#n1\nss://YWVzLTI1Ni1nY206cHc@5.6.7.8:8388#n2\n";
        const QByteArray base64 = links.toBase64();
        QTest::newRow("Clash YAML, byte for byte") << clashYaml << 200 << "" << clashYaml << "";
        QTest::newRow("Base64 share links, converted")
            << base64 << 200 << "" << SubscriptionConverter::convertToClashYaml(base64) << "";
        QTest::newRow("empty body") << QByteArray() << 200 << "" << QByteArray()
                                    << QStringLiteral("导入订阅失败: 订阅内容为空");
        QTest::newRow("404") << QByteArray("gone") << 404 << "" << QByteArray()
                             << QStringLiteral("导入订阅失败: HttpError [bad response]: HTTP status 404");
        QTest::newRow("core rejects the file")
            << QByteArray("not: [a profile") << 200 << "yaml: line 1: bad" << QByteArray()
            << QStringLiteral("导入订阅失败: ") +
                   appLocalizations().core_profileRefused(QStringLiteral("yaml: line 1: bad"));
    }

    void importBodies() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, verdict);
        QFETCH(QByteArray, saved);
        QFETCH(QString, error);
        FakeResponse response = FakeResponse::text(body, status);
        serveSubscription(response);
        m_verdict = verdict;
        signIn(); // its silent import meets the same answer: it fails quietly or adds the profile
        QVERIFY(!m_board->state().error);

        const bool imported = fakes::waitFor(m_board->importSubscribeToTarnix(false));
        QCOMPARE(imported, error.isEmpty());
        QCOMPARE(m_board->state().error.value_or(QString()), error);
        // Only what came whole and was refused is not a failed download.
        QCOMPARE(m_board->importRefusal().isEmpty(), verdict.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(profiles().size(), 1);
            QCOMPARE(fileOf(profiles().first()), saved);
        } else {
            QVERIFY(profiles().isEmpty());
            QVERIFY(QDir(appPath().profilesPath()).isEmpty());
        }
        verifyNoSecretAnywhere();
    }

    // Addresses that are not http or https are not downloaded; no address at all has its own text.
    void importRefusesAddresses_data() {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("error");
        const QString notWeb = QStringLiteral("导入订阅失败: 订阅链接不是 http 或 https 地址");
        QTest::newRow("ftp") << std::optional<QString>(
                                    QStringLiteral("ftp://127.0.0.1/sub/PATHSECRET42?token=QUERYSECRET77"))
                             << notWeb;
        QTest::newRow("file") << std::optional<QString>(QStringLiteral("file:///etc/PATHSECRET42")) << notWeb;
        QTest::newRow("none") << std::optional<QString>() << QStringLiteral("无法获取订阅链接");
        QTest::newRow("empty") << std::optional<QString>(QString()) << QStringLiteral("无法获取订阅链接");
    }

    void importRefusesAddresses() {
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, error);
        serveSubscribe(address);
        signIn();
        QVERIFY(!m_board->state().error); // the silent import says nothing
        QVERIFY(!fakes::waitFor(m_board->importSubscribeToTarnix(false)));
        QCOMPARE(m_board->state().error.value_or(QString()), error);
        QVERIFY(profiles().isEmpty());
        QCOMPARE(subscriptionDownloads(), 0);
        verifyNoSecretAnywhere();
    }

    // Sign-out within its limits while the proxy does not stop: the signed-out state, the token
    // forgotten, the caches gone, and every profile deleted through the controller, also one
    // the user added.
    void logoutWithinLimits() {
        m_stepLimit = 300ms;
        signIn();
        QCOMPARE(profiles().size(), 1);
        Profile own = Profile::normal(QStringLiteral("http://127.0.0.1:1/own"), QStringLiteral("mine"));
        QCoro::waitFor(m_controller->addProfile(own));
        QCOMPARE(profiles().size(), 2);
        const QString importedFile = appPath().getProfilePath(profiles().first().id);
        QVERIFY(QFile::exists(importedFile));

        // Neither the proxy nor protected storage answers: each step gives up at its limit.
        m_stallStop = true;
        m_panel->secrets.setStalled(true);
        QCoro::waitFor(m_board->logout());
        QVERIFY(capturedLines().contains(QStringLiteral("VPN disconnect timeout, continuing logout...")));
        QVERIFY(capturedLines().contains(QStringLiteral("Clear token timeout, continuing...")));
        m_panel->secrets.release();
        const V2BoardState &state = m_board->state();
        QVERIFY(state.isInitialized);
        QVERIFY(!state.isLoggedIn);
        QVERIFY(!state.isLoading);
        QVERIFY(!state.subscribe && !state.userInfo && !state.error);
        QVERIFY(state.plans.isEmpty() && state.notices.isEmpty());
        QVERIFY(state.siteConfig.empty() && state.brenvoConfig.empty());
        QVERIFY(!m_panel->api->isLoggedIn());
        QTRY_VERIFY(m_panel->secrets.values.isEmpty());
        QTRY_VERIFY(!cache(V2Board::subscribeCacheKey) && !cache(V2Board::userInfoCacheKey) &&
                    !cache(V2Board::plansCacheKey));
        QTRY_VERIFY(profiles().isEmpty());
        QVERIFY(!m_state->config().currentProfileId);
        QTRY_VERIFY(!QFile::exists(importedFile));
        // Nothing was sent to the panel to sign out.
        for (const fakes::HttpExchange &exchange : m_site->exchanges())
            QVERIFY(!exchange.path().contains("logout"));
    }

    // A sign-out that has not ended by its limit: its local part is done at once (signed out, the
    // token dropped, caches and profiles going), and the step still waiting changes nothing when
    // it ends, not even after a new sign-in.
    void logoutPastItsLimit() {
        m_stepLimit = 3s;
        signIn();
        QCOMPARE(profiles().size(), 1);
        m_stallStop = true;
        QVERIFY(!fakes::waitFor(m_board->logoutWithin(100ms)));
        QVERIFY(capturedLines().contains(QStringLiteral("Logout timeout, force completing...")));
        QVERIFY(!m_board->state().isLoggedIn);
        QVERIFY(!m_board->state().userInfo);
        QVERIFY(!m_panel->api->isLoggedIn());
        QTRY_VERIFY(m_panel->secrets.values.isEmpty());
        QTRY_VERIFY(!cache(V2Board::userInfoCacheKey));
        QTRY_VERIFY(profiles().isEmpty());

        m_stallStop = false;
        QVERIFY(fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("pw"))));
        // Past the stalled step's own limit, whose timer started with the sign-out (a coarse timer
        // may fire up to a twentieth late).
        QVERIFY(passTimers(m_stepLimit + m_stepLimit / 10));
        QVERIFY(!capturedLines().contains(QStringLiteral("VPN disconnect timeout, continuing logout...")));
        QVERIFY(m_board->state().isLoggedIn);
        QVERIFY(m_panel->api->isLoggedIn());
        QVERIFY(!m_panel->secrets.values.isEmpty());
    }

    // A sign-out within its limit says so and installs the signed-out state.
    void logoutInTime() {
        signIn();
        QVERIFY(fakes::waitFor(m_board->logoutWithin(5s)));
        QVERIFY(!capturedLines().contains(QStringLiteral("Logout timeout, force completing...")));
        QVERIFY(!m_board->state().isLoggedIn);
        QVERIFY(!m_panel->api->isLoggedIn());
    }

    // An update of the subscription's profile and an import of the subscription overlap, and the
    // one started first is answered last: the file and the stored profile keep what the one
    // started later brought (its bytes, its quota).
    void overlappingUpdateAndImport_data() {
        QTest::addColumn<bool>("updateFirst");
        QTest::newRow("update started before the import") << true;
        QTest::newRow("import started before the update") << false;
    }
    void overlappingUpdateAndImport() {
        QFETCH(bool, updateFirst);
        signIn();
        QCOMPARE(profiles().size(), 1);
        const Profile stored = profiles().first();
        const QByteArray older = clashYaml + "# older\n";
        const QByteArray newer = clashYaml + "# newer\n";
        FakeResponse held = yamlResponse(older, "upload=7; download=7; total=7; expire=7");
        held.delayMs = 4000;
        serveSubscription(held);
        const int downloaded = subscriptionDownloads();

        auto updated = std::make_shared<std::optional<Expected<Profile>>>();
        auto imported = std::make_shared<std::optional<bool>>();
        std::optional<QCoro::Task<void>> first;
        if (updateFirst)
            first.emplace(runTo(m_controller->updateProfile(stored), updated));
        else
            first.emplace(runTo(m_board->importSubscribeToTarnix(false), imported));
        QTRY_COMPARE(subscriptionDownloads(), downloaded + 1);
        serveSubscription(yamlResponse(newer, "upload=5; download=6; total=7; expire=8"));
        if (updateFirst) {
            QVERIFY(fakes::waitFor(m_board->importSubscribeToTarnix(false)));
        } else {
            const Expected<Profile> update = fakes::waitFor(m_controller->updateProfile(stored));
            QVERIFY2(update.hasValue(), qPrintable(update.error()));
        }
        // The first is still waiting for its answer.
        QVERIFY(!updated->has_value() && !imported->has_value());
        QCOMPARE(fileOf(stored), newer);
        QTRY_VERIFY_WITH_TIMEOUT(updated->has_value() || imported->has_value(), 15'000);
        if (updateFirst)
            QVERIFY2(updated->value().hasValue(), qPrintable(updated->value().error()));
        else
            QVERIFY(imported->value());
        QCOMPARE(fileOf(stored), newer);
        QCOMPARE(profiles().size(), 1);
        QVERIFY(profiles().first().subscriptionInfo == (SubscriptionInfo{5, 6, 7, 8}));
        QCOMPARE(profiles().first().label, stored.label);
    }

    // A refresh and an import still running at sign-out find a new session when they end: they
    // write nothing into the signed-out state, the caches or the profiles.
    void workEndingAfterLogoutChangesNothing() {
        signIn();
        QTRY_VERIFY(cache(V2Board::plansCacheKey));
        QCOMPARE(profiles().size(), 1);
        const QString id = profiles().first().id;

        // Slow answers for the refresh and the download; sign-out comes while both wait.
        FakeResponse slowSubscribe = PanelHarness::json(data(subscribeRecord(subscriptionUrl())));
        slowSubscribe.delayMs = 1000;
        m_site->setRoute(subscribePath, slowSubscribe);
        FakeResponse slowBody = yamlResponse(clashYaml, "upload=9; download=9; total=9; expire=9");
        slowBody.delayMs = 1000;
        serveSubscription(slowBody);
        const int asked = PanelHarness::count(*m_site, subscribePath);
        const int downloaded = subscriptionDownloads();

        auto refreshing = m_board->refreshUserData();
        auto importing = m_board->importSubscribeToTarnix(false);
        QTRY_VERIFY(PanelHarness::count(*m_site, subscribePath) > asked &&
                    subscriptionDownloads() > downloaded);
        QCoro::waitFor(m_board->logout());
        QCoro::waitFor(std::move(refreshing));
        QVERIFY(!fakes::waitFor(std::move(importing)));
        // Posted work (deletions, cache writes, notices) runs meanwhile; what is tested is that
        // none of it brings the account back. A time is the only marker: the writes end on worker
        // threads that tell nobody.
        QTest::qWait(200);

        const V2BoardState &state = m_board->state();
        QVERIFY(!state.isLoggedIn);
        QVERIFY(!state.subscribe && !state.userInfo && !state.error);
        QVERIFY(state.plans.isEmpty() && state.notices.isEmpty());
        QVERIFY(!cache(V2Board::subscribeCacheKey) && !cache(V2Board::userInfoCacheKey) &&
                !cache(V2Board::plansCacheKey));
        QTRY_VERIFY(profiles().isEmpty());
        QVERIFY(!getProfile(profiles(), id));
        // The deleted profile's file did not come back.
        QTRY_VERIFY(QDir(appPath().profilesPath()).isEmpty());
    }

    // A token the panel rejects (403 on a user path): the signed-out state and no caches, so the
    // screens fall back to sign-in; the profiles and the proxy stay as they were.
    void rejectedTokenSignsOut() {
        signIn();
        QCOMPARE(profiles().size(), 1);
        QTRY_VERIFY(cache(V2Board::plansCacheKey));
        const qsizetype stopsBefore = sentToCore("stopListener");
        QSignalSpy changes(m_board.get(), &V2Board::stateChanged);

        m_site->setRoute(subscribePath,
                         PanelHarness::json(Json::parse("{\"message\":\"未登录或登陆已过期\"}"), 403));
        QCoro::waitFor(m_board->refreshUserData());
        const V2BoardState &state = m_board->state();
        QVERIFY(!state.isLoggedIn);
        QVERIFY(!state.subscribe && !state.userInfo);
        QVERIFY(state.plans.isEmpty());
        QVERIFY(changes.count() >= 1);
        QVERIFY(!m_panel->api->isLoggedIn());
        QVERIFY(m_panel->secrets.values.isEmpty());
        QTRY_VERIFY(!cache(V2Board::subscribeCacheKey) && !cache(V2Board::userInfoCacheKey) &&
                    !cache(V2Board::plansCacheKey));
        // A deletion the sign-out posted, or a stop it sent the core, would come before these.
        bool passed = false;
        QTimer::singleShot(0, this, [&passed] { passed = true; });
        QTRY_VERIFY(passed);
        QVERIFY(QCoro::waitFor(m_link->controller->isInit()));
        QCOMPARE(profiles().size(), 1);
        QCOMPARE(sentToCore("stopListener"), stopsBefore);
        // A check-in now reads as signed out.
        QVERIFY(!fakes::waitFor(m_board->checkIn()));
        QCOMPARE(m_board->state().error.value_or(QString()), V2Board::notLoggedInText);
    }

    // The panel rejects the token it has just given while the sign-in loads the account: the
    // sign-in fails with the panel's words, and the state says the rejection signed the user out.
    void tokenRejectedWhileSigningIn() {
        startApi(false);
        makeBoard();
        m_site->setRoute(subscribePath,
                         PanelHarness::json(Json::parse("{\"message\":\"账户已被封禁\"}"), 403));
        QVERIFY(!fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("pw"))));
        const V2BoardState &state = m_board->state();
        QVERIFY(!state.isLoggedIn);
        QVERIFY(!state.isLoading);
        QCOMPARE(state.error.value_or(QString()), QStringLiteral("账户已被封禁"));
        QCOMPARE(state.signedOutReason.value_or(QString()), QStringLiteral("账户已被封禁"));
        QVERIFY(!m_panel->api->isLoggedIn());
        QCOMPARE(subscriptionDownloads(), 0);

        // The next sign-in that holds clears the reason.
        serveSubscribe(subscriptionUrl());
        QVERIFY(fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("pw"))));
        QVERIFY(m_board->state().isLoggedIn);
        QVERIFY(!m_board->state().signedOutReason);
    }

    // A panel without the route answers 404 with an empty "message": the failure is named by its
    // status, never shown as an empty text.
    void emptyPanelMessage() {
        signIn();
        m_site->setRoute("/api/v1/user/checkin", PanelHarness::json(Json::parse("{\"message\":\"\"}"), 404));
        QVERIFY(!fakes::waitFor(m_board->checkIn()));
        QCOMPARE(m_board->state().error.value_or(QString()), QStringLiteral("网络请求失败 (404)"));
        m_site->setRoute("/api/v1/user/newPeriod",
                         PanelHarness::json(Json::parse("{\"message\":\"\"}"), 404));
        const V2BoardResult<void> reset = fakes::waitFor(m_board->resetTrafficPeriod());
        QVERIFY(!reset);
        QCOMPARE(V2Board::_parseError(reset.error()), QStringLiteral("网络请求失败 (404)"));
    }

    // A signed-in start: the caches shown first (a malformed plan list counts as none, so the
    // refresh asks the panel), then the refresh; a profile that already has the address is not
    // downloaded again.
    void signedInStartUsesCachesAndSkipsPresentProfile() {
        startApi(true);
        m_panel->store->setString(QString::fromLatin1(V2Board::subscribeCacheKey),
                                  QString::fromStdString(subscribeRecord(subscriptionUrl()).dump()));
        m_panel->store->setString(
            QString::fromLatin1(V2Board::plansCacheKey),
            QStringLiteral("[{\"id\":1,\"name\":\"Pro\"},{\"id\":\"2\",\"name\":\"Bad\"}]"));
        Profile present = Profile::normal(subscriptionUrl(), QStringLiteral("present"));
        QCoro::waitFor(m_controller->addProfile(present));

        makeBoard();
        QVERIFY(m_board->state().isLoggedIn);
        QVERIFY(!m_board->state().subscribe);
        QTRY_VERIFY_WITH_TIMEOUT(
            capturedLines().contains(QStringLiteral("[V2Board] 已存在相同订阅配置，跳过自动下载")), 10000);
        QVERIFY(capturedLines().contains(QStringLiteral("[V2Board] 从缓存加载订阅信息成功")));
        QVERIFY(std::any_of(capturedLines().cbegin(), capturedLines().cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("[V2Board] 解析套餐列表缓存失败: "));
        }));
        // The bad plan list counted as none: the refresh asked the panel for the plans.
        QCOMPARE(PanelHarness::count(*m_site, plansPath), 1);
        QCOMPARE(m_board->state().plans.size(), 1);
        QVERIFY(m_board->state().userInfo);
        QCOMPARE(subscriptionDownloads(), 0);
        QCOMPARE(profiles().size(), 1);
    }

    // A signed-in start where the token is read only by init (after the state was made, as
    // with a keyring): the same start-up, so a subscription with no profile is imported and
    // made current, and one with its profile is not downloaded again.
    void tokenReadByInitImportsMissingProfile_data() {
        QTest::addColumn<bool>("profileKept");
        QTest::newRow("profile missing") << false;
        QTest::newRow("profile kept") << true;
    }

    void tokenReadByInitImportsMissingProfile() {
        QFETCH(bool, profileKept);
        if (profileKept)
            QCoro::waitFor(
                m_controller->addProfile(Profile::normal(subscriptionUrl(), QStringLiteral("kept"))));
        m_panel->serveConfig(PanelHarness::endpointsFor({m_site.get()}));
        m_panel->secrets.values.insert(QStringLiteral("v2board-token"),
                                       QString::fromLatin1(PanelHarness::token));
        m_panel->makeApi();
        makeBoard();
        QVERIFY(!m_board->state().isLoggedIn);

        QVERIFY(fakes::waitFor(m_board->init()));
        QVERIFY(m_board->state().isLoggedIn);
        QVERIFY(!m_board->state().error);
        QCOMPARE(profiles().size(), 1);
        const Profile profile = profiles().first();
        QCOMPARE(profile.url, subscriptionUrl());
        QCOMPARE(m_state->config().currentProfileId.value_or(QString()), profile.id);
        QCOMPARE(subscriptionDownloads(), profileKept ? 0 : 1);
        if (!profileKept)
            QCOMPARE(fileOf(profile), clashYaml);
    }

    // The start reads the token after the state was made and hands the sign-in over before its
    // splash goes: the state turns signed in already holding the account kept, and the rest of a
    // signed-in start follows (the refresh, the missing subscription profile imported). Without a
    // token nothing changes.
    void takeKeptSignInAtStart_data() {
        QTest::addColumn<bool>("token");
        QTest::newRow("token read") << true;
        QTest::newRow("no token") << false;
    }

    void takeKeptSignInAtStart() {
        QFETCH(bool, token);
        m_panel->serveConfig(PanelHarness::endpointsFor({m_site.get()}));
        if (token)
            m_panel->secrets.values.insert(QStringLiteral("v2board-token"),
                                           QString::fromLatin1(PanelHarness::token));
        m_panel->makeApi();
        QVERIFY(m_panel->store
                    ->setString(QString::fromLatin1(V2Board::userInfoCacheKey),
                                QStringLiteral("{\"email\":\"kept@example.com\"}"))
                    .result());
        makeBoard();
        QVERIFY(!m_board->state().isLoggedIn);
        QVERIFY(fakes::waitFor(m_panel->api->init()));
        std::optional<QString> accountWhenSignedIn;
        connect(m_board.get(), &V2Board::stateChanged, this, [&] {
            const V2BoardState &state = m_board->state();
            if (state.isLoggedIn && !accountWhenSignedIn)
                accountWhenSignedIn = state.userInfo ? state.userInfo->email.value_or(QString()) : QString();
        });

        QCoro::waitFor(m_board->takeKeptSignIn());
        QCOMPARE(m_board->state().isLoggedIn, token);
        if (!token) {
            QVERIFY(!accountWhenSignedIn);
            QVERIFY(!m_board->state().userInfo);
            QCOMPARE(profiles().size(), 0);
            return;
        }
        QCOMPARE(accountWhenSignedIn, std::optional<QString>(QStringLiteral("kept@example.com")));
        QTRY_COMPARE(profiles().size(), 1);
        QCOMPARE(profiles().first().url, subscriptionUrl());
        QVERIFY(m_board->state().userInfo);
        QCOMPARE(m_board->state().userInfo->email,
                 std::optional<QString>(QStringLiteral("user@example.com")));
    }

    // Site configuration: the e-mail list copy, and init once only.
    void initReadsSiteConfig_data() {
        QTest::addColumn<QByteArray>("whitelist");
        QTest::addColumn<bool>("copied");
        QTest::newRow("one domain") << QByteArray("[\"example.com\"]") << true;
        QTest::newRow("empty list") << QByteArray("[]") << false;
        QTest::newRow("a text") << QByteArray("\"example.com\"") << false;
    }

    void initReadsSiteConfig() {
        QFETCH(QByteArray, whitelist);
        QFETCH(bool, copied);
        m_site->setRoute(guestConfigPath,
                         FakeResponse::json("{\"data\":{\"email_whitelist_suffix\":" + whitelist + "}}"));
        m_panel->serveConfig(PanelHarness::endpointsFor({m_site.get()}));
        m_panel->makeApi();
        makeBoard();
        QVERIFY(!m_board->state().isInitialized);
        QVERIFY(fakes::waitFor(m_board->init()));
        const V2BoardState &state = m_board->state();
        QVERIFY(state.isInitialized);
        QVERIFY(!state.isLoggedIn);
        QVERIFY(!state.isLoading);
        QCOMPARE(state.siteConfig.contains("email_suffix"), copied);
        if (copied)
            QVERIFY(state.siteConfig["email_suffix"] == Json::parse(whitelist.toStdString()));
        QVERIFY(state.brenvoConfig["crisp_website_id"] == "chat-1");
        const int probes = PanelHarness::count(*m_site, guestConfigPath);
        QVERIFY(fakes::waitFor(m_board->init()));
        QCOMPARE(PanelHarness::count(*m_site, guestConfigPath), probes);
    }

    // Failed sign-in shows the panel's words; no token gives "not logged in" without touching
    // loading.
    void failuresWithoutSignIn() {
        startApi(false);
        makeBoard();
        m_site->setRoute(loginPath, PanelHarness::json(Json::parse("{\"message\":\"邮箱或密码错误\"}"), 400));
        QVERIFY(!fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("bad"))));
        QCOMPARE(m_board->state().error.value_or(QString()), QStringLiteral("邮箱或密码错误"));
        QVERIFY(!m_board->state().isLoggedIn);
        QVERIFY(!m_board->state().isLoading);

        QVERIFY(!fakes::waitFor(m_board->checkIn()));
        QCOMPARE(m_board->state().error.value_or(QString()), V2Board::notLoggedInText);
        QSignalSpy changes(m_board.get(), &V2Board::stateChanged);
        const V2BoardResult<void> reset = fakes::waitFor(m_board->resetTrafficPeriod());
        QVERIFY(!reset);
        QCOMPARE(reset.error().toText(), V2Board::notLoggedInText);
        QCOMPARE(changes.count(), 0);
    }

    // A panel's reason of megabytes reaches a screen as its first few hundred characters, cut
    // after a whole word: from a refusal (its "message") and from a failed status (its "msg").
    void longReasonCut_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("key");
        const QString words = QStringLiteral("the coupon has expired ").repeated(48000); // ~1 MiB
        QTest::newRow("words") << words << QByteArray("message");
        QTest::newRow("words, failed status") << words << QByteArray("msg");
        QTest::newRow("Chinese") << QStringLiteral("优惠券已过期。").repeated(150000)
                                 << QByteArray("message");
        QTest::newRow("one endless word") << QStringLiteral("x").repeated(1 << 20) << QByteArray("message");
        QTest::newRow("one endless word outside the BMP") // cut between the halves of a character
            << QStringLiteral("a") + QString::fromUtf8("𝐱").repeated(1 << 19) << QByteArray("message");
    }
    void longReasonCut() {
        QFETCH(QString, reason);
        QFETCH(QByteArray, key);
        startApi(false);
        makeBoard();
        Json body = Json::object();
        body[key.toStdString()] = reason.toStdString();
        m_site->setRoute(loginPath, PanelHarness::json(body, key == "message" ? 400 : 422));
        QVERIFY(!fakes::waitFor(m_board->login(QStringLiteral("user@example.com"), QStringLiteral("pw"))));
        const QString shown = m_board->state().error.value_or(QString());
        QVERIFY2(shown.endsWith(u'…'), qPrintable(shown));
        const QString kept = shown.chopped(1);
        QVERIFY2(kept.size() >= 100 && kept.size() <= 400, qPrintable(QString::number(kept.size())));
        QVERIFY(reason.startsWith(kept));
        QVERIFY(!kept.back().isHighSurrogate());
        // Between words where the reason has any: the next character starts no part of a word.
        const QChar next = reason.at(kept.size());
        if (reason.contains(u' '))
            QVERIFY2(next.isSpace(), qPrintable(kept.right(20)));
        if (key == "message")
            QCOMPARE(V2BoardError(V2BoardException(reason)).userText(), shown);
    }

    // The user text of each kind of failure.
    void parseError_data() {
        QTest::addColumn<int>("kind"); // 0 business, 1 http, 2 general
        QTest::addColumn<int>("httpKind");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        using K = HttpError::Kind;
        QTest::newRow("business") << 0 << 0 << 0 << QByteArray() << "邮箱或密码错误";
        QTest::newRow("message as text body")
            << 1 << int(K::badResponse) << 422 << QByteArray("{\"message\":\"bad input\"}") << "bad input";
        QTest::newRow("msg") << 1 << int(K::badResponse) << 422 << QByteArray("{\"msg\":\"m\"}") << "m";
        QTest::newRow("data.message")
            << 1 << int(K::badResponse) << 422 << QByteArray("{\"data\":{\"message\":\"inner\"}}") << "inner";
        QTest::newRow("numeric message")
            << 1 << int(K::badResponse) << 422 << QByteArray("{\"message\":5}") << "5";
        QTest::newRow("502 HTML") << 1 << int(K::badResponse) << 502 << QByteArray("<html>bad gateway</html>")
                                  << "网络请求失败 (502)";
        QTest::newRow("empty message")
            << 1 << int(K::badResponse) << 404 << QByteArray("{\"message\":\"\"}") << "网络请求失败 (404)";
        QTest::newRow("null message, then msg")
            << 1 << int(K::badResponse) << 404 << QByteArray("{\"message\":null,\"msg\":\"m\"}") << "m";
        QTest::newRow("connect time-out")
            << 1 << int(K::connectionTimeout) << 0 << QByteArray() << "网络连接超时，请检查网络";
        QTest::newRow("receive time-out")
            << 1 << int(K::receiveTimeout) << 0 << QByteArray() << "网络连接超时，请检查网络";
        QTest::newRow("refused") << 1 << int(K::connectionError) << 0 << QByteArray()
                                 << "无法连接服务器，请检查网络";
        QTest::newRow("certificate") << 1 << int(K::badCertificate) << 0 << QByteArray()
                                     << "安全连接失败，请检查网络环境";
        QTest::newRow("tls handshake")
            << 1 << int(K::tlsFailure) << 0 << QByteArray() << "安全连接失败，请检查网络环境";
        QTest::newRow("no answer") << 1 << int(K::unknown) << 0 << QByteArray() << "网络请求失败 (未知)";
        QTest::newRow("general") << 2 << 0 << 0 << QByteArray() << "所有线路均不可用";
    }

    void parseError() {
        QFETCH(int, kind);
        QFETCH(int, httpKind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        V2BoardError error;
        if (kind == 0) {
            error = V2BoardException(text);
        } else if (kind == 1) {
            std::optional<HttpResponse> answer;
            if (status > 0)
                answer = HttpResponse{status, {{"Content-Type", "text/plain"}}, body};
            error = V2BoardError(HttpError(HttpError::Kind(httpKind)), answer);
        } else {
            error = V2BoardError::general(QStringLiteral("Exception: ") + text);
        }
        QCOMPARE(V2Board::_parseError(error), text);
    }

    // A panel's reason reaches the sign-in state and the screens alike: the technical
    // "Exception:" prefixes in front of it go, the panel's own words stay as written.
    void reasonWithoutExceptionPrefix_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as written") << QStringLiteral("余额不足") << QStringLiteral("余额不足");
        QTest::newRow("one prefix") << QStringLiteral("Exception: 余额不足") << QStringLiteral("余额不足");
        QTest::newRow("wrapped twice")
            << QStringLiteral("Exception: Exception: 余额不足") << QStringLiteral("余额不足");
        QTest::newRow("no blank, blanks around")
            << QStringLiteral("  Exception:coupon expired ") << QStringLiteral("coupon expired");
        QTest::newRow("inside the reason")
            << QStringLiteral("Refused. Exception: code 3") << QStringLiteral("Refused. Exception: code 3");
        QTest::newRow("another case") << QStringLiteral("exception: x") << QStringLiteral("exception: x");
    }
    void reasonWithoutExceptionPrefix() {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(V2BoardError::withoutExceptionPrefix(reason), shown);
        const V2BoardError refused{V2BoardException(reason)};
        QCOMPARE(V2Board::_parseError(refused), shown);
        QCOMPARE(refused.userText(), shown);
    }
};

QTEST_GUILESS_MAIN(TstV2Board)
#include "tst_v2board.moc"
