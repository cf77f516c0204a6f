// SPDX-License-Identifier: GPL-3.0-or-later
// Writing files of user data so that a crash, a full disk or a failed write never leaves a
// truncated file behind: the bytes go to a temporary file beside the target, which then replaces
// the target in one rename. What is written this way is the user's own: readable by the user
// alone, in folders only the user may enter.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace ravik {

// How a written file may be read by others.
enum class FileAccess {
    ownerOnly, // 0600, whatever the file was before: profiles, configuration, preferences
    usual,     // the process's default, or the mode an existing file already has
};

// Replaces the whole content of `path` with `bytes`, creating missing parent directories (those
// it creates are 0700). Returns the error text, empty on success; on failure the previous file is
// left as it was.
[[nodiscard]] QString writeFileWhole(const QString &path, const QByteArray &bytes,
                                     FileAccess access = FileAccess::ownerOnly);

// Whether a write's error text (writeFileWhole's, or a file device's) says that the disk or the
// user's quota is full.
[[nodiscard]] bool isNoSpaceError(const QString &error);

// Creates `dir` and its missing parents, each one it creates 0700. False when it cannot.
[[nodiscard]] bool makePrivateFolder(const QString &dir);

// Makes existing folders 0700 and existing files 0600 (files written by earlier versions were
// readable by every local user); a path that does not exist is skipped. Returns the paths whose
// mode could not be changed.
QStringList restrictToOwner(const QStringList &folders, const QStringList &files);

// The file the core validates a downloaded profile from: `bytes` written whole to `path` in a
// short-lived worker. Returns the error text, empty on success.
QCoro::Task<QString> genValidateFileFormBytes(QString path, QByteArray bytes);

} // namespace ravik
