// SPDX-License-Identifier: GPL-3.0-or-later
// A process's resident memory as /proc tells it, for the benches that measure memory.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ravik::bench {

// VmRSS of `pid` ("self": this process) in MiB; -1 when it cannot be read.
inline double residentMiB(const QString &pid = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace ravik::bench
