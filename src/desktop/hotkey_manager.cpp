// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/hotkey_manager.h"

#include "desktop/hotkey/hotkey_service.h"
#include "foundation/future.h"
#include "state/providers/state_hub.h"

#include <QCoroSignal>
#include <QPointer>
#include <QUuid>

namespace ravik {

// Keeps the system's hotkeys in step with the binding list in the state hub and turns a pressed
// hotkey into one of the supplied actions. Each changed list goes to updateHotKeys, which stores
// it in m_wanted, and one run at a time takes it from there, clears the old grabs and registers
// the new ones. A list that arrives meanwhile replaces the waiting one and makes the current run
// start over. The hub and the service are held by reference and must outlive the manager.
HotKeyManager::HotKeyManager(StateHub &hub, HotKeyService &service, Actions actions, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_service(service)
    , m_actions(std::move(actions)) {
    const auto follow = [this] {
        QList<HotKeyAction> list = m_hub.hotKeyActionsProvider().value();
        // m_previous is unset at first, so the initial call gets through even with an empty list.
        if (m_previous && *m_previous == list)
            return;
        m_previous = list;
        startTask(updateHotKeys(std::move(list)));
    };
    connect(&hub.hotKeyActionsProvider(), &StateNode::changed, this, follow);
    // The signal reports later changes only, so the list already present is applied here.
    follow();
}

void HotKeyManager::handleHotKeyAction(HotAction action) {
    const std::function<void()> *run = nullptr;
    switch (action) {
    case HotAction::start:
        run = &m_actions.updateStart;
        break;
    case HotAction::view:
        run = &m_actions.updateVisible;
        break;
    case HotAction::mode:
        run = &m_actions.updateMode;
        break;
    case HotAction::proxy:
        run = &m_actions.updateSystemProxy;
        break;
    case HotAction::tun:
        run = &m_actions.updateTun;
        break;
    }
    if (run && *run)
        (*run)();
}

QCoro::Task<> HotKeyManager::updateHotKeys(QList<HotKeyAction> list) {
    m_wanted = std::move(list);
    if (m_running) {
        QPointer<HotKeyManager> self(this);
        // The signal may come when another run has already begun, so both conditions are tested
        // again after each wake-up. The guard ends the wait if the manager is destroyed.
        while (self && (m_running || m_wanted)) {
            co_await qCoro(this, &HotKeyManager::updated);
        }
        co_return;
    }
    co_await run();
}

QCoro::Task<> HotKeyManager::run() {
    m_running = true;
    QPointer<HotKeyManager> self(this);
    while (self && m_wanted) {
        // Emptying m_wanted here means that any value found in it later is a newer list.
        const QList<HotKeyAction> list = *std::exchange(m_wanted, std::nullopt);
        co_await m_service.unregisterAll();
        if (!self)
            co_return;
        for (const HotKeyAction &binding : list) {
            // A newer list replaces this one from the start.
            if (m_wanted)
                break;
            // Bindings without a key or without modifiers are skipped, as a bare key would be
            // taken from every other program.
            if (!binding.key || binding.modifiers.isEmpty())
                continue;
            QList<KeyboardModifier> modifiers;
            for (const KeyboardModifier modifier : binding.modifiers)
                modifiers.append(modifier);
            const HotAction action = binding.action;
            // The service may keep this callback longer than the manager lives, and the guarded
            // pointer then turns it into a no-op.
            HotKeyService::KeyDown onKeyDown = [self, action] {
                if (self)
                    self->handleHotKeyAction(action);
            };
            // A refused combination is dropped; the others stay.
            auto registering = m_service.registerHotKey(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                        *binding.key, modifiers, std::move(onKeyDown));
            const bool registered = co_await registering;
            Q_UNUSED(registered)
            if (!self)
                co_return;
        }
    }
    if (!self)
        co_return;
    // Must be cleared before the signal, because the waiting callers test it when they resume.
    m_running = false;
    Q_EMIT updated();
}

} // namespace ravik
