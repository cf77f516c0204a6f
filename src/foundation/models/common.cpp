// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/common.h"

namespace ravik {

// Picks the name a group shows, maps group types to and from text, and stamps log lines. In a
// computed group a non-empty `now` beats the proposed name; in the others a non-empty proposal
// wins and `now` is the fallback.
QString Group::getCurrentSelectedName(const QString &proposed) const {
    if (isComputedSelected(type))
        return now && !now->isEmpty() ? *now : proposed;
    if (!proposed.isEmpty())
        return proposed;
    return now.value_or(QString());
}

const QStringList &groupTypeValueList() {
    // Built once, on the first call; the cast from a running index needs GroupType's values to run
    // from 0 without gaps.
    static const QStringList names = [] {
        QStringList out;
        for (qsizetype i = 0, n = json::enumCount<GroupType>(); i < n; ++i)
            out.append(json::enumName(GroupType(i)));
        return out;
    }();
    return names;
}

bool isComputedSelected(GroupType type) {
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

Expected<GroupType> parseProfileType(const QString &text) {
    // Matches are exact and case-sensitive: "url-test" parses, while the core's own "URLTest" ends
    // in the error below.
    if (text == u"url-test")
        return GroupType::URLTest;
    if (text == u"select")
        return GroupType::Selector;
    if (text == u"fallback")
        return GroupType::Fallback;
    if (text == u"load-balance")
        return GroupType::LoadBalance;
    if (text == u"relay")
        return GroupType::Relay;
    return unexpected(QStringLiteral("unimplemented group type `%1`").arg(text));
}

QString localTimeStamp(const QDateTime &when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Log Log::app(const QString &payload) {
    return Log{LogLevel::info, payload, localTimeStamp()};
}

void Log::afterRead(Log &log) {
    log.dateTime = localTimeStamp();
}

} // namespace ravik
