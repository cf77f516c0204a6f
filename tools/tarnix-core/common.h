// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the stand-in core's files: the JSON type and text conversions.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ravik::tarnix {

using Json = nlohmann::ordered_json;

[[nodiscard]] inline std::string utf8(const QString &text) {
    return text.toStdString();
}
[[nodiscard]] inline QString fromUtf8(const std::string &text) {
    return QString::fromStdString(text);
}

// Compact JSON; bytes that are not UTF-8 (from a file or a path) are replaced, never thrown on.
[[nodiscard]] inline std::string compact(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends a UTF-8 text as a JSON string, escaped as compact() escapes it: for events built as
// text where building the JSON value would cost more than the event is worth.
inline void appendJsonString(std::string &out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The text under key, or fallback when the key is missing or not a text.
[[nodiscard]] inline QString textAt(const Json &object, const char *key, const QString &fallback = {}) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromUtf8(it->get<std::string>()) : fallback;
}

} // namespace ravik::tarnix
