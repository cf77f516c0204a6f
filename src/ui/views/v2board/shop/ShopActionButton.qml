// SPDX-License-Identifier: GPL-3.0-or-later
// The shop's filled or text button: a label (two lines at most) with an optional trailing Material
// icon; while `busy` a small spinner stands in for both, the button is dimmed and a tap does
// nothing.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

AbstractButton {
    id: control

    property color fillColor: "transparent"
    property color labelColor: Theme.panel.textPrimary
    // A thin outline, drawn unless transparent.
    property color outlineColor: "transparent"
    property string iconName
    property bool busy: false
    property real busyOpacity: 1
    property int fontSize: 15

    implicitHeight: Math.max(Dp.h(48), row.implicitHeight + Dp.h(12))
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    leftPadding: Dp.w(12)
    rightPadding: Dp.w(12)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: busy ? busyOpacity : 1
    Accessible.name: text

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // The label row sizes the button, so it is made with the button (not deferred as a
    // content item is) and shown as the content item.
    readonly property Item face: Item {
        RowLayout {
            id: row

            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            visible: !control.busy
            spacing: Dp.w(6)

            Text {
                Layout.fillWidth: true
                text: control.text
                color: control.labelColor
                font: Theme.textStyle(control.fontSize, Font.DemiBold)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Text {
                visible: control.iconName.length > 0
                text: control.iconName
                color: control.labelColor
                font: Theme.icon(18)
            }
        }
        DoraSpinner {
            objectName: "spinner"
            anchors.centerIn: parent
            visible: control.busy
            size: Dp.r(18)
            color: control.labelColor
        }
    }
    contentItem: face

    background: Rectangle {
        radius: Dp.r(12)
        color: control.fillColor
        border.width: control.outlineColor.a > 0 ? 1 : 0
        border.color: control.outlineColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.panel.textPrimary
            opacity: control.busy ? 0 : control.down ? 0.14 : control.hovered ? 0.07 : 0
        }
        Rectangle {
            anchors.fill: parent
            // Whole pixels, a gap of two at least between the ring and the fill.
            anchors.margins: -Math.max(4, Math.round(Dp.r(3)))
            radius: parent.radius + Math.max(4, Math.round(Dp.r(3)))
            color: "transparent"
            visible: control.visualFocus
            border.width: 2
            border.color: Theme.panel.focusRing
        }
    }

    HoverHandler {
        cursorShape: control.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
}
