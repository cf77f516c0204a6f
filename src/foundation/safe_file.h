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

// Why a write failed, as the system told it: never read from an error's words.
enum class WriteFailure {
    none,
    noSpace,     // the disk or the user's quota is full: ENOSPC, EDQUOT, a short write, or less
                 // room left on the file system than the bytes still to write
    notWritable, // read-only, or not the user's: EROFS, EACCES, EPERM
    other,
};

// How a write went: its cause, and a text for the log (empty on success).
struct FileWrite {
    WriteFailure failure = WriteFailure::none;
    QString error;

    [[nodiscard]] bool ok() const { return failure == WriteFailure::none; }
};

// Replaces the whole content of `path` with `bytes`, creating missing parent directories (those
// it creates are 0700). The new bytes are on the disk before they take the file's name; a link is
// followed and stays a link. On failure the previous file is left as it was, and no temporary
// file stays beside it.
[[nodiscard]] FileWrite writeFileChecked(const QString &path, const QByteArray &bytes,
                                         FileAccess access = FileAccess::ownerOnly);
// The same, for callers that only log: the error text, empty on success.
[[nodiscard]] QString writeFileWhole(const QString &path, const QByteArray &bytes,
                                     FileAccess access = FileAccess::ownerOnly);

// The cause of a failed step of a write: `written` of `wanted` bytes went out (equal for a step
// that is not a write), the step's errno (0 when none was set), and the room the file system
// still had for the user (-1 when unknown).
[[nodiscard]] WriteFailure writeFailureOf(qint64 written, qint64 wanted, int errorNumber, qint64 room);

// Creates `dir` and its missing parents, each one it creates 0700. False when it cannot.
[[nodiscard]] bool makePrivateFolder(const QString &dir);

// Makes existing folders 0700 and existing files 0600 (files written by earlier versions were
// readable by every local user); a path that does not exist is skipped. Returns the paths whose
// mode could not be changed.
QStringList restrictToOwner(const QStringList &folders, const QStringList &files);

// The file the core validates a downloaded profile from: `bytes` written whole to `path` in a
// short-lived worker.
QCoro::Task<FileWrite> genValidateFileFormBytes(QString path, QByteArray bytes);

} // namespace ravik
