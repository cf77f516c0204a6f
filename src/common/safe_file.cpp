// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/safe_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace ravik {

// Replaces files through QSaveFile, whose temporary file takes the target's place only at
// commit(); an earlier return drops it. The coroutine does the same work on a pool thread and
// hands back the same error text.
QString writeFileWhole(const QString &path, const QByteArray &bytes) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);
    QSaveFile file(path);
    // Without a temporary file, open() now fails instead of writing straight into the target,
    // where an interruption could leave half the content.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QCoro::Task<QString> genValidateFileFormBytes(QString path, QByteArray bytes) {
    if (path.isEmpty())
        co_return QStringLiteral("there is no home directory for the file to validate");
    auto write = QtConcurrent::run([path, bytes]() -> QString { return writeFileWhole(path, bytes); });
    const QString written = co_await write;
    co_return written;
}

} // namespace ravik
