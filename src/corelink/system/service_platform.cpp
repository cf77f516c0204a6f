// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/service_platform.h"

#include "corelink/system/linux_service_platform.h"

namespace ravik {

// Hands out one LinuxServicePlatform with default options, built on the first call and shared.
ServicePlatform &servicePlatform() {
    static LinuxServicePlatform platform;
    return platform;
}

} // namespace ravik
