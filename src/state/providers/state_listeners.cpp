// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/providers/state_listeners.h"

#include "foundation/debouncer.h"
#include "foundation/preferences.h"

#include <QLoggingCategory>
#include <QPointer>

namespace ravik {

namespace {
// Connects two hub providers to work: a configuration change leads to a debounced asynchronous
// save, and an IP-check change leads to a callback. Both listen to derived nodes, so a
// recomputation that gives an equal value triggers nothing.
Q_LOGGING_CATEGORY(lcStateListeners, "ravik.providers")
}

ConfigSaver::ConfigSaver(StateHub &hub, Debouncer &debouncer, Preferences &preferences,
                         std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_debouncer(debouncer)
    , m_preferences(preferences)
    , m_delay(delay) {
    connect(&hub.configStateProvider(), &StateNode::changed, this, [this] {
        m_debouncer.call(
            FunctionTag::savePreferences,
            [self = QPointer<ConfigSaver>(this)] {
                // The debounced call can outlive this object, so it holds a guarded pointer
                // instead of a bare one.
                if (self)
                    self->save();
            },
            m_delay);
    });
}

QCoro::Task<> ConfigSaver::save() {
    // Copied because value() returns a reference into the node, which a recomputation during the
    // suspended write would overwrite.
    const Config config = m_hub.configStateProvider().value();
    QPointer<ConfigSaver> self(this);
    auto saving = m_preferences.saveConfig(config);
    const FileWrite written = co_await saving;
    const bool ok = written.ok();
    if (!ok)
        qCWarning(lcStateListeners) << "the configuration could not be saved";
    // The object may have been destroyed during the await, so no member is touched before this
    // test.
    if (self)
        Q_EMIT self->saved(ok);
}

CheckIpTrigger::CheckIpTrigger(StateHub &hub, std::function<void()> startCheck, QObject *parent)
    : QObject(parent)
    , m_startCheck(std::move(startCheck)) {
    auto &trigger = hub.checkIpProvider();
    connect(&trigger, &StateNode::changed, this, [this, &trigger] { take(trigger.value()); });
    // changed() reports only later changes, so the starting value is taken by hand.
    take(trigger.value());
}

void CheckIpTrigger::take(const VM2<qint64, bool> &value) {
    // Going from (4, false) to (4, true) starts a check, as does (5, true) next; (5, false) starts
    // none.
    if (value.b && m_startCheck)
        m_startCheck();
}

} // namespace ravik
