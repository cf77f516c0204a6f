// SPDX-License-Identifier: GPL-3.0-or-later
// What the client costs while nothing happens: the home frame in a window of the client's size,
// drawn by the software scene graph as the client draws it, over the client's own stack (the
// demo panel, the panel client, the application controller and the stand-in core). It signs in,
// connects and visits each tab; in each resting state it waits for the state to settle, then
// prints the CPU time of this process and of the core, the frames drawn and the context switches
// over the window (60 s, or `--seconds N`).
//
// Run it on a display, e.g. `xvfb-run -a build/ci/bench/bench_idle --seconds 20`; it is run by
// hand, not by ctest.
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "desktop/proxy_manager.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "panel/v2board_api.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/process_panel.h"
#include "ui/ui_plugins.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravik;

namespace {

// CPU time of a process by id, in ms (user and system), from /proc; -1 when it is gone.
double processCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The stand-in core among this process's children.
qint64 corePid() {
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "TarnixCore")
                return pid.trimmed().toLongLong();
        }
    }
    return -1;
}

struct Sample {
    double selfCpuMs = 0;
    double coreCpuMs = 0;
    long switches = 0;
    qint64 frames = 0;
};

class Bench {
public:
    bool build() {
        fakes::DemoPanel::trustDemoAuthority();
        m_shell = std::make_unique<fakes::FakeShell>(fakes::FakeShell::install());
        setAppPath(
            AppPath(m_home.path(), QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
        if (!m_panel.start())
            return false;
        V2BoardApi::Settings settings;
        settings.configSources = {m_panel.configUrl()};
        ravik::testing::ProcessPanel::use(
            std::make_unique<V2BoardApi>(settings, m_secrets, [] { return preferences().store(); }));

        GlobalState &state = globalState();
        CoreController &core = coreController();
        state.setCoreController(core);
        Config config = state.config();
        config.patchClashConfig.mixedPort = fakes::freePort();
        state.setConfig(config);
        m_controller = std::make_unique<AppController>(
            state, core,
            AppControllerServices{.hub = &stateHub(), .profiles = {}, .system = fakes::quietSystem()});
        state.setAppController(m_controller.get());
        m_view = std::make_unique<CoreEventView>(stateHub(), core, *m_controller, coreEventManager());
        m_systemProxy = std::make_unique<ProxyManager>(stateHub(), *m_shell->proxy);
        QCoro::waitFor(m_controller->init());
        return state.appState().coreStatus == CoreStatus::connected;
    }

    bool show() {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine.loadData("import QtQuick\nimport Ravik.UI\n"
                          "Window { width: 400; height: 844; visible: true; color: Theme.scheme.surface\n"
                          "  DoraHomePage { anchors.fill: parent } }\n");
        if (m_engine.rootObjects().isEmpty())
            return false;
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
        if (!m_window)
            return false;
        QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [this] { ++m_frames; });
        m_homePage = m_window->findChild<QObject *>(QStringLiteral("DoraHomePage"));
        return m_homePage && QTest::qWaitFor([this] { return m_frames > 0; }, 20'000);
    }

    bool signIn() {
        auto login = v2BoardProvider().login(QString::fromLatin1(fakes::DemoPanel::demoEmail),
                                             QString::fromLatin1(fakes::DemoPanel::demoPassword));
        if (!QCoro::waitFor(login))
            return false;
        // The first dashboard opens the panel's popup notice: closed, as the user would.
        const bool noticed = QTest::qWaitFor(
            [this] {
                QObject *dashboard = m_window->findChild<QObject *>(QStringLiteral("DoraDashboardView"));
                return dashboard && dashboard->property("popupChecked").toBool();
            },
            30'000);
        if (QObject *notices = m_window->findChild<QObject *>(QStringLiteral("dashboardNoticePlaceholder"))) {
            auto *dialog = notices->property("noticeDialog").value<QObject *>();
            if (dialog)
                QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, QVariant()));
        }
        return noticed && QTest::qWaitFor([] { return !globalState().config().profiles.isEmpty(); }, 30'000);
    }

    bool connect() {
        QCoro::waitFor(m_controller->updateStatus(true));
        return QTest::qWaitFor([] { return globalState().appState().runTime.has_value(); }, 30'000);
    }

    void selectTab(int index) { m_homePage->setProperty("currentIndex", index); }

    [[nodiscard]] Sample sample() const {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        Sample s;
        s.selfCpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        const qint64 core = corePid();
        s.coreCpuMs = core > 0 ? processCpuMs(core) : 0;
        s.switches = usage.ru_nvcsw + usage.ru_nivcsw;
        s.frames = m_frames;
        return s;
    }

    void tearDown() {
        QCoro::waitFor(m_controller->updateStatus(false));
        QCoro::waitFor(coreController().destroy());
        globalState().setAppController(nullptr);
        m_systemProxy.reset();
        m_view.reset();
        m_controller.reset();
        m_panel.stop();
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<fakes::FakeShell> m_shell;
    fakes::DemoPanel m_panel;
    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreEventView> m_view;
    std::unique_ptr<ProxyManager> m_systemProxy;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    QObject *m_homePage = nullptr;
    qint64 m_frames = 0;
};

// Runs the event loop for the time given. QTest::qWait would wake the process every 10 ms and
// count its own work as the client's.
void rest(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the state settle, then measures it for the window and prints one line.
double measure(const Bench &bench, const char *name, int settleMs, int windowMs) {
    rest(settleMs);
    const Sample before = bench.sample();
    QElapsedTimer clock;
    clock.start();
    rest(windowMs);
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    const Sample after = bench.sample();
    const double selfMs = after.selfCpuMs - before.selfCpuMs;
    const double coreMs = after.coreCpuMs - before.coreCpuMs;
    const double share = 100.0 * selfMs / wallMs;
    std::printf("%-26s client %7.1f ms CPU (%5.2f %% of a core), core %6.1f ms (%5.2f %%), "
                "%5lld frames, %6.1f context switches/s\n",
                name, selfMs, share, coreMs, 100.0 * coreMs / wallMs,
                static_cast<long long>(after.frames - before.frames),
                double(after.switches - before.switches) * 1000.0 / wallMs);
    std::fflush(stdout);
    return share;
}

} // namespace

int main(int argc, char *argv[]) {
    // The screens as they are now: a unit compiled from an older version of a file, kept in the
    // disk cache under the same fixed resource time, would be taken in its place.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // As the client: the software scene graph, a widgets application, the Basic style.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The demo panel's own client version: the dashboard offers no update.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    int seconds = 60;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < arguments.size())
        seconds = std::max(1, arguments.at(at + 1).toInt());
    const int windowMs = seconds * 1000;
    // Each state settles first: the sign-in's loads end, the start's pulse ends.
    constexpr int settleMs = 10'000;

    Bench bench;
    if (!bench.build()) {
        std::fprintf(stderr, "bench_idle: the demo panel or the stand-in core did not start\n");
        return 1;
    }
    if (!bench.show()) {
        std::fprintf(stderr, "bench_idle: the window was not drawn\n");
        return 1;
    }
    std::printf("each state: %d s to settle, then %d s measured\n", settleMs / 1000, seconds);
    double worst = measure(bench, "signed out", settleMs, windowMs);
    if (!bench.signIn()) {
        std::fprintf(stderr, "bench_idle: the sign-in failed\n");
        return 1;
    }
    const char *const tabs[] = {"dashboard", "shop", "user centre"};
    char name[64];
    for (int tab = 0; tab < 3; ++tab) {
        bench.selectTab(tab);
        std::snprintf(name, sizeof name, "signed in, %s", tabs[tab]);
        worst = std::max(worst, measure(bench, name, settleMs, windowMs));
    }
    bench.selectTab(0);
    if (!bench.connect()) {
        std::fprintf(stderr, "bench_idle: the proxy did not start\n");
        return 1;
    }
    for (int tab = 0; tab < 3; ++tab) {
        bench.selectTab(tab);
        std::snprintf(name, sizeof name, "connected, %s", tabs[tab]);
        worst = std::max(worst, measure(bench, name, settleMs, windowMs));
    }
    std::printf("the busiest resting state: %.2f %% of a core (goal <= 0.50 %%): %s\n", worst,
                worst <= 0.5 ? "pass" : "FAIL");
    bench.tearDown();
    return 0;
}
