// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a panel 50 ms away and against libcurl in this process, each figure held
// against a yardstick measured in the same run: the two take turns, round after round, which goes
// first alternating, and the median of the rounds' ratios is held to the goal, printed with their
// spread (ratio_rounds.h).
// - Ten sequential calls to the demo panel over TLS through a relay that holds every piece 50 ms
//   each way (and a new connection for a round trip, as its TCP handshake would take), with the
//   client's kept connections against a new connection and TLS handshake for every call (what the
//   client did before it kept connections): at most half the time.
// - The CPU time of the network thread for a request on a new TLS connection (a POST to the demo
//   panel), with the trusted authorities as a file (what the client does) against them as bytes
//   (what it does where the file cannot be written): at most 0.1.
// - Downloads from a loopback server, plain (50 MB), gzip (10 MB), TLS (20 MB) and TLS with gzip
//   (10 MB), many short rounds of each, the client against libcurl in this process doing the same
//   work: a new handle and connection for every download on a multi handle kept across them (the
//   authorities loaded once, a full TLS handshake each time, as the client), into memory reserved
//   for the body, on the client's own network thread while the asking thread waits in its event
//   loop, the body handed back to the asking thread and let go after the time is taken, as the
//   client's reply is; the client's share of libcurl's speed (libcurl's time over the client's)
//   at least 0.9. Each side's first download goes unmeasured.
// - The longest pause of a 1 ms timer on the asking thread (the window's, in the application)
//   while a 50 MB download runs, plain and gzip, against the same timer's while libcurl downloads
//   the same body on a thread of its own: at most 1.8 times.
// - The peak of resident memory over what the process held before, for a download at the client's
//   bound (64 MiB), announced, chunked and gzip, against libcurl's into memory reserved for the
//   body: at most 1.25 times.
// Exits with 1 when a goal is missed or a round was not measured.
#include "fakes/demo_panel.h"
#include "fakes/fake_http_server.h"
#include "fakes/refused_port.h"
#include "fakes/threaded_http_server.h"
#include "foundation/http/curl_thread.h"
#include "foundation/http/http_client.h"
#include "foundation/path.h"
#include "ratio_rounds.h"
#include "resident_memory.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <openssl/ssl.h>
#include <qcoro/qcorotask.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ravik;

namespace {

constexpr int runs = 5;
// A loaded machine makes single downloads vary widely (a round's two downloads differ by half and
// more): many short rounds, so that a busy moment spoils a round or two and not the median.
constexpr int downloadRuns = 101;
// A download's size, for a few hundredths of a second each at the speeds of a quiet machine.
constexpr qint64 plainBytes = 50LL * 1000 * 1000;
constexpr qint64 tlsBytes = 20LL * 1000 * 1000;
constexpr qint64 gzipBytes = 10LL * 1000 * 1000;
// The client against libcurl: at least this share of its speed.
constexpr double speedGoal = 0.9;
constexpr int tlsRequests = 10;
constexpr int cpuRounds = 21;
// The authorities as a file: curl loads them once, where the bytes are parsed again for every
// new connection. At most this share of the CPU time of a request with the bytes (it measures
// 0.05 on a quiet machine, to 0.09 beside other builds: a file that cost twice as much misses it).
constexpr double cpuGoal = 0.1;
constexpr int calls = 10;
constexpr int delayMs = 50;
constexpr qint64 downloadBytes = 50LL * 1000 * 1000;
constexpr int pauseRuns = 41;
constexpr int memoryRuns = 5;
// The asking thread's longest pause at most this multiple of its longest while libcurl downloads
// the same body on a thread of its own (it measures 1.0-1.45 beside other builds, each round from
// 0.1 to 5, the machine's scheduling: pauses twice as long miss it).
constexpr double pauseGoal = 1.8;
constexpr qint64 boundBytes = HttpClient::defaultMaxBodySize;
// The peak at most this multiple of libcurl's into memory reserved for the body: the body at the
// bound and a quarter of it more.
constexpr double memoryGoal = 1.25;

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// Waits for a task, running the event loop.
template<class T>
T wait(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T> &out) -> QCoro::Task<> { out.emplace(co_await t); }(std::move(task),
                                                                                              result);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // What went with deleteLater goes now, as in the application's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return *std::move(result);
}

