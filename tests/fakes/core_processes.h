// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in cores this test process started: its children named TarnixCore, read from /proc,
// optionally only those in one state (their state letter in /proc, 'T' for stopped).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <unistd.h>

namespace ravik::fakes {

inline QList<pid_t> coreProcesses(char state = 0) {
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (!line.contains("(TarnixCore)") || fields.size() < 2 || fields.at(1).toInt() != int(getpid()))
            continue;
        if (state == 0 || fields.at(0) == QByteArray(1, state))
            pids << pid;
    }
    return pids;
}

} // namespace ravik::fakes
