// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles: one subscription or file profile each, with its quota.
#pragma once

#include "models/record.h"

namespace ravik {

// The quota of a subscription, stored as the provider sends it.
struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    RAVIK_RECORD(SubscriptionInfo, RAVIK_FIELD(upload), RAVIK_FIELD(download), RAVIK_FIELD(total),
                 RAVIK_FIELD(expire))
};

// The core's quota form: an object with "Upload", "Download", "Total" and "Expire".
[[nodiscard]] SubscriptionInfo subscriptionInfoFormCore(const Json &j);

} // namespace ravik
