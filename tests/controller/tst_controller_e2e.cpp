// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road against the real stand-in core: start-up, a profile added from a subscription
// URL, the proxy started, traffic through the profile's HTTP node and then direct, a mode change,
// the stop, the profile deleted and the exit.
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "corelink/system/helper_client.h"
#include "desktop/proxy_manager.h"
#include "fakes/core_processes.h"
#include "fakes/fake_helper.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_origin.h"
#include "fakes/fake_proxies.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "fakes/script_core.h"
#include "fakes/small_disk.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/debouncer.h"
#include "foundation/detach.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

using namespace ravik;

namespace {

using fakes::freePort;

// The body of a GET through the mixed port; empty on failure.
QByteArray fetchThrough(quint16 mixedPort, const QUrl &url) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), mixedPort));
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 15'000))
        return {};
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

QString modeText(Mode mode) {
    switch (mode) {
    case Mode::global:
        return QStringLiteral("global");
    case Mode::direct:
        return QStringLiteral("direct");
    case Mode::rule:
        break;
    }
    return QStringLiteral("rule");
}

// Whether the process is there and not yet ended (a zombie has ended).
bool isAlive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Whether a kill has been sent to the process and not carried out yet.
bool killPending(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigPnd:") && !line.startsWith("ShdPnd:"))
            continue;
        bool ok = false;
        const qulonglong pending = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (pending & (1ULL << (SIGKILL - 1))) != 0)
            return true;
    }
    return false;
}

// The one core of this process stopped by a signal; 0 when there is none.
pid_t stoppedCore() {
    for (const pid_t pid : fakes::coreProcesses()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && line.size() > close + 2 && line.at(close + 2) == 'T')
            return pid;
    }
    return 0;
}

// A current profile for the set-ups below, which do not read it.
void withStandInProfile(GlobalState &state) {
    Config config = state.config();
    const Profile profile =
        Profile::normal(QStringLiteral("http://127.0.0.1:1/sub"), QStringLiteral("stand-in"));
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    state.setConfig(config);
}

