// SPDX-License-Identifier: GPL-3.0-or-later
// The round back button: a 44 x 44 grey disc with a back arrow; a press calls `pressHandler`. On a
// page of that same grey the disc takes the look's surface colour and a thin outline.
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: control

    property var pressHandler: null
    readonly property var colors: Theme.panel

    implicitWidth: Dp.r(44)
    implicitHeight: Dp.r(44)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: "Back"

    onClicked: {
        if (typeof pressHandler === "function")
            pressHandler(); // qmllint disable type
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: "arrow_back"
        color: control.colors.textPrimary
        font: Theme.icon(22)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: width / 2
        color: control.colors.fieldFill(control.colors.background)
        border.width: control.visualFocus ? 2 : Qt.colorEqual(color, control.colors.dark ? control.colors.surfaceVariant : control.colors.background) ? 0 : 1
        border.color: control.visualFocus ? control.colors.focusRing : control.colors.border

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.colors.textPrimary
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
