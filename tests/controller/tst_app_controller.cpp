// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller and the core-event view against a scripted core over the real
// socket, recording shell fakes and a temporary home: set-up retries, refused node switches, app
// links, profile deletion, modes, the crash road and the log setting.
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "fakes/core_link_fixture.h"
#include "fakes/fake_core.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/frozen_disk.h"
#include "fakes/quiet_system.h"
#include "fakes/small_disk.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/debouncer.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/safe_file.h"
#include "l10n/app_localizations.h"
#include "resident_memory.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace ravik;
using fakes::FakeCore;

class TstAppController : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    std::unique_ptr<GlobalState> m_state;
    AppControllerServices m_services;
    std::unique_ptr<AppController> m_controller;
    fakes::FakeShell m_shell;
    // What the fake core answers changeProxy with ("" takes it).
    QString m_changeProxyAnswer;
    // What the set-up gives, one answer per call; "" once they are used up.
    QStringList m_setupAnswers;
    int m_setups = 0;
    int m_exits = 0;

    [[nodiscard]] qsizetype sent(const char *method) const {
        return m_link->core.methods().count(QLatin1StringView(method));
    }

    static Profile profile(const QString &id) {
        Profile p;
        p.id = id;
        p.label = id;
        p.url = QStringLiteral("http://127.0.0.1:1/") + id;
        return p;
    }

    void withProfiles(const QList<Profile> &profiles, std::optional<QString> current) {
        Config config = m_state->config();
        config.profiles = profiles;
        config.currentProfileId = std::move(current);
        m_state->setConfig(std::move(config));
    }

