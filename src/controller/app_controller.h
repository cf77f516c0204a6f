// SPDX-License-Identifier: GPL-3.0-or-later
// The one object through which every user-level operation on the core side runs: starting and
// stopping the proxy, applying the current profile, node and mode changes, profiles, toggles,
// saving the configuration and leaving the application.
#pragma once

#include "foundation/enum/enum.h"
#include "foundation/expected.h"
#include "foundation/future.h"
#include "foundation/models/app.h"
#include "foundation/models/config.h"
#include "foundation/models/core.h"
#include "foundation/safe_file.h"
#include "state/global_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace ravik {

class AppPath;
class CoreController;
class GlobalState;
class StateHub;
struct Shell;

// The profile and configuration operations the controller builds on, so a test or a later layer
// can put in its own.
struct ProfileOperations {
    std::function<SetupState(const std::optional<QString> &profileId)> getSetupState;
    // "" on success, else the core's error; an error when the build or the write failed.
    std::function<QCoro::Task<Expected<QString>>(ClashConfig patch, SetupState state)> setupConfig;
    // Downloads the profile, has the core validate it and saves its file.
    std::function<QCoro::Task<Expected<Profile>>(Profile profile)> update;
    // Downloads the profile when its file is missing and it has a URL; for a start, a download
    // of the start's own (ProfileExtension::checkAndUpdate).
    std::function<QCoro::Task<Expected<Profile>>(Profile profile, bool forStart)> checkAndUpdate;
};

// What the controller asks of the operating system; tests put in recorders.
struct SystemOperations {
    std::function<QCoro::Task<Expected<AuthorizeCode>>()> authorizeCore;
    std::function<QCoro::Task<>()> back;
    // Ends the process; never returns in the application.
    std::function<void()> exit;
    std::function<bool()> preferencesOpened;
    std::function<QString()> preferencesPath;
    std::function<QCoro::Task<FileWrite>(Config)> saveConfig;
};

// What the nodes a start needs came to.
struct StartNodes {
    enum class Outcome {
        ready,          // loaded (downloaded, or found loaded once a download under way ended)
        noSubscription, // there is nothing to download them from
        downloadFailed, // the download failed
        refused,        // the download came whole but cannot be used: `refusal` says why
        empty,          // the download came but brought no nodes in time
    };
    Outcome outcome = Outcome::ready;
    QString refusal;
};

// How a start gets the nodes it connects with, which only the account knows: whether they are
// loaded, and their download (or the wait for one already under way, never a second one). A
// start that downloaded them waits `pause` before it goes on (the user reads that they came).
struct NodePreparation {
    std::function<bool()> ready;
    std::function<QCoro::Task<StartNodes>()> fetch;
    std::chrono::milliseconds pause{1000};
};

// What a start came to, as its `startEnded` tells.
enum class StartEnd {
    running,         // the proxy runs
    ended,           // a stop, from any control, ended it: nothing is said of it
    failed,          // it did not start; the in-app message said why
    coreUnavailable, // no core could be connected; the in-app message said why
    downloadFailed,  // the nodes' download failed (shown by the screen that asked for nodes)
    refused,         // the nodes came but cannot be used (`why` says why)
    nodesEmpty,      // the nodes' download brought no nodes in time
};

// What the controller builds on besides the state and the core link. Members left empty take the
// global state's set-up, the profile's own file operations and the process's system, desktop
// shell and paths.
struct AppControllerServices {
    // The notifiers that mirror the global state; told after each of the controller's writes.
    StateHub *hub = nullptr;
    ProfileOperations profiles;
    SystemOperations system;
    // The desktop's window, tray, proxy, links and appearance.
    Shell *shell = nullptr;
    // Where the profiles' files lie.
    const AppPath *paths = nullptr;
    // The nodes a start downloads when none are loaded; without it a start needs a profile.
    NodePreparation nodes{};
};

class AppController : public QObject {
    Q_OBJECT

public:
    AppController(GlobalState &state, CoreController &core, AppControllerServices services = {},
                  QObject *parent = nullptr);
    ~AppController() override;

    // How long `handleExit` gives its steps before the process is ended anyway (3 s).
    void setExitFallback(std::chrono::milliseconds wait) { m_exitFallback = wait; }
    // The nodes' preparation, for an account that comes after the controller.
    void setNodePreparation(NodePreparation nodes) { m_nodes = std::move(nodes); }
    // The core link the controller drives.
    [[nodiscard]] CoreController &core() const { return m_core; }

    // ---- start-up and saving (app_controller.cpp) ------------------------------------------
    QCoro::Task<void> init();
    // Stores the configuration; a save that fails is told to the user once, until a save
    // succeeds again.
    QCoro::Task<void> savePreferences();
    void savePreferencesDebounce();
    void addLog(const Log &log);

