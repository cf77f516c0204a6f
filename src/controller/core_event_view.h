// SPDX-License-Identifier: GPL-3.0-or-later
// The one listener of the core's own events: it turns them into application state, and keeps the
// core in step with the profile set-up, the live settings and the log setting.
#pragma once

#include "corelink/event.h"
#include "foundation/models/clash_config.h"
#include "foundation/models/core.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace ravik {

class AppController;
class CoreController;
class GlobalState;
class StateHub;

class CoreEventView : public QObject, public CoreEventListener {
    Q_OBJECT

public:
    // Registers with `events` and starts following the hub's providers; `openLogs` fires at once.
    CoreEventView(StateHub &hub, CoreController &core, AppController &controller, CoreEventManager &events,
                  QObject *parent = nullptr);
    ~CoreEventView() override;

    // Whether the application is in the foreground; a lost core is only reported then.
    void setForeground(std::function<bool()> isForeground) { m_isForeground = std::move(isForeground); }

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &info) override;
    void onLoaded(const QString &providerName) override;
    void onCrash(const QString &message) override;
    void onStaleDisconnect() override;

private:
    void followLogSetting();
    QCoro::Task<void> loadProvider(QString name);
    QCoro::Task<void> crash(QString message);

    StateHub &m_hub;
    GlobalState &m_state;
    CoreController &m_core;
    AppController &m_controller;
    CoreEventManager &m_events;
    std::function<bool()> m_isForeground = [] { return true; };
    bool m_openLogs = false;
};

} // namespace ravik
