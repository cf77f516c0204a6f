// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_service_platform.h"

namespace ravik::fakes {

// Counts or records each request and answers from public fields. Installing sets the state before
// the hook runs, so the hook may change it again, and does so even when installAccepted is false.
QCoro::Task<Expected<ServiceState>> FakeServicePlatform::query() {
    ++queries;
    if (!queryError.isEmpty())
        co_return unexpected(queryError);
    co_return state;
}

QCoro::Task<bool> FakeServicePlatform::install(QString helperPath, bool replaceStale) {
    installs.append({helperPath, replaceStale});
    state = stateAfterInstall;
    if (onInstall)
        onInstall();
    co_return installAccepted;
}

QCoro::Task<bool> FakeServicePlatform::remove() {
    ++removals;
    state = ServiceState::absent;
    co_return true;
}

} // namespace ravik::fakes
