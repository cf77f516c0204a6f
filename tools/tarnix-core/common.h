// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the stand-in core's files: the JSON type and text conversions.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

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

// The text under key, or fallback when the key is missing or not a text.
[[nodiscard]] inline QString textAt(const Json &object, const char *key, const QString &fallback = {}) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromUtf8(it->get<std::string>()) : fallback;
}

} // namespace ravik::tarnix