private Q_SLOTS:
    void initTestCase() { setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath())); }

    void init() {
        m_shell = fakes::FakeShell::install();
        m_changeProxyAnswer.clear();
        m_setupAnswers.clear();
        m_setups = 0;
        m_exits = 0;
        m_link = std::make_unique<testing::CoreLinkFixture>();
        m_link->core.setHandler([this](FakeCore &core, const FakeCore::Json &request) {
            const std::string method = request["method"].get<std::string>();
            if (method == "changeProxy")
                core.reply(request, m_changeProxyAnswer.toStdString());
            else if (method == "deleteFile" || method == "updateConfig")
                core.reply(request, "");
            else
                core.reply(request, true);
        });
        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_link->controller);
        ProfileOperations operations;
        operations.setupConfig = [this](ClashConfig, SetupState) -> QCoro::Task<Expected<QString>> {
            ++m_setups;
            co_return m_setupAnswers.isEmpty() ? QString() : m_setupAnswers.takeFirst();
        };
        operations.update = [](Profile p) -> QCoro::Task<Expected<Profile>> {
            p.lastUpdateDate = QDateTime::currentDateTime();
            co_return p;
        };
        operations.checkAndUpdate = [](Profile p, bool) -> QCoro::Task<Expected<Profile>> { co_return p; };
        SystemOperations system = fakes::quietSystem();
        system.exit = [this] { ++m_exits; };
        system.authorizeCore = []() -> QCoro::Task<Expected<AuthorizeCode>> {
            co_return AuthorizeCode::none;
        };
        m_services = AppControllerServices{.hub = nullptr, .profiles = operations, .system = system};
        makeController(nullptr);
    }

    // The controller under test, told of its writes through `hub` when one is given.
    void makeController(StateHub *hub) {
        AppControllerServices services = m_services;
        services.hub = hub;
        m_controller = std::make_unique<AppController>(*m_state, *m_link->controller, services);
        m_controller->setExitFallback(100ms);
    }

    void cleanup() {
        if (m_state->startTime())
            QCoro::waitFor(m_state->handleStop());
        // The controller goes first, so no pending debounced work sends more; ending the link
        // then answers the calls still open, so no waiting call outlives the test.
        m_controller.reset();
        QCoro::waitFor(m_link->service->destroy());
        m_state.reset();
        m_link.reset();
    }

    // A set-up the core refused is not remembered: the next start sets up again; after a
    // set-up that went through, a start with the same state does not.
    void failedSetupIsRetried() {
        withProfiles({profile(QStringLiteral("1"))}, QStringLiteral("1"));
        m_setupAnswers << QStringLiteral("proxy group needs proxies");
        QCoro::waitFor(m_controller->_connectCore());
        QCoro::waitFor(m_controller->applyProfile());
        QCOMPARE(m_setups, 1);
        QVERIFY(!m_state->lastSetupState.has_value());
        QCOMPARE(m_shell.messages->shown.last().text, QStringLiteral("proxy group needs proxies"));
        QVERIFY(!m_state->appState().loading);

        QCoro::waitFor(m_controller->updateStatus(true));
        QTRY_COMPARE(m_setups, 2);
        QTRY_VERIFY(m_state->lastSetupState.has_value());

        QCoro::waitFor(m_controller->updateStatus(false));
        QCoro::waitFor(m_controller->updateStatus(true));
        const qint64 checks = m_state->appState().checkIpNum;
        // A start that needs no set-up asks for an address check in its place, after the same
        // pause a set-up would wait: once that has come, no set-up is on its way.
        QVERIFY(!debouncer().isPending(FunctionTag::applyProfile));
        QTRY_COMPARE(m_state->appState().checkIpNum, checks + 1);
        QCOMPARE(m_setups, 2);
    }

    // A profile's missing file that could not be brought back: the user's words come from the
    // kind of the download's failure the error carries, whatever its text says; an error that is
    // no download's is shown as it is, even when its words look like one.
    void restoreFailureWords_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("kind"); // HttpError::Kind, -1: none, -2: a bad answer memory could not hold
        QTest::addColumn<QString>("shown");
        const AppLocalizations &t = appLocalizations();
        const auto failed = [&t](const QString &reason) { return t.core_profileDownloadFailed(reason); };
        QTest::newRow("refused") << QStringLiteral("connection refused")
                                 << int(HttpError::Kind::connectionError)
                                 << failed(t.v2board_panelUnreachable());
        QTest::newRow("no answer in time")
            << QStringLiteral("HttpError [badResponse]: 502") << int(HttpError::Kind::receiveTimeout)
            << failed(t.v2board_panelTimeout());
        QTest::newRow("certificate") << QString() << int(HttpError::Kind::badCertificate)
                                     << failed(t.v2board_panelInsecure());
        QTest::newRow("bad answer") << QStringLiteral("HttpError [badResponse]: status 404")
                                    << int(HttpError::Kind::badResponse) << failed(t.v2board_panelFailed());
        // The answer was too much for this machine's memory: no failure of the server's. (Its
        // kind is the bad answer's; the cause, not the kind, tells.)
        QTest::newRow("no room for the answer") << QString() << -2 << failed(t.noMemoryForAnswer());
        const QString lookalike = QStringLiteral("HttpError [connectionTimeout]: no connection within 10 s");
        QTest::newRow("another's words") << lookalike << -1 << lookalike;
    }
    void restoreFailureWords() {
        QFETCH(QString, error);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        m_services.profiles.checkAndUpdate = [error, kind](Profile, bool) -> QCoro::Task<Expected<Profile>> {
            if (kind == -2)
                co_return unexpected(error,
                                     HttpError(HttpError::Kind::badResponse, HttpError::Cause::noMemory));
            co_return unexpected(error,
                                 kind < 0 ? std::nullopt : std::optional(HttpError(HttpError::Kind(kind))));
        };
        makeController(nullptr);
        withProfiles({profile(QStringLiteral("1"))}, QStringLiteral("1"));
        QCoro::waitFor(m_controller->_connectCore());
        QCoro::waitFor(m_controller->applyProfile());
        QCOMPARE(m_setups, 0);
        QVERIFY(!m_shell.messages->shown.isEmpty());
        QCOMPARE(m_shell.messages->shown.last().text, shown);
    }

    // An apply gives back to the system the memory its worker threads freed: here 32 MiB of
    // blocks below the size that gets a mapping of its own, freed on a worker below a block still
    // held, where the C library keeps them resident until it is asked to release them.
    void applyGivesMemoryBack() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator is not the C library's");
