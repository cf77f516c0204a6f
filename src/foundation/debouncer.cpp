// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/debouncer.h"

#include <QCoreApplication>
#include <QPointer>

namespace ravik {

// Both schedulers keep one lazily made entry per tag, whose single timeout handler runs whatever
// function the entry holds at that moment. The handler captures the entry by reference, which
// holds because std::map nodes do not move and nothing here erases one. A debouncer call restarts
// the timer, while a throttler call leaves a running one alone.
TaggedTimers::Entry &TaggedTimers::entry(FunctionTag tag) {
    auto [it, created] = m_entries.try_emplace(tag);
    Entry &e = it->second;
    if (created) {
        e.timer.setSingleShot(true);
        e.timer.setTimerType(Qt::PreciseTimer);
        connect(&e.timer, &QTimer::timeout, this, [&e] {
            Function function = std::move(e.function);
            e.function = nullptr;
            if (function)
                function();
        });
    }
    return e;
}

bool TaggedTimers::isPending(FunctionTag tag) const {
    const auto it = m_entries.find(tag);
    return it != m_entries.end() && it->second.timer.isActive();
}

std::chrono::milliseconds TaggedTimers::remainingTime(FunctionTag tag) const {
    const auto it = m_entries.find(tag);
    return it != m_entries.end() ? it->second.timer.remainingTimeAsDuration() : std::chrono::milliseconds(-1);
}

Debouncer::Debouncer(QObject *parent)
    : TaggedTimers(parent) {}

void Debouncer::call(FunctionTag tag, Function function, std::chrono::milliseconds duration) {
    Entry &e = entry(tag);
    // With 600 ms, calls at 0 and 400 ms give one run, at 1000 ms.
    e.timer.stop();
    e.function = std::move(function);
    e.timer.start(duration);
}

Throttler::Throttler(QObject *parent)
    : TaggedTimers(parent) {}

bool Throttler::call(FunctionTag tag, Function function, std::chrono::milliseconds duration, bool fire) {
    Entry &e = entry(tag);
    if (e.timer.isActive())
        return true;
    if (fire) {
        // The timeout then finds no function and only reopens the tag. Starting the timer before
        // the function runs makes a nested call with this tag return true.
        e.function = nullptr;
        e.timer.start(duration);
        function();
    } else {
        e.function = std::move(function);
        e.timer.start(duration);
    }
    return false;
}

void Throttler::cancel() {
    const auto it = m_entries.find(FunctionTag::renderPause);
    if (it == m_entries.end())
        return;
    it->second.timer.stop();
    it->second.function = nullptr;
}

Debouncer &debouncer() {
    static QPointer<Debouncer> instance;
    // QPointer turns null once the application object deletes the instance, so a later call
    // creates another.
    if (!instance)
        instance = new Debouncer(QCoreApplication::instance());
    return *instance;
}

Throttler &throttler() {
    static QPointer<Throttler> instance;
    if (!instance)
        instance = new Throttler(QCoreApplication::instance());
    return *instance;
}

} // namespace ravik
