// SPDX-License-Identifier: GPL-3.0-or-later
// The window's record of the pointer handlers an event reached stays bounded while the pointer
// rests over a window that keeps drawing: each frame delivers a hover to the handlers under the
// pointer, and without the bound every frame adds them to the record again.
#include "ui/manager/hover_targets.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using namespace ravik;

namespace {

// Two nested hover handlers under the pointer and an animation that draws every frame.
constexpr const char *windowQml =
    "import QtQuick\n"
    "Window {\n"
    "    width: 200; height: 200; visible: true\n"
    "    property bool hovered: outer.hovered && inner.hovered\n"
    "    Rectangle {\n"
    "        anchors.fill: parent; color: outer.hovered ? 'gold' : 'white'\n"
    "        HoverHandler { id: outer }\n"
    "        Rectangle {\n"
    "            anchors.centerIn: parent; width: 100; height: 100; color: 'teal'\n"
    "            HoverHandler { id: inner }\n"
    "            RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite "
    "}\n"
    "        }\n"
    "    }\n"
    "}\n";

} // namespace

class TstHoverTargets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundedWhilePointerRests() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        boundHoverDeliveryTargets(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        int frames = 0;
        QObject::connect(window.get(), &QQuickWindow::afterAnimating, window.get(), [&frames] { ++frames; });
        // The pointer comes in once, over both handlers, and rests there.
        QTest::mouseMove(window.get(), QPoint(100, 100));
        QTRY_VERIFY(window->property("hovered").toBool());
        QTRY_VERIFY(frames >= 5);
        const int from = frames;
        QTRY_VERIFY_WITH_TIMEOUT(frames >= from + 100, 30'000);
        // Two handlers: at most the last event's two entries, never one set a frame.
        QVERIFY2(hoverDeliveryTargetCount() <= 2, qPrintable(QString::number(hoverDeliveryTargetCount())));
    }
};

QTEST_MAIN(TstHoverTargets)
#include "tst_hover_targets.moc"
