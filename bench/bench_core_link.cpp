// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of a cheap call (getIsInit) through the core link against the stand-in core,
// beside a bare loopback TCP echo of the same line sizes in another process, in the same run.
#include "common/path.h"
#include "core/controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QCoroAbstractSocket>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ravik;

namespace {

constexpr int kRounds = 5000;
// The same line sizes as the link: a getIsInit request and its boolean reply.
const QByteArray kRequest = R"({"method":"getIsInit","data":null,"id":"getIsInit#1734190000000000abcdefgh"})" "\n";
const QByteArray kReply = R"({"method":"getIsInit","data":false,"id":"getIsInit#1734190000000000abcdefgh"})" "\n";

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

// The echo server runs in a child process (this program with --echo), like the core does, and
// answers each line with a line of the reply's size.
int runEchoServer(const QByteArray &reply) {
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
        });
        QObject::connect(socket, &QTcpSocket::disconnected, qApp, &QCoreApplication::quit);
    });
    return QCoreApplication::exec();
}

// The client side on the same event loop machinery as the link: write, then await the reply.
QCoro::Task<std::vector<double>> echoRoundTrips(quint16 port, QByteArray request, qsizetype replySize) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    co_await qCoro(socket).waitForConnected();
    std::vector<double> times;
    times.reserve(kRounds);
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        socket.write(request);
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

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--echo")))
        return runEchoServer(kReply);
    QTemporaryDir home;
    setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    CoreService::Options options;
    options.helper = {};   // start the stand-in core directly
    CoreService service(options);
    CoreController controller(service);
    const QString started = QCoro::waitFor(controller.preload());
    if (!started.isEmpty()) {
        std::fprintf(stderr, "cannot start the stand-in core: %s\n", qPrintable(started));
        return 1;
    }
    QCoro::waitFor(controller.isInit());   // warm up

    QElapsedTimer wall;
    wall.start();
    const std::vector<double> link = QCoro::waitFor(linkRoundTrips(controller));
    const double linkSeconds = double(wall.nsecsElapsed()) / 1e9;

    QProcess echo;
    echo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--echo")});
    echo.waitForReadyRead(5000);
    const quint16 echoPort = quint16(echo.readLine().trimmed().toUInt());
    wall.restart();
    const std::vector<double> bare = QCoro::waitFor(echoRoundTrips(echoPort, kRequest, kReply.size()));
    const double bareSeconds = double(wall.nsecsElapsed()) / 1e9;
    echo.waitForFinished(5000);

    std::printf("core link, %d sequential getIsInit calls against TarnixCore\n", kRounds);
    std::printf("  link:       median %7.1f us   %8.0f calls/s\n", median(link), kRounds / linkSeconds);
    std::printf("  bare echo:  median %7.1f us   %8.0f calls/s\n", median(bare), kRounds / bareSeconds);
    std::printf("  ratio (link / echo, median round trip): %.2fx\n", median(link) / median(bare));
    QCoro::waitFor(controller.destroy());
    return 0;
}
