// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/json_reader.h"

namespace ravik {

bool jsonNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Expected<Json> readJson(std::string_view text, int limit) {
    if (!jsonNestingWithin(text, limit))
        return unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(limit));
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return unexpected(QStringLiteral("not valid JSON"));
    return value;
}

Expected<Json> readJson(QByteArrayView text, int limit) {
    return readJson(std::string_view(text.data(), std::size_t(text.size())), limit);
}

Expected<Json> readJson(const QString &text, int limit) {
    const QByteArray utf8 = text.toUtf8();
    return readJson(QByteArrayView(utf8), limit);
}

} // namespace ravik
