// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimerEvent>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

// A node's handshake answer is a few dozen bytes; anything far larger is not a proxy talking.
constexpr qsizetype kMaxHandshake = 16 * 1024;

} // namespace

QString connectName(const QString &name, const HostsMap &hosts) {
    const auto values = hosts.lookup(name.toLower());
    if (!values || values->isEmpty())
        return name;
    for (const QString &value : *values) {
        const QHostAddress address(value);
        if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return value;
    }
    for (const QString &value : *values) {
        if (!QHostAddress(value).isNull())
            return value;
    }
    return values->first(); // another name to resolve in its place
}

Dialer::Dialer(const Route &route, const Destination &destination, const HostsMap &hosts, int timeoutMs,
               bool tlsCapable, QObject *parent)
    : QObject(parent)
    , m_route(route)
    , m_destination(destination)
    , m_hosts(hosts)
    , m_timeoutMs(timeoutMs) {
    // nodeUsesTls() reads m_route, which the initializer list has already filled. start() casts
    // the socket to QSslSocket for a TLS node, so that case must create one here even when the
    // caller did not ask for it.
    if (tlsCapable || nodeUsesTls())
        m_socket = new QSslSocket(this);
    else
        m_socket = new QTcpSocket(this);
    // Without this the socket would follow the application-wide proxy setting instead of the route
    // it was given.
    m_socket->setProxy(QNetworkProxy::NoProxy);
}

// After takeSocket() the pointer is null, so a tunnel that was handed over outlives its dialer.
Dialer::~Dialer() {
    if (m_socket && m_socket->parent() == this)
        m_socket->abort();
}

void Dialer::start() {
    // One deadline covers the name lookup, the connection, TLS and the node's handshake together.
    // It is not restarted between stages; succeed() and fail() stop it.
    m_timerId = startTimer(m_timeoutMs);
    connect(m_socket, &QAbstractSocket::readyRead, this, &Dialer::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Dialer::onError);
    if (m_route.kind == Route::Kind::Direct) {
        // A known address is used as it is; the hosts map is consulted only when there is just a
        // name.
        const QString host = m_destination.ip.isNull() ? connectName(m_destination.host, m_hosts)
                                                       : m_destination.ip.toString();
        connect(m_socket, &QAbstractSocket::connected, this, &Dialer::onConnected);
        m_socket->connectToHost(host, m_destination.port, openMode());
        return;
    }
    const ProxyNode &node = m_route.node;
    const QString server = connectName(node.server, m_hosts);
    if (node.tls) {
        auto *ssl = static_cast<QSslSocket *>(m_socket.data());
        if (node.skipCertVerify)
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Waits for encrypted rather than connected, so that the proxy request with its
        // credentials is written only once TLS is up.
        connect(ssl, &QSslSocket::encrypted, this, &Dialer::onConnected);
        // The peer name is the node's own name or its sni, not the result of the hosts lookup,
        // because the certificate is issued for the former.
        ssl->connectToHostEncrypted(server, node.port, node.sni.isEmpty() ? node.server : node.sni);
        return;
    }
    connect(m_socket, &QAbstractSocket::connected, this, &Dialer::onConnected);
    m_socket->connectToHost(server, node.port, openMode());
}

// Plain sockets for the relay run unbuffered (see the mixed port); TLS needs Qt's buffers.
QIODevice::OpenMode Dialer::openMode() const {
    return qobject_cast<QSslSocket *>(m_socket.data()) ? QIODevice::ReadWrite
                                                       : QIODevice::ReadWrite | QIODevice::Unbuffered;
}

QTcpSocket *Dialer::takeSocket() {
    QTcpSocket *socket = m_socket;
    if (!socket)
        return nullptr;
    // The dialer's slots are cut off before the hand-over: otherwise onReadyRead() and onError()
    // would still run for traffic that belongs to the new owner.
    disconnect(socket, nullptr, this, nullptr);
    socket->setParent(nullptr);
    m_socket = nullptr;
    return socket;
}

void Dialer::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_timerId)
        fail(u"timed out"_s, Failure::TimedOut);
}