#endif
        constexpr int blockCount = 512;
        constexpr size_t blockBytes = 64 * 1024;
        void *held = nullptr;
        double afterFree = -1;
        m_services.profiles.setupConfig = [&](ClashConfig, SetupState) -> QCoro::Task<Expected<QString>> {
            ++m_setups;
            auto churning = QtConcurrent::run([] {
                std::vector<void *> blocks;
                blocks.reserve(blockCount);
                for (int i = 0; i < blockCount; ++i) {
                    blocks.push_back(std::malloc(blockBytes));
                    std::memset(blocks.back(), 1, blockBytes);
                }
                void *last = std::malloc(blockBytes);
                for (void *block : blocks)
                    std::free(block);
                return last;
            });
            held = co_await churning;
            afterFree = bench::residentMiB();
            co_return QString();
        };
        makeController(nullptr);
        withProfiles({profile(QStringLiteral("1"))}, QStringLiteral("1"));
        QCoro::waitFor(m_controller->_connectCore());
        QCoro::waitFor(m_controller->applyProfile());
        QCOMPARE(m_setups, 1);
        QVERIFY(m_state->lastSetupState.has_value());
        QVERIFY(afterFree > 0);
        QTRY_VERIFY2(bench::residentMiB() < afterFree - 24,
                     qPrintable(QStringLiteral("%1 MiB resident, %2 MiB after the free")
                                    .arg(bench::residentMiB())
                                    .arg(afterFree)));
        std::free(held);
    }

    // A node the core refuses is not shown as chosen: the previous choice comes back, with the
    // core's text as a message; a taken one stays and the connections are closed.
    void refusedNodeSwitchRestoresChoice_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shownChoice");
        QTest::newRow("taken") << QString() << QStringLiteral("B");
        QTest::newRow("refused") << QStringLiteral("proxy B not found") << QStringLiteral("A");
    }
    void refusedNodeSwitchRestoresChoice() {
        QFETCH(QString, answer);
        QFETCH(QString, shownChoice);
        Profile p = profile(QStringLiteral("1"));
        p.selectedMap.insert(QStringLiteral("G"), QStringLiteral("A"));
        withProfiles({p}, QStringLiteral("1"));
        QCoro::waitFor(m_controller->_connectCore());
        m_changeProxyAnswer = answer;
        const QString error =
            fakes::waitFor(m_controller->changeProxy(QStringLiteral("G"), QStringLiteral("B")));
        QCOMPARE(error, answer);
        QCOMPARE(getProfile(m_state->config().profiles, QStringLiteral("1"))
                     ->selectedMap.value(QStringLiteral("G")),
                 shownChoice);
        if (answer.isEmpty()) {
            QTRY_COMPARE(sent("closeConnections"), qsizetype(1));
        } else {
            QCOMPARE(m_shell.messages->shown.last().text, answer);
            QCOMPARE(sent("closeConnections"), qsizetype(0));
        }
    }

    // The screens' delay test runs through the controller: each node's result lands in the
    // controller's state, and the list is sorted again once.
    void delayTestRecordsResults() {
        m_link->core.setHandler([](FakeCore &core, const FakeCore::Json &request) {
            if (request["method"].get<std::string>() != "asyncTestDelay")
                return core.reply(request, true);
            const FakeCore::Json params = FakeCore::Json::parse(request["data"].get<std::string>());
            FakeCore::Json delay = FakeCore::Json::object();
            delay["name"] = params["proxy-name"];
            delay["url"] = params["test-url"];
            delay["value"] = 42;
            core.reply(request, delay.dump());
        });
        QCoro::waitFor(m_controller->_connectCore());
        const QString url = QStringLiteral("http://test.example/");
        QCoro::waitFor(m_controller->delayTest({Proxy{QStringLiteral("A"), QStringLiteral("Http"), {}},
                                                Proxy{QStringLiteral("B"), QStringLiteral("Http"), {}}},
                                               {}, {}, url));
        const AppState state = m_state->appState();
        QCOMPARE(state.delayMap.value(url).value(QStringLiteral("A")), std::optional<qint64>(42));
        QCOMPARE(state.delayMap.value(url).value(QStringLiteral("B")), std::optional<qint64>(42));
        QCOMPARE(state.sortNum, 1);
    }

    // Only absolute web addresses from an app link reach the user's dialog; anything else is
    // refused with a message and nothing is downloaded.
    void appLinkUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        QTest::newRow("https") << QStringLiteral("https://sub.example.test/api?token=x") << true;
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/sub") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("data") << QStringLiteral("data:text/plain,proxies") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("relative") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.test/sub") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void appLinkUrls() {
        QFETCH(QString, url);
        QFETCH(bool, offered);
        m_shell.messages->press.reset(); // the user dismisses the dialog
        QCoro::waitFor(m_controller->initLink());
        QVERIFY(m_shell.linkManager->installConfig);
        m_shell.linkManager->installConfig(url);
        if (offered) {
            QTRY_COMPARE(m_shell.messages->dialogs.size(), qsizetype(1));
            QVERIFY(m_shell.messages->dialogs.first().dialog.content.contains(url.toHtmlEscaped()));
        } else {
            QTRY_COMPARE(m_shell.messages->shown.size(), qsizetype(1));
            QCOMPARE(m_shell.messages->shown.first().text, appLocalizations().profileLinkNotWeb());
            QCOMPARE(m_shell.messages->dialogs.size(), qsizetype(0));
        }
        QVERIFY(m_state->config().profiles.isEmpty());
    }

    // Adding from a URL makes the first profile current; deleting the current one moves to the
    // first remaining one, deleting the last stops the proxy; files and provider folders go.
    void addAndDeleteProfiles() {
        QCoro::waitFor(m_controller->_connectCore());
        QCoro::waitFor(m_controller->addProfileFormURL(QStringLiteral("http://127.0.0.1:1/a")));
        QCOMPARE(m_state->config().profiles.size(), qsizetype(1));
        const QString first = m_state->config().profiles.first().id;
        QCOMPARE(m_state->config().currentProfileId, first);
        QCOMPARE(m_state->appState().pageLabel, PageLabel::profiles);
        QCoro::waitFor(m_controller->addProfileFormURL(QStringLiteral("http://127.0.0.1:1/b")));
        QCOMPARE(m_state->config().profiles.size(), qsizetype(2));
        QCOMPARE(m_state->config().currentProfileId, first);
        const QString second = m_state->config().profiles.last().id;

        QDir().mkpath(appPath().profilesPath());
        QFile file(appPath().getProfilePath(first));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        m_controller->deleteProfile(first);
        QCOMPARE(m_state->config().currentProfileId, second);
        QTRY_VERIFY(!QFile::exists(appPath().getProfilePath(first)));
        QTRY_COMPARE(sent("deleteFile"), qsizetype(1));
        QCOMPARE(m_link->core.requests().last()["data"].get<std::string>(),
                 appPath().getProvidersDirPath(first).toStdString());

        QCoro::waitFor(m_controller->updateStatus(true));
        QVERIFY(m_state->appState().runTime.has_value());
        m_controller->deleteProfile(second);
        QVERIFY(!m_state->config().currentProfileId.has_value());
        QTRY_VERIFY(!m_state->appState().runTime.has_value());
        QTRY_COMPARE(sent("stopListener"), qsizetype(1));
    }

    void modes() {
        withProfiles({profile(QStringLiteral("1"))}, QStringLiteral("1"));
        m_controller->changeMode(Mode::rule);
        QVERIFY(!getProfile(m_state->config().profiles, QStringLiteral("1"))->currentGroupName.has_value());
        m_controller->changeMode(Mode::global);
        QCOMPARE(getProfile(m_state->config().profiles, QStringLiteral("1"))->currentGroupName,
                 QStringLiteral("GLOBAL"));
        m_controller->changeMode(Mode::direct);
        m_controller->updateMode();
        QCOMPARE(m_state->config().patchClashConfig.mode, Mode::rule);
        m_controller->updateMode();
        QCOMPARE(m_state->config().patchClashConfig.mode, Mode::global);
    }

    // The notifiers hear of the controller's writes.
    void notifiersFollowWrites() {
        StateHub hub(*m_state);
        makeController(&hub);
        int changes = 0;
        connect(&hub.patchClashConfigProvider(), &StateNode::changed, this, [&changes] { ++changes; });
        m_controller->changeMode(Mode::global);
        QCOMPARE(changes, 1);
        QCOMPARE(hub.patchClashConfigProvider().value().mode, Mode::global);
        m_controller->toPage();
        QCOMPARE(hub.currentPageLabelProvider().value(), PageLabel::profiles);
        makeController(nullptr);
    }

    // Due profiles are updated; one due exactly now, one without a URL and one with updates off
    // are skipped.
    void autoUpdateProfiles() {
        const QDateTime now = QDateTime::currentDateTime();
        Profile due = profile(QStringLiteral("due"));
        due.lastUpdateDate = now.addDays(-2);
        due.autoUpdateDuration = std::chrono::hours(24);
        Profile notYet = profile(QStringLiteral("notYet"));
        notYet.lastUpdateDate = now.addSecs(60);
        notYet.autoUpdateDuration = std::chrono::hours(24);
        Profile noUrl = profile(QStringLiteral("noUrl"));
        noUrl.url.clear();
        Profile off = profile(QStringLiteral("off"));
        off.autoUpdate = false;
        withProfiles({due, notYet, noUrl, off}, std::nullopt);
        QCoro::waitFor(m_controller->autoUpdateProfiles());
        const QList<Profile> after = m_state->config().profiles;
        QVERIFY(getProfile(after, QStringLiteral("due"))->lastUpdateDate >= now);
        QCOMPARE(getProfile(after, QStringLiteral("notYet"))->lastUpdateDate, notYet.lastUpdateDate);
        QVERIFY(!getProfile(after, QStringLiteral("noUrl"))->lastUpdateDate.has_value());
        QVERIFY(!getProfile(after, QStringLiteral("off"))->lastUpdateDate.has_value());
    }

    // The view follows the providers, whoever wrote the state: a burst of new mixed ports is one
    // debounced updateConfig with TUN as the core takes it; a new current profile is a full
    // apply with fresh lists; the loading indicator runs through the hub's notifier.
    void viewFollowsProviders() {
        withProfiles({profile(QStringLiteral("a")), profile(QStringLiteral("b"))}, QStringLiteral("a"));
        StateHub hub(*m_state);
        makeController(&hub);
        QCoro::waitFor(m_controller->_connectCore());
        CoreEventView view(hub, *m_link->controller, *m_controller, m_link->events);
        int loadingChanges = 0;
        connect(&hub.loadingProvider(), &StateNode::changed, this, [&loadingChanges] { ++loadingChanges; });

        Config config = m_state->config();
        config.patchClashConfig.mixedPort = 7999;
        m_state->setConfig(config);
        config.patchClashConfig.mixedPort = 8000;
        m_state->setConfig(config);
        QTRY_COMPARE(sent("updateConfig"), qsizetype(1));
        QCOMPARE(m_setups, 0);
        FakeCore::Json update;
        for (const FakeCore::Json &r : m_link->core.requests()) {
            if (r["method"] == "updateConfig")
                update = FakeCore::Json::parse(r["data"].get<std::string>()); // sent as JSON text
        }
        QCOMPARE(update["mixed-port"].get<int>(), 8000);
        QCOMPARE(update["tun"]["auto-route"].get<bool>(), true);

        config.currentProfileId = QStringLiteral("b");
        m_state->setConfig(config);
        QTRY_COMPARE(m_setups, 1);
        QCOMPARE(m_state->appState().logs->maxLength(), qsizetype(500));
        QCOMPARE(m_state->appState().requests->maxLength(), qsizetype(500));
        QTRY_VERIFY(loadingChanges >= 2); // on, then off after its minimum time
        QTRY_VERIFY(!hub.loadingProvider().value());
        QCOMPARE(sent("updateConfig"), qsizetype(1));
    }

    // Every profile deleted while the first one's set-up waits on the core, which answers it last:
    // the core is left with the set-up of no profile, the last asked, and the set-up of the profile
    // that took the first one's place never goes out.
    void deletedProfilesSetUpEndsLast() {
        Completer<bool> held;
        QStringList taken; // the profile of each set-up the core took, in order ("" for none)
        int sends = 0;
        m_services.profiles.setupConfig = [&](ClashConfig,
                                              SetupState state) -> QCoro::Task<Expected<QString>> {
            if (sends++ == 0) {
                auto holding = held.wait();
                co_await holding;
            }
            taken << state.profileId.value_or(QString());
            co_return QString();
        };
        withProfiles({profile(QStringLiteral("a")), profile(QStringLiteral("b"))}, QStringLiteral("b"));
        StateHub hub(*m_state);
        makeController(&hub);
        QCoro::waitFor(m_controller->_connectCore());
        CoreEventView view(hub, *m_link->controller, *m_controller, m_link->events);
        Config config = m_state->config();
        config.currentProfileId = QStringLiteral("a");
        m_state->setConfig(config);
        QTRY_COMPARE(sends, 1);
        m_controller->deleteProfile(QStringLiteral("a"));
        m_controller->deleteProfile(QStringLiteral("b"));
        QVERIFY(!m_state->config().currentProfileId.has_value());
        held.complete(true);
        QTRY_COMPARE(taken.size(), 2);
        QTRY_VERIFY(!m_controller->isChangingStatus() && !hub.loadingProvider().value());
        QCOMPARE(taken, (QStringList{QStringLiteral("a"), QString()}));
        QVERIFY(m_state->lastSetupState.has_value());
        QCOMPARE(m_state->lastSetupState->profileId.value_or(QStringLiteral("?")), QString());
    }

    // The log setting: stopLog once at start when off, startLog and stopLog on each switch.
    void openLogsFollowsSetting() {
        StateHub hub(*m_state);
        makeController(&hub);
        QCoro::waitFor(m_controller->_connectCore());
        CoreEventView view(hub, *m_link->controller, *m_controller, m_link->events);
        QTRY_COMPARE(sent("stopLog"), qsizetype(1));
        Config config = m_state->config();
        config.appSetting.openLogs = true;
        m_state->setConfig(config);
        QTRY_COMPARE(sent("startLog"), qsizetype(1));
        config.appSetting.openLogs = false;
        m_state->setConfig(config);
        QTRY_COMPARE(sent("stopLog"), qsizetype(2));
    }

    // A lost core is reported and shut down unless a restart expected it; a stale connection's
    // end only consumes the expectation and never marks the live core lost.
    void crashRoad_data() {
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("stale");
        QTest::newRow("unexpected") << false << false;
        QTest::newRow("expected") << true << false;
        QTest::newRow("stale") << true << true;
    }
    void crashRoad() {
        QFETCH(bool, expected);
        QFETCH(bool, stale);
        StateHub hub(*m_state);
        makeController(&hub);
        QCoro::waitFor(m_controller->_connectCore());
        QCOMPARE(m_state->appState().coreStatus, CoreStatus::connected);
        CoreEventView view(hub, *m_link->controller, *m_controller, m_link->events);
        m_state->isDisconnectExpected = expected;
        const qsizetype before = m_shell.messages->shown.size();
        if (stale)
            m_link->events.sendStaleDisconnect();
        else
            m_link->core.drop();
        QTRY_VERIFY(!m_state->isDisconnectExpected);
        if (stale) {
            // What the view would have posted on from the event comes before this.
            bool passed = false;
            QTimer::singleShot(0, this, [&passed] { passed = true; });
            QTRY_VERIFY(passed);
            QCOMPARE(m_state->appState().coreStatus, CoreStatus::connected);
            return;
        }
        QTRY_COMPARE(m_state->appState().coreStatus, CoreStatus::disconnected);
        QCOMPARE(m_shell.messages->shown.size(), before + (expected ? 0 : 1));
    }

    // A start while connected does not reconnect; a stop clears the run time and the traffic.
    void startAndStop() {
        withProfiles({profile(QStringLiteral("1"))}, QStringLiteral("1"));
        QCoro::waitFor(m_controller->_connectCore());
        QTRY_VERIFY(m_link->service->isCompleted());
        QCoro::waitFor(m_controller->updateStatus(true));
        QCOMPARE(sent("startListener"), qsizetype(1));
        QVERIFY(m_state->appState().runTime.has_value());
        QTRY_VERIFY(sent("getTraffic") >= 1);
        QCoro::waitFor(m_controller->updateStatus(false));
        QCOMPARE(sent("stopListener"), qsizetype(1));
        QTRY_COMPARE(sent("resetTraffic"), qsizetype(1));
        QVERIFY(!m_state->appState().runTime.has_value());
        QCOMPARE(m_state->appState().traffics->size(), qsizetype(0));
        QVERIFY(m_state->appState().totalTraffic == Traffic());
    }

    // Exit saves, clears the system proxy, destroys the link and ends the process once.
    void exitRunsEveryStep() {
        QCoro::waitFor(m_controller->_connectCore());
        QCoro::waitFor(m_controller->handleExit());
        QCOMPARE(m_shell.proxy->stops, 1);
        QCOMPARE(m_exits, 1);
        QVERIFY(!m_link->controller->isCompleted());
        // The fallback fires too, once the process would long be gone, and changes nothing else.
        QTRY_COMPARE(m_exits, 2);
    }

    // Settings that cannot be saved (a full disk, a data folder made read-only while running) are
    // told to the user in words, once while the saves keep failing, and again after a save went
    // through; the file keeps its last content.
    void failedSaveToldOnce_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("told"); // the message's start, with the data folder
        QTest::newRow("full disk") << false << QStringLiteral("The disk that holds %1 is full.");
        QTest::newRow("read-only") << true
                                   << QStringLiteral("The folder %1 cannot be written: it is read-only");
    }
    // The message names the cause the system gave: a full disk is told as a full disk.
    void failedSaveToldOnce() {
        QFETCH(bool, readOnly);
        QFETCH(QString, told);
        fakes::SmallDisk disk(m_home.filePath(QStringLiteral("disk")));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const auto refuse = [&disk, readOnly] { return readOnly ? disk.setReadOnly(true) : disk.fill(); };
        const auto allow = [&disk, readOnly] {
            if (readOnly)
                QVERIFY(disk.setReadOnly(false));
            else
                disk.free();
        };
        AppLocalizations::load(QLocale(QStringLiteral("en")));
        fakes::FakeSecretStore secrets;
        const QString path = disk.folder() + QStringLiteral("/shared_preferences.json");
        Preferences preferences(path, secrets);
        m_services.system.saveConfig = [&preferences](Config config) {
            return preferences.saveConfig(std::move(config));
        };
        makeController(nullptr);
        QCoro::waitFor(m_controller->savePreferences());
        const QByteArray saved = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(saved.contains("ravik.config"));

        const auto toldFailed = [this, &told] {
            qsizetype times = 0;
            for (const auto &shown : std::as_const(m_shell.messages->shown))
                if (shown.text.startsWith(told.arg(m_home.path())))
                    ++times;
            return times;
        };
        QVERIFY(refuse());
        QCoro::waitFor(m_controller->savePreferences());
        QCoro::waitFor(m_controller->savePreferences());
        QCOMPARE(toldFailed(), qsizetype(1));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        file.close();

        allow();
        QCoro::waitFor(m_controller->savePreferences());
        QVERIFY(refuse());
        QCoro::waitFor(m_controller->savePreferences());
        QCOMPARE(toldFailed(), qsizetype(2));
    }

    // The save a configuration change leads to (and the quit's) never holds the window's thread
    // on the disk: with the disk frozen, the save is asked for and the thread goes on; the file
    // is written once the disk answers.
    void saveNeverHoldsTheWindow() {
        fakes::FrozenDisk disk(m_home.filePath(QStringLiteral("frozen")));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        fakes::FakeSecretStore secrets;
        const QString path = disk.folder() + QStringLiteral("/shared_preferences.json");
        Preferences preferences(path, secrets);
        m_services.system.saveConfig = [&preferences](Config config) {
            return preferences.saveConfig(std::move(config));
        };
        makeController(nullptr);
        Config config = m_state->config();
        config.appSetting.locale = QStringLiteral("ru_RU");
        m_state->setConfig(std::move(config));

        QVERIFY(disk.freeze(std::chrono::seconds(20)));
        auto saving = m_controller->savePreferences();
        bool turned = false;
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        const bool heldByTheDisk = disk.thawedByBound();
        disk.thaw();
        QVERIFY2(!heldByTheDisk, "the window's thread waited for the frozen disk");
        QCoro::waitFor(std::move(saving));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("ru_RU"));
    }

    // Every quit ends within one bound and gives the saves still on their way to the disk their
    // chance within it: one whose disk answers within the bound is on the disk when the process
    // ends; a disk that does not answer holds the end no longer than the bound.
    void quitGivesSavesTheirChance_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("the disk answers within the bound") << true;
        QTest::newRow("the disk stays frozen") << false;
    }
    void quitGivesSavesTheirChance() {
        QFETCH(bool, answers);
        fakes::FrozenDisk disk(m_home.filePath(QStringLiteral("quit-disk")));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString path = disk.folder() + QStringLiteral("/cache.json");
        const QByteArray bytes("{\"cached\":true}");
        // What the file held at each end of the process.
        auto atExit = std::make_shared<QList<QByteArray>>();
        m_services.system.exit = [path, atExit] {
            QFile file(path);
            *atExit << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        };
        makeController(nullptr);
        m_controller->setExitFallback(answers ? 20s : 1500ms);
        QVERIFY(disk.freeze(std::chrono::seconds(30)));
        QFuture<FileWrite> saving = saveInBackground(path, bytes, disk.folder());
        std::thread answering;
        if (answers)
            answering = std::thread([&disk] {
                std::this_thread::sleep_for(300ms); // the disk's own pace
                disk.thaw();
            });
        auto quitting = m_controller->handleExit();
        QTRY_VERIFY_WITH_TIMEOUT(!atExit->isEmpty(), 20'000);
        const bool heldByTheDisk = disk.thawedByBound();
        if (answering.joinable())
            answering.join();
        disk.thaw();
        saving.waitForFinished();
        QVERIFY2(!heldByTheDisk, "the quit waited for the frozen disk past its bound");
        QCOMPARE(atExit->first(), answers ? bytes : QByteArray());
        QCoro::waitFor(std::move(quitting));
    }
};

QTEST_GUILESS_MAIN(TstAppController)
#include "tst_app_controller.moc"
