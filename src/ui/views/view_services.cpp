// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/view_services.h"

#include "account/v2board.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

namespace ravik {

namespace {
// Gives the views their services: each accessor prefers the override set in the ViewServices
// object and otherwise falls back to the process-wide provider. The registered set is one static
// object, built on first use.
ViewServices &registeredServices() {
    static ViewServices services;
    return services;
}
} // namespace

V2Board &ViewServices::signIn() const {
    return account ? account() : v2BoardProvider();
}

V2Board *ViewServices::madeSignIn() const {
    return account ? &account() : existingV2BoardProvider();
}

AppController *ViewServices::appController() const {
    return controller ? controller() : globalState().appController();
}

GlobalState &ViewServices::globalState() const {
    return state ? *state : ravik::globalState();
}

StateHub &ViewServices::notifiers() const {
    return hub ? *hub : stateHub();
}

const ViewServices &ViewServices::registered() {
    return registeredServices();
}

// Assigns into the same object, so a reference taken earlier from registered() sees the new
// services.
void ViewServices::registerServices(ViewServices services) {
    registeredServices() = std::move(services);
}

} // namespace ravik
