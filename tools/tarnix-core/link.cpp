// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include <QHostAddress>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

CoreLink::CoreLink(Logger &log, QObject *parent)
    : QObject(parent)
    , m_log(log) {
    connect(&m_socket, &QTcpSocket::connected, this, &CoreLink::connected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CoreLink::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &CoreLink::closed);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            Q_EMIT closed();
    });
}

void CoreLink::connectTo(quint16 port) {
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void CoreLink::send(const Json &message) {
    std::string line = compact(message);
    line += '\n';
    m_socket.write(line.data(), qint64(line.size()));
    m_socket.flush();   // out now, not on the next turn of the event loop
}

void CoreLink::sendEvent(const char *type, Json data) {
    if (m_socket.bytesToWrite() > kMaxQueuedEvents) {
        ++m_droppedEvents;
        return;
    }
    if (m_droppedEvents > 0) {
        // Said once the client reads again, so the gap in its lists is explained.
        const qint64 dropped = std::exchange(m_droppedEvents, 0);
        sendEvent("log",
                  Json{{"LogLevel", "warning"},
                       {"Payload",
                        utf8(u"%1 events were dropped while the client was not reading"_s.arg(dropped))}});
    }
    Json event = Json::object();
    event["type"] = type;
    event["data"] = std::move(data);
    send(Json{{"method", "message"}, {"data", std::move(event)}, {"id", ""}});
}

void CoreLink::onReadyRead() {
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = m_socket.read(chunk, sizeof chunk);
        if (n <= 0)
            return;
        qint64 start = 0;
        while (start < n) {
            const char *newline =
                static_cast<const char *>(std::memchr(chunk + start, '\n', size_t(n - start)));
            const qint64 end = newline ? newline - chunk : n;
            if (!m_discarding) {
                if (m_line.size() + (end - start) > kMaxLine) {
                    m_discarding = true;
                    m_line = QByteArray();
                    m_log.warning(u"Dropped an input line longer than %1 bytes"_s.arg(kMaxLine));
                } else {
                    m_line.append(chunk + start, end - start);
                }
            }
            if (!newline)
                break;
            if (!m_discarding)
                handleLine(std::exchange(m_line, QByteArray()));
            m_discarding = false;
            start = end + 1;
        }
    }
}

void CoreLink::handleLine(const QByteArray &raw) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return;
    Json value = Json::parse(line.cbegin(), line.cend(), nullptr, false);
    if (value.is_discarded()) {
        m_log.warning(u"Dropped an input line that is not JSON (%1 bytes)"_s.arg(line.size()));
        return;
    }
    if (!value.is_object()) {
        m_log.warning(u"Dropped an input line that is not a JSON object"_s);
        return;
    }
    if (m_handler)
        m_handler(value);
}

} // namespace ravik::tarnix
