// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal core for the helper tests, installed as "TarnixCore": it connects back to the
// loopback port it is given, as the real core does, reports the arguments it was started with as
// one JSON line, and ends when that connection ends.
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool valid = false;
    const ushort port = arguments.value(0).toUShort(&valid);
    if (!valid)
        return 2;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return 1;
    const QJsonObject report{{QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                             {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    socket.write(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
