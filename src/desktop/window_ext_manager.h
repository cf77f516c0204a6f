// SPDX-License-Identifier: GPL-3.0-or-later
// The window extension: calls from the desktop that the window itself does not see. On Linux
// "shouldTerminate" comes from SIGTERM, SIGHUP, SIGINT and SIGQUIT and from the desktop
// session's end.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace ravik {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() = 0;
};

class WindowExtManager : public QObject {
    Q_OBJECT
public:
    explicit WindowExtManager(QObject *parent = nullptr);

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);
    // A call from the native side: "shouldTerminate" reaches every listener in order;
    // "taskbarCreated" and any other name do nothing.
    void handleMethodCall(const QString &method);

    // Turns SIGTERM, SIGHUP, SIGINT and SIGQUIT, and the session manager's end of session, into
    // "shouldTerminate". Once per process.
    void listenToSystem();

private:
    QList<WindowExtListener *> m_listeners;
    QSocketNotifier *m_signals = nullptr;
};

// The process-wide instance, created on first use.
WindowExtManager &windowExtManager();

} // namespace ravik
