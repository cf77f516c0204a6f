// SPDX-License-Identifier: GPL-3.0-or-later
// The core's log: lines reach the client as "log" events, only while the client has asked for
// them and only at or above the configured level.
#pragma once

#include <QString>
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
    void setEnabled(bool on) { m_enabled = on; }
    void setThreshold(LogLevel level) { m_threshold = level; }
    [[nodiscard]] LogLevel threshold() const { return m_threshold; }

    // Callers test this before building an expensive text.
    [[nodiscard]] bool wants(LogLevel level) const {
        return m_enabled && m_sink && level != LogLevel::Silent && m_threshold != LogLevel::Silent &&
               level >= m_threshold;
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
    bool m_enabled = false;
    LogLevel m_threshold = LogLevel::Info;
};

} // namespace ravik::tarnix
