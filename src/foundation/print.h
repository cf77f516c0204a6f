// SPDX-License-Identifier: GPL-3.0-or-later
// The application log: every line goes to the debug output and, once a sink is installed (the
// application controller's in-app log list), into that sink as a Log entry.
#pragma once

#include "foundation/models/common.h"

#include <functional>
#include <mutex>

namespace ravik {

class CommonPrint {
public:
    using Sink = std::function<void(const Log &)>;

    // Writes "[APP] " and the text to the debug output, then hands a Log to the sink, if any.
    // Callers never pass secrets (tokens, passwords, subscription URLs, node credentials).
    void log(const QString &text, LogLevel logLevel = LogLevel::info) const;

    // Installed when the application controller is stored; an empty sink removes it. Safe from
    // any thread: once it returns, the old sink is not called again.
    void setSink(Sink sink);

private:
    // Held while the sink runs: a sink that logs itself takes it again.
    mutable std::recursive_mutex m_sinkMutex;
    Sink m_sink;
};

CommonPrint &commonPrint();

} // namespace ravik
