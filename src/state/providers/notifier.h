// SPDX-License-Identifier: GPL-3.0-or-later
// Notifiers: one per slice of the global state (a field of the configuration or of the
// application state). A notifier starts from the global state's value, and a change it accepts is
// written back into the global state before any listener hears of it.
#pragma once

#include "state/global_state.h"
#include "state/providers/state_node.h"

#include <QList>
#include <QMap>

namespace ravik {

namespace state {

// How a notifier reaches the record it mirrors a field of.
template<class Root>
struct RootAccess;

template<>
struct RootAccess<Config> {
    static const Config &get(const GlobalState &s) { return s.config(); }
    static void set(GlobalState &s, Config value) { s.setConfig(std::move(value)); }
};

template<>
struct RootAccess<AppState> {
    static const AppState &get(const GlobalState &s) { return s.appState(); }
    static void set(GlobalState &s, AppState value) { s.setAppState(std::move(value)); }
};

// The change test's notion of "the same value": records and plain values by value; lists and
// maps by identity, so a newly built collection is always a change even with the same elements.
// Two empty collections carry no identity and count as different.
template<class T>
bool sameValue(const T &a, const T &b) {
    return a == b;
}
template<class T>
bool sameValue(const QList<T> &a, const QList<T> &b) {
    return !a.isEmpty() && a.isSharedWith(b);
}
template<class K, class V>
bool sameValue(const QMap<K, V> &a, const QMap<K, V> &b) {
    return !a.isEmpty() && a.isSharedWith(b);
}
template<class T>
bool bothEmpty(const T &, const T &) {
    return false;
}
template<class T>
bool bothEmpty(const QList<T> &a, const QList<T> &b) {
    return a.isEmpty() && b.isEmpty();
}
template<class K, class V>
bool bothEmpty(const QMap<K, V> &a, const QMap<K, V> &b) {
    return a.isEmpty() && b.isEmpty();
}

// Exact, unlike QSizeF's own fuzzy comparison.
inline bool sameValue(const QSizeF &a, const QSizeF &b) {
    return a.width() == b.width() && a.height() == b.height();
}

} // namespace state

// A notifier of one field of Root (Config or AppState) of type T.
template<class Root, class T>
class StateNotifier : public StateNode {
public:
    using Value = T;

    StateNotifier(GlobalState &globalState, T Root::*field, StateGraph &graph, QObject *parent = nullptr)
        : StateNode(graph, parent)
        , m_globalState(globalState)
        , m_field(field) {
        m_value = build();
    }

    // The first value: the field as the global state holds it.
    [[nodiscard]] T build() const { return state::RootAccess<Root>::get(m_globalState).*m_field; }

    [[nodiscard]] const T &value() const { return m_value; }
    [[nodiscard]] QVariant variantValue() const override { return state::toVariant(m_value); }

    // Replaces the value. Only a change by the change test is stored, written back and told.
    void setValue(T next) {
        if (!updateShouldNotify(m_value, next))
            return;
        m_value = std::move(next);
        graph().sourceChanged(this);
    }

    // Sets the value to fn(current value). An exception from fn leaves everything as it was.
    template<class F>
    void update(F &&fn) {
        setValue(std::forward<F>(fn)(m_value));
    }

    // Reads the field from the global state again, for code that wrote the global state
    // directly; listeners hear of it when it differs. Empty collections count as the same here,
    // so following every direct write does not tell of empty lists again and again.
    void reload() {
        T fresh = build();
        if (state::sameValue(m_value, fresh) || state::bothEmpty(m_value, fresh))
            return;
        m_value = std::move(fresh);
        graph().sourceChanged(this);
    }

    // The change test; on a change it writes the new value back first.
    bool updateShouldNotify(const T &previous, const T &next) {
        if (state::sameValue(previous, next))
            return false;
        onUpdate(next);
        return true;
    }

protected:
    // The global state's record is replaced by a copy with only this field changed; the other
    // fields share their data with the previous record.
    void onUpdate(const T &next) {
        Root copy = state::RootAccess<Root>::get(m_globalState);
        copy.*m_field = next;
        const GlobalState::NotifierWrite writing(m_globalState);
        state::RootAccess<Root>::set(m_globalState, std::move(copy));
    }

    [[nodiscard]] GlobalState &globalState() const { return m_globalState; }

private:
    GlobalState &m_globalState;
    T Root::*m_field;
    T m_value{};
};

template<class T>
using ConfigNotifier = StateNotifier<Config, T>;
template<class T>
using AppStateNotifier = StateNotifier<AppState, T>;

// A configuration record whose writers change it with a function of the current record.
template<class T>
class RecordNotifier : public ConfigNotifier<T> {
public:
    using StateNotifier<Config, T>::StateNotifier;

