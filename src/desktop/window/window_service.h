// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop shell asks of the native window and the displays, and the events it hears
// from them. The Qt Quick layer drives a real window; tests put in a recorder.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ravik {

struct DisplayArea {
    QRect workArea; // empty when the display reports none
    QSize size;     // the full size
    bool primary = false;

    bool operator==(const DisplayArea &) const = default;
};

class WindowService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual QList<DisplayArea> displays() const = 0;
    [[nodiscard]] virtual QPoint cursorPosition() const = 0;

    // No system title bar (the client draws its header); the flag keeps the window's buttons.
    virtual void setFrameless(bool buttonsVisible) = 0;
    virtual void setMaximizable(bool maximizable) = 0;
    [[nodiscard]] virtual QRect bounds() const = 0;
    virtual void setPosition(QPoint position) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    [[nodiscard]] virtual bool isFullScreen() const = 0;
    virtual void leaveFullScreen() = 0;
    [[nodiscard]] virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    [[nodiscard]] virtual bool isMinimized() const = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void showActivated() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    [[nodiscard]] virtual bool isAlwaysOnTop() const = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // The system moves the window with the pointer until the button is released.
    virtual void startDragging() = 0;
    // With it on, a close request from the system becomes `closeRequested` and nothing closes.
    virtual void setPreventClose(bool prevent) = 0;

Q_SIGNALS:
    // Once a move or a resize has settled.
    void moved();
    void resized();
    void minimized();
    void restored();
    void focused();
    void closeRequested();
};

} // namespace ravik