    // Runs the action with the loading indicator on; a failure is logged behind the title and
    // "===> " and its text shown. None when it failed.
    template<class T>
    QCoro::Task<std::optional<T>> safeRun(std::function<QCoro::Task<Expected<T>>()> action,
                                          QString title = {});

    // ---- start and stop (app_controller_start_stop.cpp) -------------------------------------
    // Connects a core when none is connected; true when one is connected afterwards.
    QCoro::Task<bool> tryStartCore();
    QCoro::Task<void> restartCore();
    // After the running proxy's core was lost: a new core, the profile applied and the listener
    // started again. When that fails, or cores were brought back `maxRestarts` times within
    // `restartWindow` already, the proxy stops; either way the user is told.
    QCoro::Task<void> recoverCore();
    // Starts or stops the proxy, whichever control asks. A start is one attempt, known by its
    // number: it connects a core when none is connected, has the nodes downloaded when none are
    // loaded (or waits for the download under way), sets the core up and asks for the listener,
    // and ends in one message with its cause when it fails. A stop ends the attempt at any of its
    // waits: what the attempt's waits come to afterwards is dropped, and the next start makes its
    // own. Changes on the core run one at a time, in order; one that a later request has
    // overtaken while it waited is dropped, so overlapping starts and stops end in the state of
    // the last. A stop shows the proxy off, and the desktop's proxy follows, at once, before the
    // core is asked and whatever change runs (a start, a lost core brought back).
    QCoro::Task<void> updateStatus(bool isStart);
    // The proxy's connection as every control shows it (the global state's `connection`). Only
    // the controller changes it: a start asked for (from stopped), the proxy running (from
    // starting), a stop asked for or the start's end (from starting or running), the core's answer
    // to a stop (from stopping).
    [[nodiscard]] ConnectionState connection() const;
    // Begins a start attempt without asking for the proxy yet: the connection shows it as
    // starting from now, for every control, and a stop from any of them ends it. The start that
    // follows (`updateStatus(true)`) is this attempt. Returns its number.
    quint64 beginStart();
    // Whether that start still stands: no stop, and no start of another's, came since.
    [[nodiscard]] bool isStartWanted(quint64 start) const { return m_starting && m_startNumber == start; }
    // Whether the current start is downloading its nodes, or waiting for their download.
    [[nodiscard]] bool isDownloadingNodes() const { return m_starting && m_downloadingFor == m_startNumber; }
    // Whether the connected core's loss is no news to the user: it is the one the user's last stop
    // was sent to, with the proxy off since (a hang the stop's call found); or a start under way
    // meets it, or a start that ended on it said why already.
    [[nodiscard]] bool isCoreLossTold() const;
    QCoro::Task<void> applyProfile(bool silence = false);
    void applyProfileDebounce(bool silence = false);
    QCoro::Task<void> setupClashConfig();
    void updateClashConfigDebounce();
    QCoro::Task<void> updateClashConfig();
    void updateRunTime();
    QCoro::Task<void> updateTraffic();
    // The live settings as the core takes them: the patch's, with TUN as the route mode makes it.
    [[nodiscard]] static UpdateParams updateParamsOf(const Config &config);

    // ---- profiles (app_controller_profiles.cpp) ----------------------------------------------
    void handleChangeProfile();
    QCoro::Task<void> addProfile(Profile profile);
    QCoro::Task<void> addProfileFormURL(QString url);
    QCoro::Task<void> initLink();
    // Asks the user about a URL from an app link; only absolute http and https URLs are offered.
    QCoro::Task<void> handleInstallConfig(QString url);
    QCoro::Task<Expected<Profile>> updateProfile(Profile profile);
    void setProfileAndAutoApply(const Profile &profile);
    void setProfile(const Profile &profile);
    QCoro::Task<void> autoUpdateProfiles();
    void deleteProfile(const QString &id);
    QCoro::Task<void> clearEffect(QString id);

    // ---- nodes, groups and mode (app_controller_proxies.cpp) ---------------------------------
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    // "" when the core took the choice; otherwise the previous choice is back and the core's
    // text shown.
    QCoro::Task<QString> changeProxy(QString groupName, QString proxyName);
    void changeProxyDebounce(const QString &groupName, const QString &proxyName);
    void updateCurrentGroupName(const QString &name);
    QCoro::Task<void> updateGroups();
    void updateGroupsDebounce();
    QCoro::Task<void> updateProviders();
    void setDelay(const Delay &delay);
    void addSortNum();
    // Tests the delay of `proxies` at the core, each resolved through `groups` and the choices
    // `selectedMap` (a group's name to its chosen proxy), against `testUrl` where the group it
    // resolves through names no test address of its own; each result is recorded (setDelay,
    // addSortNum) as it comes, while the controller lives.
    QCoro::Task<void> delayTest(QList<Proxy> proxies, QList<Group> groups, QMap<QString, QString> selectedMap,
                                QString testUrl);
    [[nodiscard]] QString getRealTestUrl() const;
    void addCheckIpNumDebounce();
    void changeMode(Mode mode);
    void updateMode();

