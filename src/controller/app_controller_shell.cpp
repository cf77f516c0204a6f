// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's tray, window and toggles: what the tray shows, the window's
// visibility, page, brightness and size, and the TUN, system-proxy, start-at-login and start
// toggles.
#include "controller/app_controller.h"
#include "foundation/detach.h"
#include "foundation/utils.h"
#include "state/global_state.h"

#include <QCoroTimer>
#include <QTimer>

namespace ravik {

QCoro::Task<void> AppController::updateTray() {
    if (!m_shell.tray)
        co_return;
    const Config &config = m_state.config();
    TrayState tray;
    tray.mode = config.patchClashConfig.mode;
    tray.port = config.patchClashConfig.mixedPort;
    tray.autoLaunch = config.appSetting.autoLaunch;
    tray.systemProxy = config.networkProps.systemProxy;
    tray.tunEnable = config.patchClashConfig.tun.enable;
    tray.isStart = m_state.appState().runTime.has_value();
    tray.starting = connection() == ConnectionState::starting;
    tray.locale = config.appSetting.locale;
    tray.brightness = m_state.appState().brightness;
    tray.groups = m_state.appState().groups;
    if (const auto profile = currentProfile())
        tray.selectedMap = profile->selectedMap;
    tray.showTrayTitle = config.appSetting.showTrayTitle;
    auto updating = m_shell.tray->update(std::move(tray));
    co_await updating;
}

void AppController::updateTun() {
    updateConfig([](Config &c) { c.patchClashConfig.tun.enable = !c.patchClashConfig.tun.enable; });
}

void AppController::updateSystemProxy() {
    updateConfig([](Config &c) { c.networkProps.systemProxy = !c.networkProps.systemProxy; });
}

void AppController::updateAutoLaunch() {
    updateConfig([](Config &c) { c.appSetting.autoLaunch = !c.appSetting.autoLaunch; });
}

void AppController::updateStart() {
    // A start under way is stopped like a running proxy, whichever control began it.
    const ConnectionState now = connection();
    detach(updateStatus(now == ConnectionState::stopped || now == ConnectionState::stopping));
}

QCoro::Task<void> AppController::updateVisible() {
    // The shell outlives the controller, which may go while the window answers.
    const Shell &shell = m_shell;
    const bool visible = co_await shell.window->isVisible();
    if (visible)
        co_await shell.window->hide();
    else
        co_await shell.window->show();
}

void AppController::toPage() {
    updateAppState([](AppState &s) { s.pageLabel = PageLabel::profiles; });
}

void AppController::updateBrightness() {
    // After the frame in progress, as the shell reports a change while it draws.
    QTimer::singleShot(0, this, [this] {
        const Brightness brightness = m_shell.appearance->brightness();
        updateAppState([brightness](AppState &s) { s.brightness = brightness; });
    });
}

void AppController::updateViewSize(QSizeF size) {
    QTimer::singleShot(0, this, [this, size] { updateAppState([size](AppState &s) { s.viewSize = size; }); });
}

QCoro::Task<void> AppController::updateLocalIp() {
    updateAppState([](AppState &s) { s.localIp.reset(); });
    QPointer<AppController> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    if (!self)
        co_return;
    const QString address = co_await utils().getLocalIpAddress();
    if (self)
        self->updateAppState([address](AppState &s) { s.localIp = address; });
}

} // namespace ravik
