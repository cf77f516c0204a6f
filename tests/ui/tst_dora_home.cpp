// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Quick tests of the home frame and the dashboard against the real client stack: the
// demo panel as a child process, the process's panel client, sign-in state, application
// controller and the stand-in core, the system proxy of a fake shell, and a local HTTP server
// that requests through the core's mixed port reach. The desktop's tray menu (Qt's, its actions
// triggered as a click on them does) and the hot keys (the action of a grabbed key) reach the
// controller as the desktop shell wires them; the core is started through a launcher that can
// make the next core stop before it connects.
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "desktop/hotkey/hotkey_service.h"
#include "desktop/hotkey_manager.h"
#include "desktop/proxy/system_proxy.h"
#include "desktop/proxy_manager.h"
#include "desktop/tray/qt_tray_service.h"
#include "desktop/tray/tray.h"
#include "desktop/tray_manager.h"
#include "fakes/core_processes.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_origin.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "fakes/refused_port.h"
#include "fakes/test_home.h"
#include "foundation/detach.h"
#include "foundation/future.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "l10n/app_localizations.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "state/global_state.h"
#include "state/profile_files.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"
#include "ui/ui_plugins.h"
#include "ui/views/dora/start_nodes.h"
#include "ui/widgets/dora_header/header_actions.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMetaEnum>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtQuickTest>
#include <algorithm>
#include <csignal>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace ravik;
using namespace std::chrono_literals;

// The hot keys as the desktop grabs them: a press of a grabbed key runs its action.
class GrabbedHotKeys : public HotKeyService {
public:
    QCoro::Task<> unregisterAll() override {
        m_keys.clear();
        co_return;
    }
    QCoro::Task<bool> registerHotKey(QString, qint64 key, QList<KeyboardModifier>,
                                     KeyDown onKeyDown) override {
        m_keys.insert(key, std::move(onKeyDown));
        co_return true;
    }
    bool press(qint64 key) const {
        const auto found = m_keys.constFind(key);
        if (found == m_keys.cend() || !*found)
            return false;
        (*found)();
        return true;
    }

private:
    QHash<qint64, KeyDown> m_keys;
};

// Ctrl+S, as the hot key of the start.
constexpr qint64 startKey = 0x70016;

// The desktop's proxy settings in memory, as the desktop keeps them: read and written from the
// plug-in's worker, each change taking a while as the desktop's tools do, read by the test.
class DesktopSettings : public ProxySettingsStore {
public:
    [[nodiscard]] std::optional<ProxySettings> read() override {
        const std::scoped_lock lock(m_lock);
        return m_settings;
    }
    bool write(const ProxySettings &settings) override {
        QThread::msleep(20);
        const std::scoped_lock lock(m_lock);
        m_settings = settings;
        return true;
    }
    // What the user had before the client ever ran.
    static ProxySettings before() {
        ProxySettings settings;
        settings.mode = QStringLiteral("none");
        settings.ignoreHosts = {QStringLiteral("intranet")};
        settings.httpHost = QStringLiteral("corp-proxy");
        settings.httpPort = 3128;
        return settings;
    }

private:
    std::mutex m_lock;
    ProxySettings m_settings = before();
};

// The desktop's proxy plug-in as the client has it, over the settings above, installed as the
// shell's: the proxy manager and the quit both reach it, as in the client. Each call is told to
// the fake shell's plug-in too (which it takes over), in the order asked, for the functions that
// read its calls.
class RecordedDesktopProxy : public ProxyPlugin {
public:
    RecordedDesktopProxy(std::unique_ptr<ProxyPlugin> record, std::unique_ptr<DesktopSettings> settings,
                         const QString &recordPath)
        : m_record(std::move(record))
        , m_settings(*settings)
        , m_plugin(std::move(settings), recordPath) {}
    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) override {
        auto told = m_record->startProxy(port, bypassDomain);
        auto task = m_plugin.startProxy(port, std::move(bypassDomain));
        co_return co_await task;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override {
        auto told = m_record->stopProxy();
        auto task = m_plugin.stopProxy();
        co_return co_await task;
    }
    [[nodiscard]] DesktopSettings &settings() const { return m_settings; }

private:
    std::unique_ptr<ProxyPlugin> m_record;
    DesktopSettings &m_settings;
    DesktopProxyPlugin m_plugin;
};

