// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of a cheap call (getIsInit) through the core link against the stand-in core,
// beside a bare loopback TCP echo of the same line sizes, in the same run.
#include "common/path.h"
#include "core/controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ravik;

namespace {

constexpr int kRounds = 5000;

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

// An echo server on its own thread, answering each line with a line of the reply's size.
class EchoThread : public QThread {
public:
    quint16 port = 0;
    QByteArray reply;
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                QByteArray buffer = socket->readAll();
                for (qsizetype n = buffer.count('\n'); n > 0; --n)
                    socket->write(reply);
            });
        });
        ready.release();
        exec();
    }
    QSemaphore ready;
};

std::vector<double> echoRoundTrips(quint16 port, const QByteArray &request, qsizetype replySize) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::vector<double> times;
    times.reserve(kRounds);
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        socket.write(request);
        qsizetype got = 0;
        while (got < replySize && socket.waitForReadyRead(5000))
            got += socket.readAll().size();
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return times;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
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

    // The same line sizes as the link: a getIsInit request and its boolean reply.
    const QByteArray request = R"({"method":"getIsInit","data":null,"id":"getIsInit#1734190000000000abcdefgh"})" "\n";
    const QByteArray reply = R"({"method":"getIsInit","data":false,"id":"getIsInit#1734190000000000abcdefgh"})" "\n";
    EchoThread echo;
    echo.reply = reply;
    echo.start();
    echo.ready.acquire();
    wall.restart();
    const std::vector<double> bare = echoRoundTrips(echo.port, request, reply.size());
    const double bareSeconds = double(wall.nsecsElapsed()) / 1e9;
    echo.quit();
    echo.wait();

    std::printf("core link, %d sequential getIsInit calls against TarnixCore\n", kRounds);
    std::printf("  link:       median %7.1f us   %8.0f calls/s\n", median(link), kRounds / linkSeconds);
    std::printf("  bare echo:  median %7.1f us   %8.0f calls/s\n", median(bare), kRounds / bareSeconds);
    std::printf("  ratio (link / echo, median round trip): %.2fx\n", median(link) / median(bare));
    QCoro::waitFor(controller.destroy());
    return 0;
}
