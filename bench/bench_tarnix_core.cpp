// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput and memory of the stand-in core's mixed port, DIRECT to a local server:
//  - one large transfer, straight to the server and through the core, in the same run;
//  - many small requests (a connection each), straight and through the core;
//  - short connections (a SOCKS5 tunnel each) through the core and through microsocks, started
//    by the bench on the same machine, as a ratio;
//  - the core's peak resident memory (VmHWM) with 1,000 connections open through it;
//  - getConfig against validateConfig of one profile of 200,000 top-level keys.
// Prints its figures; it asserts nothing.
#include "fakes/fake_core_client.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr quint64 kHold = quint64(1) << 63;

// Runs in its own thread. Each connection sends 8 bytes: how many bytes it wants back; with
// kHold set the connection stays open afterwards, else the server closes it.
class StreamServer : public QObject {
public:
    quint16 listen() {
        m_server = new QTcpServer(this);
        m_server->setListenBacklogSize(2048);
        m_server->setMaxPendingConnections(2048);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket *socket) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto state = std::make_shared<std::pair<quint64, bool>>(0, false); // bytes left, hold
        auto header = std::make_shared<QByteArray>();
        const auto fill = [socket, state] {
            static const QByteArray chunk(256 * 1024, 'x');
            while (state->first > 0 && socket->bytesToWrite() < 4 * chunk.size()) {
                const qint64 n = qint64(qMin<quint64>(state->first, quint64(chunk.size())));
                socket->write(chunk.constData(), n);
                state->first -= quint64(n);
            }
            if (state->first == 0 && !state->second && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, state, header, fill] {
            if (header->size() >= 8) {
                socket->readAll();
                return;
            }
            *header += socket->read(8 - header->size());
            if (header->size() < 8)
                return;
            quint64 wanted = 0;
            std::memcpy(&wanted, header->constData(), 8);
            state->second = (wanted & kHold) != 0;
            state->first = wanted & ~kHold;
            fill();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer *m_server = nullptr;
};

// Runs the event loop until done; QTest::qWaitFor would sleep between rounds and cap the rate.
bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop now and then to look at the clock
    tick.start(50);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray header(quint64 wanted) {
    QByteArray bytes(8, Qt::Uninitialized);
    std::memcpy(bytes.data(), &wanted, 8);
    return bytes;
}

// One client connection: optionally through the mixed port (CONNECT), asks for bytes and
// counts what comes back.
enum class Way { Direct, HttpConnect, Socks5 };

class Fetch : public QObject {
public:
    Fetch(quint16 port, quint16 target, bool viaCore, quint64 wanted)
        : Fetch(port, target, viaCore ? Way::HttpConnect : Way::Direct, wanted) {}

    Fetch(quint16 port, quint16 target, Way way, quint64 wanted)
        : m_target(target)
        , m_wanted(wanted)
        , m_way(way) {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        m_socket.setReadBufferSize(1024 * 1024);
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (m_way == Way::HttpConnect)
                m_socket.write("CONNECT 127.0.0.1:" + QByteArray::number(m_target) + " HTTP/1.1\r\n\r\n");
            else if (m_way == Way::Socks5)
                m_socket.write(QByteArray("\x05\x01\x00", 3));
            else
                start();
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { onData(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
        m_tunnel = way == Way::Direct;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    [[nodiscard]] bool done() const { return (m_received >= (m_wanted & ~kHold)) && m_tunnel; }
    [[nodiscard]] bool closed() const { return m_closed; }
    void close() { m_socket.abort(); }

private:
    void start() {
        m_tunnel = true;
        m_socket.write(header(m_wanted));
    }
    void onData() {
        if (!m_tunnel && m_way == Way::Socks5) {
            // The method choice (2 bytes), then the reply to CONNECT (10 bytes for IPv4).
            m_head += m_socket.readAll();
            if (!m_greeted && m_head.size() >= 2) {
                m_greeted = true;
                m_head.remove(0, 2);
                QByteArray request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
                request += char(m_target >> 8);
                request += char(m_target & 0xff);
                m_socket.write(request);
            }
            if (m_greeted && m_head.size() >= 10) {
                m_received += quint64(m_head.size() - 10);
                start();
            }
            return;
        }
        if (!m_tunnel) {
            m_head += m_socket.readAll();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_received += quint64(m_head.size() - end - 4);
            start();
            return;
        }
        static char sink[256 * 1024];
        for (;;) {
            const qint64 n = m_socket.read(sink, sizeof sink);
            if (n <= 0)
                break;
            m_received += quint64(n);
        }
    }

    QTcpSocket m_socket;
    quint16 m_target;
    quint64 m_wanted;
    quint64 m_received = 0;
    QByteArray m_head;
    Way m_way;
    bool m_greeted = false;
    bool m_tunnel = false;
    bool m_closed = false;
};

double largeTransfer(quint16 port, quint16 target, bool viaCore, quint64 bytes) {
    QElapsedTimer clock;
    clock.start();
    Fetch fetch(port, target, viaCore, bytes);
    if (!waitUntil([&] { return fetch.done(); }, 300'000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

double smallRequests(quint16 port, quint16 target, Way way, int count, int parallel, quint64 size) {
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Fetch>> running;
    int started = 0;
    int finished = 0;
    QTimer tick;
    tick.start(50);
    while (finished < count) {
        while (int(running.size()) < parallel && started < count) {
            running.push_back(std::make_unique<Fetch>(port, target, way, size));
            ++started;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->done() && (*it)->closed()) {
                it = running.erase(it);
                ++finished;
            } else {
                ++it;
            }
        }
        if (clock.elapsed() > 300'000)
            return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

double statusMiB(qint64 pid, const char *field) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// SOCKS5 tunnels, each carrying one small request, through the core and through microsocks
// (a small proxy of the Debian archive, started here), rounds alternating; medians of 5.
void shortConnections(quint16 mixed, quint16 target) {
    const QString microsocks = QStandardPaths::findExecutable(u"microsocks"_s);
    if (microsocks.isEmpty()) {
        std::printf("short connections: microsocks is not installed (scripts/setup installs it)\n");
        return;
    }
    QProcess other;
    const quint16 otherPort = freeLoopbackPort();
    other.start(microsocks, {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(otherPort)});
    if (!other.waitForStarted() || !waitUntil(
                                       [&] {
                                           QTcpSocket probe;
                                           probe.connectToHost(QHostAddress::LocalHost, otherPort);
                                           return probe.waitForConnected(100);
                                       },
                                       10'000)) {
        std::printf("short connections: microsocks did not start\n");
        return;
    }
    constexpr int count = 5000;
    constexpr int parallel = 16;
    constexpr int rounds = 5;
    smallRequests(mixed, target, Way::Socks5, 500, parallel, 64); // warm-up
    smallRequests(otherPort, target, Way::Socks5, 500, parallel, 64);
    std::vector<double> coreTimes;
    std::vector<double> otherTimes;
    for (int round = 0; round < rounds; ++round) {
        coreTimes.push_back(smallRequests(mixed, target, Way::Socks5, count, parallel, 64));
        otherTimes.push_back(smallRequests(otherPort, target, Way::Socks5, count, parallel, 64));
    }
    std::sort(coreTimes.begin(), coreTimes.end());
    std::sort(otherTimes.begin(), otherTimes.end());
    const double coreRate = count / coreTimes[rounds / 2];
    const double otherRate = count / otherTimes[rounds / 2];
    std::printf(
        "short connections, %d SOCKS5 tunnels (%d at a time, 64 bytes each, median of %d):\n"
        "                                  core %8.0f conn/s   microsocks %8.0f conn/s   ratio %.2f\n",
        count, parallel, rounds, coreRate, otherRate, coreRate / otherRate);
    other.terminate();
    other.waitForFinished(3000);
}

struct Core {
    ravik::fakes::FakeCoreClient client;
    QTemporaryDir home;
    quint16 mixed = 0;

    bool start() {
        if (!client.start(ravik::testing::tarnixCoreProgram()))
            return false;
        const auto init =
            client.call(u"initClash"_s, Json(Json{{"home-dir", home.path().toStdString()}}.dump()));
        if (!init || (*init)["data"] != true)
            return false;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        mixed = probe.serverPort();
        probe.close();
        QFile config(home.path() + u"/config.yaml"_s);
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("mixed-port: " + QByteArray::number(mixed) + "\nmode: rule\nrules:\n  - MATCH,DIRECT\n");
        config.close();
        const auto setup = client.call(u"setupConfig"_s, Json(R"({"selected-map":{},"test-url":""})"));
        const auto listening = client.call(u"startListener"_s);
        return setup && (*setup)["data"] == "" && listening && (*listening)["data"] == true;
    }
    [[nodiscard]] qint64 pid() { return client.process().processId(); }
};

// The core's end of the link without the client's JSON reading: a reply is timed until its
// line has arrived, so the figure is the core's own work.
class RawLink {
public:
    bool start(const QString &home) {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_core.start(ravik::testing::tarnixCoreProgram(), {QString::number(m_server.serverPort())});
        if (!m_server.waitForNewConnection(10'000))
            return false;
        m_socket = m_server.nextPendingConnection();
        const std::string init = Json{{"home-dir", home.toStdString()}}.dump();
        return call("initClash", init, 10'000) >= 0;
    }
    ~RawLink() {
        m_core.terminate();
        m_core.waitForFinished(5000);
    }
    // Seconds until the reply's line has arrived; -1 when it did not.
    double call(const char *method, const std::string &data, int timeoutMs) {
        const std::string id = std::string(method) + "#" + std::to_string(++m_counter);
        const std::string line = Json{{"method", method}, {"data", data}, {"id", id}}.dump() + "\n";
        const QByteArray marker = QByteArray::fromStdString("\"id\":\"" + id + "\"");
        QElapsedTimer clock;
        clock.start();
        m_socket->write(line.data(), qint64(line.size()));
        QByteArray buffer;
        while (clock.elapsed() < timeoutMs) {
            if (!m_socket->waitForReadyRead(1000))
                continue;
            buffer += m_socket->readAll();
            qsizetype end;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const bool found = buffer.left(end).contains(marker);
                buffer.remove(0, end + 1);
                if (found)
                    return double(clock.nsecsElapsed()) / 1e9;
            }
        }
        return -1;
    }

private:
    QTcpServer m_server;
    QProcess m_core;
    QTcpSocket *m_socket = nullptr;
    int m_counter = 0;
};

// getConfig must stay linear in the number of top-level keys: it is timed against
// validateConfig, which reads and checks the same file.
void profileReading() {
    constexpr int keys = 200'000;
    QTemporaryDir home;
    RawLink link;
    if (!link.start(home.path())) {
        std::fprintf(stderr, "the core for the profile figures did not start\n");
        return;
    }
    const QString path = home.path() + u"/big.yaml"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (int i = 0; i < keys; ++i)
        file.write("key" + QByteArray::number(i) + ": value-" + QByteArray::number(i) + '\n');
    file.close();
    const auto timed = [&](const char *method) {
        std::vector<double> times;
        for (int round = 0; round < 3; ++round)
            times.push_back(link.call(method, path.toStdString(), 300'000));
        std::sort(times.begin(), times.end());
        return times[1];
    };
    const double validate = timed("validateConfig");
    const double get = timed("getConfig");
    std::printf("a profile of %d top-level keys (%.1f MiB, median of 3, until the answer's line arrived):\n"
                "                                  validateConfig %.2f s   getConfig %.2f s   ratio %.2f\n",
                keys, double(QFileInfo(path).size()) / (1024 * 1024), validate, get, get / validate);
    std::printf("goal: getConfig within a small multiple (3) of validateConfig\n");
}

} // namespace

int main(int argc, char *argv[]) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QCoreApplication app(argc, argv);
    QThread serverThread;
    auto *server = new StreamServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    quint16 target = 0;
    QMetaObject::invokeMethod(
        server, [&] { target = server->listen(); }, Qt::BlockingQueuedConnection);

    Core core;
    if (!core.start()) {
        std::fprintf(stderr, "the core did not start\n");
        return 1;
    }
    std::printf("TarnixCore mixed port, DIRECT to a local server on loopback\n");

    // Rounds alternate between the two ways, and the median of each is taken: the machine is
    // shared, and a single round can be unlucky either way.
    constexpr quint64 large = 1024ull * 1024 * 1024;
    constexpr int rounds = 5;
    largeTransfer(target, target, false, 64ull << 20); // warm-up
    largeTransfer(core.mixed, target, true, 64ull << 20);
    std::vector<double> directTimes;
    std::vector<double> coreTimes;
    for (int round = 0; round < rounds; ++round) {
        directTimes.push_back(largeTransfer(target, target, false, large));
        coreTimes.push_back(largeTransfer(core.mixed, target, true, large));
    }
    std::sort(directTimes.begin(), directTimes.end());
    std::sort(coreTimes.begin(), coreTimes.end());
    const double directLarge = directTimes[rounds / 2];
    const double coreLarge = coreTimes[rounds / 2];
    const double mib = double(large) / (1024 * 1024);
    std::printf(
        "large transfer, %.0f MiB (median of %d): direct %8.1f MiB/s   through the core %8.1f MiB/s   "
        "ratio %.2f\n",
        mib, rounds, mib / directLarge, mib / coreLarge, directLarge / coreLarge);

    constexpr int count = 5000;
    constexpr int parallel = 16;
    const double directSmall = smallRequests(target, target, Way::Direct, count, parallel, 1024);
    const double coreSmall = smallRequests(core.mixed, target, Way::HttpConnect, count, parallel, 1024);
    std::printf(
        "small requests, %d x 1 KiB (%d at a time, a connection each):\n"
        "                                  direct %8.0f req/s   through the core %8.0f req/s   ratio %.2f\n",
        count, parallel, count / directSmall, count / coreSmall, directSmall / coreSmall);
    std::printf("core after the transfers: VmHWM %.1f MiB\n", statusMiB(core.pid(), "VmHWM:"));

    shortConnections(core.mixed, target);

    // Memory in a fresh core, so the peak is that of the open connections alone.
    Core fresh;
    if (!fresh.start()) {
        std::fprintf(stderr, "the second core did not start\n");
        return 1;
    }
    const double idle = statusMiB(fresh.pid(), "VmRSS:");
    std::vector<std::unique_ptr<Fetch>> open;
    constexpr int connections = 1000;
    for (int i = 0; i < connections; ++i)
        open.push_back(std::make_unique<Fetch>(fresh.mixed, target, true, kHold | 16384));
    const bool allOpen = waitUntil(
        [&] {
            return std::all_of(open.begin(), open.end(), [](const auto &fetch) { return fetch->done(); });
        },
        120'000);
    std::printf(
        "%d connections open through the core (16 KiB each way back)%s:\n"
        "                                  core VmHWM %.1f MiB   VmRSS %.1f MiB   (idle before: %.1f MiB)\n",
        connections, allOpen ? "" : " [not all opened]", statusMiB(fresh.pid(), "VmHWM:"),
        statusMiB(fresh.pid(), "VmRSS:"), idle);
    std::printf("goals: ratio of the large transfer at least 0.50; VmHWM under 64 MiB with 1,000 "
                "connections; short connections at least as fast as microsocks (ratio 1.00 or more)\n");
    for (auto &fetch : open)
        fetch->close();
    open.clear();

    profileReading();

    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
