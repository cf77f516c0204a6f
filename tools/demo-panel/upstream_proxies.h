// SPDX-License-Identifier: GPL-3.0-or-later
// The two nodes of the demo subscription: an HTTP proxy (CONNECT and absolute-form requests) and
// a SOCKS5 proxy, both on 127.0.0.1 and both asking for credentials (the account's node user and
// password). Every byte they carry is counted against the account, so the subscription's quota
// moves as traffic passes.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace ravik::demo {

class UpstreamProxy : public QObject {
    Q_OBJECT
public:
    enum class Kind { http, socks5 };
    // The account whose credentials these are and which may use its plan, or none.
    using Authorise = std::function<std::optional<qint64>(const QString &user, const QString &password)>;
    // Bytes carried for an account: up from the client, down to it.
    using Count = std::function<void(qint64 account, qint64 up, qint64 down)>;

    // The largest request head or handshake read before the tunnel opens.
    static constexpr qsizetype maxHeadBytes = 16 * 1024;

    UpstreamProxy(Kind kind, Authorise authorise, Count count, QObject *parent = nullptr);

    bool listen(quint16 port);
    [[nodiscard]] quint16 port() const;
    // Why the last listen failed.
    [[nodiscard]] QString errorString() const;

private:
    void serveHttp(QTcpSocket *client);
    void serveSocks(QTcpSocket *client);
    // Connects to host:port and, once connected, pipes the two sockets after writing `greeting`
    // to the client and `early` to the target; `failure` goes to the client when it cannot.
    void openTunnel(QTcpSocket *client, qint64 account, const QString &host, quint16 port,
                    const QByteArray &greeting, const QByteArray &failure, const QByteArray &early);

    Kind m_kind;
    Authorise m_authorise;
    Count m_count;
    QTcpServer *m_server = nullptr;
};

} // namespace ravik::demo