// Runs when the transport is up: after the TCP connection, or after TLS for a TLS node. A direct
// route is finished at that point. A node still needs its handshake, whose first message is sent
// here; parseHandshake() takes over with the answer. A type other than "http" is spoken to as
// SOCKS5.
void Dialer::onConnected() {
    if (m_stage != Stage::Connecting)
        return;
    if (m_route.kind == Route::Kind::Direct) {
        succeed(0);
        return;
    }
    const ProxyNode &node = m_route.node;
    if (node.type == u"http") {
        const QByteArray authority = m_destination.authority().toUtf8();
        QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!node.username.isEmpty() || !node.password.isEmpty())
            request += "Proxy-Authorization: Basic " +
                       (node.username + u':' + node.password).toUtf8().toBase64() + "\r\n";
        request += "\r\n";
        // The stage moves on before the write, since onReadyRead() ignores input while it is still
        // Connecting.
        m_stage = Stage::HttpConnect;
        m_socket->write(request);
        return;
    }
    m_stage = Stage::SocksGreeting;
    // The SOCKS5 greeting is the version, the number of methods and the methods: 0x00 for no
    // sign-in, 0x02 for user and password. The lengths are passed explicitly because the zero byte
    // would otherwise end the text early.
    if (node.username.isEmpty() && node.password.isEmpty())
        m_socket->write(QByteArray("\x05\x01\x00", 3));
    else
        m_socket->write(QByteArray("\x05\x02\x00\x02", 4));
}

// Sends the SOCKS5 request once the node is satisfied about sign-in. A destination name goes ahead
// of an address, which leaves its resolution to the node.
void Dialer::sendSocksConnect() {
    QByteArray request("\x05\x01\x00", 3);
    if (!m_destination.host.isEmpty()) {
        const QByteArray host = QUrl::toAce(m_destination.host);
        // The name's length travels in a single byte, hence the bound of 255; toAce() gives an
        // empty result for a name it cannot encode.
        if (host.isEmpty() || host.size() > 255) {
            fail(u"the destination name cannot be sent to a SOCKS5 node"_s, Failure::Protocol);
            return;
        }
        request += char(0x03);
        request += char(host.size());
        request += host;
    } else if (m_destination.ip.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = m_destination.ip.toIPv4Address();
        request += char(0x01);
        for (int shift = 24; shift >= 0; shift -= 8)
            request += char((v4 >> shift) & 0xff);
    } else {
        const Q_IPV6ADDR v6 = m_destination.ip.toIPv6Address();
        request += char(0x04);
        request.append(reinterpret_cast<const char *>(v6.c), 16);
    }
    // The port is also sent high byte first: 443 becomes 01 bb.
    request += char(m_destination.port >> 8);
    request += char(m_destination.port & 0xff);
    m_stage = Stage::SocksConnect;
    m_socket->write(request);
}

