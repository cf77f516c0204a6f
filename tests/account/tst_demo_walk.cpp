// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a new user against the demo panel and the real client stack (panel client,
// sign-in state, application controller, the stand-in core as a child process): the remote
// configuration with its dead endpoint skipped, sign-in, account data, the subscription imported
// as a profile, the proxy started, requests through the demo HTTP node and the SOCKS5 node to a
// local server, the used traffic the panel then reports, and a revoked token that signs the
// client out and keeps the profile.
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_helper.h"
#include "fakes/fake_origin.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/request/request.h"
#include "panel/v2board_api.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

qint64 usedBytes(const V2BoardState &state) {
    return state.subscribe ? state.subscribe->u + state.subscribe->d : -1;
}

} // namespace

class TstDemoWalk : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;

private Q_SLOTS:
    void initTestCase() { setAppPath(AppPath(m_home.path(), ravik::testing::binDir())); }

    void newUserWalk() {
        fakes::DemoPanel panel;
        QVERIFY(panel.start());
        [[maybe_unused]] fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::FakeHttpOrigin origin;
        QVERIFY(origin.listen());
        origin.setBody("hello through the demo");

        // The core runs as a child process; the helper service is only asked to stop it.
        fakes::FakeHelper helper;
        helper.answers.insert("/stop", {200, {}});
        CoreEventManager events;
        CoreService::Options coreOptions;
        coreOptions.events = &events;
        coreOptions.corePath = ravik::testing::tarnixCoreProgram();
        coreOptions.onFatal = [](const QString &) {};
        coreOptions.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        CoreService service(coreOptions);
        CoreController core(service);
        GlobalState state;
        state.setCoreController(core);
        state.setTickInterval(50ms);
        const quint16 mixed = fakes::freePort();
        Config config = state.config();
        config.patchClashConfig.mixedPort = mixed;
        state.setConfig(config);
        StateHub hub(state);
        AppController controller(state, core, {.hub = &hub, .profiles = {}, .system = fakes::quietSystem()});
        state.setAppController(&controller);
        CoreEventView view(hub, core, controller, events);
        QCoro::waitFor(controller.init());
        QCOMPARE(state.appState().coreStatus, CoreStatus::connected);

        // The panel client learns its endpoints from the demo's remote configuration.
        fakes::TestHome storeDir;
        std::optional<PreferenceStore> store =
            PreferenceStore::open(storeDir.filePath(QStringLiteral("prefs.json"))).value();
        fakes::FakeSecretStore secrets;
        V2BoardApi::Settings settings;
        settings.configSources = {panel.configUrl()};
        V2BoardApi api(settings, secrets, [&store]() -> Expected<PreferenceStore *> { return &*store; });
        Request request;
        V2Board::Services deps;
        deps.api = [&api]() -> V2BoardApi & { return api; };
        deps.state = &state;
        deps.store = [&store]() -> Expected<PreferenceStore *> { return &*store; };
        deps.core = &core;
        deps.request = &request;
        V2Board board(deps);

        QVERIFY(fakes::waitFor(board.init()));
        QCOMPARE(api.config()->endpoints.size(), qsizetype(2));
        QCOMPARE(api.currentEndpointIndex(), 1); // the dead endpoint listed first is skipped
        QVERIFY(board.state().siteConfig.contains("email_suffix"));

        const bool signedIn =
            fakes::waitFor(board.login(QString::fromLatin1(fakes::DemoPanel::demoEmail),
                                       QString::fromLatin1(fakes::DemoPanel::demoPassword)));
        QVERIFY2(signedIn, qPrintable(board.state().error.value_or(QString())));
        QVERIFY(board.state().isLoggedIn);
        QCOMPARE(board.state().userInfo->email, QString::fromLatin1(fakes::DemoPanel::demoEmail));
        QCOMPARE(board.state().plans.size(), qsizetype(3));
        const V2BoardSubscribe subscribe = *board.state().subscribe;
        QVERIFY(subscribe.subscribeUrl->startsWith(panel.url(QString()).toString()));

        // The sign-in imported the subscription: one profile with the panel's quota.
        QCOMPARE(state.config().profiles.size(), qsizetype(1));
        const Profile profile = state.config().profiles.first();
        QCOMPARE(profile.url, *subscribe.subscribeUrl);
        QVERIFY(profile.subscriptionInfo.has_value());
        QCOMPARE(profile.subscriptionInfo->total, subscribe.transferEnable);
        QCOMPARE(state.config().currentProfileId, profile.id);
        QTRY_VERIFY_WITH_TIMEOUT(state.lastSetupState && state.lastSetupState->profileId == profile.id,
                                 20'000);

        QCoro::waitFor(controller.updateStatus(true));
        QVERIFY(state.appState().runTime.has_value());

        // Through the demo HTTP node (the group's first choice), then the SOCKS5 node; each moves
        // the account's used traffic at the panel.
        const qint64 before = usedBytes(board.state());
        QCOMPARE(fakes::getThroughProxy(mixed, origin.port(), "/http-node").value_or(QByteArray()),
                 QByteArray("hello through the demo"));
        qint64 afterHttp = before;
        QTRY_VERIFY_WITH_TIMEOUT((QCoro::waitFor(board.refreshUserData()),
                                  afterHttp = usedBytes(board.state()), afterHttp > before),
                                 20'000);
        const QString refused =
            fakes::waitFor(controller.changeProxy(QStringLiteral("Demo"), QStringLiteral("Demo SOCKS5")));
        QCOMPARE(refused, QString());
        // The switch asks the core to close every open connection and does not wait for it; the
        // core answers the requests of its link in order, so once one more is answered, the close
        // is done and cannot cut the next fetch.
        QVERIFY(QCoro::waitFor(core.isInit()));
        QCOMPARE(fakes::getThroughProxy(mixed, origin.port(), "/socks-node").value_or(QByteArray()),
                 QByteArray("hello through the demo"));
        QTRY_VERIFY_WITH_TIMEOUT(
            (QCoro::waitFor(board.refreshUserData()), usedBytes(board.state()) > afterHttp), 20'000);
        QCOMPARE(origin.requests().size(), qsizetype(2));

        // The panel revokes the token: the next account call is refused with 403, the client
        // signs out and the profile stays.
        QVERIFY(panel.setScenario(QStringLiteral("revoked-token"), true));
        QCoro::waitFor(board.refreshUserData());
        QTRY_VERIFY(!board.state().isLoggedIn);
        QVERIFY(!api.isLoggedIn());
        QCOMPARE(state.config().profiles.size(), qsizetype(1));
        QVERIFY(QFile::exists(appPath().getProfilePath(profile.id)));

        QCoro::waitFor(controller.updateStatus(false));
        QCoro::waitFor(core.destroy());
        for (QProcess *process : service.findChildren<QProcess *>())
            process->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TstDemoWalk)
#include "tst_demo_walk.moc"
