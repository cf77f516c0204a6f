// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/authorities_file.h"

#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QCryptographicHash>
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
    last.folder = folder;
    last.pem = pem;
    last.path = ok ? path : QString();
    return last.path;
}

} // namespace ravik
