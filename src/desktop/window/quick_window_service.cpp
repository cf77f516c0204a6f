// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window/quick_window_service.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace ravik {

// Drives a QWindow through its flags and state bits, and turns the window's change signals into
// the service's own events. Position and size changes each restart a single-shot timer, so a run
// of changes ends in one moved or resized. State changes are compared with the last states kept
// here, so minimized and restored are emitted on the transition alone. Close events are caught by
// an event filter while m_preventClose is set. The window must not be null at construction,
// because its states are read in the initialiser list.
QtWindowService::QtWindowService(QWindow *window, QObject *parent)
    : WindowService(parent)
    , m_window(window)
    , m_lastState(window->windowStates()) {
    // Every change starts the wait afresh: changes at 0, 100 and 200 ms give one signal at about
    // 500 ms.
    for (QTimer *timer : {&m_moveSettle, &m_resizeSettle}) {
        timer->setSingleShot(true);
        timer->setInterval(settleTime);
    }
    connect(&m_moveSettle, &QTimer::timeout, this, &WindowService::moved);
    connect(&m_resizeSettle, &QTimer::timeout, this, &WindowService::resized);
    const auto moving = [this] { m_moveSettle.start(); };
    const auto resizing = [this] { m_resizeSettle.start(); };
    // Both coordinates share one timer, so a diagonal move is reported once.
    connect(window, &QWindow::xChanged, this, moving);
    connect(window, &QWindow::yChanged, this, moving);
    connect(window, &QWindow::widthChanged, this, resizing);
    connect(window, &QWindow::heightChanged, this, resizing);
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        // The signal carries a single state, while windowStates can hold several at once, such as
        // minimized together with maximized, so the full set is read from the window.
        const Qt::WindowStates now = m_window->windowStates();
        // Must be read before m_lastState is overwritten, or no transition would ever be seen.
        const bool wasMinimized = m_lastState.testFlag(Qt::WindowMinimized);
        m_lastState = now;
        if (now.testFlag(Qt::WindowMinimized) && !wasMinimized)
            Q_EMIT minimized();
        else if (wasMinimized && !now.testFlag(Qt::WindowMinimized))
            Q_EMIT restored();
    });
    // The signal comes for losing activation too; the check lets just the gain through.
    connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            Q_EMIT focused();
    });
    window->installEventFilter(this);
}

QList<DisplayArea> QtWindowService::displays() const {
    QList<DisplayArea> result;
    const QScreen *primary = QGuiApplication::primaryScreen();
    // The work area leaves out the desktop's panels, while the size is that of the whole screen.
    for (const QScreen *screen : QGuiApplication::screens())
        result.append(DisplayArea{screen->availableGeometry(), screen->geometry().size(), screen == primary});
    return result;
}

QPoint QtWindowService::cursorPosition() const {
    return QCursor::pos();
}

void QtWindowService::setFrameless(bool) {
    // The argument is ignored: the frame goes whichever value is passed, and nothing here puts it
    // back.
    m_window->setFlag(Qt::FramelessWindowHint, true);
}

void QtWindowService::setMaximizable(bool maximizable) {
    m_window->setFlag(Qt::WindowMaximizeButtonHint, maximizable);
}

QRect QtWindowService::bounds() const {
    return m_window->geometry();
}

void QtWindowService::setPosition(QPoint position) {
    m_window->setPosition(position);
}

void QtWindowService::setSize(QSize size) {
    m_window->resize(size);
}

void QtWindowService::setMinimumSize(QSize size) {
    m_window->setMinimumSize(size);
}

bool QtWindowService::isFullScreen() const {
    return m_window->windowStates().testFlag(Qt::WindowFullScreen);
}

void QtWindowService::leaveFullScreen() {
    // Clears this one bit, so a window that was also maximized keeps that state.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowFullScreen);
}

bool QtWindowService::isMaximized() const {
    return m_window->windowStates().testFlag(Qt::WindowMaximized);
}

void QtWindowService::maximize() {
    // The minimized bit has to go as well, or the window would stay minimized with the maximized
    // state merely waiting behind it.
    m_window->setWindowStates((m_window->windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowService::unmaximize() {
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMaximized);
}

bool QtWindowService::isMinimized() const {
    return m_window->windowStates().testFlag(Qt::WindowMinimized);
}

void QtWindowService::minimize() {
    // Adds the bit instead of replacing the states, so that restore, which removes it again,
    // brings a maximized window back maximized.
    m_window->setWindowStates(m_window->windowStates() | Qt::WindowMinimized);
}

void QtWindowService::restore() {
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
}

void QtWindowService::showActivated() {
    m_window->show();
    // Showing a window that is already visible does not lift it above others, hence the separate
    // raise and activation request.
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowService::hide() {
    m_window->hide();
}

void QtWindowService::focus() {
    m_window->requestActivate();
}

void QtWindowService::setSkipTaskbar(bool) {
    // A hidden window has no taskbar entry on X11 and Wayland; a shown one always has one.
}

bool QtWindowService::isVisible() const {
    return m_window->isVisible();
}

bool QtWindowService::isAlwaysOnTop() const {
    return m_window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void QtWindowService::setAlwaysOnTop(bool onTop) {
    m_window->setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void QtWindowService::startDragging() {
    m_window->startSystemMove();
}

void QtWindowService::setPreventClose(bool prevent) {
    m_preventClose = prevent;
}

bool QtWindowService::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // Ignoring the event tells its sender that the close was refused; returning true keeps it
        // from the window's own handler, which would otherwise go on with it.
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return WindowService::eventFilter(watched, event);
}

} // namespace ravik
