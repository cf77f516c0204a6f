// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's TLS listener, in front of the HTTP server: it keeps accepting while handshakes are
// under way, ends a handshake that does not finish within a few seconds (and drops the oldest one
// when too many are open), closes a connection that sends nothing for a few seconds while no
// answer is owed to it, and reads each request's framing itself so that a body over the bound is
// refused from its Content-Length, before the HTTP server would read it whole.
#pragma once

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

class QSslSocket;

namespace ravik::demo {

class GuardedTlsServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int handshakeTimeoutMs = 4000;
    static constexpr int idleTimeoutMs = 5000;
    static constexpr int maxHandshakes = 128;
    static constexpr qint64 maxHeaderBytes = 16 * 1024;

    GuardedTlsServer(QSslConfiguration configuration, qint64 maxBodyBytes, QObject *parent = nullptr);

    // Tells the connection's guard that one answer it was owed has been written.
    static void answered(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    QSslConfiguration m_configuration;
    qint64 m_maxBodyBytes;
    QList<QPointer<QSslSocket>> m_handshakes;
};

} // namespace ravik::demo
