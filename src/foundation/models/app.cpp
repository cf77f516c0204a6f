// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/app.h"

namespace ravik {

int DelayState::compareTo(const DelayState &other) const {
    // The class is compared before the number: 80 sorts before 0 and 0 before -1, though by plain
    // value -1 would lead.
    const auto klass = [](qint64 d) { return d > 0 ? 0 : d == 0 ? 1 : 2; };
    const int a = klass(delay), b = klass(other.delay);
    if (a != b)
        return a < b ? -1 : 1;
    return delay < other.delay ? -1 : delay > other.delay ? 1 : 0;
}

bool SetupState::needSetup(const std::optional<SetupState> &last) const {
    if (!last)
        return true;
    if (profileId != last->profileId || profileLastUpdateDate != last->profileLastUpdateDate)
        return true;
    if (overwriteType == last->overwriteType) {
        // With the type unchanged, only the input that type uses counts: a script edited under the
        // standard type calls for nothing.
        if (overwriteType == OverwriteType::script ? scriptContent != last->scriptContent
                                                   : addedRules != last->addedRules)
            return true;
    } else if (addedRules != last->addedRules || scriptContent != last->scriptContent) {
        return true;
    }
    if (overrideDns != last->overrideDns)
        return true;
    // The flag is equal on both sides here; DNS edits matter only while it is on.
    return overrideDns && dns != last->dns;
}

} // namespace ravik
