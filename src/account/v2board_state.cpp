// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/v2board_state.h"

namespace ravik {

// Builds the next state from a full copy of the current one, which stays untouched, and overwrites
// what the changes carry. signedOutReason has no counterpart in Changes, so it passes through as
// it was.
V2BoardState V2BoardState::copyWith(const Changes &changes) const {
    V2BoardState next = *this;
    if (changes.m_isInitialized)
        next.isInitialized = *changes.m_isInitialized;
    if (changes.m_isLoading)
        next.isLoading = *changes.m_isLoading;
    if (changes.m_isLoggedIn)
        next.isLoggedIn = *changes.m_isLoggedIn;
    if (changes.m_subscribe)
        next.subscribe = changes.m_subscribe;
    if (changes.m_userInfo)
        next.userInfo = changes.m_userInfo;
    if (changes.m_plans)
        next.plans = *changes.m_plans;
    if (changes.m_notices)
        next.notices = *changes.m_notices;
    if (changes.m_siteConfig)
        next.siteConfig = *changes.m_siteConfig;
    if (changes.m_brenvoConfig)
        next.brenvoConfig = *changes.m_brenvoConfig;
    if (changes.m_protectedStorageMissing)
        next.protectedStorageMissing = *changes.m_protectedStorageMissing;
    if (changes.m_refreshFailed)
        next.refreshFailed = *changes.m_refreshFailed;
    if (changes.m_clearError) {
        next.error.reset();
        next.errorOutOfReach = false;
    } else if (changes.m_error) {
        next.error = changes.m_error;
        // An out-of-reach flag given without an error text is dropped; an error given without the
        // flag turns an earlier true back to false.
        next.errorOutOfReach = changes.m_errorOutOfReach;
    }
    return next;
}

V2BoardState V2BoardState::signedOut() {
    // Starts from the defaults, not a copy, so signedOutReason and protectedStorageMissing are
    // reset too.
    V2BoardState state;
    state.isInitialized = true;
    return state;
}

} // namespace ravik
