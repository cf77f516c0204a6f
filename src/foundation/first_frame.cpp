// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/first_frame.h"

#include <utility>

namespace ravik {

// Queues callbacks while holding and runs them on release. The state has no lock, so calls must
// not overlap across threads.
FirstFrameGate::FirstFrameGate(QObject *parent)
    : QObject(parent) {}

void FirstFrameGate::whenShown(QObject *context, std::function<void()> run, Order order) {
    if (!m_holding) {
        run();
        return;
    }
    // A null QPointer alone could not tell a destroyed context from none given.
    Held held{context, context != nullptr, std::move(run)};
    // With A first and X in turn held, a new first B goes to index 1: A, B, X.
    if (order == Order::first)
        m_held.insert(m_held.begin() + qsizetype(m_firstCount++), std::move(held));
    else
        m_held.push_back(std::move(held));
}

void FirstFrameGate::release() {
    if (!m_holding)
        return;
    m_holding = false;
    // Work asked for while this runs runs at once: nothing is held any more.
    std::vector<Held> held = std::exchange(m_held, {});
    m_firstCount = 0;
    for (Held &item : held)
        if (!item.hasContext || item.context)
            item.run();
}

FirstFrameGate &firstFrameGate() {
    static auto *gate = new FirstFrameGate;
    return *gate;
}

} // namespace ravik
