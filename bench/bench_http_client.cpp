// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a panel 50 ms away and against the curl command:
// - ten sequential calls to the demo panel over TLS through a relay that holds every piece 50 ms
//   each way (and a new connection for a round trip, as its TCP handshake would take), with the client's kept
//   connections ("reuse") and with a new connection and TLS handshake for every call ("fresh", what the
//   client did before it kept connections);
// - a 50 MB download from a loopback server, the client against `curl -o /dev/null`.
// Three runs of the calls and nine of the download; prints the medians and the ratios. Goals: the
// kept connections at least twice as fast as fresh ones, and the download within 10 % of curl's own
// transfer time with the body kept in memory; exits with 1 when one is missed or a run failed.
#include "fakes/demo_panel.h"
#include "fakes/threaded_http_server.h"
#include "foundation/http/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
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

// A loopback server on a thread of its own that answers every request with `size` bytes.
class BulkServer {
public:
    explicit BulkServer(qint64 size)
        : m_server([size](int peer) { serve(peer, size); }) {}
    [[nodiscard]] quint16 port() const { return m_server.port(); }

private:
    static void serve(int peer, qint64 size) {
        static const QByteArray block(256 * 1024, 'b');
        const QByteArray start =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            QByteArray::number(size) + "\r\nConnection: close\r\n\r\n";
        bool ok = ::send(peer, start.constData(), size_t(start.size()), MSG_NOSIGNAL) > 0;
        for (qint64 sent = 0; ok && sent < size;) {
            const size_t part = size_t(std::min<qint64>(block.size(), size - sent));
            const ssize_t n = ::send(peer, block.constData(), part, MSG_NOSIGNAL);
            ok = n > 0;
            sent += n;
        }
    }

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

double clientDownloadSeconds(const QUrl &url) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    options.maxBodySize = downloadBytes + 1024;
    HttpClient client(options);
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = wait(client.get(url));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!reply.isOk() || reply.response().body.size() != downloadBytes) {
        std::fprintf(stderr, "download failed\n");
        return -1;
    }
    return seconds;
}

struct CurlTimes {
    double wall = -1;     // the command, from start to exit
    double transfer = -1; // curl's own count: from the start of its transfer to the last byte kept
};

// `output`: /dev/null, or a file in memory (the client keeps the body in memory too).
CurlTimes curlDownloadSeconds(const QUrl &url, const QString &output) {
    QFile::remove(output);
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

    BulkServer bulk(downloadBytes);
    const QUrl bulkUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(bulk.port()));
    QList<double> client;
    QList<double> curl;
    QList<double> curlKept;
    QList<double> curlTransfer;
    QList<double> curlKeptTransfer;
    const QString inMemory =
        QStringLiteral("/dev/shm/bench_http_client.%1").arg(QCoreApplication::applicationPid());
    for (int run = 0; run < downloadRuns; ++run) {
        client.append(clientDownloadSeconds(bulkUrl));
        const CurlTimes discarded = curlDownloadSeconds(bulkUrl, QStringLiteral("/dev/null"));
        curl.append(discarded.wall);
        curlTransfer.append(discarded.transfer);
        const CurlTimes kept = curlDownloadSeconds(bulkUrl, inMemory);
        curlKept.append(kept.wall);
        curlKeptTransfer.append(kept.transfer);
    }
    QFile::remove(inMemory);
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
    line("curl -o /dev/null, whole command:", curl);
    line("curl -o /dev/null, its transfer:", curlTransfer);
    line("curl -o /dev/shm/file, whole command:", curlKept);
    line("curl -o /dev/shm/file, its transfer:", curlKeptTransfer);
    const auto allMeasured = [](const QList<double> &seconds) {
        return std::all_of(seconds.begin(), seconds.end(), [](double s) { return s > 0; });
    };
    const bool downloadMeasured = allMeasured(client) && allMeasured(curl) && allMeasured(curlKept) &&
                                  allMeasured(curlTransfer) && allMeasured(curlKeptTransfer);
    // Like for like: both keep the body in memory, and the command's own start is left out.
    const double curlSeconds = median(curlKeptTransfer);
    const bool downloadMet = downloadMeasured && clientSeconds <= curlSeconds * 1.1;
    std::printf("goal: the client's download within 10 %% of curl's transfer into memory: %s\n",
                downloadMet ? "pass" : "FAIL");
    panel.stop();
    return reuseMet && downloadMet ? 0 : 1;
}
