// SPDX-License-Identifier: GPL-3.0-or-later
// One delay measurement: an HTTP GET of the test URL through a route, timed until the first
// line of the answer; for a node this core cannot speak, the time to open a TCP connection to
// the node's server. Failure or time-out gives -1.
#pragma once

#include "outbound.h"
#include "router.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace ravik::tarnix {

class DelayProbe : public QObject {
    Q_OBJECT
public:
    DelayProbe(const Route &route, const QUrl &url, int timeoutMs, const HostsMap &hosts,
               QObject *parent = nullptr);

    // Emits finished exactly once, never from inside start().
    void start();

Q_SIGNALS:
    void finished(int milliseconds);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void onTunnel();
    void sendRequest();
    void onAnswer();
    void done(int value);

    Route m_route;
    QUrl m_url;
    int m_timeoutMs;
    HostsMap m_hosts;
    QElapsedTimer m_clock;
    int m_timerId = 0;
    Dialer *m_dialer = nullptr;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_answer;
    bool m_done = false;
};

} // namespace ravik::tarnix
