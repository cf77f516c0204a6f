// SPDX-License-Identifier: GPL-3.0-or-later
// The one listener of the core's own events: it turns them into application state, and keeps the
// core in step with the profile set-up, the live settings and the log setting.
#pragma once

#include "core/event.h"
#include "models/clash_config.h"
#include "models/core.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace ravik {

class AppController;
class CoreController;
class GlobalState;

class CoreEventView : public QObject, public CoreEventListener {
    Q_OBJECT

public:
    // Registers with `events` and starts following the state; `openLogs` fires at once.
    CoreEventView(GlobalState &state, CoreController &core, AppController &controller, CoreEventManager &events,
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
    // What a new configuration set-up follows: the current profile, the DNS override with its
    // settings, and whether the system's DNS is appended.
    struct NeedSetup {
        std::optional<QString> profileId;
        std::optional<Dns> dns;
        bool appendSystemDns = false;
        bool operator==(const NeedSetup &) const = default;
    };
    [[nodiscard]] NeedSetup needSetup() const;
    void followState();
    QCoro::Task<void> loadProvider(QString name);
    QCoro::Task<void> crash(QString message);

    GlobalState &m_state;
    CoreController &m_core;
    AppController &m_controller;
    CoreEventManager &m_events;
    std::function<bool()> m_isForeground = [] { return true; };
    NeedSetup m_needSetup;
    UpdateParams m_updateParams;
    bool m_openLogs = false;
};

} // namespace ravik
