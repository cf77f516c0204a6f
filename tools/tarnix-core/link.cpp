// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include "peer_owner.h"

#include <QHostAddress>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

// Exchanges newline-terminated JSON with a peer over a loopback TCP connection. After connectTo,
// onConnected checks who owns the listener before setting m_trusted; until then outgoing lines
// collect in m_early and incoming bytes stay in the socket. From then on onReadyRead cuts the
// stream into lines, and handleLine passes those that hold a JSON object to m_handler. Outgoing
// events first go through mayQueueEvent, which drops them while too many bytes are unsent.
// nestsDeeper counts brackets in raw text ahead of parsing, both for input lines and for the
// strings given to jsonParameter.
bool nestsDeeper(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets inside
            // strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 2, [[1],[2]] peaks at depth 2 and passes, while [[[ returns true at
            // its third bracket.
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// Takes an object as it is, or parses a string holding JSON text. Other types and text nested too
// deeply give null; malformed text gives a discarded value, as the parser is told not to throw, so
// callers have two failure results to handle.
Json jsonParameter(const Json &data) {
    if (data.is_object())
        return data;
    if (!data.is_string())
        return nullptr;
    const std::string &text = data.get_ref<const std::string &>();
    if (nestsDeeper(text, CoreLink::kMaxDepth))
        return nullptr;
    return Json::parse(text, nullptr, false);
}

CoreLink::CoreLink(Logger &log, QObject *parent)
    : QObject(parent)
    , m_log(log) {
    connect(&m_socket, &QTcpSocket::connected, this, &CoreLink::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CoreLink::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &CoreLink::closed);
    // A connection attempt that fails never emits disconnected, so closed has to come from the
    // error here.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            Q_EMIT closed();
    });
}

void CoreLink::connectTo(quint16 port) {
    m_port = port;
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

// Another user's process could listen on the port the core was started with (it is chosen by
// the caller of the helper) and would then receive the core's data and drive it.
void CoreLink::onConnected() {
    const auto owner = m_ownerLookup ? m_ownerLookup(m_port, m_socket.localPort())
                                     : serverSocketOwner(m_port, m_socket.localPort());
    // An owner that cannot be determined is refused just like a wrong one.
    if (!owner || *owner != ::geteuid()) {
        std::fputs(owner ? "TarnixCore: the listener on the port belongs to another user\n"
                         : "TarnixCore: the owner of the listener on the port cannot be told\n",
                   stderr);
        m_socket.abort();
        Q_EMIT closed();
        return;
    }
    m_trusted = true;
    // The held lines go out before connected is emitted, so whatever its slots send comes after
    // them.
    if (!m_early.empty()) {
        const std::string early = std::exchange(m_early, {});
        m_socket.write(early.data(), qint64(early.size()));
        m_socket.flush();
    }
    Q_EMIT connected();
    // Bytes that arrived before the check were left unread and may bring no further readyRead, so
    // they are fetched here.
    onReadyRead();
}

void CoreLink::send(const Json &message) {
    sendLine(compact(message));
}

void CoreLink::sendLine(std::string line, bool flush) {
    line += '\n';
    if (!m_trusted) {
        // The limit counts bytes, newline included; a line that would exceed it is discarded.
        if (qint64(m_early.size() + line.size()) <= kMaxQueuedEvents)
            m_early += line;
        return;
    }
    m_socket.write(line.data(), qint64(line.size()));
    if (flush)
        m_socket.flush(); // out now, not on the next turn of the event loop
}

void CoreLink::sendEvent(const char *type, Json data) {
    if (!mayQueueEvent())
        return;
    Json event = Json::object();
    event["type"] = type;
    event["data"] = std::move(data);
    // Left unflushed, so a burst of events can leave together on a later turn of the event loop.
    sendLine(compact(Json{{"method", "message"}, {"data", std::move(event)}, {"id", ""}}), false);
}

// Splices data in verbatim, so it must already be valid JSON without a raw newline, which would
// end the line early.
void CoreLink::sendEventText(const char *type, const std::string &data) {
    if (!mayQueueEvent())
        return;
    std::string line;
    line.reserve(data.size() + 64);
    line += R"({"method":"message","data":{"type":)";
    appendJsonString(line, type);
    line += R"(,"data":)";
    line += data;
    line += R"(},"id":""})";
    sendLine(std::move(line), false);
}

// False when the client is too far behind to take another event; the count of those dropped
// is told once it reads again.
bool CoreLink::mayQueueEvent() {
    if (m_socket.bytesToWrite() > kMaxQueuedEvents) {
        ++m_droppedEvents;
        return false;
    }
    if (m_droppedEvents > 0) {
        // Said once the client reads again, so the gap in its lists is explained.
        const qint64 dropped = std::exchange(m_droppedEvents, 0);
        // This call enters mayQueueEvent again; the count is already zero by then, which stops the
        // recursion.
        sendEvent("log",
                  Json{{"LogLevel", "warning"},
                       {"Payload",
                        utf8(u"%1 events were dropped while the client was not reading"_s.arg(dropped))}});
    }
    return true;
}

void CoreLink::onReadyRead() {
    if (!m_trusted)
        return;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = m_socket.read(chunk, sizeof chunk);
        if (n <= 0)
            return;
        qint64 start = 0;
        // A read of a\nb handles the line a, then keeps b in m_line until a later read brings its
        // newline.
        while (start < n) {
            const char *newline =
                static_cast<const char *>(std::memchr(chunk + start, '\n', size_t(n - start)));
            const qint64 end = newline ? newline - chunk : n;
            if (!m_discarding) {
                if (m_line.size() + (end - start) > kMaxLine) {
                    // The rest of the oversized line is skipped, across reads if need be, until
                    // its newline clears the flag.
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
    if (nestsDeeper(std::string_view(line.constData(), size_t(line.size())), kMaxDepth)) {
        // Read again with every nested value skipped as it is met, for the method and the id.
        const Json top = Json::parse(
            line.cbegin(), line.cend(),
            [](int depth, Json::parse_event_t event, Json &) {
                // Depth 0 is the outermost value, which is kept; objects and arrays inside it are
                // rejected as they open. {"id":"7","data":[[1]]} thus keeps its id and loses the
                // array.
                return depth > 0 ? event != Json::parse_event_t::object_start &&
                                       event != Json::parse_event_t::array_start
                                 : true;
            },
            false);
        const QString why = u"the request is nested deeper than %1 levels"_s.arg(kMaxDepth);
        m_log.warning(u"Dropped an input line nested deeper than %1 levels"_s.arg(kMaxDepth));
        // A top-level array or malformed text has no method or id to answer to, so it is only
        // logged.
        if (m_refused && top.is_object())
            m_refused(textAt(top, "method"), textAt(top, "id"), why);
        return;
    }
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
