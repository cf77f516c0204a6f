// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput and memory of the stand-in core's mixed port, DIRECT to a local server:
//  - one large transfer, straight to the server and through the core, in the same run;
//  - many small requests (a connection each), straight and through the core;
//  - short connections (a SOCKS5 tunnel each) through the core and through microsocks, started
//    by the bench on the same machine, as a ratio;
// The compared ways are interleaved in each round; medians are printed with their spread.
//  - the core's peak resident memory (VmHWM) with 1,000 connections open through it;
//  - getConfig against validateConfig of one profile of 200,000 top-level keys.
// Each goal's line ends in "pass" or "FAIL"; the program exits with 1 when a goal was missed or
// a figure could not be measured.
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
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

void goal(const char *text, bool met) {
    std::printf("goal: %s: %s\n", text, met ? "pass" : "FAIL");
    missed = missed || !met;
}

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

// Each connection sends 8 bytes: how many bytes it wants back; with kHold set the connection
// stays open until the peer closes it, else the server closes it once written. A thread each.
class StreamServer {
public:
    quint16 listen() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 4096) != 0)
            return 0;
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_accepting = std::thread([this] {
            for (;;) {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE)
                        continue;
                    return;
                }
                std::thread(serve, client).detach();
            }
        });
        return ntohs(address.sin_port);
    }
    ~StreamServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_accepting.joinable())
            m_accepting.join();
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

    int m_fd = -1;
    std::thread m_accepting;
};

