// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a panel 50 ms away and against the curl command:
// - ten sequential calls to the demo panel over TLS through a relay that holds every piece 50 ms
//   each way (and a new connection for a round trip, as its TCP handshake would take), with the client's kept
//   connections ("reuse") and with a new connection and TLS handshake for every call ("fresh", what the
//   client did before it kept connections);
// - a 50 MB download from a loopback server, the client against `curl -o` a file in memory
//   (/dev/shm) of the bench's own;
// - the longest pause of a 1 ms timer on the asking thread (the window's, in the application)
//   while a 50 MB download runs, plain and gzip;
// - the peak of resident memory over what the process held before, for a download at the
//   client's bound (64 MiB): announced, chunked and gzip.
// Three runs of the calls, nine of the download, five of each pause and three of each peak;
// prints the medians and the ratios. Goals: the kept connections at least twice as fast as fresh
// ones, the download within 10 % of curl's own transfer time with the body kept in memory, the
// median of the longest pauses at most 50 ms, and every peak at most the bound plus 16 MiB; exits
// with 1 when one is missed or a run failed.
#include "fakes/demo_panel.h"
#include "fakes/fake_http_server.h"
#include "fakes/threaded_http_server.h"
#include "foundation/http/http_client.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/socket.h>

using namespace ravik;

namespace {

constexpr int runs = 3;
// A download takes tens of milliseconds: more runs, for a steadier median.
constexpr int downloadRuns = 9;
constexpr int calls = 10;
constexpr int delayMs = 50;
constexpr qint64 downloadBytes = 50LL * 1000 * 1000;
constexpr int pauseRuns = 5;
constexpr int memoryRuns = 3;
constexpr double pauseGoalMs = 50;
constexpr qint64 boundBytes = HttpClient::defaultMaxBodySize;
constexpr double memoryAllowanceMiB = 16;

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

// Downloads the 50 MB body at `url`; false, and said, when it did not come whole.
bool downloaded(const QUrl &url) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    options.maxBodySize = downloadBytes + 1024;
    HttpClient client(options);
    const HttpReply reply = wait(client.get(url));
    if (!reply.isOk() || reply.response().body.size() != downloadBytes) {
        std::fprintf(stderr, "download failed\n");
        return false;
    }
    return true;
}

double clientDownloadSeconds(const QUrl &url) {
    QElapsedTimer timer;
    timer.start();
    return downloaded(url) ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

// The longest gap between two ticks of a 1 ms timer on this thread while the client downloads
// `url`, in milliseconds; -1 when the download failed.
double longestPauseMs(const QUrl &url) {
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
    const bool whole = downloaded(url);
    ticker.stop();
    // The gap since the last tick counts too: a download that holds the thread to its end
    // leaves no tick at all.
    longest = std::max(longest, sinceTick.nsecsElapsed());
    return whole ? double(longest) / 1e6 : -1;
}

// The peak of resident memory while the client downloads `size` bytes from `url` with its default
// bound, over what the process held before, in MiB; -1 when it failed.
double peakGrowthMiB(const QUrl &url, qint64 size) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    HttpClient client(options);
    const double before = bench::residentMiB();
    // Writing 5 sets the peak (VmHWM) back to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot read or reset the resident memory\n");
        return -1;
    }
    clear.close();
    const HttpReply reply = wait(client.get(url));
    const double peak = bench::peakResidentMiB();
    if (!reply.isOk() || reply.response().body.size() != size) {
        std::fprintf(stderr, "download failed: %s\n",
                     reply.isOk() ? "short body" : qPrintable(reply.error().toText()));
        return -1;
    }
    return peak < 0 ? -1 : peak - before;
}

struct CurlTimes {
    double wall = -1;     // the command, from start to exit
    double transfer = -1; // curl's own count: from the start of its transfer to the last byte kept
};

// curl writes to `output`, a file of the bench's own in memory (the client keeps the body in
// memory too).
CurlTimes curlDownloadSeconds(const QUrl &url, const QString &output) {
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                QStringLiteral("-o"), output, url.toString()});
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        return {};
    CurlTimes times;
    times.wall = double(timer.nsecsElapsed()) / 1e9;
    bool ok = false;
    times.transfer = curl.readAllStandardOutput().trimmed().toDouble(&ok);
    if (!ok)
        times.transfer = -1;
    return times;
}

