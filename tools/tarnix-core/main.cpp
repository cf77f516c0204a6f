// SPDX-License-Identifier: GPL-3.0-or-later
// TarnixCore <port>: the stand-in proxy core. It connects back to the client on 127.0.0.1:<port>
// and serves the client's requests there until the client goes away.
#include "core.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[]) {
    // Every proxied connection holds two descriptors; take what the system allows.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Qt's own event loop in place of GLib's: the mixed port's threads turn theirs over for every
    // few packets, and GLib's costs more a turn.
    qputenv("QT_NO_GLIB", "1");

    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const uint port = arguments.size() == 2 ? arguments[1].toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        std::fputs("usage: TarnixCore <port of the client on 127.0.0.1>\n", stderr);
        return 2;
    }
    // The client stops the core with SIGTERM: leave through the event loop, so the mixed port
    // and every connection are closed in order.
    std::unique_ptr<QSocketNotifier> terminate;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        terminate = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, &app,
                         [] { QCoreApplication::exit(0); });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    ravik::tarnix::TarnixCore core;
    core.start(quint16(port));
    return QCoreApplication::exec();
}
