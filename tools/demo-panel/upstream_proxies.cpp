// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream_proxies.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace ravik::demo {

namespace {

// Accepts loopback connections, reads an HTTP request head or a SOCKS5 handshake, checks the
// credentials and then relays bytes to the requested host. Both protocols gather input in a shared
// buffer across readyRead signals and end in openTunnel, handing over the bytes that arrived too
// early. Before that they must disconnect their own readyRead handler, or it would compete with
// the relay for the client's data. Sockets live by Qt ownership: the client deletes itself once
// disconnected and takes its target socket with it.
bool parseAuthority(const QByteArray &text, QString *host, quint16 *port) {
    // The last colon separates the port, so an IPv6 literal works: [::1]:443 becomes host ::1 and
    // port 443. A missing colon or an empty host is rejected.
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

// disconnectFromHost lets the queued answer go out before the socket closes, where abort would
// discard it.
void closeWith(QTcpSocket *client, const QByteArray &answer) {
    client->write(answer);
    client->disconnectFromHost();
}

} // namespace

UpstreamProxy::UpstreamProxy(Kind kind, Authorise authorise, Count count, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_authorise(std::move(authorise))
    , m_count(std::move(count)) {}

// Port 0 lets the system choose a free port, which port() then reports.
bool UpstreamProxy::listen(quint16 port) {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            if (m_kind == Kind::http)
                serveHttp(client);
            else
                serveSocks(client);
        }
    });
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 UpstreamProxy::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QString UpstreamProxy::errorString() const {
    return m_server ? m_server->errorString() : QString();
}

void UpstreamProxy::openTunnel(QTcpSocket *client, qint64 account, const QString &host, quint16 port,
                               const QByteArray &greeting, const QByteArray &failure,
                               const QByteArray &early) {
    auto *target = new QTcpSocket(client);
    // Keeps the outgoing connection from using an application-wide proxy, which could lead back to
    // this one.
    target->setProxy(QNetworkProxy::NoProxy);
    // Moves whatever is readable and counts it once queued for the other side. Bytes read while
    // that side is not connected are dropped and not counted.
    const auto forward = [this, account](QTcpSocket *from, QTcpSocket *to, bool up) {
        const QByteArray bytes = from->readAll();
        if (bytes.isEmpty() || to->state() != QAbstractSocket::ConnectedState)
            return;
        to->write(bytes);
        m_count(account, up ? bytes.size() : 0, up ? 0 : bytes.size());
    };
    // Runs after openTunnel has returned, so greeting and early are captured as copies.
    connect(target, &QTcpSocket::connected, client, [=, this] {
        client->write(greeting);
        // Early bytes go first, before the relay is connected, so the target receives the client's
        // data in order. They count as upload.
        if (!early.isEmpty()) {
            target->write(early);
            m_count(account, early.size(), 0);
        }
        connect(client, &QTcpSocket::readyRead, target, [=] { forward(client, target, true); });
        connect(target, &QTcpSocket::readyRead, client, [=] { forward(target, client, false); });
        connect(client, &QTcpSocket::disconnected, target, [target] { target->disconnectFromHost(); });
        // The target's last bytes may still be unread when it closes, so they are passed on before
        // the client is closed.
        connect(target, &QTcpSocket::disconnected, client, [=] {
            forward(target, client, false);
            client->disconnectFromHost();
        });
        // Data the client sent while the target was connecting is already in its buffer and may
        // raise no further signal, so it is fetched here.
        forward(client, target, true);
    });
    // The failure answer is meant for a connection that never opened. Once the target is
    // connected, writing it would mix a proxy reply into the relayed stream.
    connect(target, &QTcpSocket::errorOccurred, client, [client, target, failure] {
        if (target->state() != QAbstractSocket::ConnectedState &&
            client->state() == QAbstractSocket::ConnectedState)
            closeWith(client, failure);
    });
    target->connectToHost(host, port);
}

