// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop of the test's own below a temporary home: the XDG folders the shell writes its files
// and sockets to (owner-only, as a session makes them) and desktop settings kept in memory.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace ravik::fakes {

// `environment` with the private desktop below `home`; the folders are made.
inline QProcessEnvironment
privateDesktopEnvironment(const QString &home,
                          QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home + u'/' + QLatin1String(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QLatin1String(name), dir);
    }
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return environment;
}

// The same for this process and the programs it starts.
inline void usePrivateDesktop(const QString &home) {
    const QProcessEnvironment own = privateDesktopEnvironment(home, QProcessEnvironment());
    for (const QString &name : own.keys())
        qputenv(name.toLocal8Bit().constData(), QFile::encodeName(own.value(name)));
}

} // namespace ravik::fakes
