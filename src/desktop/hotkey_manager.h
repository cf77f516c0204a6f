// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the stored hotkey bindings with the system from launch on and again whenever the
// list changes. Updates run one after another, the newest list last, so overlapping changes
// never leave a binding of an older list registered.
#pragma once

#include "foundation/models/config.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace ravik {

class HotKeyService;
class StateHub;

class HotKeyManager : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> updateStart;
        std::function<void()> updateVisible;
        std::function<void()> updateMode;
        std::function<void()> updateSystemProxy;
        std::function<void()> updateTun;
    };

    HotKeyManager(StateHub &hub, HotKeyService &service, Actions actions, QObject *parent = nullptr);

    void handleHotKeyAction(HotAction action);
    // Completes once the list given last is the one registered.
    QCoro::Task<> updateHotKeys(QList<HotKeyAction> list);
    [[nodiscard]] bool updating() const { return m_running; }

Q_SIGNALS:
    void updated();

private:
    QCoro::Task<> run();

    StateHub &m_hub;
    HotKeyService &m_service;
    Actions m_actions;
    std::optional<QList<HotKeyAction>> m_previous;
    std::optional<QList<HotKeyAction>> m_wanted;
    bool m_running = false;
};

} // namespace ravik
