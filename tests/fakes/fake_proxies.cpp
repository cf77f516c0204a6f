// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_proxies.h"

#include <QNetworkProxy>
#include <QSslServer>
#include <QTcpSocket>
#include <memory>

namespace ravik::fakes {

namespace {

// Takes a client through a short proxy handshake and then relays bytes both ways between it and a
// target. The base class accepts connections, plain or TLS, and hands each one to serve(). The
// HTTP and SOCKS5 versions buffer input until a request is complete, apply the mode and
// credentials, work out host and port, and call openTunnel() with their protocol's success and
// failure answers. openTunnel() records the target, connects, and joins the two sockets with
// pipe(). The handshake handler stays connected to the client after that, so its started or stage
// flag must keep it from taking bytes that belong to the tunnel.
void pipe(QTcpSocket *a, QTcpSocket *b) {
    const auto forward = [](QTcpSocket *from, QTcpSocket *to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] {
            if (to->isOpen())
                to->write(from->readAll());
        });
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            // Bytes already received but not yet relayed are passed on first; disconnectFromHost()
            // then sends what is queued before closing. The other socket's own disconnected
            // handler runs in turn and schedules its deletion.
            if (from->isOpen() && to->isOpen())
                to->write(from->readAll());
            to->disconnectFromHost();
            from->deleteLater();
        });
    };
    forward(a, b);
    forward(b, a);
    // Bytes that arrived before the handlers above were connected may trigger no new readyRead,
    // for example client data sent while the target was still connecting. Without this they could
    // sit unread.
    if (a->bytesAvailable() > 0)
        b->write(a->readAll());
    if (b->bytesAvailable() > 0)
        a->write(b->readAll());
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:443" gives host
// "::1" and port 443. A missing colon, an empty host, a port that is not a number and port 0 are
// refused. The outputs may have been written even when the result is false.
bool parseAuthority(const QByteArray &text, QString *host, quint16 *port) {
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    *host = QString::fromUtf8(text.left(colon));
    if (host->startsWith(u'[') && host->endsWith(u']'))
        *host = host->mid(1, host->size() - 2);
    bool ok = false;
    *port = quint16(text.mid(colon + 1).toUInt(&ok));
    return ok && *port != 0;
}

} // namespace

void FakeUpstreamProxy::openTunnel(QTcpSocket *client, const QString &host, quint16 port,
                                   const QByteArray &greeting, const QByteArray &failure,
                                   const QByteArray &early) {
    // Recorded before the mode and the host map are looked at, so targets() holds the name as the
    // client asked for it, even when refused. IPv6 hosts get their brackets back: "::1" and 443
    // become "[::1]:443".
    m_targets.append((host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port));
    if (m_mode == FakeProxyMode::Refuse) {
        client->write(failure);
        client->disconnectFromHost();
        return;
    }
    auto *target = new QTcpSocket(this);
    // Keeps an application-wide proxy setting from rerouting the fake's own connection.
    target->setProxy(QNetworkProxy::NoProxy);
    // The greeting is written before pipe() starts, so it precedes any byte from the target, and
    // the early bytes likewise precede later client data. With the client as context, the handler
    // is dropped if the client is deleted first.
    connect(target, &QTcpSocket::connected, client, [client, target, greeting, early] {
        client->write(greeting);
        target->write(early);
        pipe(client, target);
    });
    // An error while still connected belongs to a running tunnel, whose end pipe() handles through
    // disconnected. The failure answer would otherwise land in the middle of relayed data.
    connect(target, &QTcpSocket::errorOccurred, client, [client, target, failure] {
        if (target->state() == QAbstractSocket::ConnectedState)
            return;
        client->write(failure);
        client->disconnectFromHost();
        target->deleteLater();
    });
    // Lower case matches the way mapHost() stores its keys.
    const auto mapped = m_hosts.find(host.toLower());
    if (mapped != m_hosts.end())
        target->connectToHost(*mapped, port);
    else
        target->connectToHost(host, port);
}

