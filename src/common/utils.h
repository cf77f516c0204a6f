// SPDX-License-Identifier: GPL-3.0-or-later
// Small shared helpers: ids, formatting and the like.
#pragma once

#include <QString>

namespace ravik {

class Utils {
public:
    // Current microseconds since the epoch followed by eight random lower-case letters.
    [[nodiscard]] QString id() const;
};

Utils &utils();

} // namespace ravik
