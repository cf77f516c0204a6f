// SPDX-License-Identifier: GPL-3.0-or-later
// An HTTP server on 127.0.0.1, port 0, with a thread of its own and blocking sockets, for answers
// that must go on while the test's thread is busy or blocked: it reads each request's head and
// hands the connection to a function that writes the answer as it likes.
#pragma once

#include <QtGlobal>
#include <functional>
#include <limits>
#include <thread>

namespace ravik::fakes {

class ThreadedHttpServer {
public:
    // Writes the answer to the connected socket; the server closes it afterwards.
    using Answer = std::function<void(int socket)>;

    // Listens at once; answers the first `connections` connections, one after the other.
    explicit ThreadedHttpServer(Answer answer, int connections = std::numeric_limits<int>::max());
    ~ThreadedHttpServer();
    Q_DISABLE_COPY_MOVE(ThreadedHttpServer)

    // Takes no more connections and waits for the answer under way.
    void stop();
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    void serve(const Answer &answer, int connections) const;

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace ravik::fakes
