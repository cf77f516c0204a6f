// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-lines link to the client: one compact JSON object per line both ways. Input lines are
// bounded; a line that is too long or is not a JSON object is logged and dropped.
#pragma once

#include "common.h"
#include "log.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <functional>

namespace ravik::tarnix {

class CoreLink : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
    // Events (log lines, connection records) are dropped rather than queued beyond this, so a
    // client that stops reading cannot make the core grow without bound. Replies always go out.
    static constexpr qint64 kMaxQueuedEvents = 32 * 1024 * 1024;

    using RequestHandler = std::function<void(const Json &)>;

    explicit CoreLink(Logger &log, QObject *parent = nullptr);

    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    void connectTo(quint16 port);
    void send(const Json &message);
    void sendEvent(const char *type, Json data);

Q_SIGNALS:
    void connected();
    void closed();

private:
    void onReadyRead();
    void handleLine(const QByteArray &line);

    Logger &m_log;
    QTcpSocket m_socket;
    RequestHandler m_handler;
    QByteArray m_line;
    bool m_discarding = false;
    qint64 m_droppedEvents = 0;
};

} // namespace ravik::tarnix
