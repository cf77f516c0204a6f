// SPDX-License-Identifier: GPL-3.0-or-later
// The one process-wide state: the persisted configuration and the volatile application state
// that every notifier reads its first value from and writes its changes back into, plus the
// handles code without a UI context needs (controller, tick, start time).
#pragma once

#include "foundation/models/app.h"
#include "foundation/models/config.h"
#include "state/shell.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace ravik {

class AppController;
class CoreController;
class ScriptEngine;

// The application's own package information.
struct PackageInfo {
    QString appName;
    QString version;
};

class GlobalState : public QObject {
    Q_OBJECT

public:
    using UpdateTask = std::function<QCoro::Task<void>()>;

    explicit GlobalState(QObject *parent = nullptr);
    ~GlobalState() override;

    // The single source of truth. The setters only store: telling listeners is the notifiers' job.
    [[nodiscard]] const Config &config() const { return m_config; }
    void setConfig(Config config) {
        m_config = std::move(config);
        publish();
        Q_EMIT configChanged();
    }
    [[nodiscard]] const AppState &appState() const { return m_appState; }
    void setAppState(AppState state) {
        m_appState = std::move(state);
        publish();
        Q_EMIT appStateChanged();
    }

    // ---- start-up, tick and messages -------------------------------------------------------
    QCoro::Task<void> initApp(qint64 version);
    QCoro::Task<void> init();
    QCoro::Task<void> migrateOldData(Config config);
    // What the core said to the start of its listener.
    enum class ListenerStart { started, refused, noAnswer };
    // Anything but `started` leaves the proxy stopped: no start time, no tick.
    QCoro::Task<ListenerStart> handleStart(std::optional<QList<UpdateTask>> tasks = std::nullopt);
    QCoro::Task<void> handleStop();

    static constexpr quint32 defaultAccentColor = 0xFF9FE870;

    [[nodiscard]] QString helperHandshake() const { return m_helperHandshake; }
    [[nodiscard]] quint32 accentColor() const { return m_accentColor; }
    [[nodiscard]] std::optional<QDateTime> startTime() const { return m_startTime; }
    // True when the proxy was started and the start lies before now.
    [[nodiscard]] bool isStart() const;
    // The patch's global User-Agent when set, else the client's own.
    [[nodiscard]] QString ua() const;

    [[nodiscard]] AppController *appController() const { return m_appController; }
    [[nodiscard]] bool hasAppController() const { return m_hasAppController; }
    void setAppController(AppController *controller);

    // The engine that runs profile scripts: a fresh default one per run unless another was given.
    void setScriptEngine(const ScriptEngine *engine) { m_scriptEngine = engine; }

    // One-shot: set before the controller reconnects or restarts the core; the next crash
    // event consumes it.
    bool isDisconnectExpected = false;
    std::optional<SetupState> lastSetupState;

    // ---- start-up steps, messages and wiring ----------------------------------------------
    // The system's tonal palette and accent colour (0xFF9FE870 when the platform has none).
    QCoro::Task<void> _initDynamicColor();
    // Asks the core to delete the files and folders in the profile and provider directories that
    // belong to no profile; "" or the first error. Runs only on a configuration read from the
    // store; the profiles named by kept unreadable configurations count too, and when one of
    // those does not show its profiles plainly nothing is deleted.
    QCoro::Task<QString> _shakingStore();

    // true for confirm, false for cancel, none when dismissed or when it could not be shown.
    QCoro::Task<std::optional<bool>> showMessage(QString message, QString title);
    // A short in-app message; nothing for an empty text or without a navigator context.
    void showNotifier(const QString &text, std::optional<MessageAction> actionState = std::nullopt,
                      MessageTopic topic = MessageTopic::general);
    // A message about the proxy's state (see MessageTopic).
    void showStateNotifier(const QString &text, MessageTopic topic) {
        showNotifier(text, std::nullopt, topic);
    }
    // The value the dialog is closed with; none when dismissed; an error without a navigator.
    QCoro::Task<Expected<std::optional<QVariant>>> showCommonDialog(CommonDialog dialog,
                                                                    bool dismissible = true);

    [[nodiscard]] const std::optional<CorePalette> &corePalette() const { return m_corePalette; }
    [[nodiscard]] const PackageInfo &packageInfo() const { return m_packageInfo; }
    // Whether `init` read the configuration from the store (not the built-in defaults).
    [[nodiscard]] bool configFromStore() const { return m_configFromStore; }