// A TCP relay on 127.0.0.1 that hands every piece on after `delayMs`, in both directions.
class DelayRelay : public QObject {
public:
    explicit DelayRelay(quint16 target)
        : m_target(target) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, m_target);
                // A new connection costs a round trip first, as the TCP handshake does on such a
                // link: nothing is read from it before then.
                QTimer::singleShot(2 * delayMs, client, [client, upstream] {
                    pipe(client, upstream);
                    pipe(upstream, client);
                    Q_EMIT client->readyRead();
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(upstream, &QTcpSocket::disconnected, client,
                        [client] { client->disconnectFromHost(); });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    static void pipe(QTcpSocket *from, QTcpSocket *to) {
        QPointer<QTcpSocket> target(to);
        connect(from, &QTcpSocket::readyRead, from, [from, target] {
            const QByteArray piece = from->readAll();
            QTimer::singleShot(delayMs, from, [target, piece] {
                if (target)
                    target->write(piece);
            });
        });
    }

    QTcpServer m_server;
    quint16 m_target;
};

// Text that packs to about a fifth of its size, as a profile does (well inside the decoder's
// bound on the ratio).
QByteArray profileLikeText(qint64 size) {
    QByteArray text(size, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        text[i] = "abcdefghijklmnop"[state & 15];
        if (i % 64 == 63)
            text[i] = '\n';
    }
    return text;
}

// A loopback server on a thread of its own that answers every request with `size` bytes: with
// their length, in chunks (no length), or packed with gzip.
class BulkServer {
public:
    enum class Framing { length, chunked, gzip };

    BulkServer(qint64 size, Framing framing)
        : m_packed(framing == Framing::gzip ? fakes::gzipped(profileLikeText(size), 1) : QByteArray())
        , m_server([this, size, framing](int peer) { serve(peer, size, framing); }) {}
    [[nodiscard]] quint16 port() const { return m_server.port(); }

private:
    static bool sendAll(int peer, const char *data, qint64 size) {
        for (qint64 sent = 0; sent < size;) {
            const ssize_t n = ::send(peer, data + sent, size_t(size - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    void serve(int peer, qint64 size, Framing framing) const {
        static const QByteArray block(256 * 1024, 'b');
        QByteArray start =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (framing == Framing::gzip) {
            start += "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(m_packed.size()) +
                     "\r\n\r\n";
            if (sendAll(peer, start.constData(), start.size()))
                sendAll(peer, m_packed.constData(), m_packed.size());
            return;
        }
        const bool chunked = framing == Framing::chunked;
        start += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                         : "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
        bool ok = sendAll(peer, start.constData(), start.size());
        for (qint64 sent = 0; ok && sent < size;) {
            const qint64 part = std::min<qint64>(block.size(), size - sent);
            if (chunked) {
                const QByteArray line = QByteArray::number(part, 16) + "\r\n";
                ok = sendAll(peer, line.constData(), line.size());
            }
            ok = ok && sendAll(peer, block.constData(), part);
            if (chunked)
                ok = ok && sendAll(peer, "\r\n", 2);
            sent += part;
        }
        if (ok && chunked)
            sendAll(peer, "0\r\n\r\n", 5);
    }

    const QByteArray m_packed;
    fakes::ThreadedHttpServer m_server;
};

// Ten calls, each waited for before the next; the milliseconds they took, or -1 on a failure.
double panelCalls(const QUrl &url, bool reuse) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    options.totalTimeout = std::chrono::seconds(30);
    std::unique_ptr<HttpClient> kept = reuse ? std::make_unique<HttpClient>(options) : nullptr;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) {
        // Without a client kept, the last one goes after each call, and its connections with it.
        std::unique_ptr<HttpClient> fresh = reuse ? nullptr : std::make_unique<HttpClient>(options);
        HttpClient &client = reuse ? *kept : *fresh;
        const HttpReply reply = wait(client.get(url));
        if (!reply.isOk()) {
            std::fprintf(stderr, "call failed: %s\n", qPrintable(reply.error().toText()));
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The client's download of the `size` bytes at `url` with a bound of `bound`, the body held until
// the download is done; false, and said, when it did not come whole.
bool clientDownloaded(const QUrl &url, qint64 size, qint64 bound) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    options.maxBodySize = bound;
    HttpClient client(options);
    const HttpReply reply = wait(client.get(url));
    if (!reply.isOk() || reply.response().body.size() != size) {
        std::fprintf(stderr, "client download failed: %s\n",
                     reply.isOk() ? "short body" : qPrintable(reply.error().toText()));
        return false;
    }
    return true;
}

// The longest gap between two ticks of a 1 ms timer on this thread while `download` runs (it
// serves this thread's events until it ends), in milliseconds; -1 when the download failed.
double longestPauseMs(const std::function<bool()> &download) {
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    sinceTick.start();
    ticker.start();
    const bool whole = download();
    ticker.stop();
    // The gap since the last tick counts too: a download that holds the thread to its end
    // leaves no tick at all.
    longest = std::max(longest, sinceTick.nsecsElapsed());
    return whole ? double(longest) / 1e6 : -1;
}

// The peak of resident memory while `download` runs, over what the process held before, in MiB;
// -1 when it failed.
double peakGrowthMiB(const std::function<bool()> &download) {
    const double before = bench::residentMiB();
    // Writing 5 sets the peak (VmHWM) back to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot read or reset the resident memory\n");
        return -1;
    }
    clear.close();
    if (!download())
        return -1;
    const double peak = bench::peakResidentMiB();
    return peak < 0 ? -1 : peak - before;
}

// The client's body buffer and libcurl's both fill fresh memory; the server writes the same bytes
// to both, from its own thread (with TLS, through OpenSSL with the demo panel's certificate).
class SpeedServer {
public:
    SpeedServer(qint64 size, bool gzip, bool tls)
        : m_size(size)
        , m_packed(gzip ? fakes::gzipped(profileLikeText(size), 1) : QByteArray()) {
        if (tls) {
            const QByteArray dir = QFile::encodeName(testing::buildDir() + QStringLiteral("/demo-panel/"));
            m_tls = SSL_CTX_new(TLS_server_method());
            if (!m_tls ||
                SSL_CTX_use_certificate_chain_file(m_tls, QByteArray(dir + "server.crt").constData()) != 1 ||
                SSL_CTX_use_PrivateKey_file(m_tls, QByteArray(dir + "server.key").constData(),
                                            SSL_FILETYPE_PEM) != 1)
                qFatal("SpeedServer: the demo panel's certificate cannot be read");
        }
        m_listener = fakes::bindLoopbackPort(m_port);
        if (m_listener < 0 || ::listen(m_listener, 4) != 0)
            qFatal("SpeedServer: no loopback port");
        m_thread = std::thread([this] { serve(); });
    }
    ~SpeedServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        if (m_tls)
            SSL_CTX_free(m_tls);
    }
    Q_DISABLE_COPY_MOVE(SpeedServer)

    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/bulk").arg(m_tls ? u"https" : u"http").arg(m_port));
    }

private:
    void serve() const {
        for (;;) {
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            SSL *tls = m_tls ? SSL_new(m_tls) : nullptr;
            if (!tls || (SSL_set_fd(tls, peer) == 1 && SSL_accept(tls) == 1))
                answer(peer, tls);
            if (tls)
                SSL_free(tls);
            ::close(peer);
        }
    }

    void answer(int peer, SSL *tls) const {
        const auto read = [peer, tls](char *buffer, int size) {
            return tls ? SSL_read(tls, buffer, size) : int(::recv(peer, buffer, size_t(size), 0));
        };
        const auto write = [peer, tls](const char *data, qint64 size) {
            for (qint64 sent = 0; sent < size;) {
                const int part = int(std::min<qint64>(size - sent, 1 << 20));
                const int n = tls ? SSL_write(tls, data + sent, part)
                                  : int(::send(peer, data + sent, size_t(part), MSG_NOSIGNAL));
                if (n <= 0)
                    return false;
                sent += n;
            }
            return true;
        };
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            const int n = read(buffer, int(sizeof buffer));
            if (n <= 0)
                return;
            head.append(buffer, n);
        }
        const bool gzip = !m_packed.isEmpty();
        const qint64 length = gzip ? m_packed.size() : m_size;
        const QByteArray start =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" +
            QByteArray(gzip ? "Content-Encoding: gzip\r\n" : "") +
            "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
        if (!write(start.constData(), start.size()))
            return;
        if (gzip) {
            write(m_packed.constData(), m_packed.size());
        } else {
            static const QByteArray block(1 << 20, 'b');
            for (qint64 sent = 0; sent < m_size; sent += block.size())
                if (!write(block.constData(), std::min<qint64>(block.size(), m_size - sent)))
                    return;
        }
        if (tls)
            SSL_shutdown(tls);
    }

    const qint64 m_size;
    const QByteArray m_packed;
    SSL_CTX *m_tls = nullptr;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The client's download of `size` bytes from `url`, in seconds; -1 when it did not come whole.
double clientSeconds(HttpClient &client, const QUrl &url, qint64 size) {
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = wait(client.get(url));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!reply.isOk() || reply.response().body.size() != size) {
        std::fprintf(stderr, "client download failed: %s\n",
                     reply.isOk() ? "short body" : qPrintable(reply.error().toText()));
        return -1;
    }
    return seconds;
}

// libcurl's download of `size` bytes from `url` on this thread, as the client makes one: a new handle for the
// download on a multi handle kept across the downloads (which keeps the loaded authorities, as the
// client's does, and no TLS session: each download shakes hands in full, as the client's), gzip
// unpacked by curl, into memory reserved for the body; -1 when it did not come whole.
double libcurlSeconds(CURLM *multi, const QUrl &url, qint64 size, bool gzip, const QByteArray &authorities,
                      QByteArray *received = nullptr) {
    QByteArray body;
    const QByteArray target = url.toEncoded();
    QElapsedTimer timer;
    timer.start();
    body.reserve(size);
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, target.constData());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, gzip ? "gzip" : nullptr);
    if (!authorities.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024); // as the client reads
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char *data, size_t, size_t count, void *into) {
            static_cast<QByteArray *>(into)->append(data, qsizetype(count));
            return count;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    CURLcode code = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        for (int running = 1; running > 0;) {
            if (curl_multi_perform(multi, &running) != CURLM_OK ||
                (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK))
                break;
        }
        int left = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                code = message->data.result;
        curl_multi_remove_handle(multi, easy);
    }
    curl_easy_cleanup(easy);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (code != CURLE_OK || body.size() != size) {
        std::fprintf(stderr, "libcurl download failed: %s\n", curl_easy_strerror(code));
        return -1;
    }
    if (received)
        *received = std::move(body);
    return seconds;
}

