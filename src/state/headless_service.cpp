// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/headless_service.h"

#include "corelink/controller.h"
#include "corelink/system/system.h"
#include "foundation/detach.h"
#include "state/global_state.h"

namespace ravik {

QCoro::Task<void> _service(QStringList arguments) {
    co_await _service(std::move(arguments), globalState(), coreController());
}

QCoro::Task<void> _service(QStringList arguments, GlobalState &state, CoreController &core) {
    Q_UNUSED(arguments)
    state.setCoreController(core);
    auto initialising = state.init();
    co_await initialising;
    auto preloading = core.preload();
    co_await preloading;
    auto asking = system().version();
    const int version = co_await asking;
    auto coreInit = core.init(version);
    co_await coreInit;

    // Only the copy handed to the core has TUN off; the stored configuration keeps its setting.
    ClashConfig patch = state.config().patchClashConfig;
    patch.tun.enable = false;
    const SetupState setupState = state.getSetupState(state.config().currentProfileId);
    GlobalState *target = &state;
    std::function<void()> startProxy = [target] { detach(target->handleStart()); };
    // Applying goes on without us: the listener starts once the core has its request.
    auto applying = state.setupConfig(std::move(patch), setupState, std::move(startProxy));
    detach(std::move(applying));
}

} // namespace ravik
