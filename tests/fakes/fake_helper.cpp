// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_helper.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace ravik::fakes {

// Serves scripted HTTP answers on a loopback port that the system picks. Each accepted socket runs
// serve() when bytes arrive; serve() leaves them in the socket until a request is whole, then
// records it and acts on the value `behaviour` has at that moment. An answered connection is
// closed, so a client connects anew for its next request.
FakeHelper::FakeHelper(QObject *parent)
    : QObject(parent) {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void FakeHelper::serve(QTcpSocket *socket) {
    // Requests are small: wait for the whole head and body, then act once.
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    // The bytes were only peeked at, so the next call sees the request from its first byte again.
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        // 15 is the length of "content-length:", so "Content-Length: 12" leaves " 12", which is
        // trimmed and read as 12.
        if (trimmed.toLower().startsWith("content-length:"))
            length = trimmed.mid(15).trimmed().toLongLong();
    }
    if (data.size() < headEnd + 4 + length)
        return;
    socket->read(headEnd + 4 + length);

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(0), requestLine.value(1), data.mid(headEnd + 4, length)};
    requests.append(request);

    switch (behaviour) {
    case Behaviour::stall:
        return;
    case Behaviour::drop:
        // abort() closes at once, where disconnectFromHost() would first send what is still
        // waiting.
        socket->abort();
        return;
    case Behaviour::garbage:
        socket->write("\x01\x02 this is not HTTP\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case Behaviour::answer:
        break;
    }
    // The target is looked up as sent, query included: "/a?x=1" does not find an answer set for
    // "/a".
    const Answer answer = answers.value(request.path, Answer{404, QByteArrayLiteral("not found")});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Fake\r\n";
    reply += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.location.isEmpty())
        reply += "Location: " + answer.location + "\r\n";
    reply += "Connection: close\r\n\r\n" + answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace ravik::fakes
