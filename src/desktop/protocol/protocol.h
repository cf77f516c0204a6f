// SPDX-License-Identifier: GPL-3.0-or-later
// The client as the user's handler of its URL schemes: a desktop entry that opens links of the
// registered schemes with the running executable, named the default handler of each scheme in
// the user's "mimeapps.list". Other lines of that list are kept as they are.
#pragma once

#include "foundation/safe_file.h"

#include <QFuture>
#include <QString>
#include <QStringList>

namespace ravik {

class Protocol {
public:
    // Empty arguments take the user's data and configuration folders and the running executable.
    explicit Protocol(QString dataHome = {}, QString configHome = {}, QString executable = {});

    [[nodiscard]] QString entryPath() const;
    [[nodiscard]] QString mimeAppsPath() const;

    // Adds the scheme to the handler entry (written again with this executable) and makes the
    // entry the scheme's default handler, in the desktop files' worker
    // (`desktop_entry::writer()`), so that the asking thread never waits on the disk. How the
    // writes went: a file that could not be written gives the system's cause, which the worker
    // also logs.
    QFuture<FileWrite> registerScheme(const QString &scheme);
    // The same for several schemes at once: each file is written once at most.
    QFuture<FileWrite> registerSchemes(const QStringList &schemes);

    static constexpr const char *entryFileName = "raVIK-url-handler.desktop";

private:
    QString m_dataHome;
    QString m_configHome;
    QString m_executable;
};

// The process-wide instance, created on first use.
Protocol &protocol();

} // namespace ravik
