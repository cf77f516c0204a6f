// SPDX-License-Identifier: GPL-3.0-or-later
// The Clash configuration patch the client lays over every profile, with the core's kebab-case
// JSON keys.
#pragma once

#include "models/record.h"

namespace ravik {

// The TUN device settings.
struct Tun {
    bool enable = false;
    QString device = QStringLiteral("raVIK");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress;

    RAVIK_RECORD(Tun, RAVIK_FIELD(enable), RAVIK_FIELD(device), RAVIK_FIELD(autoRoute).withKey("auto-route"),
                 RAVIK_FIELD(stack), RAVIK_FIELD(dnsHijack).withKey("dns-hijack"),
                 RAVIK_FIELD(routeAddress).withKey("route-address"))

    // Nothing, or any failure inside, gives the default settings.
    static Tun safeFormJson(const Json &j);
    // The settings actually given to the core: automatic routes, no explicit route addresses.
    [[nodiscard]] Tun getRealTun(RouteMode routeMode) const;
};

} // namespace ravik
