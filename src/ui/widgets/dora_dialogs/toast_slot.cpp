// SPDX-License-Identifier: GPL-3.0-or-later
#include "dora_dialogs/toast_slot.h"

#include "foundation/utils.h"

#include <algorithm>

namespace ravik {

// Shows one toast at a time while a single timer serves all pending calls. show() replaces the
// toast and records a deadline, arm() sets the timer for the earliest one, and processDue() ends
// the calls that are due and arms again.
DoraToastSlot::DoraToastSlot(QObject *parent)
    : QObject(parent)
    , m_clock(steadyNowMs) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DoraToastSlot::processDue);
}

DoraToastSlot *DoraToastSlot::instance() {
    static DoraToastSlot slot;
    return &slot;
}

DoraToastSlot *DoraToastSlot::create(QQmlEngine *, QJSEngine *) {
    DoraToastSlot *slot = instance();
    // The slot is a static object, so the QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(slot, QJSEngine::CppOwnership);
    return slot;
}

int DoraToastSlot::show(QObject *toast, int durationMs) {
    release();
    m_current = toast;
    Q_EMIT currentChanged();
    const int call = m_nextCall++;
    m_pending.push_back({call, m_clock() + std::max(0, durationMs)});
    arm();
    return call;
}

void DoraToastSlot::processDue() {
    const qint64 now = m_clock();
    // Due calls leave m_pending before any signal goes out, so a handler may call show() without
    // disturbing the loop below.
    std::vector<Pending> due;
    std::erase_if(m_pending, [&](const Pending &p) {
        if (p.due > now)
            return false;
        due.push_back(p);
        return true;
    });
    std::ranges::sort(due, {}, &Pending::due);
    for (const Pending &p : due) {
        release();
        Q_EMIT finished(p.call);
    }
    arm();
}

void DoraToastSlot::setClock(Clock clock) {
    m_clock = std::move(clock);
    arm();
}

void DoraToastSlot::release() {
    if (!m_current)
        return;
    QObject *toast = m_current.data();
    // Cleared before the signals, so a handler already sees the slot empty.
    m_current = nullptr;
    Q_EMIT currentChanged();
    Q_EMIT released(toast);
}

void DoraToastSlot::arm() {
    if (m_pending.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 next = std::ranges::min_element(m_pending, {}, &Pending::due)->due;
    // An overdue deadline gives 0, not a negative interval. A wait over a day is cut to one day;
    // the early wake-up finds nothing due and arms again.
    m_timer.start(int(std::clamp<qint64>(next - m_clock(), 0, 24 * 3600 * 1000)));
}

} // namespace ravik
