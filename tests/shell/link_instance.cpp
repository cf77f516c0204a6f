// SPDX-License-Identifier: GPL-3.0-or-later
// A client start as far as links go, for the second-start test: the desktop shell's services
// with the home directory given as the first argument; prints "ready" once it listens and
// "url <url>" for every install-config link it receives.
#include "common/path.h"
#include "manager/desktop_shell.h"
#include "state/global_state.h"
#include "state/shell.h"

#include <QApplication>
#include <QCoroTask>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    ravik::setAppPath(ravik::AppPath(arguments.at(1), QCoreApplication::applicationDirPath()));
    ravik::GlobalState state;
    ravik::DesktopShell desktop(state, arguments);
    QCoro::waitFor(ravik::shell().window->init());
    QCoro::waitFor(ravik::shell().linkManager->initAppLinksListen([](const QString &url) {
        std::printf("url %s\n", url.toUtf8().constData());
        std::fflush(stdout);
    }));
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
