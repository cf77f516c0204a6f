// SPDX-License-Identifier: GPL-3.0-or-later
#include "log.h"

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

// Converts log levels to lowercase names and back; the reverse direction tests its input against
// the forward one, so the two directions agree.
QString logLevelText(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return u"debug"_s;
    case LogLevel::Info:
        return u"info"_s;
    case LogLevel::Warning:
        return u"warning"_s;
    case LogLevel::Error:
        return u"error"_s;
    case LogLevel::Silent:
        return u"silent"_s;
    }
    return u"info"_s;
}

std::optional<LogLevel> logLevelFromText(const QString &text) {
    const QString lower = text.toLower();
    // The input was lowercased first, so "WARNING" matches at the third level tried; an unlisted
    // word yields std::nullopt.
    for (LogLevel level :
         {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error, LogLevel::Silent}) {
        if (lower == logLevelText(level))
            return level;
    }
    return std::nullopt;
}

} // namespace ravik::tarnix
