// SPDX-License-Identifier: GPL-3.0-or-later
// The core's log: lines reach the client as "log" events, only while the client has asked for
// them and only at or above the configured level. The sink is set once, before any other thread
// logs; the switches may change while the mixed port's threads read them, and a sink called from
// such a thread carries the line over to the core's thread itself.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace ravik::tarnix {

enum class LogLevel { Debug, Info, Warning, Error, Silent };

[[nodiscard]] QString logLevelText(LogLevel level);
[[nodiscard]] std::optional<LogLevel> logLevelFromText(const QString &text);

class Logger {
public:
    using Sink = std::function<void(LogLevel, const QString &)>;

    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    void setThreshold(LogLevel level) { m_threshold.store(level, std::memory_order_relaxed); }
    [[nodiscard]] LogLevel threshold() const { return m_threshold.load(std::memory_order_relaxed); }

    // Callers test this before building an expensive text.
    [[nodiscard]] bool wants(LogLevel level) const {
        const LogLevel threshold = this->threshold();
        return m_enabled.load(std::memory_order_relaxed) && m_sink && level != LogLevel::Silent &&
               threshold != LogLevel::Silent && level >= threshold;
    }
    void log(LogLevel level, const QString &text) {
        if (wants(level))
            m_sink(level, text);
    }
    void debug(const QString &text) { log(LogLevel::Debug, text); }
    void info(const QString &text) { log(LogLevel::Info, text); }
    void warning(const QString &text) { log(LogLevel::Warning, text); }
    void error(const QString &text) { log(LogLevel::Error, text); }

private:
    Sink m_sink;
    std::atomic<bool> m_enabled{false};
    std::atomic<LogLevel> m_threshold{LogLevel::Info};
};

} // namespace ravik::tarnix
