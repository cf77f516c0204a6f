// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/first_frame.h"

#include <utility>

namespace ravik {

FirstFrameGate::FirstFrameGate(QObject *parent)
    : QObject(parent) {}

void FirstFrameGate::whenShown(QObject *context, std::function<void()> run) {
    if (!m_holding) {
        run();
        return;
    }
    m_held.push_back(Held{context, context != nullptr, std::move(run)});
}

void FirstFrameGate::release() {
    if (!m_holding)
        return;
    m_holding = false;
    // Work asked for while this runs runs at once: nothing is held any more.
    std::vector<Held> held = std::exchange(m_held, {});
    for (Held &item : held)
        if (!item.hasContext || item.context)
            item.run();
}

FirstFrameGate &firstFrameGate() {
    static auto *gate = new FirstFrameGate;
    return *gate;
}

} // namespace ravik
