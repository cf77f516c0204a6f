// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/system.h"

#include <QCoreApplication>

namespace ravik {

// Passes helper-service questions to the Windows object it is given and window actions to two
// replaceable callbacks, keeping no service state of its own, so authorizeCore asks afresh through
// checkIsAdmin before it registers anything.
System::System(Windows &windows)
    : m_windows(windows) {}

int System::versionNumber() {
    return RAVIK_SYSTEM_VERSION;
}

QCoro::Task<int> System::version() const {
    co_return versionNumber();
}

QCoro::Task<> System::exit() {
    // An empty std::function throws when called, so both actions are tested before use.
    if (m_window.close) {
        co_await m_window.close();
        co_return;
    }
    QCoreApplication::exit(0);
}

QCoro::Task<> System::back() {
    if (m_window.hide)
        co_await m_window.hide();
}

QCoro::Task<Expected<bool>> System::checkIsAdmin() {
    const Expected<WindowsHelperServiceStatus> status = co_await m_windows.checkService();
    if (!status)
        co_return unexpected(status.error());
    co_return *status == WindowsHelperServiceStatus::running;
}

QCoro::Task<Expected<AuthorizeCode>> System::authorizeCore() {
    const Expected<bool> admin = co_await checkIsAdmin();
    if (!admin)
        co_return unexpected(admin.error());
    if (*admin)
        co_return AuthorizeCode::none;
    const Expected<bool> registered = co_await m_windows.registerService();
    if (!registered)
        co_return unexpected(registered.error());
    // False means the service runs although the privileged step was not accepted; a service that
    // stays down arrives as the error passed on above.
    co_return *registered ? AuthorizeCode::success : AuthorizeCode::error;
}

System &system() {
    static System instance(windows());
    return instance;
}

} // namespace ravik
