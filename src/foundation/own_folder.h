// SPDX-License-Identifier: GPL-3.0-or-later
// Folders that are the user's own, reached without following a link: where a file of ours is
// written and whose mode is narrowed, so that no link planted in the data folder (or a folder of
// it that is a link) leads a write or a change of mode out of it.
#pragma once

#include <QString>
#include <QStringList>

namespace ravik {

// `path` opened for the *at calls (read-only, close-on-exec) when it is a folder of the user's
// own: not a link, owned by this process's user and writable by no one else. -1 otherwise, with
// errno: ELOOP for a link, ENOTDIR, EPERM for a folder of another owner or one that others may
// write, or the open's own. The caller closes it.
[[nodiscard]] int openOwnFolder(const QString &path);

// `path`, `root` itself or a folder inside it, opened for the *at calls (read-only, close-on-exec):
// `root` is followed wherever it leads, each folder below it only when it is no link. -1
// otherwise, with errno: ENOTDIR or ELOOP for a link on the way, EINVAL for a path outside
// `root`, or the open's own.
[[nodiscard]] int openFolderWithin(const QString &root, const QString &path);

// Makes the existing folders 0700 and the existing regular files 0600 among `folders` and
// `files`, each of them `root` or a path inside it; files written by earlier versions were
// readable by every local user. A path not under `root`, missing, or reached through a link below
// `root` is left alone, and so is what a link leads to: a folder or file that is a link, or under
// a folder that is, is never narrowed through it (`root` itself is followed to reach what is
// inside, and narrowed only when it is no link). Returns the paths whose mode could not be
// changed.
QStringList restrictToOwnerWithin(const QString &root, const QStringList &folders, const QStringList &files);

} // namespace ravik
