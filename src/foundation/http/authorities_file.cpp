// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/authorities_file.h"

#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QCryptographicHash>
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

// The files of other authorities in `folder` (an earlier bundle of the system's, other added
// ones): left by earlier runs, as one instance of the client runs at a time (its lock), and by
// this one when its authorities changed. Only regular files of that name; links are left alone.
void removeOthers(const QString &folder, const QString &kept) {
    const QString keptName = QFileInfo(kept).fileName();
    const QStringList names = QDir(folder).entryList({QStringLiteral("authorities-*.pem")},
                                                     QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QString &name : names)
        if (name != keptName)
            (void)QFile::remove(folder + u'/' + name);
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
        removeOthers(folder, path);
    last.folder = folder;
    last.pem = pem;
    last.path = ok ? path : QString();
    return last.path;
}

} // namespace ravik
