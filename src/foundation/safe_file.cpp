// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/safe_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
    if (!missing.isEmpty() && !QFileInfo(QFileInfo(missing.first()).absolutePath()).isDir())
        return false;
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), privateFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

QString writeFileWhole(const QString &path, const QByteArray &bytes, FileAccess access) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!makePrivateFolder(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The temporary file takes the old file's mode when it opens; a file of secrets is made
    // private before a byte is written to it.
    if (access == FileAccess::ownerOnly && ::fchmod(file.handle(), privateFileMode) != 0) {
        file.cancelWriting();
        return QStringLiteral("cannot make %1 private").arg(path);
    }
    // Bytes that fit in Qt's buffer are only written by the flush; QSaveFile's commit (Qt 6.4)
    // renames even when that write fails (a full disk), which would put a short file in place of
    // the old one. The flush is checked here, so that a failed write never reaches the rename.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

bool isNoSpaceError(const QString &error) {
    if (error.isEmpty())
        return false;
    // Qt names a full disk in its own words, other errors in the C library's.
    return error.contains(u"No space left on device") ||
           error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) ||
           error.contains(QString::fromLocal8Bit(std::strerror(EDQUOT)));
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

QCoro::Task<QString> genValidateFileFormBytes(QString path, QByteArray bytes) {
    if (path.isEmpty())
        co_return QStringLiteral("there is no home directory for the file to validate");
    auto write = QtConcurrent::run([path, bytes]() -> QString { return writeFileWhole(path, bytes); });
    const QString written = co_await write;
    co_return written;
}

} // namespace ravik
