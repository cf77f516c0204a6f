// SPDX-License-Identifier: GPL-3.0-or-later
// A configuration large enough that writing it takes a while: the crash test kills a writer of
// these in the middle of a write.
#pragma once

#include "foundation/models/config.h"

namespace ravik::testing {

inline Config bigConfig(int variant, int profiles = 3000) {
    Config config;
    for (int i = 0; i < profiles; ++i) {
        Profile p;
        p.id = QString::number(1714530000000 + i);
        p.label = QStringLiteral("profile %1 of variant %2").arg(i).arg(variant);
        p.url = QStringLiteral("https://sub.example/%1?token=%2").arg(i).arg(variant);
        p.autoUpdateDuration = std::chrono::hours(24);
        p.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("node %1").arg(i % 50));
        config.profiles.append(p);
    }
    config.currentProfileId = config.profiles.value(variant % profiles).id;
    return config;
}

} // namespace ravik::testing
