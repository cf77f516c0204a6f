// SPDX-License-Identifier: GPL-3.0-or-later
// A process's resident memory as /proc tells it, for the benches that measure memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace ravik::bench {

// A field of /proc/<pid>/status counted in kB ("VmRSS"), in MiB; -1 when it cannot be read.
inline double statusMiB(const QString &pid, QByteArrayView field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field) && line.size() > field.size() && line.at(field.size()) == ':')
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// VmRSS of `pid` ("self": this process) in MiB; -1 when it cannot be read.
inline double residentMiB(const QString &pid = QStringLiteral("self")) {
    return statusMiB(pid, "VmRSS");
}

// The peak of VmRSS (VmHWM) of `pid`, since it started or since "5" was written to its
// clear_refs, in MiB; -1 when it cannot be read.
inline double peakResidentMiB(const QString &pid = QStringLiteral("self")) {
    return statusMiB(pid, "VmHWM");
}

} // namespace ravik::bench
