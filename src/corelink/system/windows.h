// SPDX-License-Identifier: GPL-3.0-or-later
// The helper service as the client sees it: whether it is registered, running and answering its
// handshake, and its registration and start in one privileged step. The Windows command line of
// that step is built here too; on Linux the service platform does the step its own way.
#pragma once

#include "corelink/system/helper_client.h"
#include "corelink/system/service_platform.h"
#include "foundation/enum/enum.h"
#include "foundation/expected.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

namespace ravik {

class Windows {
public:
    struct Options {
        // Empty: the helper beside the client's executable, read at each registration.
        QString helperPath;
        // The pause between the privileged step and the checks that follow it.
        std::chrono::milliseconds settleDelay{300};
    };

    Windows(ServicePlatform &platform, HelperClient &helper);
    Windows(ServicePlatform &platform, HelperClient &helper, Options options);

    // none: not registered; presence: registered but not running or not answering the
    // handshake; running: running and answering it. An error when the controller cannot be asked.
    QCoro::Task<Expected<WindowsHelperServiceStatus>> checkService();
    // Registers and starts the helper unless it already runs; then checks up to three times. True
    // when the privileged step was accepted and the service runs; the error "retry error" when it
    // still does not run; another error for a helper path the service command cannot carry.
    QCoro::Task<Expected<bool>> registerService();

    // The argument text of the elevated "cmd.exe" that registers and starts the service: with
    // presence, the stale helper is ended and its service deleted first. The path stays quoted in
    // the service's registration; a path the command cannot carry safely is refused.
    [[nodiscard]] static Expected<QString> registerArguments(WindowsHelperServiceStatus status,
                                                             const QString &helperPath);
    // Why a helper path cannot be registered, or nothing when it can.
    [[nodiscard]] static Expected<QString> checkHelperPath(const QString &helperPath);

private:
    [[nodiscard]] QString helperPath() const;

    ServicePlatform &m_platform;
    HelperClient &m_helper;
    Options m_options;
};

// The process-wide instance over the platform's service controller and the helper client.
Windows &windows();

} // namespace ravik
