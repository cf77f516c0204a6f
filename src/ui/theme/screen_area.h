// SPDX-License-Identifier: GPL-3.0-or-later
// The height a window's screen leaves free of the desktop's panels, followed as the window moves
// to another screen and as the panels change; the design scale takes it as its floor where it is
// short. `import Ravik.UI`, then `ScreenArea { target: someWindow }`.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

namespace ravik {

class ScreenArea : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *target READ target WRITE setTarget NOTIFY targetChanged)
    // 0 while there is no window or it has no screen.
    Q_PROPERTY(int availableHeight READ availableHeight NOTIFY availableHeightChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QWindow *target() const { return m_window; }
    void setTarget(QWindow *window);
    [[nodiscard]] int availableHeight() const { return m_availableHeight; }

Q_SIGNALS:
    void targetChanged();
    void availableHeightChanged();

private:
    void followScreen();
    void update();

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_screenChange;
    QMetaObject::Connection m_areaChange;
    int m_availableHeight = 0;
};

} // namespace ravik