    // The preference key under which stored configurations that could not be read are kept (a
    // text list, oldest first), so the defaults taken instead never destroy them.
    static constexpr const char *unreadableConfigKey = "config_unreadable";

    // The core the state talks to; the process's core controller unless another is set.
    void setCoreController(CoreController &controller) { m_core = &controller; }
    [[nodiscard]] CoreController &core() const;
    // The pause between two passes of the tick (1 s).
    void setTickInterval(std::chrono::milliseconds interval) { m_tickInterval = interval; }
    // Whether anything shown reads what the tick brings (the run time and the traffic). While
    // nothing does, the tick rests once its current pass is over; when something shows again, a
    // pass runs at once, so what shows is current. Watched unless told otherwise.
    void setTickWatched(bool watched);
    [[nodiscard]] bool tickWatched() const { return m_tickWatched; }
    // Whether the next pass is armed (false while one runs, while stopped and while resting).
    [[nodiscard]] bool tickArmed() const;

    // Makes this instance the source of the process-wide proxy-selection rule (proxy on while the
    // run time is set, the patch's mixed port) and of the profile downloads' User-Agent.
    void wireProcessServices();

    // ---- the final core configuration -----------------------------------------------------
    [[nodiscard]] SetupState getSetupState(const std::optional<QString> &profileId) const;
    [[nodiscard]] SetupParams getSetupParams() const;
    QCoro::Task<Expected<Json>> getProfileConfig(QString profileId);
    QCoro::Task<Expected<Json>> makeRealConfig(ClashConfig patch, SetupState setupState);
    QCoro::Task<Expected<Json>> handleEvaluate(QString script, Json config);
    // "" on success, else the core's error; an error when the build or the write failed.
    QCoro::Task<Expected<QString>> setupConfig(ClashConfig patch, SetupState setupState,
                                               std::function<void()> preloadInvoke = {});
    static QCoro::Task<QString> genValidateFileFormBytes(QString path, QByteArray bytes);

    // Held while a notifier writes its own slice back: the notifier already knows the value, so
    // whoever follows the global state for direct writes can skip reading it again.
    class NotifierWrite {
    public:
        explicit NotifierWrite(GlobalState &state)
            : m_state(state) {
            ++m_state.m_notifierWrites;
        }
        ~NotifierWrite() { --m_state.m_notifierWrites; }
        NotifierWrite(const NotifierWrite &) = delete;
        NotifierWrite &operator=(const NotifierWrite &) = delete;

    private:
        GlobalState &m_state;
    };
    [[nodiscard]] bool inNotifierWrite() const { return m_notifierWrites > 0; }

Q_SIGNALS:
    // After every store through the setters, whether or not anything changed.
    void configChanged();
    void appStateChanged();

private:
    QCoro::Task<void> startUpdateTasks(std::optional<QList<UpdateTask>> tasks = std::nullopt);
    QCoro::Task<void> executorUpdateTask();
    void stopUpdateTasks();
    [[nodiscard]] bool tickChainAlive() const;
    void appendLog(const Log &log);
    // Hands the values the process-wide services read to them.
    void publish();
    void keepUnreadableConfig();
    // The profile ids of the kept unreadable configurations; none when one of them does not show
    // its profiles plainly.
    [[nodiscard]] std::optional<QSet<QString>> keptProfileIds() const;
    void startShakingStore();

    Config m_config;
    AppState m_appState;
    QString m_helperHandshake;
    quint32 m_accentColor = defaultAccentColor;
    std::optional<QDateTime> m_startTime;
    QList<UpdateTask> m_updateTasks;
    QTimer *m_timer = nullptr;
    AppController *m_appController = nullptr;
    bool m_hasAppController = false;

    std::optional<CorePalette> m_corePalette;
    PackageInfo m_packageInfo;
    bool m_configFromStore = false;
    bool m_passRunning = false;
    bool m_tickWatched = true;
    std::chrono::milliseconds m_tickInterval{1000};
    CoreController *m_core = nullptr;
    bool m_wired = false;
    std::optional<QString> m_publishedUserAgent;
    // Read by the proxy-selection rule, which may be asked from any thread.
    std::atomic<bool> m_proxyRunning = false;
    std::atomic<int> m_mixedPort = 7890;
    const ScriptEngine *m_scriptEngine = nullptr;
    int m_notifierWrites = 0;
};

GlobalState &globalState();

} // namespace ravik
