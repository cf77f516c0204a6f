// SPDX-License-Identifier: GPL-3.0-or-later
// The YAML writer: turns a JSON object (the core's configuration, records in their JSON form) into
// the block-style YAML text the core reads from "config.yaml".
#pragma once

#include "foundation/expected.h"
#include "foundation/models/record.h"

#include <QByteArray>

namespace ravik {

// Output: block style, two-space indentation, every text value in double quotes (multi-line texts
// as literal block scalars), keys quoted only where a plain key would read as something else.
//
// A text is written so that a YAML reader gives back exactly the same text: characters a reader
// folds, rejects or takes for a line break (control characters, carriage returns, DEL, C1 controls,
// U+2028/U+2029, U+FFFE/U+FFFF) switch a value or key to the escaped double-quoted form, and a
// block scalar gets an explicit indentation or keep indicator where its first line starts with a
// blank or it ends in empty lines. Non-finite reals are written .nan, .inf and -.inf.
//
// Map keys are always texts: a `Json` object cannot hold any other key, so the "key is not a text"
// failure of a general map writer cannot happen here.
//
// Stateless and therefore safe to use from any thread at once; the whole document is built in one
// growing buffer.
class Yaml {
public:
    // How deep maps and lists may nest before the write fails: a guard against hostile input
    // blowing the stack, well inside what readers accept (yaml-cpp gives up near 500 levels);
    // real configurations nest a handful of levels.
    static constexpr int maxDepth = 256;

    // The document as UTF-8, ending with one line break. Fails (nothing written) when `map` is not
    // an object, when a text is not valid UTF-8, when a value is binary, or when nesting is deeper
    // than `maxDepth`. Write the bytes to a file as they are; QString::fromUtf8 gives the text.
    [[nodiscard]] Expected<QByteArray> encode(const Json &map) const;
};

// The process-wide writer.
const Yaml &yaml();

} // namespace ravik
