// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop shell on Linux: installs the window, tray, start-at-login, app-link and
// system-proxy services into the process's shell, takes the UI's window once it exists, and
// builds the managers that connect the window, the tray, the hotkeys and the system proxy to the
// application controller.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class QWindow;

namespace ravik {

class AppController;
class DesktopTray;
class DesktopWindow;
class GlobalState;
class HotKeyManager;
class ProxyManager;
class QtTrayService;
class QtWindowService;
class StateHub;
class TrayManager;
class WindowManager;
class X11HotKeyService;

class DesktopShell : public QObject {
    Q_OBJECT
public:
    // Installs the services; `arguments` are the start's command line, whose app links go to
    // the running instance (this one, or the one already running). Needs a QApplication for the
    // tray. Call before the global state's start.
    DesktopShell(GlobalState &state, const QStringList &arguments, QObject *parent = nullptr);
    ~DesktopShell() override;

    // The UI's main window: the window steps of the start-up run on it now, and it shows unless
    // the silent-launch setting is on (then it stays unmapped).
    void attachWindow(QWindow *window);
    // The system proxy follows the proxy state from now on; call once the state hub exists and
    // before the controller's start.
    void startProxyManager(StateHub &hub);
    // The window, tray and hotkey managers, connected to the controller.
    void startManagers(StateHub &hub, AppController &controller);

    [[nodiscard]] DesktopWindow &window() const { return *m_window; }
    [[nodiscard]] QtTrayService *trayService() const { return m_trayService.get(); }
    [[nodiscard]] QtWindowService *windowService() const { return m_windowService.get(); }

private:
    GlobalState &m_state;
    DesktopWindow *m_window = nullptr; // owned by the shell
    DesktopTray *m_tray = nullptr;     // owned by the shell
    std::unique_ptr<QtTrayService> m_trayService;
    std::unique_ptr<QtWindowService> m_windowService;
    std::unique_ptr<X11HotKeyService> m_hotKeys;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    bool m_toldHiddenInTray = false;
};

} // namespace ravik
