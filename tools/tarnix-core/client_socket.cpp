// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_socket.h"

#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik::tarnix {

namespace {

// The result is not looked at: a socket that keeps Nagle's delay still carries the same bytes,
// just later.
void setLowDelay(int descriptor) {
    const int one = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// Owns the descriptor from here on and closes it in closeNow(). A constructor cannot return an
// error, so a failed watch() shows in hasFailed() and, from the event loop, as failed().
ClientSocket::ClientSocket(int descriptor, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_poll(EventPoll::current()) {
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    setLowDelay(m_descriptor);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // When the peer is already gone the address stays null and the port 0; the socket is still
    // watched.
    if (::getpeername(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        m_peerAddress = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
        if (address.ss_family == AF_INET)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    }
    watch();
}

// Sets no flags on the descriptor: a blocking one would stall the whole thread in recv() or
// send().
ClientSocket::ClientSocket(int descriptor, const QHostAddress &peerAddress, quint16 peerPort, QObject *parent)
    : ClientSocket(descriptor, peerAddress, peerPort, false, parent) {}

ClientSocket::ClientSocket(int descriptor, const QHostAddress &peerAddress, quint16 peerPort, bool connecting,
                           QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_poll(EventPoll::current())
    , m_peerAddress(peerAddress)
    , m_peerPort(peerPort)
    , m_connecting(connecting) {
    watch();
}

ClientSocket *ClientSocket::connectTo(const QHostAddress &address, quint16 port, int *error,
                                      QObject *parent) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(v4);
        in->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        static_assert(sizeof bytes.c == sizeof in6->sin6_addr.s6_addr);
        std::memcpy(in6->sin6_addr.s6_addr, bytes.c, sizeof bytes.c);
        in6->sin6_port = htons(port);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        *error = EAFNOSUPPORT;
        return nullptr;
    }
    // Asked before the descriptor is opened, so there is nothing to close on this way out.
    if (!EventPoll::current()) {
        *error = EBADF;
        return nullptr;
    }
    const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        *error = errno;
        return nullptr;
    }
    setLowDelay(descriptor);
    int result;
    do {
        result = ::connect(descriptor, reinterpret_cast<const sockaddr *>(&storage), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINPROGRESS) {
        *error = errno;
        ::close(descriptor);
        return nullptr;
    }
    // A peer on this machine has mostly answered by now: asking again spares a round of the
    // event loop before the connection is used.
    bool connecting = result != 0;
    // The second connect() reports how the first one stands: 0 or EISCONN when it is through,
    // EALREADY while it still runs, and otherwise the reason it failed, so a refused local port is
    // told to the caller at once.
    if (connecting) {
        result = ::connect(descriptor, reinterpret_cast<const sockaddr *>(&storage), length);
        if (result == 0 || errno == EISCONN) {
            connecting = false;
        } else if (errno != EALREADY && errno != EINPROGRESS && errno != EINTR) {
            *error = errno;
            ::close(descriptor);
            return nullptr;
        }
    }
    auto *socket = new ClientSocket(descriptor, address, port, connecting, parent);
    // watch() may have failed inside the constructor. Deleting the socket closes the descriptor
    // and also drops the queued failed(), so the caller hears of the error once, through *error.
    if (socket->m_failed) {
        *error = socket->m_error;
        delete socket;
        return nullptr;
    }
    return socket;
}

ClientSocket::~ClientSocket() {
    closeNow(false);
}

// Watched edge-triggered for everything at once, from start to close: what it waits for never
// changes, so watching costs one call a connection. An edge comes with every arrival, so a
// reader that has read all there was hears of the next bytes.
void ClientSocket::watch() {
    const int error =
        m_poll ? m_poll->watch(m_descriptor, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this) : EBADF;
    if (error != 0)
        fail(error);
}

// The order matters: the hang-up is noted first because onConnectEnded() looks at it, then room
// for writing is used, and reading is announced last.
void ClientSocket::onPollEvents(std::uint32_t events) {
    if (m_failed)
        return;
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        m_peerClosed = true;
    // Errors and hang-ups count here too, since a refused connection may report nothing else and
    // would otherwise stay connecting.
    if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
        if (m_connecting)
            onConnectEnded();
        else if (m_queueOffset < m_queue.size())
            flush();
    }
    // Checked anew because flush(), or a slot of connected() or bytesWritten(), may have closed
    // the socket meanwhile. As members are read after those slots, a slot must end this object
    // with deleteLater(), not delete. Hang-ups are announced as well, so that the reader calls
    // read() and meets the end.
    if (m_descriptor >= 0 && !m_connecting && !m_failed &&
        (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        Q_EMIT readyRead();
}

void ClientSocket::onConnectEnded() {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of a non-blocking connect(); reading it also clears it.
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0 && m_peerClosed)
        error = ECONNRESET;
    if (error != 0) {
        fail(error);
        return;
    }
    m_connecting = false;
    // Bytes written while connecting were queued and go out now. flush() carries out a waiting
    // shutdown itself, so the other branch serves an empty queue.
    if (m_queueOffset < m_queue.size())
        flush();
    else if (m_shutdownPending) {
        m_shutdownPending = false;
        shutdownWrite();
    }
    if (m_descriptor >= 0 && !m_failed)
        Q_EMIT connected();
}

// maxSize must be above 0: recv() returns 0 for an empty buffer as well, which would be taken for
// the peer's end.
qint64 ClientSocket::read(char *data, qint64 maxSize) {
    if (m_descriptor < 0 || m_readEnded || m_failed)
        return -1;
    if (m_connecting)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(m_descriptor, data, size_t(maxSize), 0);
        if (n > 0)
            return n;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n == 0) {
            // Remembered so that later calls return -1 without asking the kernel. This is no
            // failure: writing may go on.
            m_readEnded = true;
            return -1;
        }
        if (errno == EINTR)
            continue;
        m_readEnded = true;
        fail(errno);
        return -1;
    }
}

// Returns the full size even when the kernel takes less: of 10000 bytes with room for 4000, 6000
// are queued and 10000 is returned. bytesToWrite() tells the caller when to hold back.
qint64 ClientSocket::write(const char *data, qint64 size) {
    if (m_descriptor < 0 || m_failed || m_writeShut || m_shutdownPending || m_closePending)
        return -1;
    qint64 written = 0;
    // With older bytes still queued, sending directly would put the new ones ahead of them.
    if (m_queue.size() == m_queueOffset && !m_connecting) {
        for (;;) {
            const ssize_t n = ::send(m_descriptor, data, size_t(size), MSG_NOSIGNAL);
            if (n >= 0) {
                written = n;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(errno);
                return -1;
            }
            break;
        }
    }
    if (written < size)
        m_queue.append(data + written, size - written); // written on the next edge of room
    return size;
}

void ClientSocket::flush() {
    bool progress = false;
    // Sends until the queue is empty or the kernel is full; stopping earlier could leave no
    // further edge to wake it. The offset moves instead of the bytes: 2500 sent of 6000 leave 3500
    // to write.
    while (m_queueOffset < m_queue.size()) {
        const ssize_t n = ::send(m_descriptor, m_queue.constData() + m_queueOffset,
                                 size_t(m_queue.size() - m_queueOffset), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail(errno);
            return;
        }
        m_queueOffset += n;
        progress = true;
    }
    if (m_queueOffset == m_queue.size()) {
        // Emptied before the waiting shutdown, which would find bytes to write and put itself off
        // again.
        m_queue = QByteArray(); // an idle connection keeps no buffer
        m_queueOffset = 0;
        if (m_shutdownPending) {
            m_shutdownPending = false;
            shutdownWrite();
        }
        if (m_closePending) {
            closeNow(true);
            return;
        }
    }
    if (progress)
        Q_EMIT bytesWritten();
}

void ClientSocket::shutdownWrite() {
    if (m_descriptor < 0 || m_writeShut)
        return;
    // Once the shutdown is pending, write() refuses more bytes, so the queue can only shrink until
    // flush() or onConnectEnded() completes it.
    if (bytesToWrite() > 0 || m_connecting) {
        m_shutdownPending = true;
        return;
    }
    m_writeShut = true;
    ::shutdown(m_descriptor, SHUT_WR);
}

void ClientSocket::closeAfterWrite() {
    if (m_descriptor < 0)
        return;
    if (bytesToWrite() > 0) {
        m_closePending = true;
        return;
    }
    closeNow(true);
}

void ClientSocket::abort() {
    closeNow(false);
}

void ClientSocket::fail(int error) {
    if (m_failed)
        return;
    // The first error stays. The descriptor remains open until abort(), closeAfterWrite() or the
    // destructor closes it.
    m_failed = true;
    m_error = error;
    // Told from the event loop, never from inside the caller's read() or write().
    QTimer::singleShot(0, this, [this] { Q_EMIT failed(); });
}

void ClientSocket::closeNow(bool notify) {
    // Makes a second close harmless: the number may by then belong to another connection. For the
    // same reason the poll is told before the descriptor is closed.
    if (m_descriptor < 0)
        return;
    if (m_poll)
        m_poll->closing(m_descriptor);
    ::close(m_descriptor);
    m_descriptor = -1;
    m_queue = QByteArray();
    m_queueOffset = 0;
    if (notify)
        Q_EMIT closed();
}

} // namespace ravik::tarnix
