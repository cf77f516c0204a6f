// SPDX-License-Identifier: GPL-3.0-or-later
// The client's process entry.
#include "account/v2board.h"
#include "corelink/controller.h"
#include "corelink/system/system.h"
#include "desktop/desktop_shell.h"
#include "desktop/render/render.h"
#include "desktop/window/quick_window_service.h"
#include "foundation/first_frame.h"
#include "foundation/http/http_client.h"
#include "foundation/http/http_overrides.h"
#include "foundation/memory_release.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "ravik_version.h"
#include "startup_report.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "ui/application_state.h"
#include "ui/manager/dialog_host.h"
#include "ui/manager/hover_targets.h"
#include "ui/manager/window_header_state.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/services/view_services.h"
#include "ui/ui_plugins.h"
#include "ui/views/dora/start_nodes.h"

#include <QApplication>
#include <QCoroTask>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlError>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>

namespace {

// "--version" and "--help" print and end before anything starts (no display needed); every other
// argument is left to the client, which takes its links from them.
std::optional<int> answerOption(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("raVIK %s\n", RAVIK_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: %s [LINK]\n"
                "Starts raVIK, or hands LINK (clash://, clashmeta:// or tarnix://install-config?url=...)\n"
                "to the raVIK that runs.\n"
                "\n"
                "  --version   print the version and exit\n"
                "  -h, --help  print this help and exit\n",
                argc > 0 ? argv[0] : "ravik");
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

void qml_register_types_QtQuick_Layouts();

int main(int argc, char *argv[]) {
    // Qt Quick Layouts registers its types from its own library, linked in: importing the module
    // then loads no plug-in. A plug-in loaded from the engine's loader thread has it wait for the
    // window's thread to initialise it, which is busy drawing the splash just as the sign-in
    // screens are compiled. The reference keeps the library linked.
    volatile auto quickLayoutsRegistration = &qml_register_types_QtQuick_Layouts;
    Q_UNUSED(quickLayoutsRegistration);
    if (const std::optional<int> answered = answerOption(argc, argv))
        return *answered;
    // Before any thread starts: a large apply's blocks go back to the system when freed.
    ravik::holdMallocThresholds();
    // A phone-shaped window of flat shapes: the software scene graph draws it faster than an
    // OpenGL that is itself only a software rasteriser, and no slower on a real GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // A widgets application: the tray's icon and menu are Qt Widgets.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("raVIK"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The font database's set-up and the icon font run on a worker thread (the database locks
    // itself) while the state starts; the window waits for them below. The icon font's package
    // also installs it as WOFF and WOFF2 under the same family, and of faces with one name the one
    // registered last is drawn. The system's fonts are listed first so that ours comes last:
    // otherwise a WOFF2 may be chosen, and unpacking it takes longer than the rest of the first
    // frame's text.
    auto fonts = std::async(std::launch::async, [] {
        QFontDatabase::families();
        QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    });
    // The window's QML types load on the engine's loader thread while the state starts below;
    // the window is made from them once the state is ready.
    const QUrl windowUrl(QStringLiteral("qrc:/qt/qml/Ravik/UI/Application.qml"));
    auto startedEngine = std::make_unique<QQmlApplicationEngine>();
    new QQmlComponent(startedEngine.get(), windowUrl, QQmlComponent::Asynchronous, startedEngine.get());
    // What the first frame does not need waits for it: the panel's requests, the tray icon.
    ravik::FirstFrameGate &firstFrame = ravik::firstFrameGate();
    firstFrame.hold();
    // The HTTP library loads on the network thread once the splash is on screen, while the start
    // page reads the token that its first request waits for.
    firstFrame.whenShown(
        nullptr, [] { ravik::HttpClient::prepare(); }, ravik::FirstFrameGate::Order::first);

    // The state starts before the UI: configuration, language, the window's preparation with the
    // single-instance lock (a second instance ends here).
    ravik::GlobalState &state = ravik::globalState();
    state.wireProcessServices();
    // The desktop shell's services: the window, the tray, start at login, app links, the system
    // proxy. A second start hands its link to the running one and ends inside initApp.
    ravik::DesktopShell desktop(state, QCoreApplication::arguments());
    const int version = QCoro::waitFor(ravik::system().version());
    QCoro::waitFor(state.initApp(version));
    // This is the instance that runs: its splash picture is decoded on a worker thread while the
    // rest starts.
    auto splash = std::make_unique<ravik::SplashImageProvider>();
    ravik::TarnixHttpOverrides::install();

    // The notifiers start from the global state as it stands after start-up; the theme's colour
    // schemes are computed on a worker thread meanwhile.
    ravik::StateHub &hub = ravik::stateHub();
    hub.prepareColorSchemes();
    // The system proxy follows the proxy state from before the controller's start.
    desktop.startProxyManager(hub);

    // In-app messages and the shared dialogs are shown by the window from here on.
    ravik::shell().messages = std::make_unique<ravik::UiMessages>();

    // The root: the notifiers from the state as it stands, the controller, the auto-update timer.
    ravik::ApplicationState root(state, hub, ravik::coreController());
    ravik::ApplicationState::setInstance(&root);
    root.initState();
    // The sign-in state imports and deletes profiles and stops the proxy through the root's
    // controller.
    ravik::V2Board::Services boardServices;
    boardServices.controller = [&root] { return root.controller(); };
    ravik::V2Board &board = ravik::installV2BoardProvider(std::move(boardServices));
    // A start without nodes, from any control, downloads the account's subscription first.
    if (ravik::AppController *controller = root.controller())
        controller->setNodePreparation(ravik::subscriptionNodes(board, hub));
    // The screens' view models reach the account and the controller through these.
    ravik::ViewServices views;
    views.account = [&board]() -> ravik::V2Board & { return board; };
    views.controller = [&root] { return root.controller(); };
    views.state = &state;
    views.hub = &hub;
    ravik::ViewServices::registerServices(std::move(views));

    // Held from here, so that the window goes before the root and the state it shows.
    const std::unique_ptr<QQmlApplicationEngine> engineHolder = std::move(startedEngine);
    QQmlApplicationEngine &engine = *engineHolder;
    ravik::SplashImageProvider::install(engine, std::move(splash));
    // What the UI toolkit reports while building, laying out or painting goes to the log.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &error : warnings)
            ravik::commonPrint().log(QStringLiteral("exception: ") + error.description() +
                                         QStringLiteral(" stack: ") + error.url().toDisplayString() + u':' +
                                         QString::number(error.line()),
                                     ravik::LogLevel::warning);
    });
    fonts.wait();
    engine.load(windowUrl);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window) {
        // Prepared by the shell, the window shows, unless the start is silent: then it is never
        // mapped until the user asks for it (tray, hotkey, another start).
        desktop.attachWindow(window);
        // Qt Quick's record of the handlers a hover reached grows with every frame drawn while
        // the pointer rests over the window: emptied after each frame's events.
        ravik::boundHoverDeliveryTargets(window);
        // The header's buttons act on the window; the animations stop while drawing is paused.
        ravik::WindowService *service = desktop.windowService();
        ravik::windowControls() = ravik::WindowControls{
            [service] { return service->isMaximized(); },
            [service] { service->maximize(); },
            [service] { service->unmaximize(); },
            [service] { service->minimize(); },
            [service] { return service->isAlwaysOnTop(); },
            [service](bool onTop) { service->setAlwaysOnTop(onTop); },
            [service] { service->startDragging(); },
        };
        QObject::connect(&ravik::render(), &ravik::Render::pausedChanged, &app,
                         [] { ravik::RenderState::instance()->setPaused(ravik::render().paused()); });
    }
    if (ravik::AppController *controller = root.controller())
        desktop.startManagers(hub, *controller);

    // Closing the last window disposes of the root, whose exit path ends the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &root,
                     [&root] { QCoro::connect(root.dispose(), &root, [] { QGuiApplication::quit(); }); });

    // For the start-up benchmark: lines on stdout when the first frame (the splash) is on screen,
    // when the welcome page's buttons are, and when one of them is pressed.
    if (window && qEnvironmentVariableIsSet("RAVIK_REPORT_FIRST_FRAME"))
        new ravik::StartupReport(window);
    // The controller starts once the first frame is on screen, after the work held for it.
    root.startAfterFirstFrame(window);
    const int code = QGuiApplication::exec();
    // Every quit ends the process in the controller's exit, which waits for the saves within its
    // bound; the loop ends here only where no controller was made, whose saves get the same.
    if (!ravik::finishBackgroundSaves(QDeadlineTimer(2000)))
        ravik::commonPrint().log(QStringLiteral("quit: a save was still being written"),
                                 ravik::LogLevel::warning);
    return code;
}
