// SPDX-License-Identifier: GPL-3.0-or-later
// The headless start: the proxy without a window, for a host process that calls it by name.
#pragma once

#include <QCoroTask>
#include <QStringList>

namespace ravik {

class CoreController;
class GlobalState;

// Prepares the global state (configuration, language; no window, no single-instance lock),
// starts and initialises the core, and applies the current profile with TUN forced off, leaving
// the stored configuration as it is. The proxy listener starts as soon as the core has been sent
// its configuration. Returns once applying has begun; no periodic tick is armed. The arguments
// are ignored.
QCoro::Task<void> _service(QStringList arguments);
// The same with the state and the core link given (tests run it against a core of their own).
QCoro::Task<void> _service(QStringList arguments, GlobalState &state, CoreController &core);

} // namespace ravik
