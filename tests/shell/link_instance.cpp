// SPDX-License-Identifier: GPL-3.0-or-later
// A client start as far as links go, for the second-start test: the desktop shell's services
// with the home directory given as the first argument; prints "ready" once it listens and
// "url <url>" for every install-config link it receives and "another start" for every start
// that reached it. With "--root" it also runs the
// application root, and a line "dispose" on its standard input disposes of it (which ends the
// process through the client's exit path).
#include "corelink/controller.h"
#include "corelink/system/helper_client.h"
#include "desktop/desktop_shell.h"
#include "desktop/link/app_links.h"
#include "fakes/refused_port.h"
#include "foundation/path.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "ui/application_state.h"

#include <QApplication>
#include <QCoroTask>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    ravik::setAppPath(ravik::AppPath(arguments.at(1), QCoreApplication::applicationDirPath()));
    // A start of the core asks the helper service first: at a port held closed, not the helper's
    // own, which a helper running on the machine may hold.
    const ravik::fakes::RefusedPort noHelper;
    ravik::HelperClient::Options helper;
    helper.port = noHelper.port();
    ravik::setHelperClientOptions(std::move(helper));
    ravik::GlobalState &state = ravik::globalState();
    ravik::DesktopShell desktop(state, arguments);
    QCoro::waitFor(ravik::shell().window->init());
    std::unique_ptr<ravik::ApplicationState> root;
    if (arguments.contains(QStringLiteral("--root"))) {
        root = std::make_unique<ravik::ApplicationState>(state, ravik::stateHub(), ravik::coreController());
        root->initState();
    }
    QCoro::waitFor(ravik::shell().linkManager->initAppLinksListen([](const QString &url) {
        std::printf("url %s\n", url.toUtf8().constData());
        std::fflush(stdout);
    }));
    QObject::connect(&ravik::appLinkSource(), &ravik::AppLinkSource::anotherStart, &app, [] {
        std::printf("another start\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&root, &input, &app] {
        char line[64] = {};
        const ssize_t read = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (read <= 0) {
            input.setEnabled(false);
            return;
        }
        if (root && QByteArray(line).startsWith("dispose"))
            QCoro::connect(root->dispose(), &app, [] {});
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
