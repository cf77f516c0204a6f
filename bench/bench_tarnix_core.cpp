// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput and memory of the stand-in core's mixed port, SOCKS5 tunnels to a local server, the
// load threaded sockets on both ends, against relays doing the same work:
//  - one large transfer a round, the core's share of the speed of the plainest relay (a thread
//    each way, reading into a buffer and writing it out);
//  - short connections (a tunnel each, carrying one small request), the core's share of the rate
//    of microsocks (a small SOCKS5 proxy of the Debian archive, started by the bench);
//  - the growth of the peak resident memory (VmHWM) over the idle process with 1,000 tunnels open,
//    in a fresh core and a fresh microsocks;
//  - getConfig against validateConfig of one profile of 200,000 top-level keys.
// Each figure is held against its yardstick measured in the same run, the two taking turns round
// after round, which goes first alternating; the median of the rounds' ratios is held to the goal
// and printed with their spread (ratio_rounds.h). The program exits with 1 when a goal was missed
// or a round could not be measured.
#include "fakes/fake_core_client.h"
#include "ratio_rounds.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr quint64 kHold = quint64(1) << 63;

// Set once a goal is missed or a figure could not be measured: the exit status.
bool missed = false;

// The load on both ends is plain threaded sockets, so that neither end caps the rate it
// measures: a Qt event loop on one thread tops out below what the proxies compared can carry.

bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readExactly(int fd, char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void lowDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Runs `work` on a thread of its own made detached, so that nothing touches the thread once it is
// made: a short connection's thread may have ended before its maker detached it, and the bench
// once crashed there, in pthread_detach, on a busy machine. False when no thread could be made.
bool runDetached(std::function<void()> work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const auto run = [](void *argument) -> void * {
        const std::unique_ptr<std::function<void()>> runs(static_cast<std::function<void()> *>(argument));
        (*runs)();
        return nullptr;
    };
    pthread_t thread;
    const bool made = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                      pthread_create(&thread, &attributes, run, owned.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (made)
        (void)owned.release(); // the thread's now
    return made;
}

// A listening socket on the loopback, on a port of its own, whose accepting thread hands each
// connection to onClient; closed, and its thread ended, with it.
class LoopbackAcceptor {
public:
    quint16 listen(int backlog, std::function<void(int)> onClient) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, backlog) != 0)
            return 0;
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_accepting = std::thread([this, onClient = std::move(onClient)] {
            for (;;) {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE)
                        continue;
                    return;
                }
                onClient(client);
            }
        });
        return ntohs(address.sin_port);
    }
    ~LoopbackAcceptor() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_accepting.joinable())
            m_accepting.join();
    }

private:
    int m_fd = -1;
    std::thread m_accepting;
};

// Each connection sends 8 bytes: how many bytes it wants back; with kHold set the connection
// stays open until the peer closes it, else the server closes it once written. A thread each.
class StreamServer {
public:
    quint16 listen() {
        return m_acceptor.listen(4096, [](int client) {
            if (!runDetached([client] { serve(client); }))
                ::close(client);
        });
    }

private:
    static void serve(int fd) {
        lowDelay(fd);
        quint64 wanted = 0;
        if (readExactly(fd, reinterpret_cast<char *>(&wanted), 8)) {
            static const std::vector<char> chunk(256 * 1024, 'x');
            quint64 left = wanted & ~kHold;
            while (left > 0) {
                const size_t n = size_t(std::min<quint64>(left, chunk.size()));
                if (!sendAll(fd, chunk.data(), n))
                    break;
                left -= n;
            }
            if (wanted & kHold) {
                char sink[256];
                while (::recv(fd, sink, sizeof sink, 0) > 0) {
                }
            }
        }
        ::close(fd);
    }

    LoopbackAcceptor m_acceptor;
};

// The plainest relay, the large transfer's yardstick: every connection to its port goes on to
// the server's, with a thread each way that reads into a buffer and writes it out (no handshake:
// a client reaches it straight).
class PlainRelay {
public:
    quint16 listen(quint16 target) {
        return m_acceptor.listen(64, [target](int client) {
            if (!runDetached([client, target] { relay(client, target); }))
                ::close(client);
        });
    }

private:
    static void copy(int from, int to) {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !sendAll(to, buffer.data(), size_t(n)))
                break;
        }
        ::shutdown(to, SHUT_WR);
    }
    static void relay(int client, quint16 target) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(target);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            lowDelay(client);
            lowDelay(server);
            std::thread up(copy, client, server);
            copy(server, client);
            up.join();
        }
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    LoopbackAcceptor m_acceptor;
};

// How a client reaches the server: straight or through a SOCKS5 tunnel.
enum class Way { Direct, Socks5 };

