// SPDX-License-Identifier: GPL-3.0-or-later
// A small spinning ring: three quarters of a circle turning once a second.
import QtQuick
import Ravik.UI

Item {
    id: spinner

    property real size: Dp.r(20)
    property real lineWidth: Dp.r(2.5)
    property color color

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: ring

        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.strokeStyle = spinner.color;
            ctx.lineWidth = spinner.lineWidth;
            ctx.lineCap = "round";
            ctx.beginPath();
            const r = (Math.min(width, height) - spinner.lineWidth) / 2;
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5);
            ctx.stroke();
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible && !RenderState.paused
        }
    }

    onColorChanged: ring.requestPaint()
}
