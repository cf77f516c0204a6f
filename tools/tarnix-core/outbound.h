// SPDX-License-Identifier: GPL-3.0-or-later
// Outbound connections: a Dialer opens a byte tunnel to a destination, directly or through an
// "http" (optionally TLS) or "socks5" node, and hands over the connected socket.
#pragma once

#include "profile.h"
#include "router.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace ravik::tarnix {

// Where a name from a profile connects to: the "hosts" entry when there is one, else the name.
[[nodiscard]] QString connectName(const QString &name, const HostsMap &hosts);

class Dialer : public QObject {
    Q_OBJECT
public:
    enum class Failure { Refused, Unreachable, TimedOut, Protocol, NotAllowed };

    // route must be Direct or Node. With tlsCapable the socket is a QSslSocket (unencrypted
    // unless the node itself speaks TLS), so a caller can start TLS with the destination.
    Dialer(const Route &route, const Destination &destination, const HostsMap &hosts, int timeoutMs,
           bool tlsCapable, QObject *parent = nullptr);
    ~Dialer() override;

    void start();
    // After ready(): the connected socket (now owned by the caller, parent nullptr) and any
    // bytes the destination already sent behind the node's handshake.
    [[nodiscard]] QTcpSocket *takeSocket();
    [[nodiscard]] QByteArray takeLeftover() { return std::exchange(m_leftover, {}); }
    [[nodiscard]] bool nodeUsesTls() const { return m_route.kind == Route::Kind::Node && m_route.node.tls; }

Q_SIGNALS:
    void ready();
    void failed(const QString &reason, ravik::tarnix::Dialer::Failure failure);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Stage { Connecting, HttpConnect, SocksGreeting, SocksAuth, SocksConnect, Done };

    void onConnected();
    void onReadyRead();
    void parseHandshake();
    [[nodiscard]] QIODevice::OpenMode openMode() const;
    void onError(QAbstractSocket::SocketError error);
    void sendSocksConnect();
    void succeed(qsizetype consumed);
    void fail(const QString &reason, Failure failure);

    Route m_route;
    Destination m_destination;
    HostsMap m_hosts;
    int m_timeoutMs;
    int m_timerId = 0;
    QPointer<QTcpSocket> m_socket;
    Stage m_stage = Stage::Connecting;
    QByteArray m_buffer;
    QByteArray m_leftover;
};

} // namespace ravik::tarnix
