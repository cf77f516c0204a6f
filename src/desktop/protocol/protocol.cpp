// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/protocol/protocol.h"

#include "desktop/launch/desktop_entry.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent>

namespace ravik {

namespace {

// Makes the client the user's default handler for a set of URL schemes by updating two files: its
// own desktop entry and the user's mimeapps.list. registerSchemes copies the paths and schemes
// into a task for the shared desktop-file worker, which runs registerIn; that reads both files,
// works out the new content and writes only what differs. The entry is written first, and a
// failure there ends the task, so the list is not pointed at an entry that could not be written.
// Each scheme appears in both files as a MIME type.
QString mimeTypeOf(const QString &scheme) {
    return QStringLiteral("x-scheme-handler/") + scheme;
}

// Sets `key=value` in the group, adding the group at the end when it is missing; every other
// line stays as it was.
QByteArray withDefault(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                       const QByteArray &value) {
    // A final newline leaves an empty last piece after the split. It is dropped because each
    // return below adds one newline back; content that had none gains one.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray line = key + '=' + value;
    qsizetype groupStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (trimmed.startsWith('[')) {
            if (groupStart >= 0) {
                // The next header ends the group without the key having been found, so the line
                // goes in here, above the blank lines that part the groups. With "[A]", "x=1", "",
                // "[B]" the header is at index 3 and the line goes in at 2. The bound keeps it
                // below the group's own header.
                qsizetype at = i;
                while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
                    --at;
                lines.insert(at, line);
                return lines.join('\n') + '\n';
            }
            if (trimmed == group)
                groupStart = i;
            continue;
        }
        // The '=' is part of the match, so the key for clash does not match the line for
        // clashmeta. The whole line is replaced, along with any other handler it named.
        if (groupStart >= 0 && trimmed.startsWith(QByteArray(key + '='))) {
            lines[i] = line;
            return lines.join('\n') + '\n';
        }
    }
    if (groupStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(group);
    }
    // Reached when the group is new or is the last one in the file, so the end of the file is also
    // the end of the group.
    lines.append(line);
    return lines.join('\n') + '\n';
}

} // namespace

Protocol::Protocol(QString dataHome, QString configHome, QString executable)
    : m_dataHome(dataHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                    : std::move(dataHome))
    , m_configHome(configHome.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       : std::move(configHome))
    , m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable)) {}

QString Protocol::entryPath() const {
    return m_dataHome + QStringLiteral("/applications/") + QLatin1String(entryFileName);
}

QString Protocol::mimeAppsPath() const {
    return m_configHome + QStringLiteral("/mimeapps.list");
}

namespace {

// The registration itself, in the desktop files' worker.
FileWrite registerIn(const QString &entryPath, const QString &mimeAppsPath, const QString &executable,
                     const QStringList &schemes) {
    QStringList mimeTypes;
    // Types already in the entry are carried over, so registering one scheme does not drop those
    // registered earlier.
    const auto existing = desktop_entry::read(entryPath);
    if (existing)
        mimeTypes = desktop_entry::value(*existing, QStringLiteral("MimeType"))
                        .value_or(QString())
                        .split(u';', Qt::SkipEmptyParts);
    for (const QString &scheme : schemes)
        if (!mimeTypes.contains(mimeTypeOf(scheme)))
            mimeTypes.append(mimeTypeOf(scheme));
    // The field code stays outside the quoted argument, where its '%' would be doubled and taken
    // literally. The order of the keys matters too, as the comparison below is between ordered
    // lists.
    const desktop_entry::Entries entries{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("raVIK")},
        {QStringLiteral("Exec"), desktop_entry::quoteArgument(executable) + QStringLiteral(" %u")},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("NoDisplay"), QStringLiteral("true")},
        {QStringLiteral("MimeType"), mimeTypes.join(u';') + u';'},
    };
    // Every start registers again; a file that already says the same is left alone, and each
    // file is written at most once for all the schemes (each write is synced to disk).
    if (existing != entries) {
        FileWrite written = desktop_entry::write(entryPath, entries);
        if (!written.ok())
            return written;
    }

    QFile list(mimeAppsPath);
    QByteArray content;
    if (list.open(QIODevice::ReadOnly))
        content = list.readAll();
    list.close();
    QByteArray updated = content;
    for (const QString &scheme : schemes)
        updated = withDefault(updated, "[Default Applications]", mimeTypeOf(scheme).toUtf8(),
                              QByteArray(Protocol::entryFileName));
    if (updated == content)
        return {};
    return writeFileChecked(mimeAppsPath, updated, FileAccess::usual);
}

} // namespace

QFuture<FileWrite> Protocol::registerScheme(const QString &scheme) {
    return registerSchemes({scheme});
}

QFuture<FileWrite> Protocol::registerSchemes(const QStringList &schemes) {
    // The lambda holds copies and no pointer to this object, so the task does not depend on the
    // object's lifetime.
    return QtConcurrent::run(
        &desktop_entry::writer(),
        [entry = entryPath(), list = mimeAppsPath(), executable = m_executable, schemes]() -> FileWrite {
            FileWrite written = registerIn(entry, list, executable, schemes);
            // Links of these schemes would not reach the client: the log says why.
            if (!written.ok())
                commonPrint().log(QStringLiteral("the link schemes %1 are not registered: %2")
                                      .arg(schemes.join(QStringLiteral(", ")), written.error),
                                  LogLevel::warning);
            return written;
        });
}

Protocol &protocol() {
    static Protocol *instance = new Protocol();
    return *instance;
}

} // namespace ravik