bool allMeasured(const QList<double> &values) {
    return !values.isEmpty() && std::all_of(values.begin(), values.end(), [](double v) { return v >= 0; });
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);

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
    for (int run = 0; run < runs; ++run) {
        fresh.append(panelCalls(url, false));
        reused.append(panelCalls(url, true));
    }
    const double before = median(fresh);
    const double after = median(reused);
    std::printf("panel calls over TLS, %d ms each way, %d in a row (median of %d):\n", delayMs, calls, runs);
    std::printf("  fresh connection each call: %8.1f ms\n", before);
    std::printf("  kept connection:            %8.1f ms   (%.2fx faster)\n", after, before / after);
    const bool callsMeasured = std::all_of(fresh.begin(), fresh.end(), [](double ms) { return ms > 0; }) &&
                               std::all_of(reused.begin(), reused.end(), [](double ms) { return ms > 0; });
    const bool reuseMet = callsMeasured && after > 0 && before / after >= 2.0;
    std::printf("goal: kept connections at least 2x faster than fresh ones: %s\n",
                reuseMet ? "pass" : "FAIL");

    BulkServer bulk(downloadBytes, BulkServer::Framing::length);
    const QUrl bulkUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(bulk.port()));
    QList<double> client;
    QList<double> curlKept;
    QList<double> curlKeptTransfer;
    // curl's file goes with the folder, which is the bench's own.
    const QTemporaryDir inMemory(QStringLiteral("/dev/shm/bench_http_client.XXXXXX"));
    if (!inMemory.isValid()) {
        std::fprintf(stderr, "no folder in /dev/shm\n");
        return 1;
    }
    for (int run = 0; run < downloadRuns; ++run) {
        client.append(clientDownloadSeconds(bulkUrl));
        const CurlTimes kept = curlDownloadSeconds(bulkUrl, inMemory.filePath(QStringLiteral("body")));
        curlKept.append(kept.wall);
        curlKeptTransfer.append(kept.transfer);
    }
    const double mb = double(downloadBytes) / 1e6;
    const double clientSeconds = median(client);
    // The command's start (exec, linking, TLS library set-up) is in its wall time, not in the
    // client's; curl's own transfer time leaves it out.
    std::printf("50 MB over loopback (median of %d):\n", downloadRuns);
    std::printf("  client (body in memory):            %8.1f MB/s\n", mb / clientSeconds);
    const auto line = [&](const char *name, const QList<double> &seconds) {
        const double s = median(seconds);
        std::printf("  %-35s %8.1f MB/s   (client at %.0f %% of it)\n", name, mb / s,
                    100.0 * s / clientSeconds);
    };
    line("curl -o /dev/shm/file, whole command:", curlKept);
    line("curl -o /dev/shm/file, its transfer:", curlKeptTransfer);
    const bool downloadMeasured =
        allMeasured(client) && allMeasured(curlKept) && allMeasured(curlKeptTransfer);
    // Like for like: both keep the body in memory, and the command's own start is left out.
    const double curlSeconds = median(curlKeptTransfer);
    const bool downloadMet = downloadMeasured && clientSeconds <= curlSeconds * 1.1;
    std::printf("goal: the client's download within 10 %% of curl's transfer into memory: %s\n",
                downloadMet ? "pass" : "FAIL");

    BulkServer packed(downloadBytes, BulkServer::Framing::gzip);
    const QUrl packedUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(packed.port()));
    QList<double> plainPauses;
    QList<double> gzipPauses;
    for (int run = 0; run < pauseRuns; ++run) {
        plainPauses.append(longestPauseMs(bulkUrl));
        gzipPauses.append(longestPauseMs(packedUrl));
    }
    std::printf("longest pause of a 1 ms timer on the asking thread during a 50 MB download (%d runs):\n",
                pauseRuns);
    bool pausesMet = true;
    for (const auto &[name, pauses] : {std::pair{"plain", plainPauses}, std::pair{"gzip", gzipPauses}}) {
        const double worst = pauses.isEmpty() ? -1 : *std::max_element(pauses.begin(), pauses.end());
        std::printf("  %-6s median %6.1f ms, worst %6.1f ms\n", name, median(pauses), worst);
        pausesMet = pausesMet && allMeasured(pauses) && median(pauses) <= pauseGoalMs;
    }
    std::printf("goal: the longest pause at most %.0f ms (median of the runs), plain and gzip: %s\n",
                pauseGoalMs, pausesMet ? "pass" : "FAIL");

    const double boundMiB = double(boundBytes) / (1024 * 1024);
    BulkServer atBound(boundBytes, BulkServer::Framing::length);
    BulkServer atBoundChunked(boundBytes, BulkServer::Framing::chunked);
    BulkServer atBoundPacked(boundBytes, BulkServer::Framing::gzip);
    std::printf("peak resident memory over the start for a %.0f MiB body at the bound of %.0f MiB "
                "(highest of %d runs):\n",
                boundMiB, boundMiB, memoryRuns);
    bool memoryMet = true;
    for (const auto &[name, server] :
         {std::pair{"announced", &atBound}, std::pair{"chunked", &atBoundChunked},
          std::pair{"gzip", &atBoundPacked}}) {
        const QUrl boundUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(server->port()));
        QList<double> peaks;
        for (int run = 0; run < memoryRuns; ++run)
            peaks.append(peakGrowthMiB(boundUrl, boundBytes));
        const double highest = peaks.isEmpty() ? -1 : *std::max_element(peaks.begin(), peaks.end());
        std::printf("  %-10s %6.1f MiB\n", name, highest);
        memoryMet = memoryMet && allMeasured(peaks) && highest <= boundMiB + memoryAllowanceMiB;
    }
    std::printf("goal: every peak at most the bound plus %.0f MiB: %s\n", memoryAllowanceMiB,
                memoryMet ? "pass" : "FAIL");
    panel.stop();
    return reuseMet && downloadMet && pausesMet && memoryMet ? 0 : 1;
}