// Whether process `pid` has ended (a zombie, or gone) or is being killed (SIGKILL pending).
bool ending(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields.at(0) == "State:" && (fields.at(1) == "Z" || fields.at(1) == "X"))
            return true;
        bool ok = false;
        if ((fields.at(0) == "SigPnd:" || fields.at(0) == "ShdPnd:") &&
            (fields.at(1).toULongLong(&ok, 16) & (1ULL << (SIGKILL - 1))) != 0 && ok)
            return true;
    }
    return false;
}

// Whether one of the stand-in cores this process started listens on TCP `port`: a listening
// socket of the port in the system's tables that one of their descriptors holds.
bool coreListensOn(quint16 port) {
    QSet<QByteArray> sockets;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const qsizetype colon = fields.at(1).lastIndexOf(':');
            bool ok = false;
            if (colon > 0 && fields.at(1).mid(colon + 1).toUInt(&ok, 16) == port && ok)
                sockets.insert("socket:[" + fields.at(9) + ']');
        }
    }
    if (sockets.isEmpty())
        return false;
    for (const pid_t pid : fakes::coreProcesses()) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t length =
                ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
            if (length > 0 && sockets.contains(QByteArray(target, qsizetype(length))))
                return true;
        }
    }
    return false;
}

class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)

public:
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] static QString email() { return QString::fromLatin1(fakes::DemoPanel::demoEmail); }
    [[nodiscard]] static QString password() { return QString::fromLatin1(fakes::DemoPanel::demoPassword); }

    // A GET of the local server through the mixed port; the body, "" on failure.
    Q_INVOKABLE QString fetch(const QString &path) {
        const std::optional<QByteArray> body =
            fakes::getThroughProxy(m_mixedPort, m_origin.port(), path.toUtf8());
        return body ? QString::number(body->size()) : QString();
    }
    Q_INVOKABLE int originRequests() const { return int(m_origin.requests().size()); }
    // The versions offered so far are forgotten, as in a new run.
    Q_INVOKABLE void forgetOfferedVersions() { AppUpdateCheck::forgetOfferedVersions(); }
    // The last call the system proxy received: "StartProxy ...", "StopProxy" or "".
    Q_INVOKABLE QString lastSystemProxyCall() const {
        return m_shell && !m_shell->proxy->calls.isEmpty() ? m_shell->proxy->calls.last() : QString();
    }
    Q_INVOKABLE int profileCount() const { return int(globalState().config().profiles.size()); }
    // The labels of the profiles, in order.
    Q_INVOKABLE QStringList profileLabels() const {
        QStringList labels;
        for (const Profile &profile : globalState().config().profiles)
            labels << profile.label.value_or(QString());
        return labels;
    }
    // A profile the user added by hand (a local file).
    Q_INVOKABLE void addOwnProfile() {
        Profile profile = Profile::normal(QString(), QStringLiteral("Mine"));
        QDir().mkpath(appPath().profilesPath());
        QFile file(appPath().getProfilePath(profile.id));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("proxies: []\nrules:\n  - MATCH,DIRECT\n");
        file.close();
        stateHub().profilesProvider().setProfile(profile);
    }
    Q_INVOKABLE void deleteAllProfiles() {
        // A copy: each deletion replaces the list.
        const QList<Profile> profiles = globalState().config().profiles;
        for (const Profile &profile : profiles)
            m_controller->deleteProfile(profile.id);
    }
    Q_INVOKABLE bool setScenario(const QString &name, bool on) {
        if (name == u"hold-subscription") {
            m_holding = on;
            m_attemptMetHold = m_attemptMetHold || on;
        }
        return m_panel.setScenario(name, on);
    }

    // The sign-in as a run leaves it for the next one: the token in protected storage and the
    // account's caches in the preference store. Taken while signed in, put back after a sign-out,
    // so that the sign-in state, made signed out, finds it unread as at a process's start; the
    // keyring then answers only once released (a slow keychain).
    Q_INVOKABLE bool keepSignIn() {
        m_keptSecrets = m_secrets.values;
        m_keptCaches.clear();
        const Expected<PreferenceStore *> store = preferences().store();
        if (!store)
            return false;
        for (const char *key :
             {V2Board::subscribeCacheKey, V2Board::userInfoCacheKey, V2Board::plansCacheKey})
            if (const std::optional<QString> value = store.value()->getString(QString::fromLatin1(key)))
                m_keptCaches.insert(QString::fromLatin1(key), *value);
        return !m_keptSecrets.isEmpty() &&
               m_keptCaches.contains(QString::fromLatin1(V2Board::userInfoCacheKey));
    }
    Q_INVOKABLE bool putBackSignInUnread() {
        const Expected<PreferenceStore *> store = preferences().store();
        if (!store)
            return false;
        for (auto it = m_keptCaches.cbegin(); it != m_keptCaches.cend(); ++it)
            if (!store.value()->setString(it.key(), it.value()).result())
                return false;
        m_secrets.values = m_keptSecrets;
        m_secrets.setStalled(true);
        return true;
    }
    Q_INVOKABLE void releaseKeyring() { m_secrets.release(); }

    // What `start` shows: "welcome" (the welcome view, wherever it is), "splash", "dashboard",
    // else "other".
    Q_INVOKABLE static QString shownBy(QQuickItem *start) {
        if (!start)
            return QStringLiteral("other");
        const std::pair<QLatin1String, QString> screens[] = {
            {QLatin1String("welcomeView"), QStringLiteral("welcome")},
            {QLatin1String("splash"), QStringLiteral("splash")},
            {QLatin1String("DoraDashboardView"), QStringLiteral("dashboard")},
        };
        for (const auto &[name, screen] : screens)
            if (visibleItem(start, name))
                return screen;
        return QStringLiteral("other");
    }
    // From now on, what `start` shows in each frame its window draws. When a screens folder is
    // given, the pictures of the first three frames and of each frame that shows another screen
    // than the one before go there, as <name>-frame-<n>-<screen>.png.
    // The dashboard's controls are followed too, for the first second it shows (controlMoves).
    Q_INVOKABLE void watchFrames(QQuickItem *start, const QString &name) {
        stopWatchingFrames();
        m_frames.clear();
        m_dashboardShown.invalidate();
        m_controls.clear();
        m_moves.clear();
        if (!start || !start->window())
            return;
        QQuickWindow *window = start->window();
        // Looked at once the frame's turn has ended, on the items' own thread.
        m_frameWatch = connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, start = QPointer<QQuickItem>(start), window, name] {
                if (!start)
                    return;
                const QString shown = shownBy(start);
                const bool changed = !m_frames.isEmpty() && m_frames.constLast() != shown;
                m_frames << shown;
                if (shown == u"dashboard")
                    followControls(start);
                const QString dir = qEnvironmentVariable("RAVIK_SCREENS_DIR");
                if ((m_frames.size() <= 3 || changed) && !dir.isEmpty() && QDir().mkpath(dir))
                    window->grabWindow().save(QStringLiteral("%1/%2-frame-%3-%4.png")
                                                  .arg(dir, name)
                                                  .arg(m_frames.size())
                                                  .arg(shown));
            },
            Qt::QueuedConnection);
    }
    Q_INVOKABLE void stopWatchingFrames() { disconnect(m_frameWatch); }
    Q_INVOKABLE [[nodiscard]] QStringList frames() const { return m_frames; }
    // How long the watched frames have shown the dashboard, from the first of them; -1 before it.
    Q_INVOKABLE [[nodiscard]] double dashboardShownFor() const {
        return m_dashboardShown.isValid() ? double(m_dashboardShown.elapsed()) : -1;
    }
    // Each control of the dashboard that a frame of its first second showed elsewhere than the
    // frame before it: "name: x,y wxh -> x,y wxh after n ms".
    Q_INVOKABLE [[nodiscard]] QStringList controlMoves() const { return m_moves; }
    Q_INVOKABLE int groupCount() const { return int(globalState().appState().groups.size()); }
    // The node the core reports as chosen in the group, "" for none.
    Q_INVOKABLE QString groupNow(const QString &name) const {
        for (const Group &group : globalState().appState().groups)
            if (group.name == name)
                return group.now.value_or(QString());
        return {};
    }
    // The run time in milliseconds, -1 while stopped.
    Q_INVOKABLE double runTime() const {
        const auto &runTime = stateHub().runTimeProvider().value();
        return runTime ? double(*runTime) : -1;
    }
    // The delay tests' address: "" for the local server, "offline" for a port nothing answers on.
    Q_INVOKABLE void setTestUrl(const QString &which) {
        Config config = globalState().config();
        config.appSetting.testUrl = which == u"offline"
                                        ? QStringLiteral("http://127.0.0.1:%1/probe").arg(m_refused.port())
                                        : QStringLiteral("http://127.0.0.1:%1/probe").arg(m_origin.port());
        globalState().setConfig(config);
    }
    // Whether the tick's next pass is armed, and whether anything shown reads what it brings.
    Q_INVOKABLE bool tickArmed() const { return globalState().tickArmed(); }
    Q_INVOKABLE bool tickWatched() const { return globalState().tickWatched(); }

    // ---- the connection's controls beside the window, and the core under them --------------
    // What the tray menu's start item reads: "start", "stop", or "" when there is none.
    Q_INVOKABLE QString trayStartItem() const {
        const QAction *action = trayStartAction();
        if (!action)
            return QString();
        return action->text() == appLocalizations().stop() ? QStringLiteral("stop") : QStringLiteral("start");
    }
    // A click on the tray menu's start item.
    Q_INVOKABLE bool clickTrayStart() {
        QAction *action = trayStartAction();
        if (!action)
            return false;
        action->trigger();
        return true;
    }
    // The start's hot key pressed.
    Q_INVOKABLE bool pressStartKey() const { return m_hotKeys && m_hotKeys->press(startKey); }
    // The connection's state as the controller holds it: "stopped", "starting", "running" or
    // "stopping".
    Q_INVOKABLE QString connection() const {
        return QString::fromLatin1(
            QMetaEnum::fromType<ConnectionState>().valueToKey(int(globalState().appState().connection)));
    }
    Q_INVOKABLE bool coreConnected() const {
        return globalState().appState().coreStatus == CoreStatus::connected;
    }
    Q_INVOKABLE bool changingStatus() const { return m_controller && m_controller->isChangingStatus(); }
    // The next core the client starts stops itself before it connects.
    Q_INVOKABLE bool holdNextCore() {
        QFile file(m_coreDir.filePath(QStringLiteral("pause")));
        return file.open(QIODevice::WriteOnly);
    }
    // The next core the client starts runs as usual.
    Q_INVOKABLE void releaseNextCore() { QFile::remove(m_coreDir.filePath(QStringLiteral("pause"))); }
    // The core that runs is killed, as a crash would end it; true when there was one.
    Q_INVOKABLE bool killCore() {
        const QList<pid_t> cores = fakes::coreProcesses();
        for (const pid_t pid : cores)
            ::kill(pid, SIGKILL);
        return !cores.isEmpty();
    }
    // The core that runs stops (SIGSTOP): it answers nothing from now on.
    Q_INVOKABLE bool stopCore() {
        const QList<pid_t> cores = fakes::coreProcesses();
        return cores.size() == 1 && ::kill(cores.first(), SIGSTOP) == 0;
    }
    // The pid of a core that stopped, 0 for none.
    Q_INVOKABLE int stoppedCore() const {
        const QList<pid_t> stopped = fakes::coreProcesses('T');
        return stopped.isEmpty() ? 0 : int(stopped.first());
    }
    Q_INVOKABLE int coreCount() const { return int(fakes::coreProcesses().size()); }
    // Every stopped core goes on (SIGCONT); true when there was one.
    Q_INVOKABLE bool continueCore() {
        const QList<pid_t> stopped = fakes::coreProcesses('T');
        for (const pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        return !stopped.isEmpty();
    }
    // What the desktop's proxy settings are, when the desktop's plug-in is the client's own (the
    // walk's program): "before" (as the user had them), "ours <port> <listened|unheard>" (pointed
    // at a port of this machine, and whether anything listens there) or "other: <mode> <port>".
    // "" when the fake plug-in alone is used.
    Q_INVOKABLE QString desktopProxy() const {
        if (!m_desktopProxy)
            return QString();
        const std::optional<ProxySettings> now = m_desktopProxy->settings().read();
        if (!now)
            return QStringLiteral("none");
        if (*now == DesktopSettings::before())
            return QStringLiteral("before");
        if (now->mode == u"manual" && now->httpHost == u"127.0.0.1" && now->httpPort == now->socksPort)
            return QStringLiteral("ours %1 %2")
                .arg(now->httpPort)
                .arg(coreListensOn(quint16(now->httpPort)) ? QStringLiteral("listened")
                                                           : QStringLiteral("unheard"));
        return QStringLiteral("other: %1 %2:%3").arg(now->mode, now->httpHost).arg(now->httpPort);
    }
    // A click on the tray menu's quit item; false when there is none.
    Q_INVOKABLE bool clickTrayQuit() {
        QAction *action = trayAction(appLocalizations().exit());
        if (!action)
            return false;
        action->trigger();
        return true;
    }
    // Whether the quit has ended the client (the system's exit was asked for); what the desktop's
    // proxy was at that moment, and how long the quit took.
    Q_INVOKABLE [[nodiscard]] bool exited() const { return m_exit.isValid(); }
    Q_INVOKABLE [[nodiscard]] QString desktopProxyAtExit() const { return m_desktopAtExit; }
    Q_INVOKABLE [[nodiscard]] double quitTook() const { return double(m_quitTook); }
    // The cores that still ran as the client ended, neither ended nor being killed.
    Q_INVOKABLE [[nodiscard]] int coresAtExit() const { return m_coresAtExit; }
    Q_INVOKABLE int mixedPort() const { return m_mixedPort; }
    // The walk's seed: RAVIK_WALK_SEED when given, else a new one.
    Q_INVOKABLE static double walkSeed() {
        bool ok = false;
        const uint given = qEnvironmentVariable("RAVIK_WALK_SEED").toUInt(&ok);
        return double(ok ? given : QRandomGenerator::global()->generate());
    }
    // The start attempts' ends told so far, as "<number> <end> <held> <why>", <held> 1 when the
    // subscription's answers were held at some moment of the attempt (from its begin), else 0.
    Q_INVOKABLE QStringList startEnds() const { return m_startEnds; }
    Q_INVOKABLE static bool alive(int pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }
    // The current profile's file goes: the next set-up of the core downloads it again.
    Q_INVOKABLE bool removeProfileFile() {
        const std::optional<QString> id = globalState().config().currentProfileId;
        return id && QFile::remove(appPath().getProfilePath(*id));
    }
    // Whether a download or a save of the current profile's file is under way, an ended start's
    // included.
    Q_INVOKABLE static bool profileFileBusy() {
        const std::optional<QString> id = globalState().config().currentProfileId;
        return id && ravik::profileFileBusy(*id);
    }
    // The launch's download of the subscription, as a signed-in client begins it when no profile
    // has the subscription's address; true when it is under way.
    Q_INVOKABLE bool beginLaunchDownload() {
        detach(v2BoardProvider()._ensureNodesAvailable());
        return v2BoardProvider().isImporting();
    }
    Q_INVOKABLE static bool importing() { return v2BoardProvider().isImporting(); }
    // Whether any import runs, an ended start's own included.
    Q_INVOKABLE static bool anyImport() { return v2BoardProvider()._importsUnderWay() > 0; }
    // How every message of a start that did not start begins (the sentence without its stop).
    Q_INVOKABLE static QString notStarted() { return appLocalizations().core_notStarted().chopped(1); }
    // How a message says that the panel did not answer in time.
    Q_INVOKABLE static QString panelTimeout() { return appLocalizations().v2board_panelTimeout(); }
    // What a start says when it has no profile to connect with.
    Q_INVOKABLE static QString noProfile() { return appLocalizations().core_noProfile(); }
    // How a message ends that says the running proxy went off and the desktop's proxy is put back.
    Q_INVOKABLE static QString proxyRestored() { return appLocalizations().core_systemProxyRestored(); }
    // Every in-app message shown so far, in order.
    Q_INVOKABLE QStringList messages() const {
        QStringList texts;
        if (m_shell)
            for (const auto &shown : std::as_const(m_shell->messages->shown))
                texts << shown.text;
        return texts;
    }
    // How many times the desktop's proxy was set.
    Q_INVOKABLE int systemProxyStarts() const {
        int count = 0;
        if (m_shell)
            for (const QString &call : std::as_const(m_shell->proxy->calls))
                count += call.startsWith(QStringLiteral("StartProxy")) ? 1 : 0;
        return count;
    }
    // The window's picture as <name>.png in the screens folder, when one is given; its path.
    Q_INVOKABLE QString savePicture(QQuickItem *item, const QString &name) const {
        const QString dir = qEnvironmentVariable("RAVIK_SCREENS_DIR");
        if (dir.isEmpty() || !item || !item->window() || !QDir().mkpath(dir))
            return QString();
        const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
        return item->window()->grabWindow().save(path) ? path : QString();
    }

    void build() {
        fakes::DemoPanel::trustDemoAuthority();
        m_shell = std::make_unique<fakes::FakeShell>(fakes::FakeShell::install());
        if (!writeCoreLauncher())
            return;
        setAppPath(AppPath(m_home.path(), m_coreDir.path()));
        if (!m_panel.start() || !m_origin.listen())
            return;
        m_origin.setBody(QByteArray(4 << 20, 'x'));

        V2BoardApi::Settings settings;
        settings.configSources = {m_panel.configUrl()};
        ravik::testing::ProcessPanel::use(
            std::make_unique<V2BoardApi>(settings, m_secrets, [] { return preferences().store(); }));

        GlobalState &state = globalState();
        CoreController &core = coreController();
        state.setCoreController(core);
        m_mixedPort = fakes::freePort();
        Config config = state.config();
        config.patchClashConfig.mixedPort = m_mixedPort;
        state.setConfig(config);
        setTestUrl(QString());
        SystemOperations system = fakes::quietSystem();
        // The client's end: what the desktop's proxy is then is what the user is left with.
        system.exit = [this] {
            if (m_exit.isValid())
                return;
            m_exit.start();
            m_quitTook = m_quit.isValid() ? m_quit.elapsed() : -1;
            m_desktopAtExit = desktopProxy();
            const QList<pid_t> cores = fakes::coreProcesses();
            m_coresAtExit =
                int(std::count_if(cores.cbegin(), cores.cend(), [](pid_t pid) { return !ending(pid); }));
        };
        if (qEnvironmentVariableIsSet("RAVIK_CLIENT_DESKTOP_PROXY")) {
            auto desktopProxy = std::make_unique<RecordedDesktopProxy>(
                std::move(shell().proxy), std::make_unique<DesktopSettings>(),
                m_home.filePath(QStringLiteral("proxy-record")));
            m_desktopProxy = desktopProxy.get();
            shell().proxy = std::move(desktopProxy);
        }
        m_controller = std::make_unique<AppController>(
            state, core,
            AppControllerServices{.hub = &stateHub(), .profiles = {}, .system = std::move(system)});
        state.setAppController(m_controller.get());
        // As the client does once the account is there: a start without nodes downloads them.
        m_controller->setNodePreparation(subscriptionNodes(v2BoardProvider(), stateHub()));
        m_view = std::make_unique<CoreEventView>(stateHub(), core, *m_controller, coreEventManager());
        m_systemProxy = std::make_unique<ProxyManager>(stateHub(), *shell().proxy);
        connect(m_controller.get(), &AppController::startEnded, this,
                [this](quint64 start, StartEnd end, const QString &why) {
                    m_startEnds << QStringLiteral("%1 %2 %3 %4")
                                       .arg(start)
                                       .arg(int(end))
                                       .arg(m_attemptMetHold ? 1 : 0)
                                       .arg(why);
                });
        // An attempt begins as the connection turns to starting.
        connect(&stateHub().connectionProvider(), &StateNode::changed, this, [this] {
            const ConnectionState now = globalState().appState().connection;
            if (now == ConnectionState::starting && m_connection != ConnectionState::starting)
                m_attemptMetHold = m_holding;
            m_connection = now;
        });
        attachDesktopControls();
        QCoro::waitFor(m_controller->init());
        m_ready = state.appState().coreStatus == CoreStatus::connected;
    }

    void tearDown() {
        if (m_controller)
            QCoro::waitFor(m_controller->updateStatus(false));
        QCoro::waitFor(coreController().destroy());
        globalState().setAppController(nullptr);
        m_hotKeyManager.reset();
        m_trayManager.reset();
        m_systemProxy.reset();
        if (m_desktopProxy) {
            // The plug-in's worker ends here, not among the process's last destructors.
            shell().proxy.reset();
            m_desktopProxy = nullptr;
        }
        m_view.reset();
        m_controller.reset();
        // The shell's tray drew on this fixture's tray service.
        shell().tray.reset();
        m_tray = nullptr;
        m_panel.stop();
    }

private:
    // The stand-in core behind a launcher that stops the core it starts while a pause file lies
    // beside it (the file goes as it is read).
    bool writeCoreLauncher() {
        QFile file(m_coreDir.filePath(QStringLiteral("TarnixCore")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray pause = m_coreDir.filePath(QStringLiteral("pause")).toUtf8();
        file.write("#!/bin/sh\nif [ -e '" + pause + "' ]; then rm -f '" + pause +
                   "'; kill -STOP $$; fi\nexec '" + ravik::testing::tarnixCoreProgram().toUtf8() +
                   "' \"$@\"\n");
        file.close();
        return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The tray and the hot keys as the desktop shell wires them to the controller.
    void attachDesktopControls() {
        QPointer<AppController> target(m_controller.get());
        TrayActions actions;
        actions.updateStart = [target] {
            if (target)
                target->updateStart();
        };
        actions.exit = [this, target] {
            if (!target)
                return;
            m_quit.start();
            startTask(target->handleExit());
        };
        m_trayService = std::make_unique<QtTrayService>();
        Shell &services = shell();
        services.tray = std::make_unique<DesktopTray>(*m_trayService, std::move(actions), m_coreDir.path());
        m_tray = static_cast<DesktopTray *>(services.tray.get());
        TrayManager::Actions trayActions;
        trayActions.updateTray = [target] {
            if (target)
                detach(target->updateTray());
        };
        m_trayManager = std::make_unique<TrayManager>(stateHub(), *m_tray, nullptr, std::move(trayActions));
        detach(m_controller->updateTray());

        m_hotKeys = std::make_unique<GrabbedHotKeys>();
        HotKeyManager::Actions keyActions;
        keyActions.updateStart = [target] {
            if (target)
                target->updateStart();
        };
        m_hotKeyManager = std::make_unique<HotKeyManager>(stateHub(), *m_hotKeys, std::move(keyActions));
        HotKeyAction start;
        start.action = HotAction::start;
        start.key = startKey;
        start.modifiers.insert(KeyboardModifier::control);
        Config config = globalState().config();
        config.hotKeyActions = {start};
        globalState().setConfig(config);
    }

    [[nodiscard]] QAction *trayStartAction() const {
        const AppLocalizations &texts = appLocalizations();
        QAction *start = trayAction(texts.start());
        return start ? start : trayAction(texts.stop());
    }
    [[nodiscard]] QAction *trayAction(const QString &text) const {
        if (!m_trayService || !m_trayService->menu())
            return nullptr;
        for (QAction *action : m_trayService->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    fakes::TestHome m_home;
    QTemporaryDir m_coreDir;
    std::unique_ptr<QtTrayService> m_trayService;
    DesktopTray *m_tray = nullptr;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<GrabbedHotKeys> m_hotKeys;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    std::unique_ptr<fakes::FakeShell> m_shell;
    fakes::DemoPanel m_panel;
    fakes::FakeHttpOrigin m_origin;
    fakes::RefusedPort m_refused;
    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreEventView> m_view;
    // The shell's, when the client's own plug-in is used.
    RecordedDesktopProxy *m_desktopProxy = nullptr;
    std::unique_ptr<ProxyManager> m_systemProxy;
    QStringList m_startEnds;
    bool m_holding = false;
    bool m_attemptMetHold = false;
    ConnectionState m_connection = ConnectionState::stopped;
    QElapsedTimer m_quit;
    QElapsedTimer m_exit;
    qint64 m_quitTook = -1;
    QString m_desktopAtExit;
    int m_coresAtExit = -1;
    quint16 m_mixedPort = 0;
    bool m_ready = false;
    QMap<QString, QString> m_keptSecrets;
    QMap<QString, QString> m_keptCaches;
    QMetaObject::Connection m_frameWatch;
    QStringList m_frames;
    // The dashboard's controls as the last frame showed them, for its first second.
    static constexpr qint64 controlWatch = 1000;
    QElapsedTimer m_dashboardShown;
    QHash<const QQuickItem *, testing::Gallery::ControlBox> m_controls;
    QStringList m_moves;

    void followControls(QQuickItem *start) {
        if (!m_dashboardShown.isValid())
            m_dashboardShown.start();
        else if (m_dashboardShown.elapsed() > controlWatch)
            return;
        const auto now = testing::Gallery::controlBoxes(shownItem(start, QLatin1String("DoraDashboardView")));
        const auto text = [](const QRectF &r) -> QString {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto before = m_controls.constFind(it.key());
            if (before != m_controls.cend() && before->box != it->box)
                m_moves << QStringLiteral("%1: %2 -> %3 after %4 ms")
                               .arg(it->name, text(before->box), text(it->box))
                               .arg(m_dashboardShown.elapsed());
        }
        m_controls = now;
    }

    // The item named `name` that `item` shows, or null.
    static QQuickItem *shownItem(QQuickItem *item, QLatin1String name) {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = shownItem(child, name))
                return found;
        return nullptr;
    }
    static bool visibleItem(QQuickItem *item, QLatin1String name) {
        if (!item->isVisible())
            return false;
        if (item->objectName() == name)
            return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(),
                           [name](QQuickItem *child) { return visibleItem(child, name); });
    }
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The demo panel's own client version: the dashboards offer no update unless a test asks.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
        // The demo panel's keys of the Linux build, as a packager would set them.
        testing::changeViewServices([](ViewServices &views) {
            views.updateFields = QStringLiteral("linux_version,linux_download_url");
        });
        m_fixture.build();
        qmlRegisterSingletonInstance("Ravik.DoraTest", 1, 0, "Fixture", &m_fixture);
        qmlRegisterSingletonInstance("Ravik.DoraTest", 1, 0, "Gallery", &m_gallery);
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

private:
    Fixture m_fixture;
    testing::Gallery m_gallery;
};

} // namespace

// A QApplication, as the client runs: the tray menu is a widget. Made before the set-up, so that
// the set-up's tray goes before it.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_dora_home", nullptr, &setup);
}

#include "tst_dora_home.moc"
