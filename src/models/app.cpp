// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/app.h"

namespace ravik {

// Ranks delays by class before value, so 300 sorts ahead of 0, and 0 ahead of -1; the group flag
// takes no part.
int DelayState::compareTo(const DelayState &other) const {
    const auto klass = [](qint64 d) { return d > 0 ? 0 : d == 0 ? 1 : 2; };
    const int a = klass(delay), b = klass(other.delay);
    if (a != b)
        return a < b ? -1 : 1;
    return delay < other.delay ? -1 : delay > other.delay ? 1 : 0;
}

} // namespace ravik
