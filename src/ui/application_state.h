// SPDX-License-Identifier: GPL-3.0-or-later
// The application root's state: the application controller and the core-event view, the profile
// auto-update timer, the controller's start after the first frame, the connectivity callback, the
// shell's watched settings and the disposal that ends the process.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace ravik {

class AppController;
class CoreController;
class CoreEventView;
class GlobalState;
class StateHub;

class ApplicationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // How often the shell was built: once at start, then at each change of the language or of
    // the theme setting, and at no other change.
    Q_PROPERTY(int shellBuilds READ shellBuilds NOTIFY shellBuildsChanged)
    // The locale the shell uses ("zh_CN", "en", ...), resolved from the language setting.
    Q_PROPERTY(QString localeName READ localeName NOTIFY shellBuildsChanged)

public:
    static constexpr std::chrono::milliseconds autoUpdateInterval{1200 * 1000};

    ApplicationState(GlobalState &state, StateHub &hub, CoreController &core, QObject *parent = nullptr);
    ~ApplicationState() override;

    // The instance QML reaches; set by the program that runs the root.
    static void setInstance(ApplicationState *instance);
    static ApplicationState *instance();
    static ApplicationState *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Arms the auto-update timer, creates the controller and stores it in the global state.
    void initState();
    // Starts the controller once `window` has shown its first frame (at once when it is hidden, as
    // in a silent start): `init`, then `initLink`.
    void startAfterFirstFrame(QQuickWindow *window);
    // The disposal: app links, timer, then the exit path (which ends the process), or the core's
    // end without a controller.
    QCoro::Task<void> dispose();

    // The root's connectivity callback: the core's connections are closed unless a VPN is among
    // the active kinds; the local address is refreshed and an IP check scheduled.
    void onConnectivityChanged(const QStringList &kinds);

    [[nodiscard]] AppController *controller() const { return m_controller.get(); }
    [[nodiscard]] int shellBuilds() const { return m_shellBuilds; }
    [[nodiscard]] QString localeName() const;
    [[nodiscard]] bool autoUpdateArmed() const { return m_autoUpdateTimer.isActive(); }

    // For tests: the pause between runs and the work of one run.
    void setAutoUpdateInterval(std::chrono::milliseconds interval) {
        m_autoUpdateTimer.setInterval(interval);
    }
    void setAutoUpdateRun(std::function<QCoro::Task<void>()> run) { m_autoUpdateRun = std::move(run); }
    // For tests: what the connectivity callback does to the core instead of closing connections.
    void setCloseConnections(std::function<void()> close) { m_closeConnections = std::move(close); }

Q_SIGNALS:
    void shellBuildsChanged();
    // The controller's start (init, then the app-link listener) has ended.
    void started();

private:
    void autoUpdateProfilesTask();
    QCoro::Task<void> runAutoUpdate();
    QCoro::Task<void> runStart();
    void buildShell();

    GlobalState &m_state;
    StateHub &m_hub;
    CoreController &m_core;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreEventView> m_coreEvents;
    QTimer m_autoUpdateTimer;
    std::function<QCoro::Task<void>()> m_autoUpdateRun;
    std::function<void()> m_closeConnections;
    std::optional<QString> m_builtLocale;
    int m_shellBuilds = 0;
    bool m_started = false;
    bool m_disposed = false;
};

} // namespace ravik
