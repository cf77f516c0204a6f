// SPDX-License-Identifier: GPL-3.0-or-later
// The one process-wide state: the persisted configuration and the volatile application state
// that every notifier reads its first value from and writes its changes back into, plus the
// handles code without a UI context needs (controller, tick, start time).
#pragma once

#include "models/app.h"
#include "models/config.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTimer;

namespace ravik {

class AppController;
class CoreController;
class ScriptEngine;

class GlobalState : public QObject {
    Q_OBJECT

public:
    using UpdateTask = std::function<QCoro::Task<void>()>;

    explicit GlobalState(QObject *parent = nullptr);
    ~GlobalState() override;

    // The single source of truth. The setters only store: telling listeners is the notifiers' job.
    [[nodiscard]] const Config &config() const { return m_config; }
    void setConfig(Config config) { m_config = std::move(config); }
    [[nodiscard]] const AppState &appState() const { return m_appState; }
    void setAppState(AppState state) { m_appState = std::move(state); }

    // ---- start-up, tick and messages -------------------------------------------------------
    QCoro::Task<void> initApp(qint64 version);
    QCoro::Task<void> init();
    QCoro::Task<void> migrateOldData(Config config);
    QCoro::Task<void> handleStart(std::optional<QList<UpdateTask>> tasks = std::nullopt);
    QCoro::Task<void> handleStop();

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

    // The core the state's operations talk to: the process's own unless another was given.
    [[nodiscard]] CoreController &core() const;
    void setCore(CoreController *controller) { m_core = controller; }
    // The engine that runs profile scripts: a fresh default one per run unless another was given.
    void setScriptEngine(const ScriptEngine *engine) { m_scriptEngine = engine; }

    // One-shot: set before the controller reconnects or restarts the core; the next crash
    // event consumes it.
    bool isDisconnectExpected = false;
    std::optional<SetupState> lastSetupState;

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

private:
    Config m_config;
    AppState m_appState;
    QString m_helperHandshake;
    quint32 m_accentColor = 0xFF9FE870;
    std::optional<QDateTime> m_startTime;
    QList<UpdateTask> m_updateTasks;
    QTimer *m_timer = nullptr;
    AppController *m_appController = nullptr;
    bool m_hasAppController = false;
    CoreController *m_core = nullptr;
    const ScriptEngine *m_scriptEngine = nullptr;
};

GlobalState &globalState();

} // namespace ravik
