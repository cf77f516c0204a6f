// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_origin.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik::fakes {

// Each server here accepts on a loopback socket and reacts to incoming bytes through event-loop
// handlers, keeping counts or parsed requests for the test to read afterwards. The origin reads a
// request head and picks its reaction from the mode set at that moment. The silent and stream
// servers count bytes without parsing them, and the counting server reads raw descriptors through
// a notifier. A server must be listening before its port means anything. The client helper at the
// end spins the event loop, so a proxy and an origin living in the same thread can still answer
// it.
QByteArray FakeHttpOrigin::Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key == name.toLower())
            return value;
    }
    return {};
}

FakeHttpOrigin::FakeHttpOrigin(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpOrigin::onConnection);
}

// Port 0 lets the system pick a free port, which port() reports afterwards.
bool FakeHttpOrigin::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FakeHttpOrigin::onConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request head may arrive in several pieces, so the partial text is shared with the
        // handler and lives as long as the connection's lambda.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // This comes before the head is complete: the first bytes are enough to abort, and no
            // request is recorded.
            if (m_mode == Mode::Drop) {
                socket->abort();
                return;
            }
            // A stalled origin keeps collecting bytes, but even a complete head is not added to
            // m_requests.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || m_mode == Mode::Stall)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append(
                        {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
            }
            m_requests.append(request);
            if (m_mode == Mode::Garbage) {
                socket->write("\x01\x02 this is not HTTP\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) +
                                " Fake\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                                "\r\nContent-Type: text/plain\r\n";
            for (const auto &[name, value] : std::as_const(m_extraHeaders))
                answer += name + ": " + value + "\r\n";
            answer += "Connection: close\r\n\r\n" + m_body;
            socket->write(answer);
            // Bytes still queued by write() go out before the socket closes.
            socket->disconnectFromHost();
        });
    }
}

FakeSilentServer::FakeSilentServer(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            // Once Qt's buffer holds 4096 bytes it stops reading from the kernel, which is what
            // holds the sender back; 0 means no limit.
            socket->setReadBufferSize(m_reading ? 0 : 4096);
            // Sockets are not deleted on disconnect, because setReading() walks these plain
            // pointers later.
            m_sockets.append(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (m_reading)
                    m_received += socket->readAll().size();
            });
        }
    });
}

void FakeSilentServer::setReading(bool reading) {
    m_reading = reading;
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        socket->setReadBufferSize(reading ? 0 : 4096);
        // Bytes buffered during the pause may bring no further readyRead, so they are counted
        // here.
        if (reading)
            m_received += socket->readAll().size();
    }
}

bool FakeSilentServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

FakeStreamServer::FakeStreamServer(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { m_received += socket->readAll().size(); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The size is read on accept, so setSendBytes() affects later connections only. Bytes
            // 0 to 25 are 'a' to 'z', and byte 26 is 'a' again.
            QByteArray data(m_sendBytes, Qt::Uninitialized);
            for (qint64 i = 0; i < m_sendBytes; ++i)
                data[i] = char('a' + i % 26);
            socket->write(data);
        }
    });
}

bool FakeStreamServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

FakeCountingServer::FakeCountingServer(QObject *parent)
    : QObject(parent) {
    // The override creates no QTcpSocket, so serve() owns the descriptor and must close it.
    m_server.accepted = [this](int descriptor) { serve(descriptor); };
}

void FakeCountingServer::serve(int descriptor) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    auto count = std::make_shared<qint64>(0);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, descriptor, count] {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (n > 0) {
                *count += n;
                continue;
            }
            // Drained for now; the notifier fires again when more arrives.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // Zero means the client has ended its sending; other errors close without an answer.
            if (n == 0) {
                const QByteArray answer = "got " + QByteArray::number(*count);
                [[maybe_unused]] const auto sent =
                    ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            }
            // The notifier stops before the close, since the descriptor number can be reused at
            // once. It is deleted later because its own signal is still running.
            notifier->setEnabled(false);
            ::close(descriptor);
            notifier->deleteLater();
            return;
        }
    });
}

std::optional<QByteArray> getThroughProxy(quint16 proxyPort, quint16 originPort, const QByteArray &path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, proxyPort);
    if (!socket.waitForConnected(10'000))
        return std::nullopt;
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(originPort);
    socket.write("GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&socket, &answer] {
            // Each poll drains the socket; the readAll() after the wait picks up what came with
            // the close.
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        20'000);
    answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 200"))
        return std::nullopt;
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace ravik::fakes