    // ---- tray, window and toggles (app_controller_shell.cpp) ---------------------------------
    QCoro::Task<void> updateTray();
    void updateTun();
    void updateSystemProxy();
    void updateAutoLaunch();
    void updateStart();
    QCoro::Task<void> updateVisible();
    void toPage();
    // The platform's brightness and the view's size, taken after the frame in progress.
    void updateBrightness();
    void updateViewSize(QSizeF size);
    // No local address for 300 ms, then the one the machine has now.
    QCoro::Task<void> updateLocalIp();

    // ---- exit (app_controller_exit.cpp) ------------------------------------------------------
    QCoro::Task<void> handleBackOrExit();
    QCoro::Task<void> handleExit();

    // ---- internals, public for the tests --------------------------------------------------
    QCoro::Task<void> _connectCore(bool quiet = false);
    // `silence`: a start or a restart follows, which tells the user why the set-up failed.
    // `forStart`: the core is brought up for a start, whose set-up it is (see _setupClashConfig).
    QCoro::Task<void> _initCore(bool silence = false, bool forStart = false);
    QCoro::Task<void> _initStatus();
    QCoro::Task<void> _handlePreference();
    void _handlerDisclaimer();
    QCoro::Task<Expected<bool>> _applyProfile();
    QCoro::Task<Expected<bool>> _setupClashConfig() { return _setupClashConfig(false); }
    // A set-up for a start or a restart (`forStart`) downloads a missing file of the profile on
    // its own: a start made after that one ended never waits on what it left held.
    QCoro::Task<Expected<bool>> _setupClashConfig(bool forStart);
    QCoro::Task<Result<bool>> _requestAdmin(bool enable);
    QCoro::Task<Expected<bool>> _updateClashConfig();
    // Whether a start, a stop or the return of a lost core is under way.
    [[nodiscard]] bool isChangingStatus() const { return m_statusRunning; }

Q_SIGNALS:
    // The current start began or ended downloading its nodes (`isDownloadingNodes`).
    void downloadingNodesChanged();
    // The current start's download brought nodes; it goes on after the preparation's pause.
    void nodesDownloaded();
    // A start attempt ended: the proxy runs, a stop ended it, or it failed (`why`: its cause, in
    // the user's words).
    void startEnded(quint64 start, ravik::StartEnd end, const QString &why);

private:
    void takeProfileOperations(ProfileOperations operations);
    void takeSystemOperations(SystemOperations operations);
    QCoro::Task<void> _updateStatus(bool isStart, quint64 start);
    // Connects a core for start `start` when none is connected: false when none could be (the
    // start ended with why) or the start ended meanwhile.
    QCoro::Task<bool> startCoreFor(quint64 start);
    // The road of start attempt `start`.
    QCoro::Task<void> runStart(quint64 start);
    // Awaits `task` while start `start` stands; none once a stop or another start ended it (the
    // task goes on alone and what it comes to is dropped).
    template<class T>
    QCoro::Task<std::optional<T>> whileStands(quint64 start, QCoro::Task<T> task);
    // Awaits `task` until it ends or one of `waits`, where its wake is kept, is woken; none then.
    template<class T>
    QCoro::Task<std::optional<T>> untilWoken(std::vector<Completer<bool>> &waits, QCoro::Task<T> task);
    // Ends start `start`, when it is still the current one, with `end`; a non-empty `why` is
    // logged and shown.
    void endAttempt(quint64 start, StartEnd end, const QString &why = {});
    // Ends the current start, if any, with `end`, telling `startEnded`.
    void finishStart(StartEnd end, const QString &why = {});
    void setDownloadingNodes(quint64 start);
    // Logs "<title>===> <error>" at warning level and shows a non-empty error as an in-app message.
    void reportFailure(const QString &title, const QString &error);
    // Connects the core and initialises it; false when the core could not be started or the
    // controller went meanwhile. Why the core could not be started is shown, or, with `quiet`,
    // kept in `m_coreFailure` for the start or restart that says it with its verdict.
    QCoro::Task<bool> connectAndInitCore(bool silence = false, bool quiet = false, bool forStart = false);
    // Connects and initialises the core again, then brings a running proxy back; a proxy that
    // cannot be brought back is stopped and the user told why. True when the core is connected
    // and a running proxy runs on it.
    QCoro::Task<bool> reconnect();
    // The proxy is off at once, without waiting for a core that may be gone or hung: start time,
    // tick, run time and traffic cleared. `why`, when not empty, is logged and shown.
    void stopRunning(QString why);
    // Asks the core to stop its listener; the connection shows stopping until it answered.
    QCoro::Task<void> stopListener();
    // Writes `connection()` into the global state.
    void showConnection();
    // Why the core's listener did not start, in the user's words, with the program that holds the
    // mixed port when the system tells.
    QCoro::Task<QString> listenerFailure(GlobalState::ListenerStart answer);
    void loadingStart();
    void loadingStop();
    // Runs `run` after the tag's debounce, unless the controller is gone by then.
    void debounce(FunctionTag tag, std::function<void(AppController &)> run,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(600));
    // Sets the core up before its listener is asked for: "" when it took the current profile,
    // else why the proxy did not start, in the user's words.
    QCoro::Task<QString> setUpBeforeStart(bool forStart);
    // Whether the connected core took the last set-up: a core started anew, or one whose set-up
    // failed, holds no configuration of the profile and opens no port.
    [[nodiscard]] bool isCoreSetUp() const;
    // A stop ends a start's wait for a core that has not connected: that core is ended, and the
    // start says nothing more.
    void abandonCoreStart();
    // The apply of the profile without a word to the user: a failed set-up is only logged (a
    // start or a restart that follows tells its cause with its verdict).
    QCoro::Task<Expected<bool>> applyProfileQuietly(bool forStart = false);
    // One of the controller's own operations inside safeRun.
    QCoro::Task<void> guardedRun(QCoro::Task<Expected<bool>> (AppController::*operation)());
    [[nodiscard]] std::optional<Profile> currentProfile() const;
    void updateConfig(const std::function<void(Config &)> &change);
    void updateAppState(const std::function<void(AppState &)> &change);
    [[nodiscard]] SetupState setupStateOf(const std::optional<QString> &profileId) const;

