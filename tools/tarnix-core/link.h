// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-lines link to the client: one compact JSON object per line both ways. Input lines are
// bounded in length and nesting; a line over a bound or not a JSON object is logged and dropped.
// Nothing is sent or read until the listener is known to belong to the core's own user.
#pragma once

#include "common.h"
#include "log.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravik::tarnix {

// Whether a JSON text nests deeper than limit, told without parsing it (brackets inside strings
// are not counted).
[[nodiscard]] bool nestsDeeper(std::string_view text, int limit);

// A request's parameter record: an object as it is, or the object a JSON text inside a string
// holds. A text nested deeper than the link's bound is not read: it counts as no value (null).
[[nodiscard]] Json jsonParameter(const Json &data);

class CoreLink : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
    // Events (log lines, connection records) are dropped rather than queued beyond this, so a
    // client that stops reading cannot make the core grow without bound. Replies always go out.
    static constexpr qint64 kMaxQueuedEvents = 32 * 1024 * 1024;
    // Far deeper than any request; deep enough lines would exhaust the stack of the code that
    // copies or prints them.
    static constexpr int kMaxDepth = 256;

    using RequestHandler = std::function<void(const Json &)>;
    // A request refused before it is read (too deeply nested): its method and id, when given,
    // so that it can still be answered.
    using RefusedHandler = std::function<void(const QString &method, const QString &id, const QString &why)>;
    // The uid owning the client's end of the connection, or std::nullopt when it cannot be told.
    using OwnerLookup = std::function<std::optional<uint>(quint16 serverPort, quint16 clientPort)>;

    explicit CoreLink(Logger &log, QObject *parent = nullptr);

    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    void setRefusedHandler(RefusedHandler handler) { m_refused = std::move(handler); }
    void setOwnerLookup(OwnerLookup lookup) { m_ownerLookup = std::move(lookup); }
    void connectTo(quint16 port);
    void send(const Json &message);
    // A message already in its compact form, without the line end. Replies are flushed at once;
    // events go out with the next turn of the event loop, several in one write.
    void sendLine(std::string line, bool flush = true);
    void sendEvent(const char *type, Json data);
    // An event whose data is JSON text already.
    void sendEventText(const char *type, const std::string &data);
    // One input line as read from the socket, without its line end: a request for the handler,
    // or refused.
    void handleLine(const QByteArray &line);

Q_SIGNALS:
    void connected();
    void closed();

private:
    [[nodiscard]] bool mayQueueEvent();
    void onConnected();
    void onReadyRead();

    Logger &m_log;
    QTcpSocket m_socket;
    RequestHandler m_handler;
    RefusedHandler m_refused;
    OwnerLookup m_ownerLookup;
    quint16 m_port = 0;
    bool m_trusted = false;
    std::string m_early; // what was sent before the client was checked
    QByteArray m_line;
    bool m_discarding = false;
    qint64 m_droppedEvents = 0;
};

} // namespace ravik::tarnix
