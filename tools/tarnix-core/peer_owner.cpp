// SPDX-License-Identifier: GPL-3.0-or-later
#include "peer_owner.h"

#include "profile.h"

#include <QFile>
#include <QList>

namespace ravik::tarnix {

namespace {

// "0100007F:1F90" -> the address in hex and the port.
bool splitEndpoint(const QByteArray &field, QByteArray *address, quint16 *port) {
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    const uint value = field.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 65535)
        return false;
    *address = field.left(colon).toUpper();
    *port = quint16(value);
    return true;
}

// 127.0.0.1 as the tables write it: in the host's byte order, alone or mapped into IPv6.
bool isLoopbackV4(const QByteArray &address) {
    return address == "0100007F" || address == "0000000000000000FFFF00000100007F";
}

} // namespace

std::optional<uint> socketOwnerIn(const QByteArray &table, quint16 serverPort, quint16 clientPort) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        QByteArray localAddress;
        QByteArray remoteAddress;
        quint16 localPort = 0;
        quint16 remotePort = 0;
        if (!splitEndpoint(fields[1], &localAddress, &localPort) ||
            !splitEndpoint(fields[2], &remoteAddress, &remotePort))
            continue;
        if (localPort != serverPort || remotePort != clientPort || !isLoopbackV4(localAddress) ||
            !isLoopbackV4(remoteAddress))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> serverSocketOwner(quint16 serverPort, quint16 clientPort) {
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The tables are generated as they are read and report no size: read them to the end.
        const auto text = readLimited(file, 64 * 1024 * 1024);
        if (!text)
            continue;
        if (const auto uid = socketOwnerIn(*text, serverPort, clientPort))
            return uid;
    }
    return std::nullopt;
}

} // namespace ravik::tarnix
