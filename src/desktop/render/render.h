// SPDX-License-Identifier: GPL-3.0-or-later
// Render pausing: drawing stops 5 s after a pause request and restarts on demand. A pause only
// takes effect while the window is hidden or minimised, so a visible window never freezes.
// QML animations follow `paused` (bound to their `running`), and the window is asked for a
// fresh frame on resume.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace ravik {

class Render : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    static constexpr std::chrono::milliseconds pauseDelay{5000};

    explicit Render(QObject *parent = nullptr);

    [[nodiscard]] bool paused() const { return m_paused; }

    // The wait from the first pause request to the pause: `pauseDelay` unless set.
    [[nodiscard]] std::chrono::milliseconds pauseWait() const { return m_pauseWait; }
    void setPauseWait(std::chrono::milliseconds wait) { m_pauseWait = wait; }

    // Whether drawing may stop now: the window is hidden or minimised. Without it, never.
    void setCanPause(std::function<bool()> canPause) { m_canPause = std::move(canPause); }
    // Asks the window for a new frame.
    void setRequestFrame(std::function<void()> requestFrame) { m_requestFrame = std::move(requestFrame); }

    // Pauses the pause wait (5 s) from the first of the requests made while one is pending.
    Q_INVOKABLE void pause();
    // Cancels a pending pause and resumes at once.
    Q_INVOKABLE void resume();
    // Resumes now and pauses again a pause wait later.
    Q_INVOKABLE void active();

    void _pause();
    void _resume();

Q_SIGNALS:
    void pausedChanged();

private:
    bool m_paused = false;
    std::chrono::milliseconds m_pauseWait = pauseDelay;
    std::function<bool()> m_canPause;
    std::function<void()> m_requestFrame;
};

// The process-wide instance, created on first use.
Render &render();

} // namespace ravik
