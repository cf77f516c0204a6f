// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_core_client.h"

#include "fakes/dies_with_parent.h"

#include <QTest>

namespace ravik::fakes {

// Runs a core program as a child process and talks to it over one loopback connection that the
// child opens. start() comes first: it listens, passes the port as the only argument and takes the
// connection; until then sendRaw() drops what it gets. send() gives each request an id, and
// onData() files what comes back under that id, or as an event when the id is empty. The waiting
// calls run the event loop, so onData() can fill those containers while they poll.
FakeCoreClient::FakeCoreClient(QObject *parent)
    : QObject(parent) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    diesWithParent(m_process);
}

FakeCoreClient::~FakeCoreClient() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The core gets five seconds to end by itself before it is killed; the second wait lets
        // QProcess see the end before it is destroyed.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool FakeCoreClient::start(const QString &corePath, int timeoutMs) {
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_process.start(corePath, {QString::number(m_server.serverPort())});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, timeoutMs))
        return false;
    m_socket = m_server.nextPendingConnection();
    connect(m_socket, &QTcpSocket::readyRead, this, &FakeCoreClient::onData);
    return true;
}

QString FakeCoreClient::send(const QString &method, const Json &data) {
    // One counter serves all methods, so ids never repeat within a client: two calls of "a" and
    // one of "b" give "a#1", "a#2" and "b#3".
    const QString id = method + u'#' + QString::number(++m_counter);
    Json request = Json::object();
    request["method"] = method.toStdString();
    request["data"] = data;
    request["id"] = id.toStdString();
    sendRaw(QByteArray::fromStdString(request.dump()) + '\n');
    return id;
}

std::optional<FakeCoreClient::Json> FakeCoreClient::call(const QString &method, const Json &data,
                                                         int timeoutMs) {
    return waitForReply(send(method, data), timeoutMs);
}

std::optional<FakeCoreClient::Json> FakeCoreClient::waitForReply(const QString &id, int timeoutMs) {
    if (!QTest::qWaitFor([&] { return m_replies.contains(id); }, timeoutMs))
        return std::nullopt;
    // The reply stays stored, so a second wait for the same id returns at once.
    return m_replies.value(id);
}

void FakeCoreClient::sendRaw(const QByteArray &bytes) {
    if (m_socket)
        m_socket->write(bytes);
}

QList<FakeCoreClient::Json> FakeCoreClient::eventsOfType(const char *type) const {
    QList<Json> out;
    for (const Json &event : m_events) {
        if (event["type"] == type)
            out.append(event);
    }
    return out;
}

bool FakeCoreClient::waitForEvent(const char *type, const std::function<bool(const Json &)> &predicate,
                                  int timeoutMs) {
    // Starts at 0, so events from before this call count too. It lives outside the lambda, so a
    // later poll goes on where the last one stopped and tests no event twice.
    qsizetype seen = 0;
    return QTest::qWaitFor(
        [&] {
            for (; seen < m_events.size(); ++seen) {
                const Json &event = m_events[seen];
                if (event["type"] == type && predicate(event["data"]))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

QStringList FakeCoreClient::logPayloads() const {
    QStringList out;
    for (const Json &event : eventsOfType("log"))
        out.append(QString::fromStdString(event["data"].value("Payload", std::string())));
    return out;
}

void FakeCoreClient::closeLink() {
    if (m_socket)
        m_socket->close();
}

bool FakeCoreClient::waitForLinkEnd(int timeoutMs) {
    if (!m_socket)
        return true;
    if (!QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; },
                         timeoutMs))
        return false;
    // The socket can be unconnected with bytes still in its read buffer; they are filed before the
    // caller looks.
    if (m_socket->bytesAvailable() > 0)
        onData();
    return true;
}

void FakeCoreClient::onData() {
    m_buffer += m_socket->readAll();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = m_buffer.mid(start, end - start);
        start = end + 1;
        Json message = Json::parse(line.cbegin(), line.cend(), nullptr, false);
        if (message.is_discarded() || !message.is_object() || !message.contains("id") ||
            !message["id"].is_string()) {
            ++m_badLines;
            continue;
        }
        const QString id = QString::fromStdString(message["id"].get<std::string>());
        if (id.isEmpty()) {
            m_events.append(message["data"]);
            continue;
        }
        m_replies.insert(id, message);
        m_replyOrder.append(id);
    }
    // Whole lines are cut off in one go after the loop; an unfinished one moves to the front and
    // waits for the next read.
    m_buffer.remove(0, start);
}

} // namespace ravik::fakes
