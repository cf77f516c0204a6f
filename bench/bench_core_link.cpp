// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of a cheap call (getIsInit) through the core link against the stand-in core, beside
// two yardsticks of the same line sizes, each in a process of its own as the core is: a Qt echo on
// the event loop with flushed writes (what the link's own machinery costs at the least), and a
// bare blocking echo on plain sockets (what the loopback costs). Each keeps one connection for
// the run. The three take turns, a block of calls each a round (which goes first turns), so that
// a busy moment of the machine falls on all of them; each round gives the ratio of the link's
// median round trip to each yardstick's, and the figures are the medians of the rounds' ratios
// with their spread. Goals: the link at most 2x the Qt echo and at most 4.8x the bare echo (it
// measures 1.0-1.5x and 2.5-4x beside other builds: a link twice as slow misses them).
#include "corelink/controller.h"
#include "foundation/path.h"
#include "ratio_rounds.h"

#include <QCoreApplication>
#include <QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ravik;

namespace {

constexpr int kRounds = 20; // rounds of the three
constexpr int kCalls = 500; // calls of each in a round
// The same line sizes as the link: a getIsInit request and its boolean reply.
const QByteArray kRequest = R"({"method":"getIsInit","data":null,"id":"getIsInit#1734190000000000abcdefgh"})"
                            "\n";
const QByteArray kReply = R"({"method":"getIsInit","data":false,"id":"getIsInit#1734190000000000abcdefgh"})"
                          "\n";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCoro::Task<std::vector<double>> linkRoundTrips(CoreController &controller) {
    std::vector<double> times;
    times.reserve(kCalls);
    QElapsedTimer timer;
    for (int i = 0; i < kCalls; ++i) {
        timer.start();
        const bool init = co_await controller.isInit();
        Q_UNUSED(init);
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    co_return times;
}

// The anchors: echo servers in a child process (this program with --qt-echo or --c-echo), like
// the core runs, answering each request line with a line of the reply's size.

// A Qt echo on the event loop, writing each answer out at once.
int runQtEchoServer(const QByteArray &reply) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, reply] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
            const QByteArray buffer = socket->readAll();
            for (qsizetype n = buffer.count('\n'); n > 0; --n)
                socket->write(reply);
            socket->flush();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, qApp, &QCoreApplication::quit);
    });
    return QCoreApplication::exec();
}

// A bare blocking echo: one connection, read and write on plain sockets, no event loop.
int runCEchoServer(const QByteArray &reply) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        return 1;
    const int one = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] == '\n' &&
                ::write(connection, reply.constData(), size_t(reply.size())) != reply.size())
                return 1;
    }
    ::close(connection);
    ::close(listener);
    return 0;
}

// Starts an echo child and gives its port (0 when it did not start).
quint16 startEcho(QProcess &echo, const QString &flag) {
    echo.start(QCoreApplication::applicationFilePath(), {flag});
    if (!echo.waitForReadyRead(5000))
        return 0;
    return quint16(echo.readLine().trimmed().toUInt());
}

// The client side of the Qt echo on the same event loop machinery as the link: write and flush,
// then await the reply; empty when a reply did not come.
QCoro::Task<std::vector<double>> qtEchoRoundTrips(QTcpSocket &socket, QByteArray request,
                                                  qsizetype replySize) {
    std::vector<double> times;
    times.reserve(kCalls);
    QElapsedTimer timer;
    for (int i = 0; i < kCalls; ++i) {
        timer.start();
        socket.write(request);
        socket.flush();
        qsizetype got = 0;
        while (got < replySize) {
            const bool ready = co_await qCoro(socket).waitForReadyRead(5000);
            if (!ready)
                co_return std::vector<double>{};
            got += socket.readAll().size();
        }
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    co_return times;
}

// Connects to the bare echo with a blocking socket; -1 when it cannot.
int connectBare(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The client side of the bare echo: blocking write, blocking reads until the whole reply; empty
// when a reply did not come.
std::vector<double> cEchoRoundTrips(int fd, const QByteArray &request, qsizetype replySize) {
    std::vector<double> times;
    times.reserve(kCalls);
    char buffer[4096];
    QElapsedTimer timer;
    for (int i = 0; i < kCalls; ++i) {
        timer.start();
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            return {};
        qsizetype got = 0;
        while (got < replySize) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            got += n;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return times;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--qt-echo")))
        return runQtEchoServer(kReply);
    if (app.arguments().contains(QStringLiteral("--c-echo")))
        return runCEchoServer(kReply);

    QProcess cEcho;
    const quint16 cPort = startEcho(cEcho, QStringLiteral("--c-echo"));
    const int bareFd = cPort ? connectBare(cPort) : -1;
    QProcess qtEcho;
    const quint16 qtPort = startEcho(qtEcho, QStringLiteral("--qt-echo"));
    QTcpSocket qtSocket;
    qtSocket.connectToHost(QHostAddress::LocalHost, qtPort);
    if (bareFd < 0 || !qtPort || !qtSocket.waitForConnected(5000)) {
        std::fprintf(stderr, "an echo yardstick did not start\n");
        return 1;
    }

    QTemporaryDir home;
    setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    CoreService::Options options;
    options.helper = {}; // start the stand-in core directly
    CoreService service(options);
    CoreController controller(service);
    const QString started = QCoro::waitFor(controller.preload());
    if (!started.isEmpty()) {
        std::fprintf(stderr, "cannot start the stand-in core: %s\n", qPrintable(started));
        return 1;
    }
    QCoro::waitFor(controller.isInit()); // warm up

    std::vector<double> bare, qt, link; // every round trip, in us
    ravik::bench::Ratios toQt, toBare;
    bool measured = true;
    for (int round = 0; round < kRounds && measured; ++round) {
        std::vector<double> b, q, l;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0:
                l = QCoro::waitFor(linkRoundTrips(controller));
                break;
            case 1:
                q = QCoro::waitFor(qtEchoRoundTrips(qtSocket, kRequest, kReply.size()));
                break;
            default:
                b = cEchoRoundTrips(bareFd, kRequest, kReply.size());
                break;
            }
        }
        measured = b.size() == size_t(kCalls) && q.size() == size_t(kCalls) && l.size() == size_t(kCalls);
        if (!measured)
            break;
        toQt.add(median(l), median(q));
        toBare.add(median(l), median(b));
        bare.insert(bare.end(), b.begin(), b.end());
        qt.insert(qt.end(), q.begin(), q.end());
        link.insert(link.end(), l.begin(), l.end());
    }
    ::close(bareFd);
    qtSocket.disconnectFromHost();
    cEcho.waitForFinished(5000);
    qtEcho.waitForFinished(5000);
    if (!measured) {
        std::fprintf(stderr, "a round trip got no reply\n");
        return 1;
    }

    std::printf("core link, sequential getIsInit calls against TarnixCore, %d rounds of %d calls of each, "
                "taking turns; median round trips:\n",
                kRounds, kCalls);
    std::printf("  bare blocking echo (C):  %7.1f us\n", median(bare));
    std::printf("  Qt echo, flushed writes: %7.1f us\n", median(qt));
    std::printf("  link:                    %7.1f us\n", median(link));
    const bool qtMet =
        ravik::bench::goal("the link's round trip / the Qt echo's", toQt, ravik::bench::Bound::atMost, 2.0);
    const bool bareMet = ravik::bench::goal("the link's round trip / the bare echo's", toBare,
                                            ravik::bench::Bound::atMost, 4.8);
    QCoro::waitFor(controller.destroy());
    return qtMet && bareMet ? 0 : 1;
}
