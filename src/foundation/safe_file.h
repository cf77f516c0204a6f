// SPDX-License-Identifier: GPL-3.0-or-later
// Writing files of user data so that a crash, a full disk or a failed write never leaves a
// truncated file behind: the bytes go to a temporary file beside the target, which then replaces
// the target in one rename. What is written this way is the user's own: readable by the user
// alone, in folders only the user may enter.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QThreadPool;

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
    explicit operator bool() const { return ok(); }
};

// Whether a written file is on the disk before it takes its name.
enum class FileSync {
    synced,   // what is kept: a crash or a power cut finds the new bytes or the old file
    unsynced, // a file read once and deleted right after: nothing to wait for
};

// Replaces the whole content of `path` with `bytes`, creating missing parent directories of
// `path` (those it creates are 0700): with `dataFolder` given (the folder the file belongs in,
// `path`'s folder or one above it), only that folder and those inside it, never its parents: a
// write that outlives the place its data folder was in (a temporary home removed) fails and
// makes nothing again. The bytes go to a file without a name where the file system
// has them (a temporary `<name>.<random>.tmp` beside the target where it has not, which
// `removeWriteLeftovers` takes after a kill), which then replaces the target in one rename. A
// link is followed only to a regular file or to a file not made yet in an existing folder, and
// stays a link; a link to anything else is refused, and a path that is no regular file is never
// replaced. On failure the previous file is left as it was, and nothing stays beside it.
// Blocks on the disk: never called on the window's thread.
[[nodiscard]] FileWrite writeFileChecked(const QString &path, const QByteArray &bytes,
                                         FileAccess access = FileAccess::ownerOnly,
                                         FileSync sync = FileSync::synced, const QString &dataFolder = {});
// The same, for callers that only log: the error text, empty on success.
[[nodiscard]] QString writeFileWhole(const QString &path, const QByteArray &bytes,
                                     FileAccess access = FileAccess::ownerOnly);

// The cause of a failed step of a write: `written` of `wanted` bytes went out (equal for a step
// that is not a write), the step's errno (0 when none was set), and the room the file system
// still had for the user (-1 when unknown).
[[nodiscard]] WriteFailure writeFailureOf(qint64 written, qint64 wanted, int errorNumber, qint64 room);

// Tells the names of the files the client writes into one folder.
using WrittenNames = std::function<bool(const QString &fileName)>;

// Whether `fileName` is the temporary file of a whole-file write (`<name>.<random part>.tmp`, the
// random part as the writer makes it) of a file whose name `written` takes.
[[nodiscard]] bool isWriteLeftoverName(const QString &fileName, const WrittenNames &written);

// A folder the start sweeps, and the names of the files the client writes there.
struct LeftoverFolder {
    QString path;
    WrittenNames written;
};
// Removes from each folder (not its subfolders) the temporary files that writes cut short left
// (regular files of the user, named as `isWriteLeftoverName` takes with the folder's names),
// except those of writes this process has under way, however the folder's path is spelled. Each
// folder is `root` or inside it, and is reached from `root` through no link: a folder that is a
// link (`temp` leading to a folder every user shares) is left alone. Another process's are not
// told apart: only a process that holds the folders alone calls this. Returns the paths removed.
QStringList removeWriteLeftovers(const QString &root, const QList<LeftoverFolder> &folders);

// Creates `dir` and its missing parents, each one it creates 0700. False when it cannot. With
// `dataFolder` given, `dir` is that folder or inside it, and only it and the folders inside it are
// made: its parent missing fails with ENOENT, a `dir` outside it with EXDEV.
[[nodiscard]] bool makePrivateFolder(const QString &dir, const QString &dataFolder = {});

// The threads of the client's file work (writes, removals, the sweeps of the data folder): their
// own, never Qt's global pool, whose workers parse the core's long lines, so that a stalled disk
// holds these alone; never waited for at exit (the quit waits a bounded time in
// `finishBackgroundSaves`).
QThreadPool &fileWork();

// Saves `bytes` as the whole content of `path` (as `writeFileChecked` does) in a worker, so that
// the asking thread never waits on the disk. The saves of one file are written one at a time in
// the order they were asked for; saves that wait behind a write under way are written once, with
// the bytes of the last of them, and each learns how that write went. `failed`, when given, is
// called in the worker with a failed write before the futures learn of it (the log's line). The
// folders the file is missing are made as `writeFileChecked` makes them for `dataFolder`: a save
// that runs after the place of its data folder went makes nothing again.
QFuture<FileWrite> saveInBackground(const QString &path, QByteArray bytes, const QString &dataFolder,
                                    FileAccess access = FileAccess::ownerOnly,
                                    std::function<void(const FileWrite &)> failed = {});
// Waits until the background saves of `path` (of every file, and the removals of validate files,
// when `path` is empty) asked for so far are done, or `deadline` passes: false then. For the quit,
// which must not lose a save nor leave a validate file; the wait is bounded, as a stalled disk
// may never answer.
bool finishBackgroundSaves(QDeadlineTimer deadline, const QString &path = {});
// The bytes of the last background save of `path` asked for, while it is not written yet: what
// the file holds once the saves end. None when no save of `path` waits or runs.
[[nodiscard]] std::optional<QByteArray> unwrittenSave(const QString &path);

// The file the core validates a downloaded profile from: `bytes` written whole to `path` in a
// short-lived worker, 0600 and not synced (it is deleted once read). Its folder is made when
// missing and must be the user's own (`openOwnFolder`): no link leads the profile's secrets out
// of the data folder, and a link at the name is replaced, never followed.
QCoro::Task<FileWrite> genValidateFileFormBytes(QString path, QByteArray bytes);

// A validate file of this process, from before it is written until it is removed: the start's
// sweep of those that a killed process left (`removeValidateLeftovers`) spares it. The file is
// removed by the file work (`fileWork`), never on the thread that asks: by `remove`, or when the
// object goes.
class ValidateFile {
public:
    explicit ValidateFile(QString path);
    ~ValidateFile();
    ValidateFile(const ValidateFile &) = delete;
    ValidateFile &operator=(const ValidateFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }
    // Asks for the removal (once): the future ends when the file is gone.
    QFuture<void> remove();

private:
    QString m_path;
};

// Removes from `folder` the validate files (`AppPath::isValidateFileName`) that a process killed
// while the core read one left: regular files of the user, never through a link, and only where
// `folder` is the user's own. Those this process holds (`ValidateFile`) stay; another process's
// are not told apart: only a process that holds the data folder alone calls this. Returns the
// paths removed.
QStringList removeValidateLeftovers(const QString &folder);

// For tests: what a whole-file write does beyond its work, to stand for a file system without
// unnamed files and to hold a write while its temporary file has a name.
struct WriteHooks {
    bool namedOnly = false; // every write takes the named road
    // Called on the writing thread once the temporary file has its name, before a byte is written
    // to it (the named road) or before it replaces the target (the unnamed one).
    std::function<void(const QString &temporaryPath)> named;
};
void setWriteHooks(WriteHooks hooks);

} // namespace ravik
