// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/authorities_file.h"

#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace ravik {

namespace {

// The last file written (or tried), for the transfers of every thread.
struct Written {
    std::mutex mutex;
    QString folder;
    QByteArray pem;
    QString path; // empty when the write failed
};

Written &written() {
    static Written last;
    return last;
}

// How long a file of other authorities stays: another process of the same home (a second
// program run beside the client, a test) may be loading the file it wrote into a handshake, so
// only files left a day ago go.
constexpr qint64 staleAfterSeconds = 24 * 60 * 60;

// The stale files of other authorities in `folder` (an earlier bundle of the system's, other
// added ones), left by earlier runs. Only regular files of that name; links are left alone.
void removeStale(const QString &folder, const QString &kept) {
    const QString keptName = QFileInfo(kept).fileName();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-staleAfterSeconds);
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("authorities-*.pem")},
                                                           QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &file : files)
        if (file.fileName() != keptName && file.lastModified().toUTC() < before)
            (void)QFile::remove(file.filePath());
}

} // namespace

QString authoritiesFile(const QByteArray &pem) {
    const QString folder = appPath().tempDirPath();
    if (folder.isEmpty() || pem.isEmpty())
        return {};
    Written &last = written();
    const std::lock_guard lock(last.mutex);
    if (last.folder == folder && last.pem == pem) {
        // A write that failed is not tried again for every request; a file removed meanwhile is.
        if (last.path.isEmpty() || QFileInfo::exists(last.path))
            return last.path;
    }
    // Named for its content: processes that trust the same authorities write the same bytes to the
    // same file, which each write replaces whole, and no file is left behind per process.
    const QString path =
        folder + QStringLiteral("/authorities-") +
        QString::fromLatin1(QCryptographicHash::hash(pem, QCryptographicHash::Sha256).toHex().left(16)) +
        QStringLiteral(".pem");
    const bool ok = writeFileWhole(path, pem, FileAccess::ownerOnly).isEmpty();
    if (ok)
        removeStale(folder, path);
    last.folder = folder;
    last.pem = pem;
    last.path = ok ? path : QString();
    return last.path;
}

} // namespace ravik