void UpstreamProxy::serveHttp(QTcpSocket *client) {
    auto head = std::make_shared<QByteArray>();
    connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
        *head += client->readAll();
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0) {
            // A head still without its blank line after 16384 bytes is answered with 431, which
            // bounds the buffer.
            if (head->size() > maxHeadBytes)
                closeWith(client,
                          "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        disconnect(client, &QTcpSocket::readyRead, this, nullptr);
        const QList<QByteArray> lines = head->left(end).split('\n');
        const QByteArray early = head->mid(end + 4);
        QByteArray authorization;
        QList<QByteArray> kept;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.toLower().startsWith("proxy-authorization:"))
                authorization = line.mid(line.indexOf(':') + 1).trimmed();
            else if (!line.toLower().startsWith("proxy-connection:"))
                kept.append(line);
        }
        std::optional<qint64> account;
        if (authorization.startsWith("Basic ")) {
            const QByteArray pair = QByteArray::fromBase64(authorization.mid(6));
            // Splits at the first colon, so a password may contain colons: a:b:c is user a with
            // password b:c. An empty user name is never passed to m_authorise.
            const qsizetype colon = pair.indexOf(':');
            if (colon > 0)
                account =
                    m_authorise(QString::fromUtf8(pair.left(colon)), QString::fromUtf8(pair.mid(colon + 1)));
        }
        if (!account) {
            closeWith(client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"demo\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // value() gives an empty array for a missing part, so a short request line ends in a 400
        // rather than an out-of-range access.
        const QList<QByteArray> request = lines.first().trimmed().split(' ');
        const QByteArray bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        QString host;
        quint16 port = 0;
        if (request.value(0) == "CONNECT") {
            if (!parseAuthority(request.value(1), &host, &port))
                return closeWith(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            return openTunnel(client, *account, host, port, "HTTP/1.1 200 Connection established\r\n\r\n",
                              bad, early);
        }
        // Absolute form: forwarded in origin form.
        const QByteArray target = request.value(1);
        if (!target.startsWith("http://"))
            return closeWith(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        const QByteArray rest = target.mid(7);
        const qsizetype slash = rest.indexOf('/');
        QByteArray authority = slash < 0 ? rest : rest.left(slash);
        if (!authority.contains(':'))
            authority += ":80";
        if (!parseAuthority(authority, &host, &port))
            return closeWith(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        QByteArray forwarded = request.value(0) + ' ' + (slash < 0 ? QByteArray("/") : rest.mid(slash)) +
                               ' ' + request.value(2) + "\r\n";
        for (const QByteArray &line : std::as_const(kept))
            forwarded += line + "\r\n";
        // The rebuilt head travels as early data, so it is sent first and counted as upload. The
        // greeting is empty because the client's answer comes from the target itself.
        openTunnel(client, *account, host, port, {}, bad, forwarded + "\r\n" + early);
    });
}

void UpstreamProxy::serveSocks(QTcpSocket *client) {
    auto buffer = std::make_shared<QByteArray>();
    auto stage = std::make_shared<int>(0); // 0 greeting, 1 credentials, 2 request
    auto account = std::make_shared<std::optional<qint64>>();
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, stage, account] {
        *buffer += client->readAll();
        if (buffer->size() > maxHeadBytes)
            return client->abort();
        const auto at = [&](qsizetype i) { return quint8(buffer->at(i)); };
        // One read may hold several handshake messages, or only part of one. Each stage removes
        // what it has used and loops on, or returns to wait for more with the buffer intact.
        for (;;) {
            if (*stage == 0) {
                // The size is tested before at(1) is read. The bytes 05 01 02 offer one method and
                // need 2 + 1 = 3 bytes.
                if (buffer->size() < 2 || buffer->size() < 2 + at(1))
                    return;
                const QByteArray methods = buffer->mid(2, at(1));
                buffer->remove(0, 2 + at(1));
                // Only method 2, user name and password, is accepted; a client that does not offer
                // it gets FF and is closed.
                if (!methods.contains('\x02'))
                    return closeWith(client, QByteArray("\x05\xff", 2));
                client->write(QByteArray("\x05\x02", 2));
                *stage = 1;
            } else if (*stage == 1) {
                if (buffer->size() < 2)
                    return;
                const qsizetype userLength = at(1);
                if (buffer->size() < 3 + userLength)
                    return;
                // The password length follows the name. A name of 3 and a password of 4 bytes make
                // 3 + 3 + 4 = 10 bytes in all.
                const qsizetype passLength = at(2 + userLength);
                if (buffer->size() < 3 + userLength + passLength)
                    return;
                *account = m_authorise(QString::fromUtf8(buffer->mid(2, userLength)),
                                       QString::fromUtf8(buffer->mid(3 + userLength, passLength)));
                buffer->remove(0, 3 + userLength + passLength);
                if (!*account)
                    return closeWith(client, QByteArray("\x01\x01", 2));
                // The explicit length matters: without it the array would end at the zero byte.
                client->write(QByteArray("\x01\x00", 2));
                *stage = 2;
            } else {
                if (buffer->size() < 5)
                    return;
                const quint8 type = at(3);
                // Four header bytes, the address and two port bytes: 10 for IPv4, 22 for IPv6. A
                // host name adds its length byte, so example.com takes 7 + 11 = 18.
                const qsizetype length = type == 1 ? 10 : type == 4 ? 22 : 7 + at(4);
                if (buffer->size() < length)
                    return;
                if (at(1) != 1 || (type != 1 && type != 3 && type != 4))
                    return closeWith(client, QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                QString host;
                if (type == 1)
                    host = QHostAddress(quint32((at(4) << 24) | (at(5) << 16) | (at(6) << 8) | at(7)))
                               .toString();
                else if (type == 4)
                    host = QHostAddress(reinterpret_cast<const quint8 *>(buffer->constData() + 4)).toString();
                else
                    host = QString::fromUtf8(buffer->mid(5, at(4)));
                // The port is the last two bytes, high byte first: 01 BB is 443.
                const quint16 port = quint16((at(length - 2) << 8) | at(length - 1));
                const QByteArray early = buffer->mid(length);
                disconnect(client, &QTcpSocket::readyRead, this, nullptr);
                // The success reply is sent only once the target has connected; a failed
                // connection gets reply code 5 instead.
                return openTunnel(client, **account, host, port,
                                  QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10),
                                  QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10), early);
            }
        }
    });
}

} // namespace ravik::demo
