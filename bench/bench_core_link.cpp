// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of a cheap call (getIsInit) through the core link against the stand-in core, beside
// two anchors of the same line sizes in another process, run first in the same run: a Qt echo on
// the event loop with flushed writes, and a bare blocking echo on plain sockets.
#include "corelink/controller.h"
#include "foundation/path.h"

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

constexpr int kRounds = 5000;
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
    times.reserve(kRounds);
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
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
// then await the reply.
QCoro::Task<std::vector<double>> qtEchoRoundTrips(quint16 port, QByteArray request, qsizetype replySize) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    co_await qCoro(socket).waitForConnected();
    std::vector<double> times;
    times.reserve(kRounds);
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        socket.write(request);
        socket.flush();
        qsizetype got = 0;
        while (got < replySize) {
            const bool ready = co_await qCoro(socket).waitForReadyRead(5000);
            if (!ready)
                break;
            got += socket.readAll().size();
        }
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    socket.disconnectFromHost();
    co_return times;
}

// The client side of the bare echo: blocking write, blocking reads until the whole reply.
std::vector<double> cEchoRoundTrips(quint16 port, const QByteArray &request, qsizetype replySize) {
    std::vector<double> times;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return times;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    times.reserve(kRounds);
    char buffer[4096];
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            break;
        qsizetype got = 0;
        while (got < replySize) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += n;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    ::close(fd);
    return times;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--qt-echo")))
        return runQtEchoServer(kReply);
    if (app.arguments().contains(QStringLiteral("--c-echo")))
        return runCEchoServer(kReply);

    // The anchors first, before the link has left anything behind in this process.
    QElapsedTimer wall;
    QProcess cEcho;
    const quint16 cPort = startEcho(cEcho, QStringLiteral("--c-echo"));
    wall.start();
    const std::vector<double> bare = cEchoRoundTrips(cPort, kRequest, kReply.size());
    const double bareSeconds = double(wall.nsecsElapsed()) / 1e9;
    cEcho.waitForFinished(5000);

    QProcess qtEcho;
    const quint16 qtPort = startEcho(qtEcho, QStringLiteral("--qt-echo"));
    wall.restart();
    const std::vector<double> qt = QCoro::waitFor(qtEchoRoundTrips(qtPort, kRequest, kReply.size()));
    const double qtSeconds = double(wall.nsecsElapsed()) / 1e9;
    qtEcho.waitForFinished(5000);
    if (bare.size() != size_t(kRounds) || qt.size() != size_t(kRounds)) {
        std::fprintf(stderr, "an echo anchor did not run\n");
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

    wall.restart();
    const std::vector<double> link = QCoro::waitFor(linkRoundTrips(controller));
    const double linkSeconds = double(wall.nsecsElapsed()) / 1e9;

    std::printf("core link, %d sequential getIsInit calls against TarnixCore; anchors run first\n", kRounds);
    std::printf("  bare blocking echo (C):  median %7.1f us   %8.0f calls/s\n", median(bare),
                kRounds / bareSeconds);
    std::printf("  Qt echo, flushed writes: median %7.1f us   %8.0f calls/s\n", median(qt),
                kRounds / qtSeconds);
    std::printf("  link:                    median %7.1f us   %8.0f calls/s\n", median(link),
                kRounds / linkSeconds);
    std::printf("  ratio link / bare blocking echo (median round trip): %.2fx\n",
                median(link) / median(bare));
    std::printf("  ratio link / Qt echo (median round trip):            %.2fx\n", median(link) / median(qt));
    QCoro::waitFor(controller.destroy());
    return 0;
}
