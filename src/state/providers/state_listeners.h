// SPDX-License-Identifier: GPL-3.0-or-later
// Listeners that turn provider changes into work: the debounced save of the configuration and
// the public-IP check that the dashboard's network-detection item asks for.
#pragma once

#include "state/providers/state_hub.h"

#include <QCoroTask>
#include <chrono>
#include <functional>

namespace ravik {

class Debouncer;
class Preferences;

// Saves the assembled configuration a while after its last change (an equal configuration is no
// change and saves nothing). The save writes the configuration as it is when the delay ends.
class ConfigSaver : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDelay{3000};

    ConfigSaver(StateHub &hub, Debouncer &debouncer, Preferences &preferences,
                std::chrono::milliseconds delay = defaultDelay, QObject *parent = nullptr);

Q_SIGNALS:
    // A save ended; ok is false when the store could not be written.
    void saved(bool ok);

private:
    QCoro::Task<> save();

    StateHub &m_hub;
    Debouncer &m_debouncer;
    Preferences &m_preferences;
    std::chrono::milliseconds m_delay;
};

// Starts a public-IP check whenever the IP-check trigger changes while the dashboard shows its
// network-detection item, and once at once when it shows it from the start.
class CheckIpTrigger : public QObject {
    Q_OBJECT

public:
    CheckIpTrigger(StateHub &hub, std::function<void()> startCheck, QObject *parent = nullptr);

private:
    void take(const VM2<qint64, bool> &value);

    std::function<void()> m_startCheck;
};

} // namespace ravik
