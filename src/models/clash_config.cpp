// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/clash_config.h"

namespace ravik {

// Reads TUN settings with the defaults as fallback, and derives the core's set, where both route
// settings are fixed whatever was stored.
Tun Tun::safeFormJson(const Json &j) {
    if (j.is_null())
        return Tun{};
    return json::readOr<Tun>(j, Tun{});
}

Tun Tun::getRealTun(RouteMode) const {
    Tun real;
    real.enable = enable;
    real.device = device;
    real.stack = stack;
    real.dnsHijack = dnsHijack;
    real.autoRoute = true;
    real.routeAddress = {};
    return real;
}

} // namespace ravik
