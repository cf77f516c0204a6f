// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_socket.h"

#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik::tarnix {

ClientSocket::ClientSocket(int descriptor, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_readNotifier(descriptor, QSocketNotifier::Read)
    , m_writeNotifier(descriptor, QSocketNotifier::Write) {
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        m_peerAddress = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
        if (address.ss_family == AF_INET)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    }
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] {
        m_readNotifier.setEnabled(false);
        Q_EMIT readyRead();
    });
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &ClientSocket::flush);
}

ClientSocket::~ClientSocket() {
    closeNow(false);
}

qint64 ClientSocket::read(char *data, qint64 maxSize) {
    if (m_descriptor < 0 || m_readEnded)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(m_descriptor, data, size_t(maxSize), 0);
        if (n > 0) {
            m_readNotifier.setEnabled(true);
            return n;
        }
        if (n == 0) {
            m_readEnded = true;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_readNotifier.setEnabled(true);
            return 0;
        }
        m_readEnded = true;
        fail();
        return -1;
    }
}

qint64 ClientSocket::write(const char *data, qint64 size) {
    if (m_descriptor < 0 || m_failed || m_writeShut || m_shutdownPending || m_closePending)
        return -1;
    qint64 written = 0;
    if (m_queue.size() == m_queueOffset) {
        for (;;) {
            const ssize_t n = ::send(m_descriptor, data, size_t(size), MSG_NOSIGNAL);
            if (n >= 0) {
                written = n;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail();
                return -1;
            }
            break;
        }
    }
    if (written < size) {
        m_queue.append(data + written, size - written);
        m_writeNotifier.setEnabled(true);
    }
    return size;
}

void ClientSocket::flush() {
    bool progress = false;
    while (m_queueOffset < m_queue.size()) {
        const ssize_t n = ::send(m_descriptor, m_queue.constData() + m_queueOffset,
                                 size_t(m_queue.size() - m_queueOffset), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail();
            return;
        }
        m_queueOffset += n;
        progress = true;
    }
    if (m_queueOffset == m_queue.size()) {
        m_queue = QByteArray(); // an idle connection keeps no buffer
        m_queueOffset = 0;
        m_writeNotifier.setEnabled(false);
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
    if (bytesToWrite() > 0) {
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

void ClientSocket::fail() {
    if (m_failed)
        return;
    m_failed = true;
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    // Told from the event loop, never from inside the caller's read() or write().
    QTimer::singleShot(0, this, [this] { Q_EMIT failed(); });
}

void ClientSocket::closeNow(bool notify) {
    if (m_descriptor < 0)
        return;
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
    m_queue = QByteArray();
    m_queueOffset = 0;
    if (notify)
        Q_EMIT closed();
}

} // namespace ravik::tarnix
