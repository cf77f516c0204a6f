// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback port for a server that the code under test opens itself later (the core's mixed
// port, the helper's port). It is taken below the system's range of automatic ports, so a socket
// of a test running alongside cannot be handed the same number in the meantime.
#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace ravik::fakes {

inline quint16 freePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace ravik::fakes
