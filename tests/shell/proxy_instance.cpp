// SPDX-License-Identifier: GPL-3.0-or-later
// A client start as far as the system proxy goes, for the system-proxy session test: the desktop
// shell's services with the home directory given as the first argument and the proxy manager
// over the default settings. Reads commands from its input, each answered with a line once done:
// "connect" (the proxy runs), "disconnect" (it stops), "core" (a start of the core, from the
// folder given as the second argument, begun and not awaited), "quit" (the exit path's clearing,
// then the end of the process). Prints "ready" once the launch's clearing is done. The terminal's
// and the session's signals end it through the controller's exit path.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "desktop/desktop_shell.h"
#include "desktop/window_ext_manager.h"
#include "desktop/window_manager.h"
#include "foundation/detach.h"
#include "foundation/path.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"

#include <QApplication>
#include <QCoroTask>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    ravik::setAppPath(ravik::AppPath(
        arguments.at(1), arguments.size() > 2 ? arguments.at(2) : QCoreApplication::applicationDirPath()));
    ravik::GlobalState state;
    ravik::DesktopShell desktop(state, {arguments.at(0)});
    ravik::StateHub hub(state);
    desktop.startProxyManager(hub);
    ravik::AppControllerServices services;
    services.hub = &hub;
    ravik::AppController controller(state, ravik::coreController(), services);
    ravik::WindowManager::Actions exit;
    exit.handleExit = [&controller] { return controller.handleExit(); };
    ravik::windowExtManager().listenToSystem();
    ravik::WindowManager windowEvents(hub, nullptr, nullptr, nullptr, ravik::windowExtManager(), exit);
    say("ready");

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::exit(3);
            return;
        }
        input.append(chunk, got);
        qsizetype end = 0;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray command = input.left(end).trimmed();
            input.remove(0, end + 1);
            if (command == "connect") {
                hub.runTimeProvider().setValue(1);
                say("connected");
            } else if (command == "disconnect") {
                hub.runTimeProvider().setValue(std::nullopt);
                say("disconnected");
            } else if (command == "core") {
                ravik::detach(ravik::coreController().preload());
                say("core");
            } else if (command == "quit") {
                const std::optional<bool> stopped = QCoro::waitFor(ravik::shell().proxy->stopProxy());
                say(stopped.value_or(false) ? "quit" : "quit failed");
                QCoreApplication::exit(0);
            }
        }
    });
    return QApplication::exec();
}
