// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in account while the demo panel cannot be reached, over real HTTPS: a start with the
// panel stopped shows the account kept from the last run, says it was not refreshed and reads it
// again by itself once the panel is back; a sign-in with the panel silent says the panel is out
// of reach; and a redirect to another server, refused there, never costs the token.
#include "account/v2board.h"
#include "corelink/controller.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/free_port.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/safe_file.h"
#include "panel/v2board_api.h"
#include "state/global_state.h"
#include "test_paths.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

const QString demoEmail = QString::fromLatin1(fakes::DemoPanel::demoEmail);
const QString demoPassword = QString::fromLatin1(fakes::DemoPanel::demoPassword);

// One run of the client: its panel client and sign-in state over the preference file and the
// protected storage that outlive it, the sign-in state made before the token is read, as the
// application makes it.
struct Run {
    std::unique_ptr<V2BoardApi> api;
    std::unique_ptr<V2Board> board;

    Run(const fakes::DemoPanel &panel, fakes::FakeSecretStore &secrets, PreferenceStore &store,
        GlobalState &state, CoreController &core) {
        V2BoardApi::Settings settings;
        settings.configSources = {panel.configUrl()};
        api = std::make_unique<V2BoardApi>(settings, secrets,
                                           [&store]() -> Expected<PreferenceStore *> { return &store; });
        V2Board::Services services;
        services.api = [this]() -> V2BoardApi & { return *api; };
        services.state = &state;
        services.store = [&store]() -> Expected<PreferenceStore *> { return &store; };
        services.controller = [] { return nullptr; };
        services.core = &core;
        services.refreshRetryFirst = 100ms;
        services.refreshRetryLast = 400ms;
        board = std::make_unique<V2Board>(services);
    }
};

// A core that is not running: every call fails at once, so a sign-in's import ends quickly.
CoreService::Options absentCore() {
    CoreService::Options options;
    options.connectionWait = 0ms;
    options.corePath = QStringLiteral("/nonexistent/TarnixCore");
    options.helper.isRunning = []() -> QCoro::Task<bool> { co_return false; };
    options.helper.startCore = [](QString) -> QCoro::Task<bool> { co_return false; };
    options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
    return options;
}

} // namespace

class TstAccountOffline : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;
    std::unique_ptr<fakes::TestHome> m_prefsDir;
    std::optional<PreferenceStore> m_store;
    std::unique_ptr<fakes::FakeSecretStore> m_secrets;
    CoreService m_coreService{absentCore()};
    std::unique_ptr<CoreController> m_core = std::make_unique<CoreController>(m_coreService);
    std::unique_ptr<GlobalState> m_state;
    std::unique_ptr<fakes::DemoPanel> m_panel;

    // Signed in once, the account's caches written: what a run leaves for the next one.
    void signInOnce() {
        Run first(*m_panel, *m_secrets, *m_store, *m_state, *m_core);
        QVERIFY(fakes::waitFor(first.board->init()));
        QVERIFY(fakes::waitFor(first.board->login(demoEmail, demoPassword)));
        QTRY_VERIFY(m_store->getString(QString::fromLatin1(V2Board::userInfoCacheKey)));
    }

