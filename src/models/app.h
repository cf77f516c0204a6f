// SPDX-License-Identifier: GPL-3.0-or-later
// In-memory view records that the group computations produce.
#pragma once

#include "models/record.h"

namespace ravik {

// Test URL, then proxy name, then the delay in milliseconds (none while unknown).
using DelayMap = QMap<QString, QMap<QString, std::optional<qint64>>>;

// Where a selection leads through nested groups.
struct SelectedProxyState {
    QString proxyName;
    bool group = false;
    std::optional<QString> testUrl;

    RAVIK_RECORD(SelectedProxyState, RAVIK_FIELD(proxyName).noJson(), RAVIK_FIELD(group).noJson(),
                 RAVIK_FIELD(testUrl).noJson())
};

// The sort key of one member when a group is sorted by delay.
struct DelayState {
    qint64 delay = 0;
    bool group = false;

    RAVIK_RECORD(DelayState, RAVIK_FIELD(delay).noJson(), RAVIK_FIELD(group).noJson())

    // Measured delays first (ascending), then 0 (testing or unknown), then failures (ascending).
    [[nodiscard]] int compareTo(const DelayState &other) const;
};

} // namespace ravik
