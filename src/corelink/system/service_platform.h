// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's service controller as far as the helper service needs it: ask whether
// the service exists and runs, register and start it, and stop and remove it. On Windows this is
// the service controller reached through "sc" and an elevated "cmd.exe"; on Linux a per-user
// service (linux_service_platform.h); in tests a recording fake.
#pragma once

#include "foundation/expected.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ravik {

// The service controller's own view, before anything asks the helper itself.
enum class ServiceState {
    absent,  // the controller does not know the service
    stopped, // registered, but not running
    running, // registered and running
};

class ServicePlatform {
public:
    // The name the helper service is registered under.
    static constexpr const char *serviceName = "PellowHelperService";

    virtual ~ServicePlatform() = default;

    // An error when the controller itself cannot be asked.
    virtual QCoro::Task<Expected<ServiceState>> query() = 0;
    // Registers helperPath as the service with automatic start and starts it; with replaceStale, a
    // registration that exists is stopped and removed first. True when the request was accepted,
    // which says nothing yet about whether the service runs.
    virtual QCoro::Task<bool> install(QString helperPath, bool replaceStale) = 0;
    // Stops the service and removes its registration; true when nothing of it is left running.
    virtual QCoro::Task<bool> remove() = 0;
};

// The process-wide service controller of this platform, created on first use.
ServicePlatform &servicePlatform();

} // namespace ravik