private Q_SLOTS:
    void initTestCase() { setAppPath(AppPath(m_home.path(), ravik::testing::binDir())); }

    void init() {
        m_prefsDir = std::make_unique<fakes::TestHome>();
        m_store.emplace(PreferenceStore::open(m_prefsDir->filePath(QStringLiteral("prefs.json"))).value());
        m_secrets = std::make_unique<fakes::FakeSecretStore>();
        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_core);
        m_panel = std::make_unique<fakes::DemoPanel>();
        // Below the system's range of automatic ports: a test that stops the panel and starts it
        // again on the same port must not find it taken by another test's socket meanwhile.
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt)
            started = m_panel->start({QStringLiteral("--port"), QString::number(fakes::freePort())});
        QVERIFY(started);
    }

    void cleanup() {
        m_panel.reset();
        m_state.reset();
        m_secrets.reset();
        m_store.reset();
        // The store's last saves are written before their folder goes: a later one would make it
        // again.
        QVERIFY(finishBackgroundSaves(QDeadlineTimer(30'000)));
        m_prefsDir.reset();
    }

    // A start with the panel stopped: signed in, with the kept account and the line that it was
    // not refreshed; once the panel listens again the account is read without the user asking.
    void signedInStartWithPanelStopped() {
        signInOnce();
        const quint16 port = m_panel->port();
        m_panel->kill();

        Run next(*m_panel, *m_secrets, *m_store, *m_state, *m_core);
        QVERIFY(!next.board->state().isLoggedIn); // the token is not read yet
        (void)fakes::waitFor(next.board->init());
        const V2BoardState &state = next.board->state();
        QVERIFY(state.isLoggedIn);
        QVERIFY(state.userInfo && state.subscribe);
        QCOMPARE(state.userInfo->email, demoEmail);
        QVERIFY(!state.plans.isEmpty());
        QVERIFY(state.refreshFailed);

        // Back on the same address, with the same accounts and sessions.
        QVERIFY(m_panel->start({QStringLiteral("--port"), QString::number(port)}));
        QTRY_VERIFY_WITH_TIMEOUT(!next.board->state().refreshFailed, 30000);
        QVERIFY(next.board->state().isLoggedIn);
        QCOMPARE(next.board->state().userInfo->email, demoEmail);
        QVERIFY(next.api->isLoggedIn());
    }

    // Sign-in while the panel cuts every API connection: the failure says the panel is out of
    // reach; the panel's own refusal does not.
    void signInWithPanelSilent() {
        Run run(*m_panel, *m_secrets, *m_store, *m_state, *m_core);
        QVERIFY(fakes::waitFor(run.board->init()));
        QVERIFY(m_panel->setScenario(QStringLiteral("drop"), true));
        QVERIFY(!fakes::waitFor(run.board->login(demoEmail, demoPassword)));
        QVERIFY(run.board->state().errorOutOfReach);
        QVERIFY(run.board->state().error);
        QVERIFY(!run.board->state().isLoggedIn);

        QVERIFY(m_panel->setScenario(QStringLiteral("drop"), false));
        QVERIFY(!fakes::waitFor(run.board->login(demoEmail, QStringLiteral("wrong-password"))));
        QVERIFY(!run.board->state().errorOutOfReach);
        QVERIFY(run.board->state().error);
    }

    // The panel redirects the account's requests to another origin, which refuses them (the
    // token was not sent on): the refusal is not the panel's, so the token and the sign-in stay;
    // the account is kept and marked as not refreshed. The panel's own refusal still signs out.
    void redirectedRefusalKeepsToken() {
        Run run(*m_panel, *m_secrets, *m_store, *m_state, *m_core);
        QVERIFY(fakes::waitFor(run.board->init()));
        QVERIFY(fakes::waitFor(run.board->login(demoEmail, demoPassword)));
        QVERIFY(m_panel->setScenario(QStringLiteral("redirect-away"), true));
        QCoro::waitFor(run.board->refreshUserData());
        QVERIFY(run.api->isLoggedIn());
        QVERIFY(!m_secrets->values.isEmpty());
        QVERIFY(run.board->state().isLoggedIn);
        QVERIFY(run.board->state().userInfo);
        QVERIFY(run.board->state().refreshFailed);
        QVERIFY(!run.board->state().signedOutReason);

        QVERIFY(m_panel->setScenario(QStringLiteral("redirect-away"), false));
        QVERIFY(m_panel->setScenario(QStringLiteral("revoked-token"), true));
        QCoro::waitFor(run.board->refreshUserData());
        QTRY_VERIFY(!run.board->state().isLoggedIn);
        QVERIFY(!run.api->isLoggedIn());
    }
};

QTEST_GUILESS_MAIN(TstAccountOffline)
#include "tst_account_offline.moc"
