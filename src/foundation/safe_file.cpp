// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/safe_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravik {

namespace {

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

bool setMode(const QString &path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

bool makePrivateFolder(const QString &dir) {
    const QString absolute = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    // The missing folders, innermost first.
    QStringList missing;
    QString current = absolute;
    while (!QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    if (!missing.isEmpty() && !QFileInfo(QFileInfo(missing.first()).absolutePath()).isDir()) {
        errno = ENOTDIR;
        return false;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), privateFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    if (QFileInfo(absolute).isDir())
        return true;
    errno = ENOTDIR;
    return false;
}

namespace {

// What the user may still write on the file system that holds `dir`; -1 when unknown.
qint64 roomIn(const QString &dir) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(dir).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QString systemText(int errorNumber) {
    return errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber))
                       : QStringLiteral("no error given");
}

// A step of a write that failed: its cause and the text for the log.
FileWrite failedStep(const QString &what, const QString &dir, qint64 written, qint64 wanted,
                     int errorNumber) {
    const qint64 room = roomIn(dir);
    FileWrite result;
    result.failure = writeFailureOf(written, wanted, errorNumber, room);
    result.error = QStringLiteral("%1: %2").arg(what, systemText(errorNumber));
    if (written < wanted)
        result.error += QStringLiteral(" (%1 of %2 bytes written)").arg(written).arg(wanted);
    return result;
}

// A file beside `path` that no one else has, opened for writing; -1 with errno set when none
// can be made.
int openTemporaryBeside(const QString &path, QByteArray &name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QFile::encodeName(path) + '.' +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        // Made as a new file would be (0666 less the umask); a private one is narrowed at once.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

WriteFailure writeFailureOf(qint64 written, qint64 wanted, int errorNumber, qint64 room) {
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return WriteFailure::noSpace;
    case EROFS:
    case EACCES:
    case EPERM:
        return WriteFailure::notWritable;
    default:
        break;
    }
    // A write that takes fewer bytes than it was given without saying why has met the end of
    // the disk's room (or of the quota).
    if (written < wanted && errorNumber == 0)
        return WriteFailure::noSpace;
    if (room >= 0 && room < wanted - written)
        return WriteFailure::noSpace;
    return WriteFailure::other;
}

namespace {

// The file a write to `path` replaces: a link's target (followed as far as links go, even to a
// file not made yet), so that the link stays a link; `path` itself otherwise.
QString fileBehind(const QString &path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

} // namespace

FileWrite writeFileChecked(const QString &path, const QByteArray &bytes, FileAccess access) {
    const QString file = fileBehind(path);
    const QString dir = QFileInfo(file).absolutePath();
    if (!makePrivateFolder(dir)) {
        const int error = errno;
        return failedStep(QStringLiteral("cannot create the folder %1").arg(dir), dir, 0, 0, error);
    }
    QByteArray temporary;
    const int fd = openTemporaryBeside(file, temporary);
    if (fd < 0)
        return failedStep(QStringLiteral("cannot create a file in %1").arg(dir), dir, 0, 0, errno);
    const auto abandon = [&](FileWrite result) {
        ::close(fd);
        ::unlink(temporary.constData());
        return result;
    };
    // A file of secrets is private before a byte is written to it; any other keeps the mode the
    // old file had.
    struct stat old {};
    const QByteArray target = QFile::encodeName(file);
    mode_t mode = 0;
    if (access == FileAccess::ownerOnly)
        mode = privateFileMode;
    else if (::stat(target.constData(), &old) == 0)
        mode = old.st_mode & 07777;
    if (mode != 0 && ::fchmod(fd, mode) != 0)
        return abandon(failedStep(QStringLiteral("cannot set the mode of %1").arg(file), dir, 0, 0, errno));

    const qint64 wanted = bytes.size();
    qint64 written = 0;
    while (written < wanted) {
        const size_t chunk = size_t(std::min<qint64>(wanted - written, qint64(1) << 30));
        errno = 0;
        const ssize_t n = ::write(fd, bytes.constData() + written, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(failedStep(QStringLiteral("cannot write %1").arg(file), dir, written, wanted,
                                      n < 0 ? errno : 0));
        written += n;
    }
    // On the disk before it takes the old file's name: a crash or a power cut right after the
    // rename must find the new bytes or the old file, never an empty one. A file system that
    // cannot sync (EINVAL) has nothing to wait for.
    int synced = 0;
    do
        synced = ::fdatasync(fd);
    while (synced != 0 && errno == EINTR);
    if (synced != 0 && errno != EINVAL)
        return abandon(failedStep(QStringLiteral("cannot write %1").arg(file), dir, wanted, wanted, errno));
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failedStep(QStringLiteral("cannot write %1").arg(file), dir, wanted, wanted, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failedStep(QStringLiteral("cannot replace %1").arg(file), dir, wanted, wanted, error);
    }
    return {};
}

QString writeFileWhole(const QString &path, const QByteArray &bytes, FileAccess access) {
    return writeFileChecked(path, bytes, access).error;
}

QStringList restrictToOwner(const QStringList &folders, const QStringList &files) {
    QStringList failed;
    for (const QString &folder : folders) {
        if (QFileInfo(folder).isDir() && !setMode(folder, privateFolderMode))
            failed.append(folder);
    }
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (info.isFile() && !info.isSymLink() && !setMode(file, privateFileMode))
            failed.append(file);
    }
    return failed;
}

QCoro::Task<FileWrite> genValidateFileFormBytes(QString path, QByteArray bytes) {
    if (path.isEmpty())
        co_return FileWrite{WriteFailure::other,
                            QStringLiteral("there is no home directory for the file to validate")};
    auto write = QtConcurrent::run([path, bytes]() -> FileWrite { return writeFileChecked(path, bytes); });
    const FileWrite written = co_await write;
    co_return written;
}

} // namespace ravik
