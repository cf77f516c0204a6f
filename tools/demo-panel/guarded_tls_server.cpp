// SPDX-License-Identifier: GPL-3.0-or-later
#include "guarded_tls_server.h"

#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ravik::demo {

namespace {

// The socket property that holds the guard, so that answered() can find it again from the socket
// alone.
constexpr const char *guardProperty = "ravikRequestGuard";

// Follows the framing of the requests on one connection, ahead of the HTTP server's own reading
// (its slot is connected first): the header block within its bound, then a body of the length
// it announced. A request over a bound is answered here and the connection closed, its bytes
// read and dropped, so that the HTTP server never gathers them.
class RequestGuard : public QObject {
public:
    // Made once the handshake is done and owned by the socket, so the guard and its timer go with
    // the connection. The idle clock starts at once: a client that completes the handshake and
    // then sends nothing is disconnected after 5 s.
    RequestGuard(QSslSocket *socket, qint64 maxBodyBytes)
        : QObject(socket)
        , m_socket(socket)
        , m_maxBodyBytes(maxBodyBytes) {
        socket->setProperty(guardProperty, QVariant::fromValue<QObject *>(this));
        m_idle.setSingleShot(true);
        m_idle.setInterval(GuardedTlsServer::idleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, socket, &QAbstractSocket::disconnectFromHost);
        connect(socket, &QIODevice::readyRead, this, &RequestGuard::read);
        m_idle.start();
    }

    void answered() {
        // The count stops at zero, so an answer reported while none is owed cannot cancel out a
        // later request. With two requests owed, the first answer leaves one and the idle clock
        // stays stopped until the second.
        m_owed = std::max(0, m_owed - 1);
        if (m_owed == 0 && !m_refused)
            m_idle.start();
    }

private:
    void read() {
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // Peeked, not read: the bytes stay in the socket for the HTTP server's own slot.
        const QByteArray bytes = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < bytes.size() && !m_refused) {
            if (m_bodyLeft > 0) {
                const qint64 taken = std::min<qint64>(m_bodyLeft, bytes.size() - at);
                m_bodyLeft -= taken;
                at += qsizetype(taken);
                if (m_bodyLeft == 0)
                    ++m_owed;
                continue;
            }
            // Takes all the rest, body bytes included, and searches what was kept from its start,
            // so a blank line split between two reads is still found.
            m_header.append(bytes.constData() + at, bytes.size() - at);
            const qsizetype end = m_header.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_header.size() > GuardedTlsServer::maxHeaderBytes)
                    refuse(431, "Request Header Fields Too Large");
                break;
            }
            // Steps back over what was appended beyond the blank line. With 60 bytes kept, 100 new
            // ones and end at 96, the header takes 100 of the 160; 60 are left over, so the body
            // starts at 40 in the new bytes.
            at = bytes.size() - (m_header.size() - (end + 4));
            const QByteArray header = m_header.left(end);
            m_header.clear();
            if (end > GuardedTlsServer::maxHeaderBytes)
                refuse(431, "Request Header Fields Too Large");
            else
                frame(header);
        }
        if (m_refused)
            return;
        // While an answer is owed, the silence is not the client's fault and the clock is off.
        // Otherwise each arrival restarts it, also in the middle of a header or a body.
        if (m_owed > 0)
            m_idle.stop();
        else
            m_idle.start();
    }

    // Reads the body's length from the header block (the request line first).
    void frame(const QByteArray &header) {
        qint64 length = 0;
        const QList<QByteArray> lines = header.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            // A chunked body announces no total length, so it could not be held to the bound
            // beforehand.
            if (name == "transfer-encoding")
                return refuse(411, "Length Required");
            if (name != "content-length")
                continue;
            bool ok = false;
            length = lines[i].mid(colon + 1).trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                return refuse(400, "Bad Request");
        }
        if (length > m_maxBodyBytes)
            return refuse(413, "Payload Too Large");
        // Without a body the request is whole already; with one, read() counts it when the last
        // body byte arrives.
        if (length == 0)
            ++m_owed;
        m_bodyLeft = length;
    }

    // The flag comes first, so that later arrivals are only drained and answered() leaves the
    // clock off. Emptying the socket leaves the HTTP server's slot nothing to read, and
    // disconnectFromHost() closes only after the answer is written out.
    void refuse(int status, const QByteArray &reason) {
        m_refused = true;
        m_idle.stop();
        m_socket->readAll();
        const QByteArray body = "{\"message\":\"" + reason + "\"}";
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        m_socket->disconnectFromHost();
    }

    QSslSocket *m_socket;
    qint64 m_maxBodyBytes;
    QByteArray m_header;
    qint64 m_bodyLeft = 0;
    int m_owed = 0; // whole requests not yet answered
    bool m_refused = false;
    QTimer m_idle;
};

} // namespace

GuardedTlsServer::GuardedTlsServer(QSslConfiguration configuration, qint64 maxBodyBytes, QObject *parent)
    : QTcpServer(parent)
    , m_configuration(std::move(configuration))
    , m_maxBodyBytes(maxBodyBytes) {
    setMaxPendingConnections(maxHandshakes);
}

void GuardedTlsServer::answered(QTcpSocket *socket) {
    // RequestGuard has no Q_OBJECT, so qobject_cast cannot be used. A socket without a guard gives
    // null and is passed over.
    if (auto *guard = dynamic_cast<RequestGuard *>(socket->property(guardProperty).value<QObject *>()))
        guard->answered();
}

void GuardedTlsServer::incomingConnection(qintptr handle) {
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    m_handshakes.removeIf([](const QPointer<QSslSocket> &open) { return open.isNull(); });
    // The oldest handshakes make room, so the list never exceeds maxHandshakes.
    while (m_handshakes.size() >= maxHandshakes)
        if (const QPointer<QSslSocket> oldest = m_handshakes.takeFirst())
            oldest->abort();
    m_handshakes.append(socket);

    socket->setSslConfiguration(m_configuration);
    // Until the handshake completes nobody else owns the socket, so it deletes itself on
    // disconnecting, after a timeout or an abort too.
    const QMetaObject::Connection drop =
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(handshakeTimeoutMs, socket, [socket] {
        if (!socket->isEncrypted())
            socket->abort();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, drop] {
        m_handshakes.removeOne(socket);
        disconnect(drop); // from here the HTTP server owns the connection
        new RequestGuard(socket, m_maxBodyBytes);
        addPendingConnection(socket);
    });
    socket->startServerEncryption();
}

} // namespace ravik::demo
