// SPDX-License-Identifier: GPL-3.0-or-later
// One billing-period chip: filled (or inverted on the sheet) when chosen, outlined otherwise.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Ravik.UI

AbstractButton {
    id: chip

    property bool selected: false
    property color selectedFill: Theme.panel.primary
    property color selectedLabel: Theme.panel.onPrimary

    objectName: "periodChip"
    implicitHeight: Dp.h(34)
    implicitWidth: implicitContentWidth + Dp.w(28)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: text
    Accessible.checked: selected
    Keys.onReturnPressed: clicked()

    contentItem: Text {
        text: chip.text
        color: chip.selected ? chip.selectedLabel : Theme.panel.textPrimary
        font: Theme.textStyle(13, chip.selected ? Font.Bold : Font.Normal)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        color: chip.selected ? chip.selectedFill : chip.hovered ? Theme.panel.surfaceVariant : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.panel.border
        Rectangle {
            anchors.fill: parent
            // Whole pixels, a gap of two at least between the ring and a selected fill.
            anchors.margins: -Math.max(4, Math.round(Dp.r(4)))
            radius: height / 2
            color: "transparent"
            visible: chip.visualFocus
            border.width: 2
            border.color: Theme.panel.focusRing
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
