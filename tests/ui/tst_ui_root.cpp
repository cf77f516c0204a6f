// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Quick tests of the UI's root: the message queue, the loading pill, the language
// switch, the theme, the shell's builds and the start page, with a driver that changes the state
// from C++ and a panel whose answers the test chooses.
#include "corelink/controller.h"
#include "fakes/fake_secret_store.h"
#include "fakes/refused_port.h"
#include "fakes/test_home.h"
#include "foundation/first_frame.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "held_clocks.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/application_state.h"
#include "ui/manager/window_header_state.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/ui_plugins.h"

#include <QCoroTimer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQuickTest>

namespace {

using namespace ravik;

// The panel as the start page sees it: a token held or not, an initialisation that fails or not,
// each answer after a short wait as a real panel's would come.
class ScriptedPanel : public PanelGate {
public:
    bool token = false;
    QString initFailure;

    // Long enough for a picture of the splash.
    std::chrono::milliseconds initTime{50};

    // Counts the token reads, the first thing a check does.
    std::shared_ptr<int> tokenReads = std::make_shared<int>(0);

    QCoro::Task<QString> loadTokenOnly() override {
        ++*tokenReads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return QString();
    }
    // While set, the initialisation does not end ("held" panels, until the test answers).
    std::shared_ptr<bool> held = std::make_shared<bool>(false);

    QCoro::Task<QString> init() override {
        co_await QCoro::sleepFor(initTime);
        for (const std::shared_ptr<bool> waiting = held; *waiting;)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return initFailure;
    }
    [[nodiscard]] bool isReady() const override { return initFailure.isEmpty(); }
    [[nodiscard]] bool isLoggedIn() const override { return token; }
    // The account kept agrees with the token.
    [[nodiscard]] bool likelyLoggedIn() const override { return token; }
};

class Driver : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setLoading(bool loading) {
        if (loading)
            stateHub().loadingProvider().start();
        else
            stateHub().loadingProvider().stop();
    }
    Q_INVOKABLE void setViewWidth(double width) {
        stateHub().viewSizeProvider().setValue(QSizeF(width, 844));
    }
    Q_INVOKABLE void setAutoLaunch(bool on) {
        stateHub().appSettingProvider().update([on](AppSettingProps s) {
            s.autoLaunch = on;
            return s;
        });
    }
    // The seed colour; below 0 for none (the platform's accent).
    Q_INVOKABLE void setPrimaryColor(double argb) {
        stateHub().themeSettingProvider().update([argb](ThemeProps t) {
            t.primaryColor = argb < 0 ? std::nullopt : std::optional<qint64>(qint64(argb));
            return t;
        });
    }
    Q_INVOKABLE void setPureBlack(bool on) {
        stateHub().themeSettingProvider().update([on](ThemeProps t) {
            t.pureBlack = on;
            return t;
        });
    }
    Q_INVOKABLE QString storedLocale() const {
        return globalState().config().appSetting.locale.value_or(QString());
    }
    // The header's window: its flags kept here, the minimise requests counted.
    Q_INVOKABLE void useRecordingWindow() {
        m_maximized = false;
        m_onTop = false;
        m_minimized = 0;
        windowControls() = WindowControls{
            [this] { return m_maximized; },
            [this] { m_maximized = true; },
            [this] { m_maximized = false; },
            [this] { ++m_minimized; },
            [this] { return m_onTop; },
            [this](bool onTop) { m_onTop = onTop; },
            {},
        };
    }
    Q_INVOKABLE [[nodiscard]] bool windowMaximized() const { return m_maximized; }
    Q_INVOKABLE [[nodiscard]] bool windowOnTop() const { return m_onTop; }
    Q_INVOKABLE [[nodiscard]] int windowMinimized() const { return m_minimized; }
    Q_INVOKABLE void setRenderPaused(bool paused) { RenderState::instance()->setPaused(paused); }

    // The next start page meets this panel: "token", "none", "error", "slow" (no token, a 1.5 s
    // initialisation), "stalled" or "stalled token" (an initialisation that does not end while a
    // test runs), "held" (no token, an initialisation that ends at `answerPanel`).
    Q_INVOKABLE void usePanel(const QString &mode) {
        auto panel = std::make_shared<ScriptedPanel>();
        *panel->held = mode == QStringLiteral("held");
        m_panelHeld = panel->held;
        if (mode == QStringLiteral("slow"))
            panel->initTime = std::chrono::milliseconds(1500);
        if (mode.startsWith(QStringLiteral("stalled")))
            panel->initTime = std::chrono::minutes(10);
        panel->token = mode == QStringLiteral("token") || mode == QStringLiteral("error") ||
                       mode == QStringLiteral("stalled token");
        if (mode == QStringLiteral("error"))
            panel->initFailure = QStringLiteral("remote configuration <unreachable> & no cache");
        m_tokenReads = panel->tokenReads;
        ViewServices services = ViewServices::registered();
        services.startupPanel = panel;
        ViewServices::registerServices(std::move(services));
    }
    Q_INVOKABLE [[nodiscard]] int tokenReads() const { return m_tokenReads ? *m_tokenReads : 0; }
    Q_INVOKABLE void answerPanel() {
        if (m_panelHeld)
            *m_panelHeld = false;
    }
    // The start's hold on the work that waits for the window's first frame.
    Q_INVOKABLE void holdForFirstFrame() { firstFrameGate().hold(); }
    Q_INVOKABLE void releaseFirstFrame() { firstFrameGate().release(); }

private:
    std::shared_ptr<int> m_tokenReads;
    std::shared_ptr<bool> m_panelHeld;
    bool m_maximized = false;
    bool m_onTop = false;
    int m_minimized = 0;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        // The sign-in screens behind the start page keep their token in a store of the test's own
        // and find no panel (nothing listens on the discard port).
        setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath()));
        m_store.emplace(PreferenceStore::open(m_home.filePath(QStringLiteral("panel-prefs.json"))).value());
        V2BoardApi::Settings settings;
        settings.configSources = {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_noPanel.port()))};
        ravik::testing::ProcessPanel::use(std::make_unique<V2BoardApi>(
            settings, m_secrets, [this]() -> Expected<PreferenceStore *> { return &*m_store; }));
        m_root = std::make_unique<ApplicationState>(globalState(), stateHub(), coreController());
        ApplicationState::setInstance(m_root.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        // The UI module's QML files are found through its qmldir in the resources.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UiTest", 1, 0, "Driver", &m_driver);
        qmlRegisterSingletonInstance("Ravik.GalleryTest", 1, 0, "Gallery", &m_gallery);
        qmlRegisterSingletonInstance("Ravik.UiTest", 1, 0, "MessageClock", &m_messageClock);
        m_driver.usePanel(QStringLiteral("none"));
    }
    void cleanupTestCase() {
        ViewServices services = ViewServices::registered();
        services.startupPanel = nullptr;
        ViewServices::registerServices(std::move(services));
        windowControls() = {};
        m_root.reset();
    }

private:
    fakes::TestHome m_home;
    fakes::RefusedPort m_noPanel;
    fakes::FakeSecretStore m_secrets;
    std::optional<PreferenceStore> m_store;
    Driver m_driver;
    ravik::testing::Gallery m_gallery;
    ravik::testing::MessageClock m_messageClock;
    std::unique_ptr<ApplicationState> m_root;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_root, Setup)

#include "tst_ui_root.moc"
