// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's exit: the window's back or close, and leaving the application.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "foundation/future.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "state/global_state.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QTimer>
#include <QtConcurrent>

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

// Every quit (the tray's, the window's, a signal's, the session's end) comes here, and ends within
// one bound: the settings saved, the desktop's proxy put back, the core ended, the saves still on
// their way to the disk written, then the process ended. What has not ended by the bound is cut:
// the core is killed first, so that none outlives the client, then the process ends.
QCoro::Task<void> AppController::handleExit() {
    if (m_exiting)
        co_return;
    m_exiting = true;
    const QDeadlineTimer bound(m_exitFallback);
    QTimer::singleShot(m_exitFallback, this, [this] {
        commonPrint().log(QStringLiteral("exit: the quit's steps did not end within %1 ms; the process ends")
                              .arg(m_exitFallback.count()),
                          LogLevel::warning);
        m_core.service().killCore();
        m_system.exit();
    });
    QPointer<AppController> self(this);
    // Asked first and awaited with every other save below: a disk that does not answer holds
    // neither the desktop's proxy nor the core.
    startTask(savePreferences());
    const std::optional<bool> stopped = co_await m_shell.proxy->stopProxy();
    Q_UNUSED(stopped)
    if (!self)
        co_return;
    co_await m_core.destroy();
    if (!self)
        co_return;
    // The wait is a worker's: the window's thread keeps turning, and the bound's end with it.
    QFuture<bool> saving = QtConcurrent::run([bound] { return finishBackgroundSaves(bound); });
    const bool saved = co_await saving;
    if (!self)
        co_return;
    if (!saved)
        commonPrint().log(QStringLiteral("exit: a save was still being written"), LogLevel::warning);
    commonPrint().log(QStringLiteral("exit"));
    m_system.exit();
}

} // namespace ravik
