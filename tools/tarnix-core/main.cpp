// SPDX-License-Identifier: GPL-3.0-or-later
// TarnixCore <port>: the stand-in proxy core. It connects back to the client on 127.0.0.1:<port>
// and serves the client's requests there until the client goes away.
#include "core.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[]) {
    // Every proxied connection holds two descriptors; take what the system allows.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const uint port = arguments.size() == 2 ? arguments[1].toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        std::fputs("usage: TarnixCore <port of the client on 127.0.0.1>\n", stderr);
        return 2;
    }
    ravik::tarnix::TarnixCore core;
    core.start(quint16(port));
    return QCoreApplication::exec();
}
