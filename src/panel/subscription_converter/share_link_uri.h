// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a share link as an RFC 3986 URI ("scheme://userinfo@host:port/path?query#fragment") into
// the parts the converter's parsers use.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

namespace ravik::share_link {

inline constexpr int maxPort = 65535;

struct Uri {
    QString scheme;                // lower case
    QString userInfo;              // as written: escapes not decoded
    QString host;                  // decoded, lower case; an IPv6 address without its brackets
    int port = 0;                  // 0 when the link names none
    QHash<QString, QString> query; // decoded, "+" read as a space; the last of a repeated name
    QString fragment;              // as written
};

// Nothing when the link is not a URI with an authority, or its host or port is malformed
// (a port above 65535 included).
[[nodiscard]] std::optional<Uri> parseUri(QStringView link);

// Percent-decodes as UTF-8. A "%" not followed by two hex digits stays as it is. Nothing when the
// decoded bytes are not valid UTF-8.
[[nodiscard]] std::optional<QString> percentDecode(QStringView text, bool plusAsSpace);

// A port written as decimal digits only, 0 to 65535; nothing otherwise.
[[nodiscard]] std::optional<int> parsePort(QStringView digits);

} // namespace ravik::share_link
