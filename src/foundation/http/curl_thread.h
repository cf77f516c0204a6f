// SPDX-License-Identifier: GPL-3.0-or-later
// The process's network thread and what crosses it. Every transfer runs there: sockets, TLS,
// curl's callbacks, the body's appending and unpacking, so that the thread that asks (the
// window's, for most requests) never waits on the network. The thread starts with the first
// request and ends when the application object goes; a request made after that ends at once as
// cancelled. The asking thread holds a CurlRequest, which gets the reply on that thread, once.
#pragma once

#include "foundation/http/curl_transfer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
using CURLM = void;

namespace ravik {

namespace networkThread {
// Runs `work` on the network thread, after the work posted before it from the same thread; false
// (and `work` dropped) when the thread has ended or there is no application object to end it with.
bool post(std::function<void()> work);
// True on the network thread.
[[nodiscard]] bool isCurrent();
} // namespace networkThread

// One curl multi handle, driven by the network thread's event loop: a socket notifier for each
// socket curl watches and one timer for curl's time-outs. It keeps the connections of its
// transfers open for the next request to the same server. Lives on the network thread; the
// transfers running on it are its children and end with it.
class CurlDriver : public QObject {
public:
    explicit CurlDriver(QObject *parent);
    ~CurlDriver() override;
    CurlDriver(const CurlDriver &) = delete;
    CurlDriver &operator=(const CurlDriver &) = delete;

    bool add(CURL *easy);
    void remove(CURL *easy);

private:
    struct Watch {
        QPointer<CurlTransfer> transfer; // the one the socket was last watched for
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int socketCallback(CURL *, int socket, int what, void *self, void *);
    static int timerCallback(CURLM *, long timeoutMs, void *self);
    void watch(CURL *easy, int socket, int what);
    void act(int socket, int flags);

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<int, Watch> m_watches;
    bool m_closing = false;
};

// A hold, from any thread, on one driver and so on its kept connections: the clients of one
// asking thread share one, and its connections close when the last hold goes.
class CurlConnections {
public:
    // The asking thread's; a new one when none of its holds is left.
    static std::shared_ptr<CurlConnections> forThisThread();
    ~CurlConnections();
    CurlConnections(const CurlConnections &) = delete;
    CurlConnections &operator=(const CurlConnections &) = delete;

    // On the network thread only: the driver, made at the first call; null while the thread ends.
    [[nodiscard]] CurlDriver *driver() const;

private:
    CurlConnections();
    // Read and written on the network thread only.
    struct Slot {
        CurlDriver *driver = nullptr;
    };
    Slot *m_slot;
};

class CurlRequest;

// Carries a transfer's reply from the network thread to the request that waits for it.
class CurlReplyLink {
public:
    explicit CurlReplyLink(CurlRequest *request)
        : m_request(request) {}

    // Network thread: queues `reply` for the request on its thread, unless it has gone or has its
    // end already. The first call only.
    void deliver(HttpReply reply);
    // The request's thread: nothing is delivered from now on.
    void release();
    [[nodiscard]] bool isReleased();

    // The transfer running for the request; read and written on the network thread only.
    CurlTransfer *transfer = nullptr;

private:
    std::mutex m_mutex;
    CurlRequest *m_request;
};

// The asking thread's end of one request: starts the transfer on the network thread and gets its
// reply on this thread. It ends exactly once: with the reply, or at once with a cancel (the
// transfer then stops on the network thread and its reply is dropped). Going away stops the
// transfer too.
class CurlRequest : public QObject {
public:
    CurlRequest(CurlTransfer::Plan plan, std::shared_ptr<CurlConnections> connections);
    ~CurlRequest() override;
    CurlRequest(const CurlRequest &) = delete;
    CurlRequest &operator=(const CurlRequest &) = delete;

    void start();
    // Ends the request with `error` now, unless it has ended already.
    void cancel(const HttpError &error);

    [[nodiscard]] bool isFinished() const { return m_finished; }
    // The reply, moved out; once, after the end.
    [[nodiscard]] HttpReply takeReply() { return *std::exchange(m_reply, std::nullopt); }

    // Waits for the end; one waiter at a time.
    auto operator co_await() noexcept {
        struct Awaiter {
            CurlRequest *request;
            [[nodiscard]] bool await_ready() const noexcept { return request->isFinished(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { request->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    friend class CurlReplyLink;
    void end(HttpReply reply);
    void stopTransfer();

    std::optional<CurlTransfer::Plan> m_plan;
    std::shared_ptr<CurlConnections> m_connections;
    std::shared_ptr<CurlReplyLink> m_link;
    bool m_finished = false;
    std::optional<HttpReply> m_reply;
    std::coroutine_handle<> m_waiter;
};

} // namespace ravik
