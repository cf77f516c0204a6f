// SPDX-License-Identifier: GPL-3.0-or-later
// A round icon button of the header row; its disc and icon follow the shown brightness.
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: control

    property string iconName
    property real diameter: 40
    property bool isDark: Theme.dark
    readonly property var colors: isDark ? Theme.panelDark : Theme.panelLight

    implicitWidth: diameter
    implicitHeight: diameter
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.iconName
        color: control.colors.textPrimary
        font: Theme.icon(control.diameter * 0.55)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: width / 2
        color: control.colors.surface
        border.width: control.visualFocus ? 2 : 1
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
