// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/curl_thread.h"

#include "foundation/http/curl_library.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

namespace ravik {

namespace {

using namespace std::chrono_literals;

// One thread for the process, as Qt's own HTTP stack has: started by the first work posted to it,
// ended as the application object goes (its post routines run while the event loops still exist).
class NetworkThread {
public:
    static NetworkThread &instance() {
        // Never destroyed: a thread still running at static destruction is left to the exit.
        static auto *thread = new NetworkThread;
        return *thread;
    }

    bool post(std::function<void()> work) {
        const std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        if (!m_thread) {
            if (!QCoreApplication::instance())
                return false;
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("ravik network"));
            m_context = new QObject;
            m_context->moveToThread(m_thread);
            // Whatever still runs there (drivers, their transfers) goes on that thread as it ends.
            QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater,
                             Qt::DirectConnection);
            qAddPostRoutine(&NetworkThread::end);
            m_thread->start();
        }
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
        return true;
    }

    // Whether it has been started and not ended.
    bool isRunning() {
        const std::lock_guard lock(m_mutex);
        return m_thread && !m_ended;
    }

    bool isCurrent() {
        const std::lock_guard lock(m_mutex);
        return m_thread && QThread::currentThread() == m_thread;
    }

    // The parent of the drivers; on the network thread only.
    QObject *context() const { return m_context; }

private:
    static void end() {
        NetworkThread &self = instance();
        QThread *thread = nullptr;
        {
            const std::lock_guard lock(self.m_mutex);
            self.m_ended = true;
            thread = self.m_thread;
        }
        if (!thread)
            return;
        // Nothing on that thread blocks: its loop ends at the next turn, and the transfers still
        // running end with it (their askers get a cancel).
        thread->quit();
        if (thread->wait(QDeadlineTimer(10s)))
            delete thread;
    }

    std::mutex m_mutex;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    bool m_ended = false;
};

} // namespace

namespace networkThread {

bool post(std::function<void()> work) {
    return NetworkThread::instance().post(std::move(work));
}

bool isCurrent() {
    return NetworkThread::instance().isCurrent();
}

} // namespace networkThread

// ---- the driver ---------------------------------------------------------------------------

CurlDriver::CurlDriver(QObject *parent)
    : QObject(parent) {
    // curl_global_init ran as the library was loaded, before any handle (CurlRequest::start).
    m_multi = curl().multi_init();
    curl().multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlDriver::socketCallback);
    curl().multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl().multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlDriver::timerCallback);
    curl().multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlDriver::~CurlDriver() {
    m_closing = true;
    // The transfers first: each takes its handle out of the multi handle and tells its asker.
    const QObjectList owned = children();
    for (QObject *child : owned)
        delete dynamic_cast<CurlTransfer *>(child);
    curl().multi_cleanup(m_multi);
    for (const Watch &watch : std::as_const(m_watches)) {
        delete watch.read;
        delete watch.write;
    }
}

bool CurlDriver::add(CURL *easy) {
    // curl asks for its timer at once (0 ms): the transfer starts on the next turn of the loop.
    return curl().multi_add_handle(m_multi, easy) == CURLM_OK;
}

void CurlDriver::remove(CURL *easy) {
    curl().multi_remove_handle(m_multi, easy);
}

// No exception leaves a callback into curl: one that cannot do its work tells curl so.
int CurlDriver::socketCallback(CURL *easy, curl_socket_t socket, int what, void *self, void *) {
    try {
        static_cast<CurlDriver *>(self)->watch(easy, socket, what);
        return 0;
    } catch (...) {
        return -1;
    }
}

int CurlDriver::timerCallback(CURLM *, long timeoutMs, void *self) {
    auto *driver = static_cast<CurlDriver *>(self);
    if (driver->m_closing)
        return 0;
    try {
        if (timeoutMs < 0)
            driver->m_timer.stop();
        else
            driver->m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    } catch (...) {
        return -1;
    }
}

void CurlDriver::watch(CURL *easy, curl_socket_t socket, int what) {
    if (m_closing)
        return;
    Watch &watch = m_watches[socket];
    CurlTransfer *transfer = nullptr;
    if (easy)
        curl().easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    watch.transfer = transfer;
    const auto set = [this, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on) {
        if (on && !notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            const int flag = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier, &QSocketNotifier::activated, this, [this, socket, flag] { act(socket, flag); });
        } else if (!on && notifier) {
            // It may be the one whose signal runs now.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
    };
    const bool remove = what == CURL_POLL_REMOVE;
    set(watch.read, QSocketNotifier::Read, !remove && (what & CURL_POLL_IN));
    set(watch.write, QSocketNotifier::Write, !remove && (what & CURL_POLL_OUT));
    if (remove)
        m_watches.remove(socket);
}