// Runs `work` on a thread of its own, as the client runs a download on its network thread, while
// this thread serves its events; returns once it is done.
void aside(const std::function<void()> &work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // Wakes this thread's event loop, should it be waiting, as the client's reply does.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}

// Runs `work` on the client's network thread, while this thread serves its events; returns once it
// is done, or at once when the thread has ended.
// libcurl's downloads run there rather than on a thread of their own: a download's speed depends
// on where the machine runs its thread beside the server's, and the network thread keeps its place
// across rounds where a new thread takes a new one each time, which made libcurl's times vary in a
// way the client's did not (its median moved by a tenth from one run to the next).
void onNetworkThread(const std::function<void()> &work) {
    std::atomic<bool> done{false};
    const bool posted = networkThread::post([&] {
        work();
        done = true;
        // Wakes this thread's event loop, as the client's reply does.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (posted && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// libcurl's download of the `size` bytes at `url` (over plain HTTP), the body handed back and let
// go on this thread, as the client's reply is; with `onItsThread`, aside. False when it did not
// come whole.
bool libcurlDownloaded(const QUrl &url, qint64 size, bool gzip, bool onItsThread) {
    bool whole = false;
    QByteArray body;
    const auto download = [&] {
        CURLM *multi = curl_multi_init();
        whole = libcurlSeconds(multi, url, size, gzip, {}, &body) >= 0;
        curl_multi_cleanup(multi);
    };
    if (onItsThread)
        aside(download);
    else
        download();
    return whole;
}

// The CPU time the network thread has used so far, in nanoseconds (the scheduler's count); -1
// when it is not found.
qint64 networkThreadCpuNs() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "ravik network")
            continue;
        QFile counts(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!counts.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const qint64 ns = counts.readAll().split(' ').value(0).toLongLong(&ok);
        return ok ? ns : -1;
    }
    return -1;
}

// The network thread's CPU time for each of `tlsRequests` POSTs to `url` (each goes out once, on
// a new TLS connection), in milliseconds; -1 when one got no answer.
double cpuPerFreshTlsRequestMs(const QUrl &url) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    HttpClient client(options);
    const auto answered = [](const HttpReply &reply) { return reply.isOk() || reply.errorAnswer(); };
    // The first starts the thread and loads what curl keeps.
    if (!answered(wait(client.post(url, "{}", "application/json"))))
        return -1;
    const qint64 before = networkThreadCpuNs();
    for (int i = 0; i < tlsRequests; ++i)
        if (!answered(wait(client.post(url, "{}", "application/json"))))
            return -1;
    const qint64 after = networkThreadCpuNs();
    return before < 0 || after < 0 ? -1 : double(after - before) / tlsRequests / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The client's files (the authorities it trusts) go to a home of the bench's own.
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    setAppPath(AppPath(home.path()));

    fakes::DemoPanel::trustDemoAuthority();
    fakes::DemoPanel panel;
    if (!panel.start()) {
        std::fprintf(stderr, "the demo panel did not start\n");
        return 1;
    }
    DelayRelay relay(panel.port());
    QUrl url = panel.url(QStringLiteral("/api/v1/guest/comm/config"));
    url.setPort(relay.port());
    QList<double> reused;
    QList<double> fresh;
    const bench::Ratios reuseRatios = bench::alternate(
        runs,
        [&] {
            reused.append(panelCalls(url, true));
            return reused.constLast();
        },
        [&] {
            fresh.append(panelCalls(url, false));
            return fresh.constLast();
        });
    std::printf("panel calls over TLS, %d ms each way, %d in a row (medians of %d rounds):\n", delayMs, calls,
                runs);
    std::printf("  fresh connection each call: %8.1f ms\n", median(fresh));
    std::printf("  kept connection:            %8.1f ms\n", median(reused));
    const bool reuseMet =
        bench::goal("kept connections' time / fresh ones'", reuseRatios, bench::Bound::atMost, 0.5);

    // A home whose temporary folder cannot be made: the authorities go as bytes.
    QFile notAFolder(home.filePath(QStringLiteral("not-a-folder")));
    if (!notAFolder.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write in the temporary folder\n");
        return 1;
    }
    notAFolder.close();
    // File and bytes in turn, so that both meet the same load of the machine; each round's ratio.
    const QUrl direct = panel.url(QStringLiteral("/api/v1/passport/auth/login"));
    QList<double> cpuFile;
    QList<double> cpuBytes;
    const bench::Ratios cpuRatios = bench::alternate(
        cpuRounds,
        [&] {
            setAppPath(AppPath(home.path()));
            cpuFile.append(cpuPerFreshTlsRequestMs(direct));
            return cpuFile.constLast();
        },
        [&] {
            setAppPath(AppPath(notAFolder.fileName()));
            cpuBytes.append(cpuPerFreshTlsRequestMs(direct));
            return cpuBytes.constLast();
        });
    setAppPath(AppPath(home.path()));
    std::printf("CPU time of the network thread per request on a new TLS connection (%d rounds of %d "
                "POSTs, the file and the bytes in turn; medians):\n",
                cpuRounds, tlsRequests);
    std::printf("  authorities as a file:  %6.1f ms\n", median(cpuFile));
    std::printf("  authorities as bytes:   %6.1f ms   (where the file cannot be written)\n",
                median(cpuBytes));
    const QStringList written = QDir(home.filePath(QStringLiteral("temp")))
                                    .entryList({QStringLiteral("authorities-*.pem")}, QDir::Files);
    const bool cpuMeasured = cpuRatios.measured() && written.size() == 1;
    if (written.size() != 1)
        std::fprintf(stderr, "the authorities' file was not written\n");
    const bool cpuMet = bench::goal("a new TLS connection's CPU time, the authorities as a file / as bytes",
                                    cpuRatios, bench::Bound::atMost, cpuGoal) &&
                        cpuMeasured;
    // libcurl trusts what the client does, from the same file.
    const QByteArray authorities =
        cpuMeasured ? QFile::encodeName(home.filePath(QStringLiteral("temp/") + written.constFirst()))
                    : QByteArray();

    std::printf("downloads over loopback, the client against libcurl into memory in this process "
                "(%d rounds, the two in turn, which goes first alternating; speeds of the median times):\n",
                downloadRuns);
    bool downloadMet = cpuMeasured;
    {
        CURLM *multi = curl_multi_init();
        for (const auto &[name, gzip, tls, speedBytes] :
             {std::tuple{"plain", false, false, plainBytes}, std::tuple{"gzip", true, false, gzipBytes},
              std::tuple{"TLS", false, true, tlsBytes}, std::tuple{"TLS+gzip", true, true, gzipBytes}}) {
            const SpeedServer server(speedBytes, gzip, tls);
            // A body of unknown length (gzip's) takes room for the whole bound: the bound is the
            // body's size, as libcurl reserves it.
            HttpClient::Options options;
            options.route = HttpClient::Route::direct;
            options.maxBodySize = speedBytes;
            HttpClient client(options);
            // One of each first, unmeasured: the client's thread starts, both load the authorities.
            (void)clientSeconds(client, server.url(), speedBytes);
            onNetworkThread(
                [&] { (void)libcurlSeconds(multi, server.url(), speedBytes, gzip, authorities); });
            QList<double> ours;
            QList<double> theirs;
            // Each round's share of libcurl's speed: its time over the client's.
            const bench::Ratios shares = bench::alternate(
                cpuMeasured ? downloadRuns : 0,
                [&] {
                    QByteArray body;
                    QElapsedTimer timer;
                    timer.start();
                    double inner = -1;
                    onNetworkThread([&] {
                        inner = libcurlSeconds(multi, server.url(), speedBytes, gzip, authorities, &body);
                    });
                    theirs.append(inner < 0 ? -1 : double(timer.nsecsElapsed()) / 1e9);
                    return theirs.constLast();
                },
                [&] {
                    ours.append(clientSeconds(client, server.url(), speedBytes));
                    return ours.constLast();
                });
            const double mb = double(speedBytes) / 1e6;
            std::printf("  %-9s %3.0f MB: client %7.1f MB/s, libcurl %7.1f MB/s\n", name, mb,
                        mb / median(ours), mb / median(theirs));
            const QByteArray what = QByteArray(name) + ": the client's share of libcurl's speed";
            downloadMet =
                bench::goal(what.constData(), shares, bench::Bound::atLeast, speedGoal) && downloadMet;
        }
        curl_multi_cleanup(multi);
    }

    BulkServer bulk(downloadBytes, BulkServer::Framing::length);
    const QUrl bulkUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(bulk.port()));
    BulkServer packed(downloadBytes, BulkServer::Framing::gzip);
    const QUrl packedUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(packed.port()));
    std::printf("longest pause of a 1 ms timer on the asking thread during a %.0f MB download, the client "
                "against libcurl on a thread of its own (%d rounds, the two in turn):\n",
                double(downloadBytes) / 1e6, pauseRuns);
    bool pausesMet = true;
    for (const auto &[name, pauseUrl, gzip] :
         {std::tuple{"plain", bulkUrl, false}, std::tuple{"gzip", packedUrl, true}}) {
        const bench::Ratios pauses = bench::alternate(
            pauseRuns,
            [&, url = pauseUrl] {
                return longestPauseMs(
                    [&] { return clientDownloaded(url, downloadBytes, downloadBytes + 1024); });
            },
            [&, url = pauseUrl, gzip = gzip] {
                return longestPauseMs([&] { return libcurlDownloaded(url, downloadBytes, gzip, true); });
            });
        const QByteArray what = QByteArray(name) + ": the longest pause / libcurl's beside";
        pausesMet = bench::goal(what.constData(), pauses, bench::Bound::atMost, pauseGoal) && pausesMet;
    }

    const double boundMiB = double(boundBytes) / (1024 * 1024);
    BulkServer atBound(boundBytes, BulkServer::Framing::length);
    BulkServer atBoundChunked(boundBytes, BulkServer::Framing::chunked);
    BulkServer atBoundPacked(boundBytes, BulkServer::Framing::gzip);
    std::printf("peak resident memory over the start for a %.0f MiB body at the client's bound, against "
                "libcurl into memory reserved for the body (%d rounds, the two in turn):\n",
                boundMiB, memoryRuns);
    bool memoryMet = true;
    for (const auto &[name, server, gzip] :
         {std::tuple{"announced", &atBound, false}, std::tuple{"chunked", &atBoundChunked, false},
          std::tuple{"gzip", &atBoundPacked, true}}) {
        const QUrl boundUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(server->port()));
        const bench::Ratios peaks = bench::alternate(
            memoryRuns,
            [&] {
                return peakGrowthMiB(
                    [&] { return clientDownloaded(boundUrl, boundBytes, HttpClient::defaultMaxBodySize); });
            },
            [&, gzip = gzip] {
                return peakGrowthMiB([&] { return libcurlDownloaded(boundUrl, boundBytes, gzip, false); });
            });
        const QByteArray what = QByteArray(name) + ": the peak / libcurl's";
        memoryMet = bench::goal(what.constData(), peaks, bench::Bound::atMost, memoryGoal) && memoryMet;
    }
    panel.stop();
    return reuseMet && cpuMet && downloadMet && pausesMet && memoryMet ? 0 : 1;
}
