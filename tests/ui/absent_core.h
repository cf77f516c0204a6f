// SPDX-License-Identifier: GPL-3.0-or-later
// The process's state with no core behind it, as a screen test without a core wants it: every call
// to the core fails at once, as with a core that is not running. The process's own link would first
// wait ten seconds for a core to connect, and a sign-in's import makes such a call each time.
#pragma once

#include "corelink/controller.h"
#include "state/global_state.h"

#include <QCoroTask>

namespace ravik::testing {

class AbsentCore {
public:
    AbsentCore()
        : m_service(options())
        , m_controller(m_service) {
        globalState().setCoreController(m_controller);
    }
    ~AbsentCore() { globalState().setCoreController(coreController()); }
    AbsentCore(const AbsentCore &) = delete;
    AbsentCore &operator=(const AbsentCore &) = delete;

    [[nodiscard]] CoreController &controller() { return m_controller; }

private:
    static CoreService::Options options() {
        CoreService::Options options;
        options.connectionWait = std::chrono::milliseconds(0);
        options.corePath = QStringLiteral("/nonexistent/TarnixCore");
        options.helper.isRunning = []() -> QCoro::Task<bool> { co_return false; };
        options.helper.startCore = [](QString) -> QCoro::Task<bool> { co_return false; };
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        return options;
    }

    CoreService m_service;
    CoreController m_controller;
};

} // namespace ravik::testing
