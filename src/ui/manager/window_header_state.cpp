// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_header_state.h"

#include "controller/app_controller.h"
#include "foundation/detach.h"
#include "state/global_state.h"

namespace ravik {

// Carries the header's requests to the window through one process-wide set of callbacks and keeps
// the flags that QML binds to. A toggle asks the window for its state, requests the opposite and
// asks again, so the flags hold what the window answers and not what was requested. Closing goes
// through the application controller instead. A separate single object carries the pause flag.
WindowControls &windowControls() {
    static WindowControls controls;
    return controls;
}

namespace {

bool ask(const std::function<bool()> &question) {
    return question ? question() : false;
}

void run(const std::function<void()> &operation) {
    if (operation)
        operation();
}

} // namespace

WindowHeaderState::WindowHeaderState(QObject *parent)
    : QObject(parent) {
    // Set directly and without a signal, as nothing can be connected to this object yet.
    m_maximized = ask(windowControls().isMaximized);
    m_pinned = ask(windowControls().isAlwaysOnTop);
}

void WindowHeaderState::updateMaximized() {
    const WindowControls &window = windowControls();
    if (ask(window.isMaximized))
        run(window.unmaximize);
    else
        run(window.maximize);
    setMaximized(ask(window.isMaximized));
}

void WindowHeaderState::updatePin() {
    const WindowControls &window = windowControls();
    const bool onTop = ask(window.isAlwaysOnTop);
    // Tested here because run() takes only operations without an argument. When unset, the pin
    // stays as the window reports it.
    if (window.setAlwaysOnTop)
        window.setAlwaysOnTop(!onTop);
    setPinned(ask(window.isAlwaysOnTop));
}

void WindowHeaderState::minimize() {
    run(windowControls().minimize);
}

void WindowHeaderState::startDragging() {
    run(windowControls().startDragging);
}

void WindowHeaderState::close() {
    // The controller's answer is a task; it is detached so that it runs on without this call
    // waiting for it.
    if (AppController *controller = globalState().appController())
        detach(controller->handleBackOrExit());
}

void WindowHeaderState::setMaximized(bool maximized) {
    if (m_maximized == maximized)
        return;
    m_maximized = maximized;
    Q_EMIT maximizedChanged();
}

void WindowHeaderState::setPinned(bool pinned) {
    if (m_pinned == pinned)
        return;
    m_pinned = pinned;
    Q_EMIT pinnedChanged();
}

RenderState::RenderState(QObject *parent)
    : QObject(parent) {}

RenderState *RenderState::instance() {
    // Never deleted, so it outlasts any engine that uses it.
    static RenderState *state = new RenderState(nullptr);
    return state;
}

RenderState *RenderState::create(QQmlEngine *, QJSEngine *) {
    RenderState *state = instance();
    // The engine must not delete the one instance.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void RenderState::setPaused(bool paused) {
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
}

} // namespace ravik
