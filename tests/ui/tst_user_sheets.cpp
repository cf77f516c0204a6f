// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the QML tests of the orders, traffic-log and invitation sheets against the demo panel: a
// panel process over real HTTPS on port 0, the demo account signed in through the real panel
// client and sign-in state. QML reaches the account's facade as `Account` and a few helpers as
// `Demo`. Run as the sheets' screenshot gallery too (RAVIK_SCREENS_DIR set), where `Gallery` saves
// pictures in two languages and `Demo` can take the panel away.
#include "account/qml/v2board_facade.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "held_clocks.h"
#include "panel/v2board_api.h"
#include "registered_services.h"
#include "state/global_state.h"
#include "ui/ui_plugins.h"

#include <QClipboard>
#include <QCoro/QCoroQml>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace ravik;

namespace {

class Demo : public QObject {
    Q_OBJECT

public:
    // The panel client the sign-in state and the sheets reach.
    std::unique_ptr<V2BoardApi> client;

    // Orders a month of the first plan; the pending order's trade number, or "" when refused.
    Q_INVOKABLE QString createPendingOrder() {
        const V2BoardResult<QString> trade =
            fakes::waitFor(client->createOrder(std::nullopt, QStringLiteral("month_price"), 1));
        return trade ? *trade : QString();
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void clearClipboard() const { QGuiApplication::clipboard()->clear(); }

    // From now on the panel client has no configuration: every load fails, as offline.
    Q_INVOKABLE void goOffline() {
        if (m_online)
            return;
        V2BoardApi::Settings settings;
        settings.configSources = {};
        auto offline =
            std::make_unique<V2BoardApi>(settings, m_offlineSecrets, []() -> Expected<PreferenceStore *> {
                return unexpected(QStringLiteral("no store"));
            });
        m_online = std::exchange(client, std::move(offline));
    }
    // Set up by the test's set-up: a new demo panel in its first state, signed in to.
    std::function<bool()> afresh;
    Q_INVOKABLE bool startAfresh() { return afresh && afresh(); }
    // The signed-in panel client again.
    Q_INVOKABLE void goOnline() {
        if (m_online)
            client = std::move(m_online);
    }

private:
    fakes::FakeSecretStore m_offlineSecrets;
    std::unique_ptr<V2BoardApi> m_online;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        fakes::DemoPanel::trustDemoAuthority();
        m_store = PreferenceStore::open(m_dir.filePath(QStringLiteral("prefs.json"))).value();
        if (!startPanel())
            qFatal("the demo panel did not start");
        V2BoardServices deps;
        deps.api = [this]() -> V2BoardApi & { return *m_demo.client; };
        deps.state = &m_state; // no controller: the silent import of the subscription fails quietly
        deps.store = [this]() -> Expected<PreferenceStore *> { return &*m_store; };
        m_board = std::make_unique<V2Board>(deps);
        if (!signIn())
            qFatal("the demo account could not sign in");
        m_demo.afresh = [this] { return startPanel() && signIn(); };
        m_facade = std::make_unique<V2BoardFacade>(*m_board);
        m_registration.emplace([this](ViewServices &services) {
            services.requests = m_board->requests();
            services.account = [this]() -> V2Board & { return *m_board; };
        });
        QCoro::Qml::registerTypes();
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UserSheetsTest", 1, 0, "Account", m_facade.get());
        qmlRegisterSingletonInstance("Ravik.UserSheetsTest", 1, 0, "Demo", &m_demo);
        qmlRegisterSingletonInstance("Ravik.UserSheetsTest", 1, 0, "Gallery", &m_gallery);
        qmlRegisterSingletonInstance("Ravik.UserSheetsTest", 1, 0, "ToastClock", &m_toastClock);
    }

    void cleanupTestCase() {
        m_registration.reset();
        m_facade.reset();
        m_board.reset();
        m_demo.goOnline();
        m_demo.client.reset();
        m_panel.reset();
    }

private:
    // A new demo panel in its first state, and a panel client of it.
    bool startPanel() {
        m_demo.goOnline();
        m_panel = std::make_unique<fakes::DemoPanel>();
        if (!m_panel->start())
            return false;
        V2BoardApi::Settings settings;
        settings.configSources = {m_panel->configUrl()};
        m_demo.client = std::make_unique<V2BoardApi>(
            settings, m_secrets, [this]() -> Expected<PreferenceStore *> { return &*m_store; });
        return true;
    }
    bool signIn() {
        return fakes::waitFor(m_board->login(QString::fromLatin1(fakes::DemoPanel::demoEmail),
                                             QString::fromLatin1(fakes::DemoPanel::demoPassword)));
    }

    fakes::TestHome m_dir;
    std::optional<PreferenceStore> m_store;
    fakes::FakeSecretStore m_secrets;
    GlobalState m_state;
    std::unique_ptr<fakes::DemoPanel> m_panel;
    std::unique_ptr<V2Board> m_board;
    std::optional<testing::ScopedViewServices> m_registration;
    std::unique_ptr<V2BoardFacade> m_facade;
    Demo m_demo;
    testing::Gallery m_gallery;
    testing::ToastClock m_toastClock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_user_sheets, Setup)
#include "tst_user_sheets.moc"
