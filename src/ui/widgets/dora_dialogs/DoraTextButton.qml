// SPDX-License-Identifier: GPL-3.0-or-later
// A flat text button of the dialogs, with hover, focus ring and a pointer cursor.
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: control

    property color textColor
    property color focusColor
    property bool bold: false

    implicitWidth: implicitContentWidth + Dp.w(24)
    implicitHeight: Dp.h(40)
    focusPolicy: Qt.StrongFocus

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        color: control.textColor
        font: Theme.textStyle(15, control.bold ? Font.Bold : Font.Medium)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Dp.r(8)
        color: control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.24) : control.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.focusColor
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
