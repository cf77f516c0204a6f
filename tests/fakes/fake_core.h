// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted stand-in for the proxy core at the socket: it connects to the link's port, records
// every request line and answers as the test tells it (or not at all, or with garbage).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <functional>
#include <nlohmann/json.hpp>

namespace ravik::fakes {

class FakeCore : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;
    // Gets each request; answer with reply()/sendRaw() or stay silent.
    using Handler = std::function<void(FakeCore &, const Json &request)>;

    explicit FakeCore(QObject *parent = nullptr);

    void connectTo(quint16 port);
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // A reply to `request` with the given data (and code, when not 0).
    void reply(const Json &request, const Json &data, int code = 0);
    // A reply to `request` whose data is `data`, JSON text sent as it is: a payload of megabytes
    // goes out at the speed of a copy, where the serialiser of a test built without optimisation
    // takes seconds, many more on a busy machine.
    void replyRaw(const Json &request, const QByteArray &data);
    void sendEvent(const Json &event);
    void sendRaw(const QByteArray &bytes);
    void drop();

    [[nodiscard]] bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    [[nodiscard]] const QList<Json> &requests() const { return m_requests; }
    [[nodiscard]] QStringList methods() const;

Q_SIGNALS:
    void requestReceived();
    void disconnected();

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<Json> m_requests;
    Handler m_handler;
};

} // namespace ravik::fakes
