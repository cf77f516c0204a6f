// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/providers/notifier.h"

#include <QDateTime>
#include <QTimer>

namespace ravik {

void PatchClashConfigNotifier::updateState(
    const std::function<std::optional<ClashConfig>(const ClashConfig &)> &fn) {
    std::optional<ClashConfig> next = fn(value());
    if (next)
        setValue(std::move(*next));
}

void ProfilesNotifier::setProfile(const Profile &profile) {
    const QList<Profile> &current = value();
    QList<Profile> next;
    next.reserve(current.size() + 1);
    next.append(current);
    // The label rule looks at the list as it was before this call.
    Profile stored = profile;
    stored.label = getLabel(current, profile.label, profile.id);
    const auto found =
        std::find_if(next.begin(), next.end(), [&](const Profile &p) { return p.id == profile.id; });
    if (found != next.end())
        *found = std::move(stored);
    else
        next.append(std::move(stored));
    // The list was built anew, so listeners are told even when the stored profile equals the old
    // one.
    setValue(std::move(next));
}

// Rebuilds the list without the matching entries. An unknown id still yields a new list, which is
// written back and told as a change.
void ProfilesNotifier::deleteProfileById(const QString &id) {
    QList<Profile> next;
    for (const Profile &p : value())
        if (p.id != id)
            next.append(p);
    setValue(std::move(next));
}

void ProvidersNotifier::setProvider(const std::optional<ExternalProvider> &provider) {
    if (!provider)
        return;
    // Searches the global state's list rather than value(), so entries written there directly are
    // kept even before a reload().
    const QList<ExternalProvider> &current = providers();
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const ExternalProvider &p) { return p.name == provider->name; });
    if (found == current.end())
        return;
    QList<ExternalProvider> next = current;
    // Writing here detaches next from the data it shares with current; found points into current,
    // so only its offset carries over.
    next[found - current.begin()] = *provider;
    setValue(std::move(next));
}

void DelayDataSourceNotifier::setDelay(const Delay &delay) {
    const DelayMap &current = value();
    const std::optional<qint64> stored = current.value(delay.url).value(delay.name);
    // Without this return the write below would detach the map, and the change test would report
    // even an equal delay.
    if (stored == delay.value)
        return;
    DelayMap next = current;
    next[delay.url][delay.name] = delay.value;
    setValue(std::move(next));
}

LoadingNotifier::LoadingNotifier(GlobalState &globalState, bool AppState::*field, StateGraph &graph,
                                 QObject *parent)
    : StateNotifier(globalState, field, graph, parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() * 1000; }) {}

void LoadingNotifier::start() {
    // Only the latest pending stop is cancelled; earlier ones still fire, and do nothing once the
    // start time differs from theirs.
    if (m_pendingStop) {
        m_pendingStop->stop();
        m_pendingStop->deleteLater();
        m_pendingStop = nullptr;
    }
    m_startTime = m_clock();
    setValue(true);
}

void LoadingNotifier::stop() {
    if (m_startTime) {
        // The clock counts microseconds: a start at 5000000 and a stop at 5300000 give 300 ms, so
        // the timer runs for 700 ms. From 1000 ms on, the flag ends at once.
        const qint64 elapsedMs = (m_clock() - *m_startTime) / 1000;
        if (elapsedMs < minimumMs) {
            // An earlier pending stop is left to run: it finds the same start time and ends the
            // flag too, unless a start comes first.
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            const std::optional<qint64> seen = m_startTime;
            connect(timer, &QTimer::timeout, this, [this, timer, seen] {
                // An earlier timer must not clear the pointer to a newer one, or start() could no
                // longer cancel it.
                if (m_pendingStop == timer)
                    m_pendingStop = nullptr;
                timer->deleteLater();
                if (m_startTime == seen)
                    setValue(false);
            });
            m_pendingStop = timer;
            timer->start(int(minimumMs - elapsedMs));
            return;
        }
    }
    setValue(false);
}

} // namespace ravik
