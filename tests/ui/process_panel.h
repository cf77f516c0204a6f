// SPDX-License-Identifier: GPL-3.0-or-later
// The panel client of a screen test's process, in place of the one the application builds: the
// process's sign-in state and the screens' view services are made over it once, as the application
// makes them over its own, and a test puts in the client of the panel it started. Until then, and
// after `use()` with none, the client has no configuration and reaches no server.
#pragma once

#include "account/v2board.h"
#include "fakes/fake_secret_store.h"
#include "panel/v2board_api.h"
#include "registered_services.h"

#include <QCoreApplication>
#include <memory>

namespace ravik::testing {

class ProcessPanel {
public:
    // Puts in `client` (none: one without configuration); the client now in use.
    static V2BoardApi &use(std::unique_ptr<V2BoardApi> client = nullptr) {
        slot() = client ? std::move(client) : unconfigured();
        wire();
        return *slot();
    }
    // The client in use.
    static V2BoardApi &client() { return slot() ? *slot() : use(); }

private:
    static std::unique_ptr<V2BoardApi> &slot() {
        static std::unique_ptr<V2BoardApi> client;
        return client;
    }
    static std::unique_ptr<V2BoardApi> unconfigured() {
        static fakes::FakeSecretStore secrets;
        V2BoardApi::Settings settings;
        settings.configSources = {};
        return std::make_unique<V2BoardApi>(settings, secrets, []() -> Expected<PreferenceStore *> {
            return unexpected(QStringLiteral("no store"));
        });
    }
    static void wire() {
        static const bool wired = [] {
            V2BoardServices account;
            account.api = []() -> V2BoardApi & { return client(); };
            V2Board &board = installV2BoardProvider(std::move(account));
            changeViewServices([&board](ViewServices &views) {
                views.requests = board.requests();
                views.account = [&board]() -> V2Board & { return board; };
            });
            // The client's HTTP clients go with the application object, as in the application.
            qAddPostRoutine([] { slot().reset(); });
            return true;
        }();
        (void)wired;
    }
};

} // namespace ravik::testing