    GlobalState &m_state;
    CoreController &m_core;
    QPointer<StateHub> m_hub;
    Shell &m_shell;
    const AppPath &m_paths;
    ProfileOperations m_profiles;
    SystemOperations m_system;
    std::chrono::milliseconds m_exitFallback{3000};
    bool m_exiting = false;
    bool m_toldSaveFailed = false;
    // Why the last set-up of the core failed, in the user's words; empty once one succeeded.
    QString m_setupFailure;
    // The core's connection the last set-up that went through was sent on (0: none).
    quint64 m_setUpConnection = 0;
    // Connects under way for a start or a restart, which a stop may end.
    int m_reconnects = 0;
    // Why the last connect of a core for a start or a restart failed, in the user's words: the
    // start or the restart says it with its verdict.
    QString m_coreFailure;
    // The set-ups begun; a set-up that a later one overtook records nothing.
    quint64 m_setups = 0;
    // The last set-up's send to the core, which the next one waits for (none before the first).
    std::optional<Completer<bool>> m_setupSending;
    // The requests of the change loop: how many came, whether the last wants the proxy on, and
    // whether the loop (a start, a stop, a lost core brought back) runs.
    quint64 m_statusRequests = 0;
    bool m_statusRunning = false;
    bool m_wantedStart = false;
    // A start attempt is under way and has not ended; its number changes with every start and stop.
    bool m_starting = false;
    quint64 m_startNumber = 0;
    // The start whose nodes are downloaded (0: none).
    quint64 m_downloadingFor = 0;
    // The core's connection the user's last stop went to (0: none).
    quint64 m_stoppedConnection = 0;
    // The core's connection on which a start ended and said why (0: none): its loss after that is
    // no news.
    quint64 m_toldConnection = 0;
    NodePreparation m_nodes;
    // The waits of the current start (`whileStands`): each wakes when its task ends, and all of
    // them when the start ends.
    std::vector<Completer<bool>> m_startWaits;
    // The wait of a lost core's restart (`recoverCore`): a stop wakes it, and what the restart
    // comes to after that is dropped.
    std::vector<Completer<bool>> m_restartWaits;
    // Stops of the listener waiting for the core's answer.
    int m_stopping = 0;
    // A lost core is brought back at most this many times within the window (the catalogue's
    // text names ten minutes); a user's start begins a new count.
    static constexpr int maxRestarts = 3;
    static constexpr std::chrono::minutes restartWindow{10};
    // When each core brought back came up, the oldest first.
    QList<std::chrono::steady_clock::time_point> m_restarts;
};

template<class T>
QCoro::Task<std::optional<T>> AppController::safeRun(std::function<QCoro::Task<Expected<T>>()> action,
                                                     QString title) {
    loadingStart();
    QPointer<AppController> self(this);
    Expected<T> result = co_await action();
    if (!self)
        co_return std::nullopt;
    loadingStop();
    if (result)
        co_return std::move(result).value();
    const QString error = result.error();
    reportFailure(title, error);
    co_return std::nullopt;
}

} // namespace ravik