// A current profile with its file as the core reads it (none for empty bytes) and the
// subscription address it is downloaded from when the file is missing ("" for none).
Profile withProfileFile(GlobalState &state, const QString &url, const QByteArray &bytes) {
    Profile profile = Profile::normal(url, QStringLiteral("subscription"));
    if (!bytes.isEmpty()) {
        QDir().mkpath(appPath().profilesPath());
        QFile file(appPath().getProfilePath(profile.id));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    Config config = state.config();
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    state.setConfig(config);
    return profile;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The home folder moved for one test, and back at its end.
struct HomeAt {
    explicit HomeAt(const QString &home)
        : previous(appPath()) {
        setAppPath(AppPath(home, QCoreApplication::applicationDirPath()));
    }
    ~HomeAt() { setAppPath(previous); }
    HomeAt(const HomeAt &) = delete;
    HomeAt &operator=(const HomeAt &) = delete;
    AppPath previous;
};

// How the world below sets the core up.
enum class SetUp {
    direct,      // a config.yaml that routes everything direct, with the profile's entry only
    application, // the application's own, from the current profile (none: no profile)
};

// The stand-in core behind the whole controller: the link, the global state with the mixed port
// on a free port, the notifiers, the core-event view and the system proxy following the state.
struct RealCoreWorld {
    // `prepare` changes the state before the controller and the view are made, as a stored
    // configuration would be found at start.
    explicit RealCoreWorld(const QString &corePath, fakes::FakeShell &shell, SetUp setUp = SetUp::direct,
                           std::chrono::milliseconds firstConnectLimit = 15s,
                           const std::function<void(GlobalState &)> &prepare = {},
                           SystemOperations system = fakes::quietSystem()) {
        CoreService::Options options;
        options.events = &events;
        options.corePath = corePath;
        options.firstConnectLimit = firstConnectLimit;
        // Long enough that a call which waits for a core that is known to be gone never ends
        // within a test's patience.
        options.connectionWait = 10min;
        options.livenessInterval = 1s;
        options.onFatal = [](const QString &) {};
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        service = std::make_unique<CoreService>(options);
        core = std::make_unique<CoreController>(*service);
        state.setCoreController(*core);
        state.setTickInterval(50ms);
        Config config = state.config();
        config.patchClashConfig.mixedPort = mixed;
        state.setConfig(config);
        ProfileOperations operations;
        if (setUp == SetUp::direct) {
            withStandInProfile(state);
            operations.checkAndUpdate = [](Profile profile, bool) -> QCoro::Task<Expected<Profile>> {
                co_return profile;
            };
            CoreController *link = core.get();
            operations.setupConfig = [this, link](ClashConfig patch,
                                                  SetupState) -> QCoro::Task<Expected<QString>> {
                if (holdSetUp) {
                    ++setUpsHeld;
                    const Completer<bool> hold = *holdSetUp;
                    co_await hold.wait();
                }
                if (!refuseSetUp.isEmpty())
                    co_return refuseSetUp;
                const QByteArray yaml = QStringLiteral("mixed-port: %1\nrules:\n  - MATCH,DIRECT\n")
                                            .arg(patch.mixedPort)
                                            .toUtf8();
                QFile out(appPath().configFilePath());
                if (!out.open(QIODevice::WriteOnly) || out.write(yaml) != yaml.size())
                    co_return unexpected(QStringLiteral("cannot write config.yaml"));
                out.close();
                auto sending = link->setupConfig(SetupParams());
                const QString answer = co_await sending;
                co_return answer;
            };
        }
        if (prepare)
            prepare(state);
        controller = std::make_unique<AppController>(
            state, *core,
            AppControllerServices{.hub = &hub, .profiles = operations, .system = std::move(system)});
        view = std::make_unique<CoreEventView>(hub, *core, *controller, events);
        systemProxy = std::make_unique<ProxyManager>(hub, *shell.proxy);
    }
    ~RealCoreWorld() {
        systemProxy.reset();
        view.reset();
        controller.reset();
        QCoro::waitFor(core->destroy());
        for (QProcess *process : service->findChildren<QProcess *>())
            process->waitForFinished(5000);
    }
    RealCoreWorld(const RealCoreWorld &) = delete;
    RealCoreWorld &operator=(const RealCoreWorld &) = delete;

    [[nodiscard]] bool mixedPortOpen() const {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, mixed);
        return probe.waitForConnected(2000);
    }

    const quint16 mixed = freePort();
    // The direct set-up answers this in the core's place while it is not empty.
    QString refuseSetUp;
    // While set, each direct set-up waits for it first; `setUpsHeld` counts those that did.
    std::optional<Completer<bool>> holdSetUp;
    int setUpsHeld = 0;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreController> core;
    GlobalState state;
    StateHub hub{state};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<CoreEventView> view;
    std::unique_ptr<ProxyManager> systemProxy;
};

// Runs the task to its end, or gives up after `limit`: false when it had not ended by then.
bool endsWithin(QCoro::Task<void> task, int limit) {
    bool done = false;
    auto watched = [](QCoro::Task<void> t, bool &flag) -> QCoro::Task<void> {
        co_await std::move(t);
        flag = true;
    }(std::move(task), done);
    const bool ended = QTest::qWaitFor([&done] { return done; }, limit);
    if (ended)
        QCoro::waitFor(std::move(watched));
    return ended;
}

QStringList shownTexts(const fakes::FakeShell &shell) {
    QStringList texts;
    for (const auto &shown : std::as_const(shell.messages->shown))
        texts << shown.text;
    return texts;
}

// A program that starts the stand-in core, so that the core can be taken away by removing it.
// Given a `pause`, a run that finds that file takes it away and stops itself (SIGSTOP) before it
// starts the core: a core that hangs as it starts, until it is continued.
QString coreLauncher(const QString &dir, const QString &pause = QString()) {
    const QString path = dir + QStringLiteral("/TarnixCore");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n");
    if (!pause.isEmpty())
        file.write("if [ -e '" + pause.toUtf8() + "' ]; then rm -f '" + pause.toUtf8() +
                   "'; kill -STOP $$; fi\n");
    file.write("exec '" + ravik::testing::tarnixCoreProgram().toUtf8() + "' \"$@\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The proxy runs on a new core in place of `first`, and the desktop's proxy points at it.
void verifyBroughtBack(const RealCoreWorld &world, const fakes::FakeShell &shell, const QList<pid_t> &first) {
    QVERIFY(world.state.appState().runTime.has_value());
    QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);
    const QList<pid_t> second = fakes::coreProcesses();
    QCOMPARE(second.size(), qsizetype(1));
    QVERIFY(second != first);
    QVERIFY(world.mixedPortOpen());
    QVERIFY(shell.proxy->calls.last().startsWith(QStringLiteral("StartProxy")));
}

} // namespace

class TstControllerE2e : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;

private Q_SLOTS:
    void initTestCase() { setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath())); }
    // The saves still queued are written before the home goes: a later one would make it again.
    void cleanupTestCase() { QVERIFY(finishBackgroundSaves(QDeadlineTimer(30'000))); }

    void wholeRoad() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::FakeHttpOrigin origin;
        QVERIFY(origin.listen());
        origin.setBody("hello from origin");
        fakes::FakeHttpProxy upstream;
        QVERIFY(upstream.listen());
        upstream.mapHost(QStringLiteral("origin.test"), QHostAddress(QHostAddress::LocalHost));

        fakes::FakeHttpOrigin panel;
        QVERIFY(panel.listen());
        panel.setBody(QStringLiteral("hosts:\n  origin.test: 127.0.0.1\nproxies:\n"
                                     "  - {name: Up, type: http, server: 127.0.0.1, port: %1}\n"
                                     "proxy-groups:\n  - {name: Proxy, type: select, proxies: [Up, DIRECT]}\n"
                                     "rules:\n  - MATCH,Proxy\n")
                          .arg(upstream.port())
                          .toUtf8());

        // The core runs as a child process; the helper service is only asked to stop it.
        fakes::FakeHelper helper;
        helper.answers.insert("/stop", {200, {}});
        HelperClient::Options helperOptions;
        helperOptions.port = helper.port();
        HelperClient helperClient(helperOptions);

        CoreEventManager events;
        CoreService::Options options;
        options.events = &events;
        options.corePath = ravik::testing::tarnixCoreProgram();
        options.onFatal = [](const QString &) {};
        options.helper.stopCore = [&helperClient]() -> QCoro::Task<void> {
            const bool stopped = co_await helperClient.stopCoreByHelper();
            Q_UNUSED(stopped)
        };
        CoreService service(options);
        CoreController core(service);
        GlobalState state;
        state.setCoreController(core);
        state.setTickInterval(50ms);
        const quint16 mixed = freePort();
        Config config = state.config();
        config.patchClashConfig.mixedPort = mixed;
        state.setConfig(config);

        int exits = 0;
        int saves = 0;
        SystemOperations system = fakes::quietSystem();
        system.exit = [&exits] { ++exits; };
        system.saveConfig = [&saves](Config) -> QCoro::Task<FileWrite> {
            ++saves;
            co_return FileWrite{};
        };

        // Download, validation by the core and the file; the set-up writes config.yaml from the
        // profile and the patch.
        ProfileOperations operations;
        operations.update = [&core](Profile profile) -> QCoro::Task<Expected<Profile>> {
            QNetworkAccessManager network;
            network.setProxy(QNetworkProxy::NoProxy);
            QNetworkRequest request{QUrl(profile.url)};
            QNetworkReply *reply = network.get(request);
            co_await qCoro(reply).waitForFinished();
            const QByteArray bytes = reply->readAll();
            delete reply;
            auto validating = core.validateConfigFormBytes(bytes);
            const QString verdict = co_await validating;
            if (!verdict.isEmpty())
                co_return unexpected(verdict);
            QDir().mkpath(appPath().profilesPath());
            QFile file(appPath().getProfilePath(profile.id));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                co_return unexpected(QStringLiteral("cannot write the profile"));
            profile.lastUpdateDate = QDateTime::currentDateTime();
            co_return profile;
        };
        operations.setupConfig = [&core, &state](ClashConfig patch,
                                                 SetupState setup) -> QCoro::Task<Expected<QString>> {
            QByteArray yaml = QStringLiteral("mixed-port: %1\nmode: %2\n")
                                  .arg(patch.mixedPort)
                                  .arg(modeText(patch.mode))
                                  .toUtf8();
            std::optional<Profile> profile;
            if (setup.profileId && !setup.profileId->isEmpty())
                profile = getProfile(state.config().profiles, *setup.profileId);
            if (profile) {
                QFile file(appPath().getProfilePath(profile->id));
                if (file.open(QIODevice::ReadOnly))
                    yaml += file.readAll();
            }
            QFile out(appPath().configFilePath());
            if (!out.open(QIODevice::WriteOnly) || out.write(yaml) != yaml.size())
                co_return unexpected(QStringLiteral("cannot write config.yaml"));
            out.close();
            SetupParams params;
            if (profile)
                params.selectedMap = profile->selectedMap;
            auto sending = core.setupConfig(params);
            const QString answer = co_await sending;
            co_return answer;
        };
        StateHub hub(state);
        AppController controller(state, core, {.hub = &hub, .profiles = operations, .system = system});
        CoreEventView view(hub, core, controller, events);

        QCoro::waitFor(controller.init());
        QCOMPARE(state.appState().coreStatus, CoreStatus::connected);
        QVERIFY(state.appState().isInit);

        const QString url = QStringLiteral("http://127.0.0.1:%1/sub").arg(panel.port());
        QCoro::waitFor(controller.addProfileFormURL(url));
        QCOMPARE(state.config().profiles.size(), qsizetype(1));
        const Profile profile = state.config().profiles.first();
        QCOMPARE(state.config().currentProfileId, profile.id);
        QVERIFY(QFile::exists(appPath().getProfilePath(profile.id)));
        // The change of the current profile applies it.
        QTRY_VERIFY(state.lastSetupState && state.lastSetupState->profileId == profile.id);

        QCoro::waitFor(controller.updateStatus(true));
        QVERIFY(state.appState().runTime.has_value());
        const QUrl target(QStringLiteral("http://origin.test:%1/one").arg(origin.port()));
        QCOMPARE(fetchThrough(mixed, target), QByteArray("hello from origin"));
        QCOMPARE(upstream.targets().size(), qsizetype(1));
        QTRY_VERIFY(state.appState().totalTraffic.up + state.appState().totalTraffic.down > 0);

        const QString refused =
            fakes::waitFor(controller.changeProxy(QStringLiteral("Proxy"), QStringLiteral("DIRECT")));
        QCOMPARE(refused, QString());
        // The switch asks the core to close every open connection and does not wait for it; the
        // core answers the requests of its link in order, so once one more is answered, the close
        // is done and cannot cut the next fetch.
        QVERIFY(QCoro::waitFor(core.isInit()));
        QCOMPARE(fetchThrough(mixed, target), QByteArray("hello from origin"));
        QCOMPARE(upstream.targets().size(), qsizetype(1));
        QCOMPARE(origin.requests().size(), qsizetype(2));

        controller.changeMode(Mode::global);
        QCOMPARE(state.config().patchClashConfig.mode, Mode::global);
        const qsizetype shown = shell.messages->shown.size();
        // The live settings go after their pause, and the core answers its link's requests in
        // order: once one asked after them is answered, their answer is in.
        QVERIFY(debouncer().isPending(FunctionTag::updateClashConfig));
        QTRY_VERIFY_WITH_TIMEOUT(!debouncer().isPending(FunctionTag::updateClashConfig), 10000);
        QVERIFY(QCoro::waitFor(core.isInit()));
        QCOMPARE(shell.messages->shown.size(), shown);

        QCoro::waitFor(controller.updateStatus(false));
        QVERIFY(!state.appState().runTime.has_value());
        QVERIFY(state.appState().totalTraffic == Traffic());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, mixed);
        QVERIFY(!probe.waitForConnected(2000));

        const QString providers = appPath().getProvidersDirPath(profile.id);
        QVERIFY(QDir().mkpath(providers));
        controller.deleteProfile(profile.id);
        QVERIFY(state.config().profiles.isEmpty());
        QTRY_VERIFY(!QFile::exists(appPath().getProfilePath(profile.id)));
        QTRY_VERIFY(!QDir(providers).exists());

        // The apply that followed the deletion ends before the exit takes the link down. Its set-up
        // shows loading; its group and provider reloads follow, each request sent as the answer
        // before it comes in: once loading is over and no request waits, they are done.
        QTRY_VERIFY_WITH_TIMEOUT(!state.appState().loading && core.service().pendingCount() == 0, 20000);
        QCoro::waitFor(controller.handleExit());
        QCOMPARE(exits, 1);
        QVERIFY(saves >= 1);
        QCOMPARE(shell.proxy->stops, 1);
        QVERIFY(!core.isCompleted());
        QVERIFY(fakes::coreProcesses().isEmpty());
        const auto stops =
            std::count_if(helper.requests.cbegin(), helper.requests.cend(),
                          [](const fakes::FakeHelper::Request &r) { return r.path == "/stop"; });
        QVERIFY(stops >= 1);
        QCOMPARE(helper.requests.last().path, QByteArray("/stop"));
    }

    // A killed core takes the crash road: status disconnected, the loss shown, unless a restart
    // expected it.
    void killedCore_data() {
        QTest::addColumn<bool>("expected");
        QTest::newRow("unexpected") << false;
        QTest::newRow("expected by a restart") << true;
    }
    void killedCore() {
        QFETCH(bool, expected);
        fakes::FakeShell shell = fakes::FakeShell::install();
        CoreEventManager events;
        CoreService::Options options;
        options.events = &events;
        options.corePath = ravik::testing::tarnixCoreProgram();
        options.onFatal = [](const QString &) {};
        CoreService service(options);
        CoreController core(service);
        GlobalState state;
        state.setCoreController(core);
        StateHub hub(state);
        AppController controller(state, core, {.hub = &hub, .profiles = {}, .system = {}});
        CoreEventView view(hub, core, controller, events);
        QCoro::waitFor(controller._connectCore());
        QCOMPARE(state.appState().coreStatus, CoreStatus::connected);
        const QList<pid_t> cores = fakes::coreProcesses();
        QCOMPARE(cores.size(), qsizetype(1));
        state.isDisconnectExpected = expected;
        const qsizetype shown = shell.messages->shown.size();
        QCOMPARE(::kill(cores.first(), SIGKILL), 0);
        QTRY_COMPARE(state.appState().coreStatus, CoreStatus::disconnected);
        QVERIFY(!state.isDisconnectExpected);
        QCOMPARE(shell.messages->shown.size(), shown + (expected ? 0 : 1));
        QCoro::waitFor(core.destroy());
    }

    // Start and stop asked for one after the other, none waiting for the one before (the power
    // button taken again while the first request still runs): the controller, the core's
    // listener and the system proxy all end as the last request asked.
    void overlappingRequests() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        CoreEventManager events;
        CoreService::Options options;
        options.events = &events;
        options.corePath = ravik::testing::tarnixCoreProgram();
        options.onFatal = [](const QString &) {};
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        CoreService service(options);
        CoreController core(service);
        GlobalState state;
        state.setCoreController(core);
        state.setTickInterval(50ms);
        const quint16 mixed = freePort();
        Config config = state.config();
        config.patchClashConfig.mixedPort = mixed;
        state.setConfig(config);
        withStandInProfile(state);
        ProfileOperations operations;
        operations.checkAndUpdate = [](Profile profile, bool) -> QCoro::Task<Expected<Profile>> {
            co_return profile;
        };
        operations.setupConfig = [&core](ClashConfig patch, SetupState) -> QCoro::Task<Expected<QString>> {
            const QByteArray yaml =
                QStringLiteral("mixed-port: %1\nrules:\n  - MATCH,DIRECT\n").arg(patch.mixedPort).toUtf8();
            QFile out(appPath().configFilePath());
            if (!out.open(QIODevice::WriteOnly) || out.write(yaml) != yaml.size())
                co_return unexpected(QStringLiteral("cannot write config.yaml"));
            out.close();
            auto sending = core.setupConfig(SetupParams());
            const QString answer = co_await sending;
            co_return answer;
        };
        StateHub hub(state);
        AppController controller(state, core,
                                 {.hub = &hub, .profiles = operations, .system = fakes::quietSystem()});
        CoreEventView view(hub, core, controller, events);
        ProxyManager systemProxy(hub, *shell.proxy);

        // Each round starts from the state the round before left; the first from a core that is
        // not even running yet, so that its start is slow.
        const QList<QList<bool>> rounds = {
            {true, false}, {true, false, true}, {false, true, false}, {true}, {false, true}, {true, false},
        };
        for (const QList<bool> &requests : rounds) {
            std::vector<QCoro::Task<void>> tasks;
            for (bool start : requests)
                tasks.push_back(controller.updateStatus(start));
            for (QCoro::Task<void> &task : tasks)
                QCoro::waitFor(std::move(task));
            const bool wanted = requests.last();
            const std::string roundText = std::to_string(&requests - rounds.constData());
            const char *round = roundText.c_str();
            QVERIFY2(state.appState().runTime.has_value() == wanted, round);
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, mixed);
            QVERIFY2(probe.waitForConnected(2000) == wanted, round);
            probe.abort();
            QVERIFY2(!shell.proxy->calls.isEmpty(), round);
            QVERIFY2(shell.proxy->calls.last().startsWith(QStringLiteral("StartProxy")) == wanted, round);
        }
        QCoro::waitFor(controller.updateStatus(false));
        QCoro::waitFor(core.destroy());
        for (QProcess *process : service.findChildren<QProcess *>())
            process->waitForFinished(5000);
    }
    // Another program holds the mixed port: the core cannot listen there, so the proxy does not
    // run, the desktop's proxy is never pointed at that program, and the user reads which port
    // and which program. Once the port is free, the next start runs.
    void mixedPortHeldByAnotherProgram() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, world.mixed));

        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QVERIFY(!world.state.tickArmed());
        QVERIFY(!shell.proxy->calls.isEmpty());
        for (const QString &call : std::as_const(shell.proxy->calls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString program = QString::fromUtf8(comm.readAll()).trimmed();
        const AppLocalizations &texts = appLocalizations();
        const QString expected =
            texts.core_portUnavailable(QString::number(world.mixed)) + u' ' +
            texts.core_portHeldBy(
                QStringLiteral("%1 (PID %2)").arg(program).arg(QCoreApplication::applicationPid()));
        QCOMPARE(shownTexts(shell), QStringList{expected});
        QVERIFY(!holder->hasPendingConnections());

        holder.reset();
        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StartProxy %1 ").arg(world.mixed) +
                                                world.state.config().networkProps.bypassDomain.join(u','));
        QCoro::waitFor(world.controller->updateStatus(false));
    }

    // No profile (the user's was deleted, or the subscription never imported): the application's
    // set-up hands the core a configuration that opens no port. A start, as the power button, the
    // tray and the hotkey ask for it, ends before the core with the real cause: the proxy does not
    // run and the desktop's proxy is never set.
    void startWithoutProfile() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell, SetUp::application);
        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);
        QCOMPARE(shownTexts(shell), QStringList());

        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QCOMPARE(shownTexts(shell), QStringList{appLocalizations().core_noProfile()});
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QVERIFY(!world.state.tickArmed());
        QVERIFY(!world.mixedPortOpen());
        for (const QString &call : std::as_const(shell.proxy->calls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));
    }

    // The home folder's disk is full. The configuration the core already has is not written
    // again, so the proxy starts as it did. A changed one cannot be written: the user reads, in
    // words, that the disk is full and which folder, config.yaml stays whole, and a start fails
    // with that cause (not a port's) until there is room again; then it runs.
    void fullDisk() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::SmallDisk disk(m_home.filePath(QStringLiteral("small-home")), 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        HomeAt home(disk.folder());
        Profile profile;
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell, SetUp::application, 15s,
                            [&profile](GlobalState &state) {
                                profile = withProfileFile(state, QString(), "rules:\n  - MATCH,DIRECT\n");
                            });
        QVERIFY(!profile.id.isEmpty());
        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList());
        const QString configPath = appPath().configFilePath();
        const QByteArray before = fileBytes(configPath);
        QVERIFY(before.contains(QByteArray("mixed-port: " + QByteArray::number(world.mixed))));
        QVERIFY(disk.fill());

        QVERIFY(endsWithin(world.controller->applyProfile(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList());
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
        QVERIFY(!world.mixedPortOpen());

        Config config = world.state.config();
        config.patchClashConfig.ipv6 = !config.patchClashConfig.ipv6;
        world.state.setConfig(config);
        QVERIFY(endsWithin(world.controller->applyProfile(), 20'000));
        const QString full = appLocalizations().diskFull(QDir::toNativeSeparators(disk.folder()));
        QCOMPARE(shownTexts(shell), QStringList{full});
        QCOMPARE(fileBytes(configPath), before);
        QCOMPARE(QDir(disk.folder()).entryList({QStringLiteral("config.yaml*")}, QDir::Files),
                 QStringList{QStringLiteral("config.yaml")});

        const qsizetype proxyCalls = shell.proxy->calls.size();
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QCOMPARE(shownTexts(shell), (QStringList{full, appLocalizations().core_notStarted() + u' ' + full}));
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.mixedPortOpen());
        for (const QString &call : shell.proxy->calls.mid(proxyCalls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));

        disk.free();
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QCOMPARE(shownTexts(shell).size(), qsizetype(2));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(fileBytes(configPath) != before);
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // The current profile cannot be used: its file is missing and its subscription cannot be
    // downloaded, or the core refuses the file. The apply says so in words (the download's
    // failure, the core's own reason), and a start ends with that cause: the port is not blamed,
    // and the desktop's proxy is never set.
    void profileUnusable_data() {
        QTest::addColumn<int>("status");      // the subscription server's answer; 0: nothing listens
        QTest::addColumn<qint64>("fileSize"); // the profile's file; 0: missing
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("served"); // the size of the subscription's body; 0: a short text
        const AppLocalizations &texts = appLocalizations();
        QTest::newRow("download refused") << 0 << qint64(0) << texts.v2board_panelUnreachable() << qint64(0);
        QTest::newRow("download answered 404")
            << 404 << qint64(0) << texts.v2board_panelFailed() << qint64(0);
        QTest::newRow("file too large") << 0 << qint64(8 * 1024 * 1024 + 1) << QString() << qint64(0);
        // The download works; the profile is more than the core reads: no retry helps.
        QTest::newRow("download too large")
            << 200 << qint64(0) << texts.core_profileTooLarge(QStringLiteral("subscription"))
            << qint64(8 * 1024 * 1024 + 1);
    }
    void profileUnusable() {
        QFETCH(int, status);
        QFETCH(qint64, fileSize);
        QFETCH(QString, reason);
        QFETCH(qint64, served);
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::FakeHttpOrigin subscription;
        QVERIFY(subscription.listen());
        subscription.setStatus(status);
        if (served > 0) {
            QByteArray body = "rules:\n  - MATCH,DIRECT\n# ";
            body.append(QByteArray(served - body.size(), 'x'));
            subscription.setBody(body);
        }
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/sub").arg(status ? subscription.port() : freePort());
        QByteArray bytes;
        if (fileSize > 0) {
            bytes = "rules:\n  - MATCH,DIRECT\n# ";
            bytes.append(QByteArray(fileSize - bytes.size(), 'x'));
        }
        Profile profile;
        RealCoreWorld world(
            ravik::testing::tarnixCoreProgram(), shell, SetUp::application, 15s,
            [&](GlobalState &state) { profile = withProfileFile(state, fileSize ? QString() : url, bytes); });
        QVERIFY(!profile.id.isEmpty());
        const AppLocalizations &texts = appLocalizations();
        const QString cause = fileSize ? texts.core_profileTooLarge(QStringLiteral("subscription"))
                              : served ? reason
                                       : texts.core_profileDownloadFailed(reason);

        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList{cause});
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QCOMPARE(shownTexts(shell), (QStringList{cause, texts.core_notStarted() + u' ' + cause}));
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QVERIFY(!world.mixedPortOpen());
        for (const QString &call : std::as_const(shell.proxy->calls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));
    }

    // The disk has room for the profile but not for the configuration built from it: the user
    // reads that the disk is full, not that the folder is read-only, at a connect and when the
    // core is started again after it died.
    void nearlyFullDisk_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("connect") << false;
        QTest::newRow("core started again") << true;
    }
    void nearlyFullDisk() {
        QFETCH(bool, restart);
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::SmallDisk disk(m_home.filePath(QStringLiteral("nearly-full-home")), 4096);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        HomeAt home(disk.folder());
        QByteArray rules = "rules:\n";
        for (int i = 0; rules.size() < 300 * 1024; ++i)
            rules += "  - DOMAIN,host-" + QByteArray::number(i) + ".example.com,DIRECT\n";
        rules += "  - MATCH,DIRECT\n";
        Profile profile;
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell, SetUp::application, 15s,
                            [&](GlobalState &state) { profile = withProfileFile(state, QString(), rules); });
        QVERIFY(!profile.id.isEmpty());
        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList());
        QVERIFY(QFileInfo(appPath().configFilePath()).size() > 300 * 1024);
        if (restart) {
            QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
            QVERIFY(world.state.appState().runTime.has_value());
        }

        // A changed configuration must be written again, and there are 100 KiB left for it.
        Config config = world.state.config();
        config.patchClashConfig.ipv6 = !config.patchClashConfig.ipv6;
        world.state.setConfig(config);
        QVERIFY(disk.fill(100 * 1024));
        QVERIFY(disk.room() > 0);
        const AppLocalizations &texts = appLocalizations();
        const QString folder = QDir::toNativeSeparators(disk.folder());
        const QString full = texts.diskFull(folder);
        if (restart) {
            const QList<pid_t> cores = fakes::coreProcesses();
            QCOMPARE(cores.size(), qsizetype(1));
            QCOMPARE(::kill(cores.first(), SIGKILL), 0);
            // The cause once, with the restart's verdict.
            const auto telling = [&shell, &full] { return shownTexts(shell).filter(full).size(); };
            QTRY_VERIFY_WITH_TIMEOUT(telling() > 0, 30'000);
            QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 30'000);
            QCOMPARE(telling(), qsizetype(1));
            QVERIFY2(shownTexts(shell).filter(full).first().startsWith(texts.core_notStarted()),
                     qPrintable(shownTexts(shell).join(u'|')));
        } else {
            QVERIFY(endsWithin(world.controller->applyProfile(), 20'000));
            QCOMPARE(shownTexts(shell), QStringList{full});
            QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
            QCOMPARE(shownTexts(shell), (QStringList{full, texts.core_notStarted() + u' ' + full}));
            QVERIFY(!world.state.appState().runTime.has_value());
        }
        for (const QString &shown : shownTexts(shell))
            QVERIFY2(!shown.contains(texts.folderNotWritable(folder)), qPrintable(shown));
        QCOMPARE(QDir(disk.folder()).entryList({QStringLiteral("config.yaml*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("config.yaml")});
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // A profile that is due for its update and whose file is missing is downloaded once at
    // start: the set-up that needs the file waits for the update's download.
    void dueProfileWithoutFileDownloadedOnce() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::FakeHttpServer subscription;
        fakes::FakeResponse slow = fakes::FakeResponse::text("rules:\n  - MATCH,DIRECT\n");
        slow.delayMs = 1500;
        subscription.setRoute("/sub", slow);
        Profile profile;
        RealCoreWorld world(
            ravik::testing::tarnixCoreProgram(), shell, SetUp::application, 15s, [&](GlobalState &state) {
                profile = withProfileFile(state, subscription.url(QStringLiteral("/sub")).toString(), {});
            });
        QVERIFY(!profile.id.isEmpty());
        QVERIFY(!profile.lastUpdateDate);
        QVERIFY(endsWithin(world.controller->init(), 30'000));
        QCOMPARE(shownTexts(shell), QStringList());
        QVERIFY(QFileInfo::exists(appPath().getProfilePath(profile.id)));
        // The update has stamped the profile: both askers are done.
        QTRY_VERIFY_WITH_TIMEOUT(getProfile(world.state.config().profiles, profile.id)->lastUpdateDate,
                                 10'000);
        QCOMPARE(subscription.exchanges().size(), 1);
    }

    // The core is killed while the proxy runs. When it can be started again, it is, with the
    // profile and the listener: the proxy keeps running and the user is told. When it cannot be
    // started, the proxy stops and the desktop's proxy is put back. A stop never waits for the
    // core that is gone.
    void coreKilledWhileRunning_data() {
        QTest::addColumn<bool>("startable");
        QTest::newRow("started again") << true;
        QTest::newRow("cannot be started again") << false;
    }
    void coreKilledWhileRunning() {
        QFETCH(bool, startable);
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString launcher = coreLauncher(dir.path());
        RealCoreWorld world(launcher, shell);
        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(shell.proxy->calls.last().startsWith(QStringLiteral("StartProxy")));
        const QList<pid_t> first = fakes::coreProcesses();
        QCOMPARE(first.size(), qsizetype(1));
        const AppLocalizations &texts = appLocalizations();
        QCOMPARE(shownTexts(shell), QStringList());

        if (!startable)
            QVERIFY(QFile::remove(launcher));
        QCOMPARE(::kill(first.first(), SIGKILL), 0);

        // One message for the restart that gave up: the proxy is off, why, and the desktop's proxy.
        const QString stopped = texts.joinSentences(
            texts.joinSentences(texts.core_notRestarted(),
                                texts.core_cannotStart(QDir::toNativeSeparators(launcher))),
            texts.core_systemProxyRestored());
        if (startable) {
            QTRY_VERIFY_WITH_TIMEOUT(shownTexts(shell).contains(texts.core_restarted()), 30'000);
            QCOMPARE(shownTexts(shell), (QStringList{texts.core_connectionLost(), texts.core_restarted()}));
            verifyBroughtBack(world, shell, first);
            if (QTest::currentTestFailed())
                return;
            // The tick is back on the new core: bytes through the mixed port show in the total,
            // which was zero before the loss (nothing crossed the port then).
            QVERIFY(world.state.appState().totalTraffic == Traffic());
            fakes::FakeHttpOrigin origin;
            QVERIFY(origin.listen());
            origin.setBody("after the restart");
            QCOMPARE(
                fetchThrough(world.mixed, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(origin.port()))),
                QByteArray("after the restart"));
            QTRY_VERIFY(world.state.appState().totalTraffic.up + world.state.appState().totalTraffic.down >
                        0);

            QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!world.state.appState().runTime.has_value(), 30'000);
            QCOMPARE(shownTexts(shell), (QStringList{texts.core_connectionLost(), stopped}));
            QCOMPARE(world.state.appState().coreStatus, CoreStatus::disconnected);
        }
        QVERIFY(!world.state.startTime().has_value());
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        QVERIFY(!world.mixedPortOpen());

        // Stopping again, and the core's calls, end at once while no core is there.
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
        QVERIFY(endsWithin(world.state.handleStop(), 20'000));
    }

    // A core that ends as it starts: the start says so at once (the wait for its connection is
    // minutes here), with how it ended and what it wrote last; every connect runs it again, and
    // once it runs, the proxy starts.
    void coreEndsAtStart() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const fakes::ScriptCore core(dir.path(), "echo 'cannot load config.yaml: mixed-port: 0' >&2\nexit 2");
        QVERIFY(core.isWritten());
        const QString &path = core.path();
        RealCoreWorld world(path, shell, SetUp::direct, 10min);
        const AppLocalizations &texts = appLocalizations();
        const QString said = texts.core_exitedStatus(QStringLiteral("2")) + u' ' +
                             texts.core_lastOutput(QStringLiteral("cannot load config.yaml: mixed-port: 0"));

        QVERIFY2(endsWithin(world.controller->init(), 60'000), "start-up waits for a core that has ended");
        QCOMPARE(shownTexts(shell), QStringList{said});
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::disconnected);

        // The start says it did not start, and why, once.
        const QString notStarted = texts.joinSentences(texts.core_notStarted(), said);
        QVERIFY(endsWithin(world.controller->updateStatus(true), 60'000));
        QCOMPARE(core.runs(), qsizetype(2));
        QCOMPARE(shownTexts(shell), (QStringList{said, notStarted}));
        QVERIFY(!world.state.appState().runTime.has_value());
        for (const QString &call : std::as_const(shell.proxy->calls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));

        // The program mended, the next connect starts it.
        QVERIFY(QFile::remove(path));
        QCOMPARE(coreLauncher(dir.path()), path);
        QVERIFY(endsWithin(world.controller->updateStatus(true), 60'000));
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QCOMPARE(shownTexts(shell), (QStringList{said, notStarted}));
    }

    // A lost core whose new one stops as it is spawned: the restart gives up when the new core
    // does not connect in time, in one message that says the proxy is off and why; the stopped
    // core is ended, and the next start brings one that runs.
    void restartGivesUpInOneMessage() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString pause = dir.filePath(QStringLiteral("pause"));
        RealCoreWorld world(coreLauncher(dir.path(), pause), shell, SetUp::direct, 2s);
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        const QList<pid_t> first = fakes::coreProcesses();
        QCOMPARE(first.size(), qsizetype(1));
        QFile file(pause);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(::kill(first.first(), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!world.state.appState().runTime.has_value(), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(fakes::coreProcesses().isEmpty(), 10'000);
        const AppLocalizations &texts = appLocalizations();
        const QString gaveUp = texts.joinSentences(
            texts.joinSentences(texts.core_notRestarted(), texts.core_noConnection(QStringLiteral("2"))),
            texts.core_systemProxyRestored());
        qInfo().noquote() << "messages of a restart that gave up:"
                          << shownTexts(shell).join(QStringLiteral(" | "));
        QCOMPARE(shownTexts(shell), (QStringList{texts.core_connectionLost(), gaveUp}));
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        QCOMPARE(world.controller->connection(), ConnectionState::stopped);

        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QCOMPARE(shownTexts(shell), (QStringList{texts.core_connectionLost(), gaveUp}));
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // A terminal's Ctrl+C goes to its foreground process group: it reaches the client, not the
    // core, which has a session of its own; the client's exit then ends the core, and that end
    // is not taken for a crash.
    void terminalInterruptReachesClientAlone() {
        // This test's own process group stands for the terminal's foreground group.
        if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0)
            QSKIP("cannot have a process group of its own");
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        const QList<pid_t> cores = fakes::coreProcesses();
        QCOMPARE(cores.size(), qsizetype(1));

        static volatile std::sig_atomic_t interrupted = 0;
        interrupted = 0;
        struct sigaction action {};
        struct sigaction previous {};
        action.sa_handler = [](int) { interrupted = 1; };
        sigemptyset(&action.sa_mask);
        QCOMPARE(::sigaction(SIGINT, &action, &previous), 0);
        QCOMPARE(::kill(0, SIGINT), 0);
        QTRY_VERIFY(interrupted);
        ::sigaction(SIGINT, &previous, nullptr);
        // Two answers after the signal: a core that took it would have left by the second.
        QVERIFY(QCoro::waitFor(world.core->isInit()));
        QVERIFY(QCoro::waitFor(world.core->isInit()));
        QCOMPARE(fakes::coreProcesses(), cores);
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);

        // The client's Ctrl+C leaves through the exit path, which ends the core quietly.
        struct LinkEnd : CoreEventListener {
            bool seen = false;
            void onCrash(const QString &) override { seen = true; }
            void onStaleDisconnect() override { seen = true; }
        } linkEnd;
        world.events.addListener(&linkEnd);
        QVERIFY(endsWithin(world.controller->handleExit(), 20'000));
        QTRY_VERIFY(fakes::coreProcesses().isEmpty());
        QTRY_VERIFY(linkEnd.seen);
        world.events.removeListener(&linkEnd);
        QCOMPARE(shownTexts(shell), QStringList());
    }

    // The core hangs (stopped by a signal) while the proxy runs. Left alone, it is found within
    // seconds by a light call it does not answer: it is ended and started again, and the proxy
    // runs on. A stop shows the proxy off and puts the desktop's proxy back before the core is
    // asked; its call to the hung core ends within its short bound, the core is ended without a
    // word (the user stopped what it ran), and the next start brings a new one.
    void hungCore_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("left running") << false;
        QTest::newRow("stopped by the user") << true;
    }
    void hungCore() {
        QFETCH(bool, stop);
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(shell.proxy->calls.last().startsWith(QStringLiteral("StartProxy")));
        const QList<pid_t> first = fakes::coreProcesses();
        QCOMPARE(first.size(), qsizetype(1));
        const AppLocalizations &texts = appLocalizations();
        QElapsedTimer hung;
        hung.start();
        QCOMPARE(::kill(first.first(), SIGSTOP), 0);

        if (!stop) {
            QTRY_VERIFY_WITH_TIMEOUT(shownTexts(shell).contains(texts.core_restarted()), 60'000);
            qInfo("a new core ran the proxy %lld ms after the core hung", qint64(hung.elapsed()));
            QCOMPARE(shownTexts(shell), (QStringList{texts.core_notAnswering(), texts.core_restarted()}));
            verifyBroughtBack(world, shell, first);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
            return;
        }

        // The press, and no turn of the event loop after it: the state as it left it.
        QElapsedTimer pressed;
        pressed.start();
        QCoro::Task<void> stopping = world.controller->updateStatus(false);
        const double restoredMs = double(pressed.nsecsElapsed()) / 1e6;
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        qInfo("the desktop's proxy was put back %.3f ms after the stop was pressed", restoredMs);
        QVERIFY(endsWithin(std::move(stopping), 20'000));
        qInfo("the stop ended %lld ms after it was pressed", qint64(pressed.elapsed()));
        QTRY_VERIFY_WITH_TIMEOUT(fakes::coreProcesses().isEmpty(), 20'000);
        QCOMPARE(shownTexts(shell), QStringList());
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::disconnected);
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));

        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(fakes::coreProcesses() != first);
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // A stop while a lost core is being brought back, its new core connected and being set up:
    // the proxy shows off and the desktop's proxy is put back at once, and the set-up that then
    // ends does not turn them on again. (A stop before the new core connects ends it:
    // stopWhileCoreHangsAtStart.)
    void stopWhileCoreBroughtBack() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(world.state.appState().runTime.has_value());
        const QList<pid_t> first = fakes::coreProcesses();
        QCOMPARE(first.size(), qsizetype(1));
        world.holdSetUp = Completer<bool>();
        QCOMPARE(::kill(first.first(), SIGKILL), 0);
        // The new core's set-up waits for the hold to go.
        QTRY_VERIFY_WITH_TIMEOUT(world.setUpsHeld == 1, 20'000);
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);
        QVERIFY(world.controller->isChangingStatus());
        QVERIFY(world.state.appState().runTime.has_value());
        const auto proxyStarts = [&shell] {
            qsizetype count = 0;
            for (const QString &call : std::as_const(shell.proxy->calls))
                count += call.startsWith(QStringLiteral("StartProxy")) ? 1 : 0;
            return count;
        };
        const qsizetype starts = proxyStarts();

        QVERIFY(endsWithin(world.controller->updateStatus(false), 1000));
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));

        Completer<bool> hold = *world.holdSetUp;
        world.holdSetUp.reset();
        hold.complete(true);
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 30'000);
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connected);
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        QCOMPARE(proxyStarts(), starts);
        QVERIFY(!shownTexts(shell).contains(appLocalizations().core_restarted()));
        QVERIFY(!world.mixedPortOpen());
    }

    // A core that keeps dying is brought back three times within ten minutes; the fourth loss
    // stops the proxy and says so. A user's start begins a new count.
    void restartsBounded() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        QCoro::waitFor(world.controller->updateStatus(true));
        QVERIFY(world.state.appState().runTime.has_value());
        const AppLocalizations &texts = appLocalizations();
        const auto killCore = [] {
            const QList<pid_t> cores = fakes::coreProcesses();
            return cores.size() == 1 && ::kill(cores.first(), SIGKILL) == 0;
        };
        for (int restart = 1; restart <= 3; ++restart) {
            QVERIFY(killCore());
            QTRY_VERIFY_WITH_TIMEOUT(shownTexts(shell).count(texts.core_restarted()) == restart, 30'000);
            QVERIFY(world.state.appState().runTime.has_value());
        }

        QVERIFY(killCore());
        QTRY_VERIFY_WITH_TIMEOUT(!world.state.appState().runTime.has_value(), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 30'000);
        QCOMPARE(shownTexts(shell).last(),
                 texts.core_stoppedTooOften(QStringLiteral("4")) + u' ' + texts.core_systemProxyRestored());
        QCOMPARE(shownTexts(shell).count(texts.core_restarted()), 3);
        // Every word on the core's losses and returns is marked as one on the proxy's state, so
        // that the window shows the newest at once: the returns say the proxy is on, the stop
        // that it is off.
        for (const auto &shown : std::as_const(shell.messages->shown)) {
            if (shown.text == texts.core_restarted())
                QVERIFY(shown.topic == MessageTopic::proxyOn);
            else
                QVERIFY2(shown.topic != MessageTopic::general, qPrintable(shown.text));
        }
        QVERIFY(shell.messages->shown.last().topic == MessageTopic::proxyOff);
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        QVERIFY(!world.mixedPortOpen());

        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(killCore());
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts(shell).count(texts.core_restarted()) == 4, 30'000);
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // The quit while a core will not end when asked: stopped as it starts (a restart waits on it)
    // or ignoring the terminate signal while a start waits for it. The quit's bound is shorter
    // here than a core is given to end when asked, as a loaded machine makes it: whichever ends
    // the process, the quit's road or its bound, the core is gone by then, and the desktop's
    // proxy has been put back.
    void quitLeavesNoCore_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("restart on a core stopped at spawn") << true;
        QTest::newRow("start on a core that ignores the terminate signal") << false;
    }
    void quitLeavesNoCore() {
        QFETCH(bool, stopped);
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString pause = dir.filePath(QStringLiteral("pause"));
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        const fakes::ScriptCore deaf(dir.path(),
                                     "echo $$ > '" + pidFile.toUtf8() + "'\ntrap '' TERM\nexec sleep 600");
        SystemOperations system = fakes::quietSystem();
        // Whether the core was left at each end of the process: alive and not killed (a kill the
        // system has not carried out yet is pending on it).
        auto exits = std::make_shared<QList<bool>>();
        auto core = std::make_shared<pid_t>(0);
        system.exit = [exits, core] { *exits << (*core != 0 && isAlive(*core) && !killPending(*core)); };
        RealCoreWorld world(stopped ? coreLauncher(dir.path(), pause) : deaf.path(), shell, SetUp::direct,
                            10min, {}, system);
        world.controller->setExitFallback(1s);
        if (stopped) {
            QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
            const QList<pid_t> first = fakes::coreProcesses();
            QCOMPARE(first.size(), qsizetype(1));
            QVERIFY(QFile(pause).open(QIODevice::WriteOnly));
            QCOMPARE(::kill(first.first(), SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT((*core = stoppedCore()) != 0, 20'000);
        } else {
            QVERIFY(deaf.isWritten());
            detach(world.controller->updateStatus(true));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile) && QFileInfo(pidFile).size() > 0, 20'000);
            QFile file(pidFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            *core = pid_t(file.readAll().trimmed().toInt());
            QVERIFY(*core > 0);
            QTRY_VERIFY(isAlive(*core));
        }
        shell.proxy->calls.clear();
        // The quit's road runs to its end (here the process lives on), past its bound too.
        QVERIFY(endsWithin(world.controller->handleExit(), 20'000));
        QTRY_VERIFY(!exits->isEmpty());
        QCOMPARE(exits->first(), false);
        QVERIFY(shell.proxy->calls.contains(QStringLiteral("StopProxy")));
        QTRY_VERIFY(!isAlive(*core));
        // The quit asked for the settings' save without waiting: it is written before its folder
        // goes, or it would make the folder again.
        QVERIFY(finishBackgroundSaves(QDeadlineTimer(30'000)));
    }

    // A core that hangs as it starts and connects after its start was given up: it is ended, not
    // taken, whether the start was the user's or a lost core's return; a later connect starts a
    // core of its own, sets it up and opens the listener. (Taken, the late core held no profile,
    // and every connect blamed the port.)
    void lateCoreRefused_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("start") << false;
        QTest::newRow("lost core brought back") << true;
    }
    void lateCoreRefused() {
        QFETCH(bool, restart);
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString pause = dir.filePath(QStringLiteral("pause"));
        RealCoreWorld world(coreLauncher(dir.path(), pause), shell, SetUp::direct, 5s);
        const AppLocalizations &texts = appLocalizations();
        const auto makePause = [&pause] {
            QFile file(pause);
            return file.open(QIODevice::WriteOnly);
        };
        QStringList said;
        if (restart) {
            QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
            QVERIFY(world.state.appState().runTime.has_value());
            const QList<pid_t> first = fakes::coreProcesses();
            QCOMPARE(first.size(), qsizetype(1));
            QVERIFY(makePause());
            QCOMPARE(::kill(first.first(), SIGKILL), 0);
            said = QStringList{
                texts.core_connectionLost(),
                texts.joinSentences(texts.joinSentences(texts.core_notRestarted(),
                                                        texts.core_noConnection(QStringLiteral("5"))),
                                    texts.core_systemProxyRestored())};
        } else {
            QVERIFY(makePause());
            detach(world.controller->updateStatus(true));
            said = QStringList{
                texts.joinSentences(texts.core_notStarted(), texts.core_noConnection(QStringLiteral("5")))};
        }
        pid_t late = 0;
        QTRY_VERIFY_WITH_TIMEOUT((late = stoppedCore()) != 0, 20'000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 30'000);
        QCOMPARE(shownTexts(shell), said);
        QVERIFY(!world.state.appState().runTime.has_value());

        // It goes on now: ended, it cannot; left, it connects.
        ::kill(late, SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(late) || world.service->isCompleted(), 20'000);
        QVERIFY(!world.service->isCompleted());
        QVERIFY(!isAlive(late));

        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QVERIFY(shell.proxy->calls.last().startsWith(QStringLiteral("StartProxy")));
        QCOMPARE(shownTexts(shell), said);
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // The profile cannot be set up on the core that replaces a lost one (its file is gone and its
    // subscription cannot be downloaded): the proxy stops with that cause, said once with the
    // verdict, and the port is not blamed. The same when the core is started again for a change
    // of the TUN setting.
    void setUpFailsOnRestart_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("core lost") << true;
        QTest::newRow("core started again for TUN") << false;
    }
    void setUpFailsOnRestart() {
        QFETCH(bool, lost);
        fakes::FakeShell shell = fakes::FakeShell::install();
        const QString url = QStringLiteral("http://127.0.0.1:%1/sub").arg(freePort());
        Profile profile;
        SystemOperations system = fakes::quietSystem();
        auto authorized = std::make_shared<int>(0);
        system.authorizeCore = [authorized]() -> QCoro::Task<Expected<AuthorizeCode>> {
            co_return (*authorized)++ == 0 ? AuthorizeCode::success : AuthorizeCode::none;
        };
        RealCoreWorld world(
            ravik::testing::tarnixCoreProgram(), shell, SetUp::application, 15s,
            [&](GlobalState &state) { profile = withProfileFile(state, url, "rules:\n  - MATCH,DIRECT\n"); },
            std::move(system));
        QVERIFY(!profile.id.isEmpty());
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QCOMPARE(shownTexts(shell), QStringList());
        QVERIFY(QFile::remove(appPath().getProfilePath(profile.id)));

        if (lost) {
            const QList<pid_t> cores = fakes::coreProcesses();
            QCOMPARE(cores.size(), qsizetype(1));
            QCOMPARE(::kill(cores.first(), SIGKILL), 0);
        } else {
            Config config = world.state.config();
            config.patchClashConfig.tun.enable = true;
            world.state.setConfig(config);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!world.state.appState().runTime.has_value(), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 30'000);
        QCOMPARE(*authorized, lost ? 0 : 1);
        const AppLocalizations &texts = appLocalizations();
        const QString cause = texts.core_profileDownloadFailed(texts.v2board_panelUnreachable());
        QStringList said{texts.joinSentences(texts.joinSentences(texts.core_notStarted(), cause),
                                             texts.core_systemProxyRestored())};
        if (lost)
            said.prepend(texts.core_connectionLost());
        QCOMPARE(shownTexts(shell), said);
        QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        QVERIFY(!world.mixedPortOpen());
    }

    // The start toggle of the tray and the hot key while a start waits for a core that hangs as
    // it starts: the wait ends at once, the core is ended, and nothing is said of the start
    // afterwards. Whether the start is the toggle's own, or a lost core's return. (The window's
    // power button: tst_dora_home.)
    void stopWhileCoreHangsAtStart_data() {
        QTest::addColumn<int>("road");
        QTest::newRow("start") << 1;
        QTest::newRow("lost core brought back") << 2;
    }
    void stopWhileCoreHangsAtStart() {
        QFETCH(int, road);
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString pause = dir.filePath(QStringLiteral("pause"));
        RealCoreWorld world(coreLauncher(dir.path(), pause), shell);
        const AppLocalizations &texts = appLocalizations();
        QStringList said;
        if (road == 2) {
            QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
            QVERIFY(world.state.appState().runTime.has_value());
            const QList<pid_t> first = fakes::coreProcesses();
            QCOMPARE(first.size(), qsizetype(1));
            QFile file(pause);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::kill(first.first(), SIGKILL), 0);
            said << texts.core_connectionLost();
        } else {
            QFile file(pause);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        // The calls that waited for the core say why they ended: the start was given up, no time
        // ran out.
        QStringList waits;
        commonPrint().setSink([&waits](const Log &log) {
            if (log.payload.startsWith(QStringLiteral("Invoke pre ")))
                waits << log.payload;
        });
        const auto noSink = qScopeGuard([] { commonPrint().setSink({}); });
        if (road == 1)
            world.controller->updateStart();
        pid_t hung = 0;
        QTRY_VERIFY_WITH_TIMEOUT((hung = stoppedCore()) != 0, 20'000);
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::connecting);
        QVERIFY(world.controller->isChangingStatus());
        // A start shows as one; a lost core's return keeps the proxy running meanwhile.
        QCOMPARE(world.controller->connection(),
                 road == 1 ? ConnectionState::starting : ConnectionState::running);

        world.controller->updateStart();
        QVERIFY(world.controller->connection() != ConnectionState::starting);
        QVERIFY(!world.state.appState().runTime.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!world.controller->isChangingStatus(), 3000);
        QTRY_COMPARE(world.controller->connection(), ConnectionState::stopped);
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::disconnected);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(hung), 3000);
        QCOMPARE(shownTexts(shell), said);
        if (road == 2)
            QCOMPARE(shell.proxy->calls.last(), QStringLiteral("StopProxy"));
        for (const QString &wait : std::as_const(waits))
            QVERIFY2(wait.endsWith(QStringLiteral("the start of the core was given up")), qPrintable(wait));

        // The next start brings a core of its own.
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QVERIFY(world.state.appState().runTime.has_value());
        QVERIFY(world.mixedPortOpen());
        QCOMPARE(shownTexts(shell), said);
        QVERIFY(endsWithin(world.controller->updateStatus(false), 20'000));
    }

    // A stop while a start sets the core up again after a failed set-up: the start ends there.
    // The listener is never asked for, and the proxy, and the desktop's with it, never shows on.
    void stopDuringRetriedSetUp() {
        fakes::FakeShell shell = fakes::FakeShell::install();
        RealCoreWorld world(ravik::testing::tarnixCoreProgram(), shell);
        const QString refusal = QStringLiteral("the core refused the set-up");
        world.refuseSetUp = refusal;
        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList{refusal});
        world.refuseSetUp.clear();
        world.holdSetUp = Completer<bool>();

        QList<bool> shownOn;
        bool stopped = false;
        QObject watcher;
        QObject::connect(&world.hub.isStartProvider(), &StateNode::changed, &watcher, [&] {
            if (stopped)
                shownOn << world.hub.isStartProvider().value();
        });
        const auto startEnded = std::make_shared<bool>(false);
        detach([](AppController &controller, std::shared_ptr<bool> ended) -> QCoro::Task<void> {
            auto updating = controller.updateStatus(true);
            co_await updating;
            *ended = true;
        }(*world.controller, startEnded));
        QTRY_COMPARE(world.setUpsHeld, 1);
        const qsizetype proxyCalls = shell.proxy->calls.size();
        QVERIFY(endsWithin(world.controller->updateStatus(false), 1000));
        stopped = true;
        Completer<bool> hold = *world.holdSetUp;
        world.holdSetUp.reset();
        hold.complete(true);

        QTRY_VERIFY_WITH_TIMEOUT(*startEnded && !world.controller->isChangingStatus(), 20'000);
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!shownOn.contains(true));
        for (const QString &call : shell.proxy->calls.mid(proxyCalls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));
        QVERIFY(!world.mixedPortOpen());
        QCOMPARE(shownTexts(shell), QStringList{refusal});
    }

    // The core's program is missing or cannot be run: start-up says so once, in words, with the
    // place it was looked for, and goes no further; a start then fails at once with the same
    // words, and the desktop's proxy is never set.
    void coreProgramUnusable_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }
    void coreProgramUnusable() {
        QFETCH(bool, exists);
        fakes::FakeShell shell = fakes::FakeShell::install();
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/TarnixCore");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        RealCoreWorld world(path, shell);
        const QString said = appLocalizations().core_cannotStart(QDir::toNativeSeparators(path));

        QVERIFY(endsWithin(world.controller->init(), 20'000));
        QCOMPARE(shownTexts(shell), QStringList{said});
        QCOMPARE(world.state.appState().coreStatus, CoreStatus::disconnected);
        QVERIFY(!world.state.appState().isInit);

        // The start says, once, that the proxy did not start and why.
        QVERIFY(endsWithin(world.controller->updateStatus(true), 20'000));
        QCOMPARE(shownTexts(shell), (QStringList{said, appLocalizations().joinSentences(
                                                           appLocalizations().core_notStarted(), said)}));
        QVERIFY(!world.state.appState().runTime.has_value());
        QVERIFY(!world.state.startTime().has_value());
        for (const QString &call : std::as_const(shell.proxy->calls))
            QVERIFY2(!call.startsWith(QStringLiteral("StartProxy")), qPrintable(call));
    }
};

QTEST_GUILESS_MAIN(TstControllerE2e)
#include "tst_controller_e2e.moc"