bool FakeUpstreamProxy::listen() {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            ++m_connections;
            client->setParent(this);
            serve(client);
        }
    });
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FakeUpstreamProxy::listenTls(const QSslConfiguration &configuration) {
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    m_server = server;
    // QSslServer queues a socket once its TLS handshake is done, so serve() reads decrypted bytes
    // and a failed handshake is not counted as a connection.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            ++m_connections;
            client->setParent(this);
            serve(client);
        }
    });
    return server->listen(QHostAddress::LocalHost, 0);
}

void FakeHttpProxy::serve(QTcpSocket *client) {
    {
        auto buffer = std::make_shared<QByteArray>();
        auto started = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, started] {
            // From here on the bytes are left in the socket for pipe() to collect.
            if (*started)
                return;
            *buffer += client->readAll();
            if (m_mode == FakeProxyMode::Drop) {
                client->abort();
                return;
            }
            // A stalled proxy keeps buffering and never sets the started flag.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || m_mode == FakeProxyMode::Stall)
                return;
            *started = true;
            if (m_mode == FakeProxyMode::Garbage) {
                client->write("\x13\x37 not an HTTP answer\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Bytes after the blank line, such as the first tunnel data sent along with a CONNECT
            // or the start of a request body, have already left the socket and must be handed on
            // by hand.
            const QByteArray early = buffer->mid(end + 4);
            QByteArray authorization;
            QList<QByteArray> kept;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                // The credentials are meant for this proxy, so the header is taken out of what is
                // forwarded.
                if (line.toLower().startsWith("proxy-authorization:"))
                    authorization = line.mid(line.indexOf(':') + 1).trimmed();
                else
                    kept.append(line);
            }
            if (!m_user.isEmpty() || !m_password.isEmpty()) {
                // User "u" with password "p" is expected as "Basic dTpw". The comparison is exact,
                // including the case of "Basic".
                const QByteArray expected = "Basic " + (m_user + u':' + m_password).toUtf8().toBase64();
                if (authorization != expected) {
                    client->write("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                // Counts only while credentials are set; without them requests pass uncounted.
                ++m_authorised;
            }
            const QList<QByteArray> request = lines.first().trimmed().split(' ');
            QString host;
            quint16 port = 0;
            const QByteArray bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            if (request.value(0) == "CONNECT") {
                if (!parseAuthority(request.value(1), &host, &port)) {
                    client->write("HTTP/1.1 400 Bad Request\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                openTunnel(client, host, port, "HTTP/1.1 200 Connection established\r\n\r\n", bad, early);
                return;
            }
            // Absolute form: forward in origin form.
            const QByteArray target = request.value(1);
            const QByteArray rest = target.mid(target.indexOf("://") + 3);
            const qsizetype slash = rest.indexOf('/');
            QByteArray authority = slash < 0 ? rest : rest.left(slash);
            if (!authority.contains(':'))
                authority += ":80";
            if (!parseAuthority(authority, &host, &port)) {
                client->write("HTTP/1.1 400 Bad Request\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            QByteArray forwarded = request.value(0) + ' ' + (slash < 0 ? QByteArray("/") : rest.mid(slash)) +
                                   ' ' + request.value(2) + "\r\n";
            for (const QByteArray &line : std::as_const(kept))
                forwarded += line + "\r\n";
            forwarded += "\r\n" + early;
            // The greeting is empty because the target's own answer is the reply; the rewritten
            // request travels as the early bytes.
            openTunnel(client, host, port, {}, bad, forwarded);
        });
    }
}

void FakeSocks5Proxy::serve(QTcpSocket *client) {
    {
        auto buffer = std::make_shared<QByteArray>();
        auto stage = std::make_shared<int>(0); // 0 greeting, 1 auth, 2 request, 3 tunnel
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, stage] {
            if (*stage == 3)
                return;
            *buffer += client->readAll();
            if (m_mode == FakeProxyMode::Drop) {
                client->abort();
                return;
            }
            if (m_mode == FakeProxyMode::Stall)
                return;
            if (m_mode == FakeProxyMode::Garbage) {
                client->write("HTTP/1.0 200 surprise\r\n\r\n");
                client->disconnectFromHost();
                *stage = 3;
                return;
            }
            const bool wantsAuth = !m_user.isEmpty() || !m_password.isEmpty();
            // Unsigned, since a length byte of 128 or more could turn negative as a plain char.
            const auto at = [&](qsizetype i) { return quint8(buffer->at(i)); };
            // A client may send several messages in one piece, so the loop goes on through the
            // stages until the buffer holds no complete message. An incomplete one stays buffered
            // for the next readyRead.
            for (;;) {
                if (*stage == 0) {
                    // Byte 1 is the number of methods: 05 02 00 02 needs 2 + 2 bytes and offers
                    // methods 00 and 02.
                    if (buffer->size() < 2 || buffer->size() < 2 + at(1))
                        return;
                    const QByteArray methods = buffer->mid(2, at(1));
                    buffer->remove(0, 2 + at(1));
                    const char method = wantsAuth ? '\x02' : '\x00';
                    if (!methods.contains(method)) {
                        client->write(QByteArray("\x05\xff", 2));
                        client->disconnectFromHost();
                        *stage = 3;
                        return;
                    }
                    client->write(QByteArray("\x05", 1) + method);
                    *stage = wantsAuth ? 1 : 2;
                } else if (*stage == 1) {
                    if (buffer->size() < 2)
                        return;
                    // User "ab" with password "xyz" has length 2 at byte 1 and length 3 at byte 4,
                    // so the message takes 3 + 2 + 3 = 8 bytes.
                    const qsizetype userLength = at(1);
                    if (buffer->size() < 3 + userLength)
                        return;
                    const qsizetype passLength = at(2 + userLength);
                    if (buffer->size() < 3 + userLength + passLength)
                        return;
                    const QByteArray user = buffer->mid(2, userLength);
                    const QByteArray pass = buffer->mid(3 + userLength, passLength);
                    buffer->remove(0, 3 + userLength + passLength);
                    if (user != m_user.toUtf8() || pass != m_password.toUtf8()) {
                        client->write(QByteArray("\x01\x01", 2));
                        client->disconnectFromHost();
                        *stage = 3;
                        return;
                    }
                    ++m_authorised;
                    // The explicit length is needed because the literal contains a zero byte.
                    client->write(QByteArray("\x01\x00", 2));
                    *stage = 2;
                } else {
                    if (buffer->size() < 5)
                        return;
                    const quint8 type = at(3);
                    // Four leading bytes, the address and two port bytes: 4 + 4 + 2 = 10 for IPv4,
                    // 4 + 16 + 2 = 22 for IPv6. A name adds its own length byte, so "a.test" takes
                    // 7 + 6 = 13.
                    const qsizetype length = type == 1 ? 10 : type == 4 ? 22 : 7 + at(4);
                    if (buffer->size() < length)
                        return;
                    QString host;
                    if (type == 1)
                        host = QHostAddress(quint32((at(4) << 24) | (at(5) << 16) | (at(6) << 8) | at(7)))
                                   .toString();
                    else if (type == 4)
                        host = QHostAddress(reinterpret_cast<const quint8 *>(buffer->constData() + 4))
                                   .toString();
                    else
                        host = QString::fromUtf8(buffer->mid(5, at(4)));
                    // The port's high byte comes first: 01 bb is 443.
                    const quint16 port = quint16((at(length - 2) << 8) | at(length - 1));
                    const QByteArray early = buffer->mid(length);
                    buffer->clear();
                    *stage = 3;
                    openTunnel(client, host, port, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10),
                               QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10), early);
                    return;
                }
            }
        });
    }
}

} // namespace ravik::fakes
