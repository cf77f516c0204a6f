// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/dora/start_nodes.h"

#include "account/v2board.h"
#include "state/providers/state_hub.h"
#include "ui/views/dora/dora_logic.h"

#include <QCoroTimer>
#include <QPointer>

namespace ravik {

namespace {

// Runs in order: check the subscription, get the import's result, then poll for groups. Both
// objects are held as QPointer because either may be destroyed while the coroutine is suspended,
// so they are tested again after the import.
QCoro::Task<StartNodes> fetchNodes(QPointer<V2Board> board, QPointer<StateHub> hub, StartNodesTiming timing) {
    StartNodes result;
    // A missing board, no subscribe data and an absent or empty URL all end as noSubscription,
    // before any import is begun.
    const bool hasAddress = board && board->state().subscribe &&
                            !board->state().subscribe->subscribeUrl.value_or(QString()).isEmpty();
    if (!hasAddress || !hub) {
        result.outcome = StartNodes::Outcome::noSubscription;
        co_return result;
    }
    bool imported = false;
    // An import already running is joined through importEnd() instead of starting a second one;
    // either way `imported` holds its result.
    if (board->isImporting()) {
        auto waiting = board->importEnd();
        imported = co_await waiting;
    } else {
        auto importing = board->importSubscribeToTarnix(false, true);
        imported = co_await importing;
    }
    if (!board || !hub) {
        result.outcome = StartNodes::Outcome::downloadFailed;
        co_return result;
    }
    if (!imported) {
        // The refusal text picks the outcome: empty means downloadFailed, anything else is kept in
        // the result as refused.
        result.refusal = board->importRefusal();
        result.outcome =
            result.refusal.isEmpty() ? StartNodes::Outcome::downloadFailed : StartNodes::Outcome::refused;
        co_return result;
    }
    // The import applies the profile, and its groups come from the core a little later.
    auto waiting = waitForNodes(*hub, timing.pollInterval, timing.pollLimit);
    // With the default timing this takes at least 10 seconds to give up: 20 looks, 500 ms apart.
    const bool found = co_await waiting;
    result.outcome = found ? StartNodes::Outcome::ready : StartNodes::Outcome::empty;
    co_return result;
}

} // namespace

// Each round sleeps before it looks, so even nodes already present are reported only after one
// interval, and a limit of 0 gives false without looking.
QCoro::Task<bool> waitForNodes(StateHub &hub, std::chrono::milliseconds interval, int limit) {
    QPointer<StateHub> self(&hub);
    for (int poll = 0; poll < limit; ++poll) {
        co_await QCoro::sleepFor(interval);
        // `hub` is a plain reference and may dangle after the sleep; `self` must be tested before
        // it is used.
        if (!self)
            co_return false;
        if (dora::hasAvailableNodes(hub.groupsProvider().value()))
            co_return true;
    }
    co_return false;
}

NodePreparation subscriptionNodes(V2Board &board, StateHub &hub, StartNodesTiming timing) {
    NodePreparation nodes;
    QPointer<StateHub> hubs(&hub);
    QPointer<V2Board> boards(&board);
    // Groups the core still shows of a profile the user deleted are nothing to connect with.
    nodes.ready = [hubs] {
        // A destroyed hub reads as not ready, and the test must come first because the other two
        // dereference it.
        return hubs && hubs->currentProfileIdProvider().value() &&
               dora::hasAvailableNodes(hubs->groupsProvider().value());
    };
    nodes.fetch = [boards, hubs, timing] { return fetchNodes(boards, hubs, timing); };
    nodes.pause = timing.pause;
    return nodes;
}

} // namespace ravik
