// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/threaded_http_server.h"

#include "fakes/refused_port.h"

#include <QByteArray>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik::fakes {

// Serves connections one at a time on a thread of its own, started once the socket is listening,
// so a client may connect as soon as the constructor returns. Stopping shuts the listener down,
// joins the thread and only then closes the descriptor.
ThreadedHttpServer::ThreadedHttpServer(Answer answer, int connections) {
    m_listener = bindLoopbackPort(m_port);
    if (m_listener < 0 || ::listen(m_listener, 4) != 0)
        qFatal("ThreadedHttpServer: no loopback port");
    m_thread = std::thread([this, answer = std::move(answer), connections] { serve(answer, connections); });
}

ThreadedHttpServer::~ThreadedHttpServer() {
    stop();
}

void ThreadedHttpServer::stop() {
    // After a join the thread is no longer joinable, so the destructor's stop() following an
    // explicit one does nothing.
    if (!m_thread.joinable())
        return;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

void ThreadedHttpServer::serve(const Answer &answer, int connections) const {
    for (int served = 0; served < connections; ++served) {
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, as after the shutdown in stop(), ends the thread.
        if (peer < 0)
            return;
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, qsizetype(n));
        }
        answer(peer);
        ::close(peer);
    }
}

} // namespace ravik::fakes
