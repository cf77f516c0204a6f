// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in helper service: listens on 127.0.0.1 (port 47890 unless told otherwise, which
// only tests do) and starts the core beside it on request, for the processes of one user: the
// user it runs as, or the one named by --user when it is installed with raised rights. It ends
// cleanly on SIGTERM or SIGINT, taking the core it started with it.
#include "helper_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGTERM and SIGINT into an orderly quit of the event loop.
bool installSignalHandlers(QCoreApplication &app) {
    if (::pipe(signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Tells a systemd service manager that the helper listens (the unit is of type "notify"), so
// that starting the unit returns only once the helper can answer.
void notifyServiceManager() {
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    qunsetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    static constexpr char ready[] = "READY=1";
    ::sendto(fd, ready, sizeof(ready) - 1, 0, reinterpret_cast<const sockaddr *>(&address),
             socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(path.size())));
    ::close(fd);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PellowHelperService"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("raVIK helper service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("47890"));
    parser.addOption(portOption);
    const QCommandLineOption userOption(
        QStringLiteral("user"),
        QStringLiteral("User id whose processes are served (default: the helper's own)."),
        QStringLiteral("uid"));
    parser.addOption(userOption);
    const QCommandLineOption timeoutOption(
        QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a request may take, and a connection may idle."), QStringLiteral("seconds"),
        QStringLiteral("10"));
    parser.addOption(timeoutOption);
    parser.process(app);

    bool valid = false;
    const uint port = parser.value(portOption).toUInt(&valid);
    if (!valid || port > 65535) {
        std::fputs("PellowHelperService: --port takes a number from 0 to 65535\n", stderr);
        return 2;
    }
    ravik::helper::HelperServer::Limits limits;
    limits.userId = uint(::getuid());
    if (parser.isSet(userOption)) {
        limits.userId = parser.value(userOption).toUInt(&valid);
        if (!valid) {
            std::fputs("PellowHelperService: --user takes a numeric user id\n", stderr);
            return 2;
        }
    }
    const uint seconds = parser.value(timeoutOption).toUInt(&valid);
    if (!valid || seconds == 0 || seconds > 3600) {
        std::fputs("PellowHelperService: --request-timeout takes a number of seconds from 1 to 3600\n",
                   stderr);
        return 2;
    }
    limits.requestTimeout = std::chrono::seconds(seconds);
    if (!installSignalHandlers(app)) {
        std::fputs("PellowHelperService: cannot install signal handlers\n", stderr);
        return 1;
    }

    ravik::helper::HelperServer server(QStringLiteral(RAVIK_HELPER_KEY),
                                       QCoreApplication::applicationDirPath(), limits);
    const quint16 listening = server.listen(static_cast<quint16>(port));
    if (listening == 0) {
        std::fprintf(stderr, "PellowHelperService: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("PellowHelperService listening on 127.0.0.1:%u\n", unsigned(listening));
    std::fflush(stdout);
    notifyServiceManager();
    return QCoreApplication::exec();
}
