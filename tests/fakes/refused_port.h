// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback port that refuses connections for as long as the object lives. The port is bound
// but never listened on, so nothing else (a server of a test running alongside included) can be
// handed it meanwhile; a port merely closed again could be. Also the binding itself, for servers.
#pragma once

#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik::fakes {

// A TCP socket bound to a loopback port the system picks, not listening yet, and its port; -1 when
// none could be bound.
inline int bindLoopbackPort(quint16 &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

class RefusedPort {
public:
    RefusedPort() {
        m_fd = bindLoopbackPort(m_port);
        if (m_fd < 0)
            qFatal("RefusedPort: no loopback port could be bound");
    }
    ~RefusedPort() { ::close(m_fd); }
    RefusedPort(const RefusedPort &) = delete;
    RefusedPort &operator=(const RefusedPort &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace ravik::fakes