void CurlDriver::act(curl_socket_t socket, int flags) {
    if (flags & CURL_CSELECT_IN) {
        const auto found = m_watches.constFind(socket);
        // A transfer that ends here has left the multi handle: nothing of it is left to read.
        if (found != m_watches.cend() && found->transfer && !found->transfer->beforeRead(socket))
            return;
    }
    int running = 0;
    curl().multi_socket_action(m_multi, socket, flags, &running);
    QList<QPointer<CurlTransfer>> ended;
    QList<int> codes;
    int left = 0;
    while (CURLMsg *message = curl().multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CurlTransfer *transfer = nullptr;
        curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer) {
            ended.append(transfer);
            codes.append(int(message->data.result));
        }
    }
    // Outside curl's calls: the ends may start new transfers and remove others.
    for (qsizetype i = 0; i < ended.size(); ++i)
        if (ended[i])
            ended[i]->hopDone(codes[i]);
}

// ---- the holds on a driver ----------------------------------------------------------------

std::shared_ptr<CurlConnections> CurlConnections::forThisThread() {
    thread_local std::weak_ptr<CurlConnections> current;
    std::shared_ptr<CurlConnections> held = current.lock();
    if (!held) {
        held = std::shared_ptr<CurlConnections>(new CurlConnections);
        current = held;
    }
    return held;
}

CurlConnections::CurlConnections()
    : m_slot(new Slot) {}

CurlConnections::~CurlConnections() {
    // A driver is made only by work posted to a running thread; when the thread has ended, its
    // drivers went with it and nothing there reads the slot again. The slot goes with the last of
    // this and the posted work, which the thread may also drop unrun as it ends.
    const std::shared_ptr<Slot> slot(m_slot);
    if (NetworkThread::instance().isRunning())
        networkThread::post([slot] { delete std::exchange(slot->driver, nullptr); });
}

CurlDriver *CurlConnections::driver() const {
    Q_ASSERT(networkThread::isCurrent());
    if (!m_slot->driver) {
        QObject *context = NetworkThread::instance().context();
        if (context)
            m_slot->driver = new CurlDriver(context);
    }
    return m_slot->driver;
}

// ---- the asking thread's end --------------------------------------------------------------

void CurlReplyLink::deliver(HttpReply reply) {
    const std::lock_guard lock(m_mutex);
    CurlRequest *request = std::exchange(m_request, nullptr);
    if (!request)
        return;
    // Under the lock: the request cannot go while the call is queued; once gone, Qt drops it.
    QMetaObject::invokeMethod(
        request, [request, reply = std::move(reply)]() mutable { request->end(std::move(reply)); },
        Qt::QueuedConnection);
}

void CurlReplyLink::release() {
    const std::lock_guard lock(m_mutex);
    m_request = nullptr;
}

bool CurlReplyLink::isReleased() {
    const std::lock_guard lock(m_mutex);
    return m_request == nullptr;
}

CurlRequest::CurlRequest(CurlTransfer::Plan plan, std::shared_ptr<CurlConnections> connections)
    : m_plan(std::move(plan))
    , m_connections(std::move(connections))
    , m_link(std::make_shared<CurlReplyLink>(this)) {}

CurlRequest::~CurlRequest() {
    if (!m_finished)
        stopTransfer();
    m_link->release();
}

void CurlRequest::start() {
    const std::shared_ptr<CurlReplyLink> link = m_link;
    const std::shared_ptr<CurlConnections> connections = m_connections;
    const bool posted =
        networkThread::post([link, connections, plan = *std::exchange(m_plan, std::nullopt)]() mutable {
            // Cancelled before it started: nothing goes out.
            if (link->isReleased())
                return;
            QString loadError;
            if (!curlLibrary::load(&loadError)) {
                link->deliver(HttpError::library(loadError));
                return;
            }
            CurlDriver *driver = connections->driver();
            if (!driver) {
                link->deliver(HttpError(HttpError::Kind::cancelled));
                return;
            }
            (new CurlTransfer(std::move(plan), link, driver))->start();
        });
    if (!posted)
        end(HttpError(HttpError::Kind::cancelled));
}

void CurlRequest::cancel(const HttpError &error) {
    if (m_finished)
        return;
    stopTransfer();
    end(error);
}

void CurlRequest::stopTransfer() {
    m_link->release();
    const std::shared_ptr<CurlReplyLink> link = m_link;
    networkThread::post([link] {
        if (link->transfer)
            link->transfer->fail(HttpError(HttpError::Kind::cancelled));
    });
}

void CurlRequest::end(HttpReply reply) {
    if (m_finished)
        return;
    m_finished = true;
    m_link->release();
    m_reply.emplace(std::move(reply));
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

} // namespace ravik
