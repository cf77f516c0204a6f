// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_core.h"

#include <QHostAddress>

namespace ravik::fakes {

// Connects to a port on loopback and speaks JSON over one socket, one message to a line. Incoming
// bytes gather in m_buffer until a line is whole; each line that parses is recorded, then
// announced by requestReceived, then given to the handler, which may answer on the same socket.
// Replies echo the method and id of their request, while events go out with an empty id.
FakeCore::FakeCore(QObject *parent)
    : QObject(parent) {
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer.append(m_socket.readAll());
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            // With exceptions off, a malformed line comes back as a discarded value and is skipped
            // here.
            const Json request = Json::parse(line.toStdString(), nullptr, false);
            if (request.is_discarded())
                continue;
            m_requests.append(request);
            Q_EMIT requestReceived();
            if (m_handler)
                m_handler(*this, request);
        }
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, &FakeCore::disconnected);
}

void FakeCore::connectTo(quint16 port) {
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

void FakeCore::reply(const Json &request, const Json &data, int code) {
    Json out = Json::object();
    out["method"] = request.value("method", "message");
    out["data"] = data;
    out["id"] = request.value("id", "");
    if (code != 0)
        out["code"] = code;
    sendRaw(QByteArray::fromStdString(out.dump() + "\n"));
}

// Method and id are dumped, so they stay quoted and escaped, but `data` is spliced in unchecked:
// it must be one JSON value without a raw line break, which would end the message early.
void FakeCore::replyRaw(const Json &request, const QByteArray &data) {
    const Json method = request.value("method", "message");
    const Json id = request.value("id", "");
    sendRaw(QByteArray(R"({"method":)") + QByteArray::fromStdString(method.dump()) + R"(,"data":)" + data +
            R"(,"id":)" + QByteArray::fromStdString(id.dump()) + "}\n");
}

void FakeCore::sendEvent(const Json &event) {
    Json out = Json::object();
    out["method"] = "message";
    out["data"] = event;
    out["id"] = "";
    sendRaw(QByteArray::fromStdString(out.dump() + "\n"));
}

void FakeCore::sendRaw(const QByteArray &bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

void FakeCore::drop() {
    m_socket.disconnectFromHost();
}

QStringList FakeCore::methods() const {
    QStringList out;
    for (const Json &r : m_requests)
        out.append(QString::fromStdString(r.value("method", "")));
    return out;
}

} // namespace ravik::fakes
