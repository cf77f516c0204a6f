// SPDX-License-Identifier: GPL-3.0-or-later
// A fake helper service over real loopback HTTP on a port of its own: it answers each path with
// a scripted status and body, or stalls, drops the connection or answers garbage, and records
// every request it read.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace ravik::fakes {

class FakeHelper : public QObject {
public:
    enum class Behaviour {
        answer,  // the scripted answer of the path, 404 for a path without one
        stall,   // read the request, never answer
        drop,    // read the request, close the connection
        garbage, // read the request, answer bytes that are not HTTP
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        // Sent as the Location header when not empty.
        QByteArray location{};
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    explicit FakeHelper(QObject *parent = nullptr);

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    Behaviour behaviour = Behaviour::answer;
    QHash<QByteArray, Answer> answers;
    QList<Request> requests;

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
};

} // namespace ravik::fakes
