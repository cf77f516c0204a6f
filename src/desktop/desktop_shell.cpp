// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktop_shell.h"

#include "controller/app_controller.h"
#include "corelink/system/system.h"
#include "desktop/appearance/desktop_appearance.h"
#include "desktop/hotkey/hotkey_service.h"
#include "desktop/hotkey_manager.h"
#include "desktop/launch/auto_launch.h"
#include "desktop/link/app_links.h"
#include "desktop/lock/single_instance_lock.h"
#include "desktop/protocol/protocol.h"
#include "desktop/proxy/system_proxy.h"
#include "desktop/proxy_manager.h"
#include "desktop/render/render.h"
#include "desktop/tray/qt_tray_service.h"
#include "desktop/tray/tray.h"
#include "desktop/tray_manager.h"
#include "desktop/window/quick_window_service.h"
#include "desktop/window/window.h"
#include "desktop/window_ext_manager.h"
#include "desktop/window_manager.h"
#include "foundation/first_frame.h"
#include "foundation/future.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

namespace ravik {

namespace {

// The window's end of the process, at once: every exit path has saved by then. The link socket
// and the lock go first, so that the next start finds neither.
[[noreturn]] void endProcess(int exitCode) {
    appLinkSource().stopListening();
    singleInstanceLock().release();
    // _exit skips the flushing of stdio buffers, static destructors and atexit handlers, so output
    // still buffered would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

// A controller operation, when the controller is stored.
template<class F>
std::function<void()> onController(GlobalState &state, F run) {
    // The controller is looked up at each call, not when the action is built, so an action made
    // before the controller is stored works once it is. The state is held by reference and must
    // outlive the action.
    return [&state, run] {
        if (AppController *controller = state.appController())
            run(*controller);
    };
}

} // namespace

// Fills the shared Shell with its desktop services before a window or controller is needed. The
// window service stays null until attachWindow, and the managers wait for startManagers, so
// callbacks built here look such objects up when they run instead of capturing them now.
DesktopShell::DesktopShell(GlobalState &state, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_state(state) {
    Shell &services = shell();

    DesktopWindow::Services windowServices;
    windowServices.lock = &singleInstanceLock();
    windowServices.links = &appLinkSource();
    windowServices.render = &render();
    // Reads the configuration when called, so the geometry is the one stored at that moment, not
    // the one at construction.
    windowServices.savedGeometry = [&state] { return state.config().windowProps; };
    // The link schemes' desktop entries are written (and synced) after the first frame, in the
    // desktop files' worker.
    windowServices.registerSchemes = [](const QStringList &schemes) {
        firstFrameGate().whenShown(nullptr, [schemes] { protocol().registerSchemes(schemes); });
    };
    // mid(1) drops the first argument, by convention the program name: of {"client", "x"} only "x"
    // is searched for links. An empty list stays empty.
    windowServices.startLinks = appLinksOf(arguments.mid(1));
    windowServices.linkSocketPath = appLinkSocketPath(singleInstanceLock().path());
    // The start cannot go on: said in a box of its own, as no window of the client exists yet.
    windowServices.showStartFailure = [](const QString &text) {
        // A widget needs a QApplication; under a plain QCoreApplication or QGuiApplication
        // creating the box would abort the process, so the text goes unshown there.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("raVIK"), text, QMessageBox::Ok);
        box.exec();
    };
    windowServices.endProcess = endProcess;
    auto window = std::make_unique<DesktopWindow>(std::move(windowServices));
    // The raw pointer is taken before the move, which leaves the local unique_ptr null. The Shell
    // owns the window from here on and m_window merely borrows it, so replacing services.window
    // would leave m_window dangling.
    m_window = window.get();
    services.window = std::move(window);
    // Closing the window with minimise-on-exit hides it; the first time in a run, the tray says
    // where the client went.
    system().setWindowActions(System::WindowActions{
        [this]() { return m_window->close(); },
        [this]() {
            // The flag is set only once the tray has an icon: if the first hide comes without one
            // and the second with one, the second shows the message and later hides stay quiet.
            if (!m_toldHiddenInTray && m_trayService && m_trayService->icon()) {
                m_toldHiddenInTray = true;
                m_trayService->showMessage(QStringLiteral("raVIK"), appLocalizations().hiddenInTray());
            }
            return m_window->hide();
        },
    });

    services.appearance = std::make_unique<DesktopAppearance>();
    services.autoLaunch = std::make_unique<XdgAutoLaunch>();
    services.linkManager = std::make_unique<DesktopLinkManager>(appLinkSource());
    services.proxy =
        std::make_unique<DesktopProxyPlugin>(makeDesktopProxyStore(), appPath().systemProxyRecordPath());

    m_trayService = std::make_unique<QtTrayService>();
    TrayActions actions;
    actions.show = [this] { startTask(m_window->show()); };
    actions.updateStart = onController(state, [](AppController &c) { c.updateStart(); });
    actions.changeMode = [&state](Mode mode) {
        if (AppController *controller = state.appController())
            controller->changeMode(mode);
    };
    actions.updateTun = onController(state, [](AppController &c) { c.updateTun(); });
    actions.updateSystemProxy = onController(state, [](AppController &c) { c.updateSystemProxy(); });
    actions.updateAutoLaunch = onController(state, [](AppController &c) { c.updateAutoLaunch(); });
    actions.copyEnv = [](qint64 port) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(environmentCommand(port));
    };
    actions.exit = onController(state, [](AppController &c) { startTask(c.handleExit()); });
    auto tray = std::make_unique<DesktopTray>(*m_trayService, std::move(actions),
                                              QCoreApplication::applicationDirPath());
    // Borrowed in the same way as m_window; startManagers later hands this tray to the
    // TrayManager.
    m_tray = tray.get();
    services.tray = std::move(tray);
    // Another start of the client brings this one's window up, from the tray too.
    connect(&appLinkSource(), &AppLinkSource::anotherStart, this, [this] {
        commonPrint().log(QStringLiteral("another start: window shown"));
        startTask(m_window->show());
    });
    // The window service is fetched at each call because it does not exist yet here; a raise
    // request before attachWindow does nothing.
    m_trayService->setRaiseApplication([this] {
        if (QtWindowService *service = m_windowService.get())
            service->showActivated();
    });
}

DesktopShell::~DesktopShell() = default;

// Belongs before startManagers, which passes the window service's pointer to the WindowManager as
// it stands at that moment, null if no window was attached.
void DesktopShell::attachWindow(QWindow *window) {
    m_windowService = std::make_unique<QtWindowService>(window);
    // The render object is reached through a global accessor and may keep these callbacks longer
    // than the window lives. The QPointer turns null when the window is destroyed, which the
    // callbacks test.
    QPointer<QWindow> target(window);
    render().setCanPause([target] {
        // Pausing is allowed when no frame could be seen: the window is gone, hidden or minimised.
        // A visible window behind others still counts as shown.
        return !target || !target->isVisible() || target->windowStates().testFlag(Qt::WindowMinimized);
    });
    render().setRequestFrame([target] {
        if (target)
            target->requestUpdate();
    });
    // The service is attached before the window can appear, so it is in place for the first show.
    // With silentLaunch the window is left as it is, and the tray or another start can bring it
    // up.
    m_window->attach(m_windowService.get());
    if (!m_state.config().appSetting.silentLaunch)
        window->setVisible(true);
}

// May be called ahead of startManagers, which calls it again: the first manager is kept and the
// later call's hub is ignored. It dereferences the proxy service that the constructor stored.
void DesktopShell::startProxyManager(StateHub &hub) {
    if (!m_proxyManager)
        m_proxyManager = std::make_unique<ProxyManager>(hub, *shell().proxy);
}

void DesktopShell::startManagers(StateHub &hub, AppController &controller) {
    startProxyManager(hub);
    // Every action below that reaches the controller copies this guarded pointer, so a hotkey or
    // tray event arriving after the controller is destroyed does nothing.
    QPointer<AppController> target(&controller);
    WindowManager::Actions windowActions;
    windowActions.savePreferencesDebounce = [target] {
        if (target)
            target->savePreferencesDebounce();
    };
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. Here
    // target is read before the await; code added after it could read target only while the stored
    // function is still alive.
    windowActions.handleBackOrExit = [target]() -> QCoro::Task<> {
        if (target)
            co_await target->handleBackOrExit();
    };
    windowActions.handleExit = [target]() -> QCoro::Task<> {
        if (target)
            co_await target->handleExit();
    };
    windowExtManager().listenToSystem();
    m_windowManager =
        std::make_unique<WindowManager>(hub, m_windowService.get(), &render(), shell().autoLaunch.get(),
                                        windowExtManager(), std::move(windowActions));

    TrayManager::Actions trayActions;
    trayActions.show = [this] { startTask(m_window->show()); };
    trayActions.updateTray = [target] {
        if (target)
            startTask(target->updateTray());
    };
    m_trayManager = std::make_unique<TrayManager>(hub, *m_tray, &render(), std::move(trayActions));

    // Created before the HotKeyManager, which takes it by reference; this object keeps ownership
    // of both.
    m_hotKeys = std::make_unique<X11HotKeyService>();
    HotKeyManager::Actions hotKeyActions;
    hotKeyActions.updateStart = [target] {
        if (target)
            target->updateStart();
    };
    hotKeyActions.updateVisible = [target] {
        if (target)
            startTask(target->updateVisible());
    };
    hotKeyActions.updateMode = [target] {
        if (target)
            target->updateMode();
    };
    hotKeyActions.updateSystemProxy = [target] {
        if (target)
            target->updateSystemProxy();
    };
    hotKeyActions.updateTun = [target] {
        if (target)
            target->updateTun();
    };
    m_hotKeyManager = std::make_unique<HotKeyManager>(hub, *m_hotKeys, std::move(hotKeyActions));
}

} // namespace ravik
