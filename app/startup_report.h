// SPDX-License-Identifier: GPL-3.0-or-later
// For the start-up benchmark: what the client's window shows, as lines on stdout. The client only
// reports; the benchmark presses the buttons itself, through the X server, as a user would.
#pragma once

#include <QObject>

class QQuickItem;
class QQuickWindow;

namespace ravik {

// "first-frame" once the window's first frame is on screen; "welcome-buttons X1 Y1 X2 Y2" once a
// frame shows the welcome page's Login and Register buttons visible and enabled (their centres, in
// screen coordinates); "pressed loginButton" or "pressed registerButton" each time one of them
// goes down; "focus NAME" each time the keyboard focus moves, NAME being the object name of the
// focused item or of its nearest named ancestor ("" when none has one).
class StartupReport : public QObject {
    Q_OBJECT

public:
    explicit StartupReport(QQuickWindow *window);

private Q_SLOTS:
    void reportPress();
    void reportFocus();

private:
    // After a frame: reports the buttons once they are on screen and starts listening to them.
    void lookForButtons();

    QQuickWindow *m_window;
    QMetaObject::Connection m_frames;
};

} // namespace ravik