// One connection through `port` to the server at `target`, up to the tunnel's end: the open
// socket, or -1.
int openTunnel(quint16 port, quint16 target, Way way) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    lowDelay(fd);
    bool ok = true;
    if (way == Way::Socks5) {
        char reply[10];
        const char request[] = {5, 1, 0, 1, 127, 0, 0, 1, char(target >> 8), char(target & 0xff)};
        // Greeting and request at once: both proxies read them in order.
        ok = sendAll(fd, "\x05\x01\x00", 3) && readExactly(fd, reply, 2) && reply[1] == 0 &&
             sendAll(fd, request, sizeof request) && readExactly(fd, reply, 10) && reply[1] == 0;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks for `wanted` bytes on an open tunnel and reads them; false when they did not all come.
bool fetch(int fd, quint64 wanted) {
    if (!sendAll(fd, reinterpret_cast<const char *>(&wanted), 8))
        return false;
    static thread_local std::vector<char> sink(256 * 1024);
    quint64 left = wanted & ~kHold;
    while (left > 0) {
        const ssize_t n = ::recv(fd, sink.data(), size_t(std::min<quint64>(left, sink.size())), 0);
        if (n <= 0)
            return false;
        left -= quint64(n);
    }
    return true;
}

// Seconds for one large transfer; -1 when it failed.
double largeTransfer(quint16 port, quint16 target, Way way, quint64 bytes) {
    QElapsedTimer clock;
    clock.start();
    const int fd = openTunnel(port, target, way);
    const bool ok = fd >= 0 && fetch(fd, bytes);
    if (fd >= 0)
        ::close(fd);
    return ok ? double(clock.nsecsElapsed()) / 1e9 : -1;
}

// Seconds for `count` connections (connect, request, read the answer, close), `parallel`
// threads at a time; -1 when one failed.
double smallRequests(quint16 port, quint16 target, Way way, int count, int parallel, quint64 size) {
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < parallel; ++t)
        workers.emplace_back([&] {
            while (!failed && next.fetch_add(1) < count) {
                const int fd = openTunnel(port, target, way);
                if (fd < 0 || !fetch(fd, size))
                    failed = true;
                if (fd >= 0)
                    ::close(fd);
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    return failed ? -1 : double(clock.nsecsElapsed()) / 1e9;
}

// The median of a series and its spread, as "median (min-max)" of the given figure of each.
struct Spread {
    double median = -1, low = -1, high = -1;
};
Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    return {values[values.size() / 2], values.front(), values.back()};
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

// microsocks (a small SOCKS5 proxy of the Debian archive, a thread a connection) on a free
// loopback port, the yardstick of every figure: a relay doing the same work. Its port once it
// carries a tunnel to `target`, or 0.
quint16 startMicrosocks(QProcess &process, quint16 target) {
    const QString program = QStandardPaths::findExecutable(u"microsocks"_s);
    if (program.isEmpty()) {
        std::printf("microsocks is not installed (scripts/setup installs it)\n");
        return 0;
    }
    // microsocks logs every connection; nothing reads a pipe while the rounds run, and a full one
    // would stop it in the middle of a round.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const quint16 port = freeLoopbackPort();
    process.start(program, {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(port)});
    if (!process.waitForStarted())
        return 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openTunnel(port, target, Way::Socks5);
        if (fd >= 0) {
            ::close(fd);
            return port;
        }
        QThread::msleep(100);
    }
    std::printf("microsocks did not start\n");
    return 0;
}

void stop(QProcess &process) {
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Peak and idle memory of a relay's process with 1,000 SOCKS5 tunnels open through it, each
// having carried 16 KiB back; the peak's growth over the idle process in MiB, or -1 when a
// tunnel did not open or carry its bytes.
double tunnelsGrowthMiB(const char *name, qint64 pid, quint16 port, quint16 target) {
    constexpr int connections = 1000;
    const double idle = statusMiB(pid, "VmRSS:");
    std::vector<int> open;
    int carried = 0;
    for (int i = 0; i < connections; ++i) {
        const int fd = openTunnel(port, target, Way::Socks5);
        if (fd < 0)
            continue;
        open.push_back(fd);
        if (fetch(fd, kHold | 16384))
            ++carried;
    }
    const double peak = statusMiB(pid, "VmHWM:");
    for (int fd : open)
        ::close(fd);
    std::printf("  %-10s %d of %d tunnels opened, %d carried their bytes; VmHWM %.1f MiB, idle before %.1f "
                "MiB\n",
                name, int(open.size()), connections, carried, peak, idle);
    return carried == connections && peak > 0 && idle > 0 ? peak - idle : -1;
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
        missed = true;
        return;
    }
    const QString path = home.path() + u"/big.yaml"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        missed = true;
        return;
    }
    for (int i = 0; i < keys; ++i)
        file.write("key" + QByteArray::number(i) + ": value-" + QByteArray::number(i) + '\n');
    file.close();
    // The two take turns, which goes first alternating; each round gives its own ratio.
    std::vector<double> validates, gets;
    const ravik::bench::Ratios ratios = ravik::bench::alternate(
        7,
        [&] {
            gets.push_back(link.call("getConfig", path.toStdString(), 300'000));
            return gets.back();
        },
        [&] {
            validates.push_back(link.call("validateConfig", path.toStdString(), 300'000));
            return validates.back();
        });
    std::printf("a profile of %d top-level keys (%.1f MiB, 7 alternating rounds, until the answer's line "
                "arrived): validateConfig %.2f s, getConfig %.2f s (medians)\n",
                keys, double(QFileInfo(path).size()) / (1024 * 1024), spreadOf(validates).median,
                spreadOf(gets).median);
    // It measures 1.03-1.14: a getConfig twice as slow misses the goal.
    missed = !ravik::bench::goal("getConfig / validateConfig of the same profile", ratios,
                                 ravik::bench::Bound::atMost, 1.6) ||
             missed;
}

} // namespace

int main(int argc, char *argv[]) {
    // Each figure as it is measured, also into a pipe or a file: a full run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QCoreApplication app(argc, argv);
    StreamServer server;
    const quint16 target = server.listen();
    if (target == 0) {
        std::fprintf(stderr, "the local server did not listen\n");
        return 1;
    }

    Core core;
    if (!core.start()) {
        std::fprintf(stderr, "the core did not start\n");
        return 1;
    }
    QProcess micro;
    const quint16 microPort = startMicrosocks(micro, target);
    if (microPort == 0)
        return 1;
    std::printf("TarnixCore's mixed port against other relays, SOCKS5 tunnels to a local server on loopback; "
                "the load is threaded sockets on both ends\n");

    // The large transfer against the plainest relay: microsocks reads a few KiB at a time, which
    // says nothing of a relay's throughput. Many rounds of a quarter GiB: a busy moment of the
    // shared machine spoils a round, not the median. Each side's first transfer goes unmeasured.
    PlainRelay plain;
    const quint16 plainPort = plain.listen(target);
    if (plainPort == 0) {
        std::fprintf(stderr, "the plain relay did not listen\n");
        return 1;
    }
    constexpr quint64 large = 256ull * 1024 * 1024;
    constexpr int rounds = 15;
    largeTransfer(core.mixed, target, Way::Socks5, 64ull << 20);
    largeTransfer(plainPort, target, Way::Direct, 64ull << 20);
    std::vector<double> coreLarge, plainLarge;
    const ravik::bench::Ratios largeShares = ravik::bench::alternate(
        rounds,
        [&] {
            plainLarge.push_back(largeTransfer(plainPort, target, Way::Direct, large));
            return plainLarge.back();
        },
        [&] {
            coreLarge.push_back(largeTransfer(core.mixed, target, Way::Socks5, large));
            return coreLarge.back();
        });
    const double mib = double(large) / (1024 * 1024);
    std::printf(
        "large transfer, %.0f MiB a round (%d rounds): the core %.0f MiB/s, the plain relay %.0f MiB/s "
        "(medians)\n",
        mib, rounds, mib / spreadOf(coreLarge).median, mib / spreadOf(plainLarge).median);
    missed = !ravik::bench::goal("large transfer: the core's share of the plain relay's speed", largeShares,
                                 ravik::bench::Bound::atLeast, 0.8) ||
             missed;

    // Short connections: a SOCKS5 tunnel each, carrying one small request.
    constexpr int count = 2000;
    constexpr int parallel = 16;
    smallRequests(core.mixed, target, Way::Socks5, 500, parallel, 64); // warm-up
    smallRequests(microPort, target, Way::Socks5, 500, parallel, 64);
    std::vector<double> coreShort, microShort;
    const ravik::bench::Ratios shortShares = ravik::bench::alternate(
        rounds,
        [&] {
            microShort.push_back(smallRequests(microPort, target, Way::Socks5, count, parallel, 64));
            return microShort.back();
        },
        [&] {
            coreShort.push_back(smallRequests(core.mixed, target, Way::Socks5, count, parallel, 64));
            return coreShort.back();
        });
    std::printf(
        "short connections, %d SOCKS5 tunnels a round (%d threads, 64 bytes each, %d rounds): the core "
        "%.0f conn/s, microsocks %.0f conn/s (medians)\n",
        count, parallel, rounds, count / spreadOf(coreShort).median, count / spreadOf(microShort).median);
    missed = !ravik::bench::goal("short connections: the core's share of microsocks's rate", shortShares,
                                 ravik::bench::Bound::atLeast, 1.0) ||
             missed;
    stop(micro);

    // Memory with 1,000 tunnels open, in a fresh core and a fresh microsocks, so that each peak is
    // that of the open tunnels alone, in turn.
    std::printf("1,000 SOCKS5 tunnels open at once (16 KiB back on each), growth of the peak over the idle "
                "process:\n");
    const ravik::bench::Ratios growth = ravik::bench::alternate(
        5,
        [&] {
            Core fresh;
            return fresh.start() ? tunnelsGrowthMiB("the core", fresh.pid(), fresh.mixed, target) : -1;
        },
        [&] {
            QProcess other;
            const quint16 port = startMicrosocks(other, target);
            const double grown = port ? tunnelsGrowthMiB("microsocks", other.processId(), port, target) : -1;
            stop(other);
            return grown;
        });
    // It measures 0.22-0.24 (a round to 0.48): a core that took twice as much misses the goal.
    missed = !ravik::bench::goal("1,000 tunnels: the core's memory growth / microsocks's", growth,
                                 ravik::bench::Bound::atMost, 0.4) ||
             missed;

    profileReading();

    return missed ? 1 : 0;
}
