// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's exit: the window's back or close, and leaving the application.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "foundation/print.h"
#include "state/global_state.h"

#include <QTimer>

namespace ravik {

QCoro::Task<void> AppController::handleBackOrExit() {
    if (m_state.appState().backBlock)
        co_return;
    if (m_state.config().appSetting.minimizeOnExit) {
        QPointer<AppController> self(this);
        co_await savePreferences();
        if (self)
            co_await m_system.back();
        co_return;
    }
    co_await handleExit();
}

QCoro::Task<void> AppController::handleExit() {
    if (m_exiting)
        co_return;
    m_exiting = true;
    auto fallback = m_system.exit;
    QTimer::singleShot(m_exitFallback, this, [fallback] { fallback(); });
    QPointer<AppController> self(this);
    co_await savePreferences();
    if (!self)
        co_return;
    const std::optional<bool> stopped = co_await m_shell.proxy->stopProxy();
    Q_UNUSED(stopped)
    if (!self)
        co_return;
    co_await m_core.destroy();
    if (!self)
        co_return;
    commonPrint().log(QStringLiteral("exit"));
    m_system.exit();
}

} // namespace ravik
