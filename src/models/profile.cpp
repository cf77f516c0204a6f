// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/profile.h"

namespace ravik {

// Reads the quota by its capitalised keys; a missing or null number counts as 0, and other values
// go through the integer codec.
SubscriptionInfo subscriptionInfoFormCore(const Json &j) {
    if (!j.is_object())
        json::wrongKind("an object", j);
    const auto number = [&](const char *key) -> qint64 {
        const auto it = j.find(key);
        return it == j.end() || it->is_null() ? 0 : json::Codec<qint64>::read(*it);
    };
    return SubscriptionInfo{number("Upload"), number("Download"), number("Total"), number("Expire")};
}

} // namespace ravik
