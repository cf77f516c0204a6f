// SPDX-License-Identifier: GPL-3.0-or-later
// Upstream proxies on 127.0.0.1:0 for tests of the proxy core's outbounds: an HTTP proxy (CONNECT
// and absolute-URI requests) and a SOCKS5 proxy, each with optional credentials, a host map that
// sends test names to loopback addresses, a record of every target asked for, and modes that
// stall, answer garbage, drop the connection, or record the target and refuse it (so a routing
// test never connects anywhere). Either can speak TLS towards its client (an "https" proxy).
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace ravik::fakes {

enum class FakeProxyMode { Normal, Stall, Garbage, Drop, Refuse };

class FakeUpstreamProxy : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool listen();
    // As listen(), with TLS towards the client under the given server configuration.
    bool listenTls(const QSslConfiguration &configuration);
    [[nodiscard]] quint16 port() const { return m_server ? m_server->serverPort() : 0; }
    void setMode(FakeProxyMode mode) { m_mode = mode; }
    void setCredentials(const QString &user, const QString &password) {
        m_user = user;
        m_password = password;
    }
    // Where a target name connects; names without an entry connect as they are.
    void mapHost(const QString &name, const QHostAddress &address) {
        m_hosts.insert(name.toLower(), address);
    }
    // "host:port" of every target asked for, in order.
    [[nodiscard]] const QStringList &targets() const { return m_targets; }
    [[nodiscard]] int connectionCount() const { return m_connections; }
    // How many requests came with the expected credentials.
    [[nodiscard]] int authorised() const { return m_authorised; }

protected:
    virtual void serve(QTcpSocket *client) = 0;

    // Connects to host:port (through the host map) and, once connected, pipes the two sockets
    // after writing `greeting` to the client and `early` to the target.
    void openTunnel(QTcpSocket *client, const QString &host, quint16 port, const QByteArray &greeting,
                    const QByteArray &failure, const QByteArray &early);

    QTcpServer *m_server = nullptr;
    FakeProxyMode m_mode = FakeProxyMode::Normal;
    QString m_user;
    QString m_password;
    QHash<QString, QHostAddress> m_hosts;
    QStringList m_targets;
    int m_connections = 0;
    int m_authorised = 0;
};

class FakeHttpProxy : public FakeUpstreamProxy {
    Q_OBJECT
public:
    using FakeUpstreamProxy::FakeUpstreamProxy;

protected:
    void serve(QTcpSocket *client) override;
};

class FakeSocks5Proxy : public FakeUpstreamProxy {
    Q_OBJECT
public:
    using FakeUpstreamProxy::FakeUpstreamProxy;

protected:
    void serve(QTcpSocket *client) override;
};

} // namespace ravik::fakes
