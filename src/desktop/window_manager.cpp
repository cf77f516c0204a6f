// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_manager.h"

#include "desktop/render/render.h"
#include "desktop/window/window_service.h"
#include "foundation/debouncer.h"
#include "foundation/future.h"
#include "foundation/print.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

namespace ravik {

// Carries events from the window, the desktop session and the settings to what must react to them.
// Geometry goes from the window into the stored window settings, drawing is paused or resumed
// through the renderer, and close or terminate requests start the coroutines handed in as actions.
// A changed start-at-login setting passes an equality test, then a debouncer, then a coroutine
// that reports failure to the user. Window, renderer, auto-launch and actions may each be missing
// and are tested before use. The listener entry made here must be taken back on destruction, since
// the list holds plain pointers.
WindowManager::WindowManager(StateHub &hub, WindowService *window, Render *render, AutoLaunch *autoLaunch,
                             WindowExtManager &ext, Actions actions, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_window(window)
    , m_render(render)
    , m_autoLaunch(autoLaunch)
    , m_ext(ext)
    , m_actions(std::move(actions)) {
    // The controller's start makes the first synchronisation; only changes count here.
    m_autoLaunchSetting = hub.appSettingProvider().value().autoLaunch;
    connect(&hub.appSettingProvider(), &StateNode::changed, this, [this] {
        const bool wanted = m_hub.appSettingProvider().value().autoLaunch;
        // The signal covers the whole group of app settings, so changes to other fields stop here.
        if (wanted == m_autoLaunchSetting)
            return;
        m_autoLaunchSetting = wanted;
        // The debounced call runs apart from this connection, whose context object therefore
        // cannot cancel it; the QPointer tells the lambda whether the manager still exists.
        QPointer<WindowManager> self(this);
        debouncer().call(FunctionTag::autoLaunch, [self, wanted] {
            if (self && self->m_autoLaunch)
                startTask(self->followAutoLaunch(wanted));
        });
    });
    m_ext.addListener(this);
    if (window) {
        connect(window, &WindowService::moved, this, &WindowManager::onWindowMoved);
        connect(window, &WindowService::resized, this, &WindowManager::onWindowResized);
        connect(window, &WindowService::minimized, this, &WindowManager::onWindowMinimize);
        connect(window, &WindowService::restored, this, &WindowManager::onWindowRestore);
        connect(window, &WindowService::focused, this, &WindowManager::onWindowFocus);
        connect(window, &WindowService::closeRequested, this, &WindowManager::onWindowClose);
    }
}

WindowManager::~WindowManager() {
    // A window destroyed earlier has already cleared this QPointer, and Qt has dropped its
    // connections.
    if (m_window)
        m_window->disconnect(this);
    m_ext.removeListener(this);
}

QCoro::Task<> WindowManager::followAutoLaunch(bool wanted) {
    QPointer<WindowManager> self(this);
    auto updating = m_autoLaunch->updateStatus(wanted);
    // The manager may be destroyed during this wait, so `self` is tested before any member is
    // touched.
    const QString failure = co_await updating;
    // The user switched it: a desktop that does not follow is told, not only logged.
    if (self && !failure.isEmpty())
        m_hub.globalState().showNotifier(failure);
}

void WindowManager::onWindowMoved() {
    if (!m_window)
        return;
    const QRect bounds = m_window->bounds();
    // The stored size passes through unchanged, as the position does on a resize.
    m_hub.windowSettingProvider().update([&bounds](WindowProps props) {
        props.top = bounds.y();
        props.left = bounds.x();
        return props;
    });
}

void WindowManager::onWindowResized() {
    if (!m_window)
        return;
    const QSize size = m_window->bounds().size();
    m_hub.windowSettingProvider().update([&size](WindowProps props) {
        props.width = size.width();
        props.height = size.height();
        return props;
    });
}

void WindowManager::onWindowMinimize() {
    if (m_actions.savePreferencesDebounce)
        m_actions.savePreferencesDebounce();
    commonPrint().log(QStringLiteral("minimize"));
    if (m_render)
        m_render->pause();
}

void WindowManager::onWindowRestore() {
    commonPrint().log(QStringLiteral("restore"));
    if (m_render)
        m_render->resume();
}

void WindowManager::onWindowFocus() {
    commonPrint().log(QStringLiteral("focus"));
    if (m_render)
        m_render->resume();
}

void WindowManager::onWindowClose() {
    if (m_actions.handleBackOrExit)
        startTask(m_actions.handleBackOrExit());
}

void WindowManager::onShouldTerminate() {
    if (m_actions.handleExit)
        startTask(m_actions.handleExit());
}

} // namespace ravik
