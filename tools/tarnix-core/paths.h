// SPDX-License-Identifier: GPL-3.0-or-later
// Confinement of paths to the home directory, for deletions and for the files providers write.
#pragma once

#include <QString>

namespace ravik::tarnix {

// The absolute path of path (relative paths are taken from home) with its existing part's
// symbolic links resolved; empty with *error set when that lies outside home or is home itself.
// The last component is not followed, so a link inside home names the link, not its target.
[[nodiscard]] QString pathInsideHome(const QString &home, const QString &path, QString *error);

// Removes a file, a link or a folder with its contents inside home; the error text, empty on
// success (a path that does not exist counts as removed).
[[nodiscard]] QString removeInsideHome(const QString &home, const QString &path);

} // namespace ravik::tarnix
