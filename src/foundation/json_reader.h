// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader for JSON that comes from outside the client: core-link lines, the preference
// file, panel answers, profile scripts' results and caches. Nesting is bounded before a value is
// built, because a parsed value is later copied, compared and destroyed recursively, and one
// line nested a hundred thousand levels deep would overflow the stack.
#pragma once

#include "foundation/expected.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ravik {

using Json = nlohmann::ordered_json;

// Far above any real document, and above the core's own nesting limit for profiles (512) plus
// the link's envelope around a profile, so every answer the core may give can be read.
inline constexpr int maxJsonNesting = 600;

// True when no array or object in the text lies deeper than limit (brackets inside strings are
// not counted). Linear, and allocates nothing.
[[nodiscard]] bool jsonNestingWithin(std::string_view text, int limit = maxJsonNesting);

// The value of a JSON text; an error when the text is not JSON or is nested deeper than limit.
// The error names neither the text nor any part of it: it may hold credentials.
[[nodiscard]] Expected<Json> readJson(std::string_view text, int limit = maxJsonNesting);
[[nodiscard]] Expected<Json> readJson(QByteArrayView text, int limit = maxJsonNesting);
[[nodiscard]] Expected<Json> readJson(const QString &text, int limit = maxJsonNesting);

// The next piece of a text that arrives in pieces, waiting for it where it has not come yet;
// false once the text has ended.
using JsonPieces = std::function<bool(std::string_view &piece)>;

// readJson of the text the pieces make, to the same value or error, parsed as they come: the
// value is built while the rest of the text is still on its way. Every piece is taken, up to the
// text's end, unless the nesting limit is passed first.
[[nodiscard]] Expected<Json> readJsonPieces(const JsonPieces &pieces, int limit = maxJsonNesting);

} // namespace ravik