void Dialer::onReadyRead() {
    // Bytes arriving after Done are left in the socket for whoever takes it.
    if (m_stage == Stage::Done || m_stage == Stage::Connecting)
        return;
    parseHandshake();
    // An unbuffered socket reports the peer's close only through its reads.
    if (m_stage != Stage::Done && m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        fail(u"the node closed the connection during its handshake"_s, Failure::Protocol);
}

// Collects input in m_buffer and consumes it stage by stage. A return on a short buffer waits for
// the next readyRead; the loop goes round again after a finished stage because the following
// answer may already be buffered.
void Dialer::parseHandshake() {
    m_buffer += m_socket->readAll();
    if (m_buffer.size() > kMaxHandshake) {
        fail(u"the node's answer is not a proxy handshake"_s, Failure::Protocol);
        return;
    }
    // Converted to quint8 because char may be signed, which would turn a length of 200 into a
    // negative number.
    const auto byteAt = [this](qsizetype i) { return quint8(m_buffer.at(i)); };
    for (;;) {
        switch (m_stage) {
        case Stage::HttpConnect: {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHandshake)
                    fail(u"the node's answer is not HTTP"_s, Failure::Protocol);
                return;
            }
            const QList<QByteArray> status = m_buffer.left(m_buffer.indexOf("\r\n")).split(' ');
            // "HTTP/1.1 200 OK" yields 200. A missing or non-numeric code becomes 0, which below
            // stands for an answer that is not HTTP.
            const int code = status.size() >= 2 && status[0].startsWith("HTTP/1.") ? status[1].toInt() : 0;
            if (code >= 200 && code < 300)
                succeed(end + 4);
            else if (code == 407)
                fail(u"the node wants other credentials (407)"_s, Failure::NotAllowed);
            else if (code == 0)
                fail(u"the node's answer is not HTTP"_s, Failure::Protocol);
            else
                fail(u"the node answered %1"_s.arg(code),
                     code == 403 ? Failure::NotAllowed : Failure::Unreachable);
            return;
        }
        case Stage::SocksGreeting: {
            if (m_buffer.size() < 2)
                return;
            const quint8 method = byteAt(1);
            const bool hasCredentials = !m_route.node.username.isEmpty() || !m_route.node.password.isEmpty();
            if (byteAt(0) != 0x05) {
                fail(u"the node's answer is not SOCKS5"_s, Failure::Protocol);
                return;
            }
            m_buffer.remove(0, 2);
            // A node may choose no sign-in even when credentials were offered.
            if (method == 0x00) {
                sendSocksConnect();
            } else if (method == 0x02 && hasCredentials) {
                const QByteArray user = m_route.node.username.toUtf8().left(255);
                const QByteArray pass = m_route.node.password.toUtf8().left(255);
                // The sign-in message has a version of its own, 1 rather than 5, and one-byte
                // lengths, which is why both texts are cut to 255 bytes.
                QByteArray auth(1, char(0x01));
                auth += char(user.size());
                auth += user;
                auth += char(pass.size());
                auth += pass;
                m_stage = Stage::SocksAuth;
                m_socket->write(auth);
            } else {
                fail(u"the node accepts none of the offered ways to sign in"_s, Failure::NotAllowed);
                return;
            }
            // If sendSocksConnect() failed, the stage is Done and the next turn of the loop
            // returns.
            continue;
        }
        case Stage::SocksAuth:
            if (m_buffer.size() < 2)
                return;
            if (byteAt(1) != 0x00) {
                fail(u"the node refused the credentials"_s, Failure::NotAllowed);
                return;
            }
            m_buffer.remove(0, 2);
            sendSocksConnect();
            continue;
        case Stage::SocksConnect: {
            // The fifth byte is needed to work out the answer's length when it carries a name.
            if (m_buffer.size() < 5)
                return;
            if (byteAt(0) != 0x05) {
                fail(u"the node's answer is not SOCKS5"_s, Failure::Protocol);
                return;
            }
            const quint8 reply = byteAt(1);
            if (reply != 0x00) {
                const Failure failure = reply == 0x02                    ? Failure::NotAllowed
                                        : reply == 0x05                  ? Failure::Refused
                                        : reply == 0x06                  ? Failure::TimedOut
                                        : reply == 0x03 || reply == 0x04 ? Failure::Unreachable
                                                                         : Failure::Protocol;
                fail(u"the node answered SOCKS5 code %1"_s.arg(reply), failure);
                return;
            }
            const quint8 type = byteAt(3);
            // Four bytes of header, the address and two of port: 4+4+2 for IPv4, 4+16+2 for IPv6,
            // and 4+1+n+2 for a name of n bytes, so 18 for n = 11. The whole answer must be
            // consumed, or its tail would pass for destination data.
            const qsizetype length = type == 0x01   ? 10
                                     : type == 0x04 ? 22
                                     : type == 0x03 ? 7 + byteAt(4)
                                                    : -1;
            if (length < 0) {
                fail(u"the node's answer is not SOCKS5"_s, Failure::Protocol);
                return;
            }
            if (m_buffer.size() < length)
                return;
            succeed(length);
            return;
        }
        case Stage::Connecting:
        case Stage::Done:
            return;
        }
    }
}

void Dialer::onError(QAbstractSocket::SocketError error) {
    if (m_stage == Stage::Done)
        return;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        fail(u"connection refused"_s, Failure::Refused);
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(u"name not found"_s, Failure::Unreachable);
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(u"timed out"_s, Failure::TimedOut);
        return;
    case QAbstractSocket::RemoteHostClosedError:
        fail(m_stage == Stage::Connecting ? u"the peer closed the connection"_s
                                          : u"the node closed the connection during its handshake"_s,
             Failure::Protocol);
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        fail(u"the TLS handshake with the node failed"_s, Failure::Protocol);
        return;
    default:
        fail(u"connection failed"_s, Failure::Unreachable);
        return;
    }
}

// Ends the dial with consumed bytes of m_buffer belonging to the handshake; what follows them is
// kept for takeLeftover(). The signal comes last, when the socket and the leftover are ready to be
// taken.
void Dialer::succeed(qsizetype consumed) {
    m_stage = Stage::Done;
    if (m_timerId)
        killTimer(std::exchange(m_timerId, 0));
    m_leftover = m_buffer.mid(consumed);
    m_buffer.clear();
    Q_EMIT ready();
}

void Dialer::fail(const QString &reason, Failure failure) {
    if (m_stage == Stage::Done)
        return;
    // Set before abort(), so that signals raised by closing the socket find the dial finished. The
    // first outcome stands, and a later failure is not reported.
    m_stage = Stage::Done;
    if (m_timerId)
        killTimer(std::exchange(m_timerId, 0));
    if (m_socket)
        m_socket->abort();
    Q_EMIT failed(reason, failure);
}

} // namespace ravik::tarnix
