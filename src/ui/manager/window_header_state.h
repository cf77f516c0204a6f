// SPDX-License-Identifier: GPL-3.0-or-later
// The window header's side in C++: the window operations it asks for (filled in by the desktop
// shell once the window exists; none before, and none in a test that does not set them), the
// header's two flags, and whether drawing is paused, for the animations to stop.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <functional>

namespace ravik {

// What the header asks of the window. Unset operations do nothing and answer false.
struct WindowControls {
    std::function<bool()> isMaximized;
    std::function<void()> maximize;
    std::function<void()> unmaximize;
    std::function<void()> minimize;
    std::function<bool()> isAlwaysOnTop;
    std::function<void(bool)> setAlwaysOnTop;
    std::function<void()> startDragging;
};
WindowControls &windowControls();

// The header's state: maximised and pinned, read from the window when the header starts and
// after each of its own actions.
class WindowHeaderState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)

public:
    explicit WindowHeaderState(QObject *parent = nullptr);

    [[nodiscard]] bool maximized() const { return m_maximized; }
    [[nodiscard]] bool pinned() const { return m_pinned; }

    Q_INVOKABLE void updateMaximized();
    Q_INVOKABLE void updatePin();
    Q_INVOKABLE static void minimize();
    Q_INVOKABLE static void startDragging();
    // The same as the system's close request.
    Q_INVOKABLE static void close();

Q_SIGNALS:
    void maximizedChanged();
    void pinnedChanged();

private:
    void setMaximized(bool maximized);
    void setPinned(bool pinned);

    bool m_maximized = false;
    bool m_pinned = false;
};

// Whether drawing is paused (the window hidden or minimised for 5 s); `import Ravik.UI`, then
// RenderState.paused. Animations bind their `running` to it.
class RenderState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    // The one instance QML sees.
    static RenderState *instance();
    static RenderState *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool paused() const { return m_paused; }
    void setPaused(bool paused);

Q_SIGNALS:
    void pausedChanged();

private:
    // Not default-constructible, so that QML takes the one instance from create().
    explicit RenderState(QObject *parent);
    bool m_paused = false;
};

} // namespace ravik
