// SPDX-License-Identifier: GPL-3.0-or-later
// The client's process entry.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("raVIK"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Window
Window {
    width: 400; height: 844; visible: true; title: "raVIK"
    Text { anchors.centerIn: parent; text: "raVIK"; font.pixelSize: 32 }
})"));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
