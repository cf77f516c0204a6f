// SPDX-License-Identifier: GPL-3.0-or-later
// Tag-keyed scheduling on the UI thread: the debouncer runs a task once, a delay after the last
// request for its tag; the throttler runs at most one task per tag and period. One timer per tag.
#pragma once

#include "foundation/enum/enum.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>

namespace ravik {

// One single-shot timer and one pending function per tag; the function is taken out before it
// runs, so it may schedule its own tag again.
class TaggedTimers : public QObject {
    Q_OBJECT
public:
    using Function = std::function<void()>;

    [[nodiscard]] bool isPending(FunctionTag tag) const;
    // Time left on the tag's timer; negative when none is running.
    [[nodiscard]] std::chrono::milliseconds remainingTime(FunctionTag tag) const;

protected:
    using QObject::QObject;

    struct Entry {
        QTimer timer;
        Function function; // runs when the timer fires; empty after a fired call
    };
    Entry &entry(FunctionTag tag);

    std::map<FunctionTag, Entry> m_entries;
};

class Debouncer : public TaggedTimers {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    explicit Debouncer(QObject *parent = nullptr);

    // Cancels the tag's pending run, if any, and schedules `function` after `duration` (600 ms
    // unless given). Arguments travel in the function's captures.
    void call(FunctionTag tag, Function function, std::chrono::milliseconds duration = defaultDuration);
};

class Throttler : public TaggedTimers {
    Q_OBJECT
public:
    explicit Throttler(QObject *parent = nullptr);

    // True when the tag already has a pending timer: nothing is run or scheduled. Otherwise,
    // with `fire` the function runs now and the tag stays closed for `duration`; without it the
    // function runs once `duration` has passed. Either way the result is then false.
    bool call(FunctionTag tag, Function function, std::chrono::milliseconds duration, bool fire = false);

    // Drops the pending timer of renderPause, so the next call with that tag is not throttled.
    void cancel();
};

// The process-wide instances; created on first use, owned by the application object.
Debouncer &debouncer();
Throttler &throttler();

} // namespace ravik
