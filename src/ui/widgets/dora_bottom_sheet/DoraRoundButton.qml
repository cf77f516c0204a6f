// SPDX-License-Identifier: GPL-3.0-or-later
// The sheet header's small disc with an icon (a Material icon name).
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: control

    property string iconName
    property var colors: Theme.panel

    implicitWidth: Dp.r(36)
    implicitHeight: Dp.r(36)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.iconName
        color: control.colors.textSecondary
        font: Theme.icon(20)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: width / 2
        color: control.colors.surface
        border.width: control.visualFocus ? 2 : 0
        border.color: control.colors.focusRing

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
