// SPDX-License-Identifier: GPL-3.0-or-later
// The window service over a Qt window (the UI's QQuickWindow): window flags and states, the
// screens as displays, and the window's events, moves and resizes reported once they settle.
#pragma once

#include "desktop/window/window_service.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace ravik {

class QtWindowService : public WindowService {
    Q_OBJECT
public:
    explicit QtWindowService(QWindow *window, QObject *parent = nullptr);

    // How long a move or resize must be quiet before it counts as ended.
    static constexpr std::chrono::milliseconds settleTime{300};

    [[nodiscard]] QList<DisplayArea> displays() const override;
    [[nodiscard]] QPoint cursorPosition() const override;
    void setFrameless(bool buttonsVisible) override;
    void setMaximizable(bool maximizable) override;
    [[nodiscard]] QRect bounds() const override;
    void setPosition(QPoint position) override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;
    [[nodiscard]] bool isFullScreen() const override;
    void leaveFullScreen() override;
    [[nodiscard]] bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    [[nodiscard]] bool isMinimized() const override;
    void minimize() override;
    void restore() override;
    void showActivated() override;
    void hide() override;
    void focus() override;
    void setSkipTaskbar(bool skip) override;
    [[nodiscard]] bool isVisible() const override;
    [[nodiscard]] bool isAlwaysOnTop() const override;
    void setAlwaysOnTop(bool onTop) override;
    void startDragging() override;
    void setPreventClose(bool prevent) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    QTimer m_moveSettle;
    QTimer m_resizeSettle;
    Qt::WindowStates m_lastState;
    bool m_preventClose = false;
};

} // namespace ravik
