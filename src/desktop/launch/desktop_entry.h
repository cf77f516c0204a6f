// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries (the freedesktop.org format of "*.desktop" files): the Exec line's quoting in
// both directions, and reading and writing the keys of the "Desktop Entry" group.
#pragma once

#include "foundation/safe_file.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class QThreadPool;

namespace ravik::desktop_entry {

// One argument of an Exec line, always quoted: inside the double quotes '"', '`', '$' and '\'
// take a backslash, '%' is doubled, and the value's own escapes are applied on top.
[[nodiscard]] QString quoteArgument(const QString &argument);
// An Exec value's arguments with all quoting undone; field codes such as %u stay as they are.
// None when a quote is not closed.
[[nodiscard]] std::optional<QStringList> splitExec(const QString &value);

using Entries = QList<QPair<QString, QString>>;

// The keys of the "Desktop Entry" group, in file order, values as written in the file (Exec
// still quoted); none when the file is missing or unreadable.
[[nodiscard]] std::optional<Entries> read(const QString &path);
[[nodiscard]] std::optional<QString> value(const Entries &entries, const QString &key);
// Writes the file whole (through a temporary file, synced), creating its folder; how it went,
// with the system's cause. Blocks on the disk: called in `writer()` alone.
[[nodiscard]] FileWrite write(const QString &path, const Entries &entries);

// The one worker that reads and writes the desktop's files of the client (its autostart entry,
// its link handler and the user's default handlers), one task at a time in the order asked, so
// that a read-then-write never meets another. Never destroyed, so that no stop waits on it.
QThreadPool &writer();

} // namespace ravik::desktop_entry
