// SPDX-License-Identifier: GPL-3.0-or-later
// The forms' inline error: a pale red panel with an error icon and the text in red.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: box

    property string text

    readonly property color red: "#FF4757"

    objectName: "errorBox"
    implicitHeight: row.implicitHeight + Dp.h(24)
    radius: Dp.r(12)
    color: Qt.rgba(red.r, red.g, red.b, 0.1)

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Dp.r(12)
        spacing: Dp.w(8)

        Text {
            Layout.alignment: Qt.AlignTop
            text: "error_outline"
            // Decoration: the text beside it says it.
            Accessible.ignored: true
            color: box.red
            font: Theme.icon(20)
        }
        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            text: box.text
            // The red deepened (light look) until it reads on the pale red over the page.
            color: Theme.panel.readableOnWash(box.red, box.color, Theme.panel.background)
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
    }
}