// How a client reaches the server: straight, through an HTTP CONNECT or a SOCKS5 tunnel.
enum class Way { Direct, HttpConnect, Socks5 };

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
    if (way == Way::HttpConnect) {
        const std::string request = "CONNECT 127.0.0.1:" + std::to_string(target) + " HTTP/1.1\r\n\r\n";
        ok = sendAll(fd, request.data(), request.size());
        // The answer's head, up to its empty line; the server sends nothing before the request.
        std::string head;
        char c = 0;
        while (ok && head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
            ok = readExactly(fd, &c, 1);
            head += c;
        }
        ok = ok && head.rfind("HTTP/1.1 200", 0) == 0;
    } else if (way == Way::Socks5) {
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

// SOCKS5 tunnels, each carrying one small request, through the core and through microsocks
// (a small proxy of the Debian archive, started here), the two interleaved in each round.
void shortConnections(quint16 mixed, quint16 target) {
    const QString microsocks = QStandardPaths::findExecutable(u"microsocks"_s);
    if (microsocks.isEmpty()) {
        std::printf("short connections: microsocks is not installed (scripts/setup installs it)\n");
        missed = true;
        return;
    }
    QProcess other;
    // microsocks logs every connection; nothing reads a pipe while the rounds run, and a full one
    // would stop it in the middle of a round.
    other.setStandardOutputFile(QProcess::nullDevice());
    other.setStandardErrorFile(QProcess::nullDevice());
    const quint16 otherPort = freeLoopbackPort();
    other.start(microsocks, {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(otherPort)});
    bool up = other.waitForStarted();
    for (int attempt = 0; up && attempt < 100; ++attempt) {
        const int fd = openTunnel(otherPort, target, Way::Direct);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        QThread::msleep(100);
        up = attempt < 99;
    }
    if (!up) {
        std::printf("short connections: microsocks did not start\n");
        missed = true;
        return;
    }
    constexpr int count = 5000;
    constexpr int parallel = 16;
    constexpr int rounds = 7;
    smallRequests(mixed, target, Way::Socks5, 500, parallel, 64); // warm-up
    smallRequests(otherPort, target, Way::Socks5, 500, parallel, 64);
    std::vector<double> coreRates, otherRates, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Which goes first alternates, so that neither always meets the other's leftovers.
        const bool coreFirst = round % 2 == 0;
        double coreTime = -1, otherTime = -1;
        for (int leg = 0; leg < 2; ++leg) {
            if ((leg == 0) == coreFirst)
                coreTime = smallRequests(mixed, target, Way::Socks5, count, parallel, 64);
            else
                otherTime = smallRequests(otherPort, target, Way::Socks5, count, parallel, 64);
        }
        if (coreTime <= 0 || otherTime <= 0) {
            std::printf("short connections: round %d failed\n", round + 1);
            missed = true;
            continue;
        }
        coreRates.push_back(count / coreTime);
        otherRates.push_back(count / otherTime);
        ratios.push_back(otherTime / coreTime);
        std::printf("  short connections, round %d: core %.0f conn/s   microsocks %.0f conn/s   ratio %.2f\n",
                    round + 1, coreRates.back(), otherRates.back(), ratios.back());
    }
    const Spread core = spreadOf(coreRates), micro = spreadOf(otherRates), ratio = spreadOf(ratios);
    std::printf(
        "short connections, %d SOCKS5 tunnels per round (%d threads, 64 bytes each, %d rounds, "
        "median (min-max)):\n"
        "  core %.0f (%.0f-%.0f) conn/s   microsocks %.0f (%.0f-%.0f) conn/s   ratio %.2f (%.2f-%.2f)\n",
        count, parallel, rounds, core.median, core.low, core.high, micro.median, micro.low, micro.high,
        ratio.median, ratio.low, ratio.high);
    goal("short connections at least as fast as microsocks (ratio 1.00 or more)", ratio.median >= 1.0);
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
        5,
        [&] {
            gets.push_back(link.call("getConfig", path.toStdString(), 300'000));
            return gets.back();
        },
        [&] {
            validates.push_back(link.call("validateConfig", path.toStdString(), 300'000));
            return validates.back();
        });
    std::printf("a profile of %d top-level keys (%.1f MiB, 5 alternating rounds, until the answer's line "
                "arrived): validateConfig %.2f s, getConfig %.2f s (medians)\n",
                keys, double(QFileInfo(path).size()) / (1024 * 1024), spreadOf(validates).median,
                spreadOf(gets).median);
    missed = !ravik::bench::goal("getConfig / validateConfig of the same profile", ratios,
                                 ravik::bench::Bound::atMost, 3.0) ||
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
    std::printf("TarnixCore mixed port, DIRECT to a local server on loopback; the load is threaded "
                "sockets on both ends\n");

    // Each round measures both ways, one after the other (which goes first alternates); the
    // medians and the spread of the rounds are printed: the machine is shared, and a single
    // round can be unlucky either way.
    constexpr quint64 large = 1024ull * 1024 * 1024;
    constexpr int rounds = 7;
    largeTransfer(target, target, Way::Direct, 64ull << 20); // warm-up
    largeTransfer(core.mixed, target, Way::HttpConnect, 64ull << 20);
    const double mib = double(large) / (1024 * 1024);
    std::vector<double> directRates, coreRates, ratios;
    for (int round = 0; round < rounds; ++round) {
        double direct = -1, relayed = -1;
        for (int leg = 0; leg < 2; ++leg) {
            if ((leg == 0) == (round % 2 == 0))
                direct = largeTransfer(target, target, Way::Direct, large);
            else
                relayed = largeTransfer(core.mixed, target, Way::HttpConnect, large);
        }
        if (direct <= 0 || relayed <= 0) {
            std::printf("large transfer: round %d failed\n", round + 1);
            missed = true;
            continue;
        }
        directRates.push_back(mib / direct);
        coreRates.push_back(mib / relayed);
        ratios.push_back(direct / relayed);
        std::printf(
            "  large transfer, round %d: direct %.0f MiB/s   through the core %.0f MiB/s   ratio %.2f\n",
            round + 1, directRates.back(), coreRates.back(), ratios.back());
    }
    const Spread direct = spreadOf(directRates), relayed = spreadOf(coreRates), ratio = spreadOf(ratios);
    std::printf("large transfer, %.0f MiB, %d rounds, median (min-max):\n"
                "  direct %.0f (%.0f-%.0f) MiB/s   through the core %.0f (%.0f-%.0f) MiB/s   ratio %.2f "
                "(%.2f-%.2f)\n",
                mib, rounds, direct.median, direct.low, direct.high, relayed.median, relayed.low,
                relayed.high, ratio.median, ratio.low, ratio.high);
    goal("the relay at least 0.80 of direct", ratio.median >= 0.8);

    constexpr int count = 5000;
    constexpr int parallel = 16;
    std::vector<double> directSmall, coreSmall, smallRatios;
    for (int round = 0; round < rounds; ++round) {
        double d = -1, c = -1;
        for (int leg = 0; leg < 2; ++leg) {
            if ((leg == 0) == (round % 2 == 0))
                d = smallRequests(target, target, Way::Direct, count, parallel, 1024);
            else
                c = smallRequests(core.mixed, target, Way::HttpConnect, count, parallel, 1024);
        }
        if (d <= 0 || c <= 0) {
            std::printf("small requests: round %d failed\n", round + 1);
            missed = true;
            continue;
        }
        directSmall.push_back(count / d);
        coreSmall.push_back(count / c);
        smallRatios.push_back(d / c);
        std::printf(
            "  small requests, round %d: direct %.0f req/s   through the core %.0f req/s   ratio %.2f\n",
            round + 1, directSmall.back(), coreSmall.back(), smallRatios.back());
    }
    const Spread ds = spreadOf(directSmall), cs = spreadOf(coreSmall), rs = spreadOf(smallRatios);
    std::printf("small requests, %d x 1 KiB per round (%d threads, a connection each, %d rounds, median "
                "(min-max)):\n"
                "  direct %.0f (%.0f-%.0f) req/s   through the core %.0f (%.0f-%.0f) req/s   ratio %.2f "
                "(%.2f-%.2f)\n",
                count, parallel, rounds, ds.median, ds.low, ds.high, cs.median, cs.low, cs.high, rs.median,
                rs.low, rs.high);
    std::printf("core after the transfers: VmHWM %.1f MiB\n", statusMiB(core.pid(), "VmHWM:"));

    shortConnections(core.mixed, target);

    // Memory in a fresh core, so the peak is that of the open connections alone.
    Core fresh;
    if (!fresh.start()) {
        std::fprintf(stderr, "the second core did not start\n");
        return 1;
    }
    const double idle = statusMiB(fresh.pid(), "VmRSS:");
    // A tunnel counts once it is open and has carried its bytes back; every one is tried, so the
    // count says how many of the thousand the core took.
    std::vector<int> open;
    constexpr int connections = 1000;
    int carried = 0;
    for (int i = 0; i < connections; ++i) {
        const int fd = openTunnel(fresh.mixed, target, Way::HttpConnect);
        if (fd < 0)
            continue;
        open.push_back(fd);
        if (fetch(fd, kHold | 16384))
            ++carried;
    }
    const double peak = statusMiB(fresh.pid(), "VmHWM:");
    std::printf("%d connections asked for through the core (16 KiB back on each): %d opened, %d carried "
                "their bytes\n"
                "  core VmHWM %.1f MiB   VmRSS %.1f MiB   (idle before: %.1f MiB)\n",
                connections, int(open.size()), carried, peak, statusMiB(fresh.pid(), "VmRSS:"), idle);
    goal("all 1,000 tunnels opened and carried their bytes", carried == connections);
    goal("VmHWM under 64 MiB with 1,000 connections", carried == connections && peak > 0 && peak < 64);
    for (int fd : open)
        ::close(fd);
    open.clear();

    profileReading();

    return missed ? 1 : 0;
}