    template<class F>
    void updateState(F &&fn) {
        this->update(std::forward<F>(fn));
    }
};

// The Clash configuration patch: its writers may also decide to change nothing.
class PatchClashConfigNotifier : public ConfigNotifier<ClashConfig> {
public:
    using StateNotifier::StateNotifier;

    // fn gives the new patch, or nothing to leave everything as it is.
    void updateState(const std::function<std::optional<ClashConfig>(const ClashConfig &)> &fn);
};

class ProfilesNotifier : public ConfigNotifier<QList<Profile>> {
public:
    using StateNotifier::StateNotifier;

    // Stores one profile in place of the one with its id, or at the end. Its label is made
    // unique among the other profiles first.
    void setProfile(const Profile &profile);
    void deleteProfileById(const QString &id);
};

// A bounded list: each addition stores a new list object over the same items, so it always
// counts as a change.
template<class T>
class FixedListNotifier : public AppStateNotifier<FixedListPtr<T>> {
public:
    using StateNotifier<AppState, FixedListPtr<T>>::StateNotifier;

    void add(const T &item) {
        FixedListPtr<T> next = this->value()->copy();
        next->add(item);
        this->setValue(std::move(next));
    }
    void clear() {
        FixedListPtr<T> next = this->value()->copy();
        next->clear();
        this->setValue(std::move(next));
    }
};

class LogsNotifier : public FixedListNotifier<Log> {
public:
    using FixedListNotifier::FixedListNotifier;
    void addLog(const Log &log) { add(log); }
};

class RequestsNotifier : public FixedListNotifier<TrackerInfo> {
public:
    using FixedListNotifier::FixedListNotifier;
    void addRequest(const TrackerInfo &info) { add(info); }
};

class TrafficsNotifier : public FixedListNotifier<Traffic> {
public:
    using FixedListNotifier::FixedListNotifier;
    void addTraffic(const Traffic &traffic) { add(traffic); }
};

// The core's external providers.
class ProvidersNotifier : public AppStateNotifier<QList<ExternalProvider>> {
public:
    using StateNotifier::StateNotifier;

    // The list as the global state holds it.
    [[nodiscard]] const QList<ExternalProvider> &providers() const {
        return globalState().appState().providers;
    }

    // Replaces the entry of the same name with the core's record of it. Nothing happens for no
    // record or for a name the list does not hold: the core's list decides which providers exist.
    void setProvider(const std::optional<ExternalProvider> &provider);
};

class DelayDataSourceNotifier : public AppStateNotifier<DelayMap> {
public:
    using StateNotifier::StateNotifier;

    // Stores one result; an unchanged result changes nothing.
    void setDelay(const Delay &delay);
};

// A counter whose every increase is a trigger.
class CounterNotifier : public AppStateNotifier<qint64> {
public:
    using StateNotifier::StateNotifier;

    // Raises the count by one; gives the count before.
    qint64 add() {
        const qint64 count = value();
        setValue(count + 1);
        return count;
    }
};

// The state of the link to the core:
//   any status, a connection attempt begins     -> connecting
//   connecting, the core's preload succeeded    -> connected
//   connecting, the preload gave an error text  -> disconnected
//   connected, the connection to the core lost  -> disconnected
// A loss in any other status leaves it as it is.
class CoreStatusNotifier : public AppStateNotifier<CoreStatus> {
public:
    using StateNotifier::StateNotifier;

    void connectBegun() { setValue(CoreStatus::connecting); }
    void connectEnded(bool preloadOk) {
        if (value() == CoreStatus::connecting)
            setValue(preloadOk ? CoreStatus::connected : CoreStatus::disconnected);
    }
    void connectionLost() {
        if (value() == CoreStatus::connected)
            setValue(CoreStatus::disconnected);
    }
};

// The loading flag, shown for at least a second once on so that it does not flicker.
class LoadingNotifier : public AppStateNotifier<bool> {
public:
    using Clock = std::function<qint64()>; // microseconds since the epoch
    static constexpr qint64 minimumMs = 1000;

    LoadingNotifier(GlobalState &globalState, bool AppState::*field, StateGraph &graph,
                    QObject *parent = nullptr);

    void start();
    // Ends the flag now, or at a second after the latest start when that has not passed yet.
    void stop();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Whether a stop waits for the rest of the minimum time.
    [[nodiscard]] bool hasPendingStop() const { return m_pendingStop != nullptr; }

private:
    Clock m_clock;
    std::optional<qint64> m_startTime;
    QTimer *m_pendingStop = nullptr;
};

} // namespace ravik
