// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/url_guard.h"

namespace ravik {

// Judges a parsed URL by its parts; the overload for text trims the ends, parses strictly and asks
// this one, so both keep the same rule.
bool isOpenableWebUrl(const QUrl &url) {
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

bool isOpenableWebUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    return isOpenableWebUrl(QUrl(trimmed, QUrl::StrictMode));
}

} // namespace ravik
