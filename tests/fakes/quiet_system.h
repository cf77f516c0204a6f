// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's system operations as a headless test wants them: exit and back do nothing,
// the preference file is there and saving the configuration works. A test replaces the ones it
// watches.
#pragma once

#include "controller/app_controller.h"

namespace ravik::fakes {

inline SystemOperations quietSystem() {
    SystemOperations system;
    system.exit = [] {};
    system.back = []() -> QCoro::Task<> { co_return; };
    system.preferencesOpened = [] { return true; };
    system.preferencesPath = [] { return QString(); };
    system.saveConfig = [](Config) -> QCoro::Task<FileWrite> { co_return FileWrite{}; };
    return system;
}

} // namespace ravik::fakes
