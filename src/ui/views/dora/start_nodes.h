// SPDX-License-Identifier: GPL-3.0-or-later
// The nodes a start connects with, from the signed-in account's subscription: the controller asks
// for them whichever control began the start, when no group has nodes.
#pragma once

#include "controller/app_controller.h"

#include <QCoroTask>
#include <chrono>

namespace ravik {

class StateHub;
class V2Board;

struct StartNodesTiming {
    // After the download: how often and how many times the groups are looked at for nodes.
    std::chrono::milliseconds pollInterval{500};
    int pollLimit = 20;
    // The pause between finding them and the start.
    std::chrono::milliseconds pause{1000};
};

// Nodes are loaded when there is a current profile and the first visible group has members.
// Without them the subscription is downloaded, or the download already under way (the sign-in's,
// the launch's, the update's) is waited for; then the groups are looked at until nodes come.
NodePreparation subscriptionNodes(V2Board &board, StateHub &hub, StartNodesTiming timing = {});

// Looks at the hub's groups every `interval` until one has nodes; false after `limit` looks.
QCoro::Task<bool> waitForNodes(StateHub &hub, std::chrono::milliseconds interval, int limit);

} // namespace ravik
