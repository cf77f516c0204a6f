// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/render/render.h"

#include "foundation/debouncer.h"
#include "foundation/print.h"

#include <QPointer>

namespace ravik {

// Keeps one paused flag, set after a throttled wait and cleared at once, and signals only when it
// flips.
Render::Render(QObject *parent)
    : QObject(parent) {}

void Render::pause() {
    QPointer<Render> self(this);
    throttler().call(
        FunctionTag::renderPause,
        [self] {
            if (self)
                self->_pause();
        },
        m_pauseWait);
}

void Render::resume() {
    throttler().cancel();
    _resume();
}

void Render::active() {
    // The resume comes first because it drops the pending pause, so the next line starts a full
    // new wait.
    resume();
    pause();
}

void Render::_pause() {
    if (m_paused)
        return;
    // Asked when the wait ends, not at the request, so a window shown meanwhile keeps drawing.
    if (!m_canPause || !m_canPause())
        return;
    m_paused = true;
    commonPrint().log(QStringLiteral("pause"));
    Q_EMIT pausedChanged();
}

void Render::_resume() {
    if (!m_paused)
        return;
    m_paused = false;
    if (m_requestFrame)
        m_requestFrame();
    commonPrint().log(QStringLiteral("resume"));
    Q_EMIT pausedChanged();
}

Render &render() {
    static Render *instance = new Render();
    return *instance;
}

} // namespace ravik
