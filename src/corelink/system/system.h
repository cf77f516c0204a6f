// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system facts and window actions the controller needs: the system version,
// leaving and hiding the window, whether the helper service runs, and getting the core the rights
// that TUN needs by installing that service.
#pragma once

#include "corelink/system/windows.h"
#include "foundation/enum/enum.h"
#include "foundation/expected.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ravik {

class System {
public:
    // What the desktop shell lends for leaving and hiding the window.
    struct WindowActions {
        std::function<QCoro::Task<>()> close;
        std::function<QCoro::Task<>()> hide;
    };

    explicit System(Windows &windows);

    // The operating system's major version as the core is told it (a build setting on Linux).
    [[nodiscard]] static int versionNumber();
    QCoro::Task<int> version() const;

    // Closes the window, which ends the process; without a window, quits the event loop.
    QCoro::Task<> exit();
    // Hides the window; nothing without one.
    QCoro::Task<> back();

    // True exactly when the helper service runs and answers its handshake.
    QCoro::Task<Expected<bool>> checkIsAdmin();
    // none when the helper already runs, success when it was installed and started now, error
    // when the installation did not bring it to running; errors of the check or the
    // installation ("retry error") are passed on.
    QCoro::Task<Expected<AuthorizeCode>> authorizeCore();

    void setWindowActions(WindowActions actions) { m_window = std::move(actions); }

private:
    Windows &m_windows;
    WindowActions m_window;
};

// The process-wide instance, created on first use.
System &system();

} // namespace ravik
