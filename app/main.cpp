// SPDX-License-Identifier: GPL-3.0-or-later
// The client's process entry.
#include "common/http/http_overrides.h"
#include "common/system/system.h"
#include "state/global_state.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("raVIK"));

    // The state starts before the UI: configuration, language, the single-instance lock. The
    // shell services are the basic ones until the desktop shell installs its own.
    ravik::GlobalState &state = ravik::globalState();
    state.wireProcessServices();
    const int version = QCoro::waitFor(ravik::system().version());
    QCoro::waitFor(state.initApp(version));
    ravik::TarnixHttpOverrides::install();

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
