// SPDX-License-Identifier: GPL-3.0-or-later
// How the converter writes one YAML scalar so that any reader, YAML 1.1 or 1.2, gets back exactly
// the text that was meant: no added keys, no lost characters, no text read as a number or boolean.
#pragma once

#include <QString>
#include <QStringView>

namespace ravik::yaml_scalar {

enum class Place {
    blockValue,   // after "key: " on a line of its own
    blockKey,     // before ": " on a line of its own
    flowKey,      // a key inside an inline map
    flowMapValue, // a value inside an inline map
    flowItem,     // an item of an inline list
};

// Double-quoted, with backslash, double quote and every character a reader could drop or fold
// (control characters, line and paragraph separators, byte-order mark) escaped.
void appendQuoted(QString &out, QStringView text);

// Bare when the text reads back as this very text in that place, else double-quoted. An empty
// value inside an inline map stays bare ("{Host: }"), as the converter's layout has it.
void appendText(QString &out, QStringView text, Place place);

[[nodiscard]] bool isSafePlain(QStringView text, bool inFlow);

// Whether a bare text could be taken for null, a boolean, a number, a timestamp, or YAML 1.1's
// merge and value keys by some reader.
[[nodiscard]] bool resolvesToNonText(QStringView text);

} // namespace ravik::yaml_scalar
