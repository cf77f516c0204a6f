// SPDX-License-Identifier: GPL-3.0-or-later
// What the three labelled buttons share: 52 high, a one-line label cut with an ellipsis, enabled
// exactly when `pressHandler` holds a function, Enter and Space press it, hover and focus drawn,
// a pointer cursor. While `busy` a press does nothing; the button stays enabled, so that it keeps
// the keyboard's focus and its ring. The look follows the theme at once.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

AbstractButton {
    id: control

    // The callback of a press, or null (the button is then disabled).
    property var pressHandler: null
    readonly property var colors: Theme.panel
    property color fillColor: "transparent"
    property color labelColor: colors.textPrimary
    property color outlineColor: "transparent"
    property real outlineWidth: 0
    property Component busyLabel: null
    property bool busy: false

    enabled: typeof pressHandler === "function"
    implicitHeight: Dp.h(52)
    implicitWidth: Math.max(implicitHeight, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: Dp.w(24)
    rightPadding: Dp.w(24)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    onClicked: {
        if (!busy && typeof pressHandler === "function")
            pressHandler(); // qmllint disable type
    }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        visible: !control.busy
        text: control.text
        color: control.labelColor
        font: Theme.textStyle(16, Font.DemiBold)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    // In place of the label while busy.
    DoraSpinner {
        objectName: "spinner"
        anchors.centerIn: control.contentItem
        visible: control.busy
        color: control.labelColor
    }

    background: Rectangle {
        radius: Dp.r(14)
        color: control.fillColor
        border.color: control.outlineColor
        border.width: control.outlineWidth

        // Hover and press: a light veil over the fill.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.colors.textPrimary
            opacity: !control.enabled || control.busy ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
        // Keyboard focus: a ring just outside the button.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -Dp.r(4)
            radius: parent.radius + Dp.r(4)
            color: "transparent"
            visible: control.visualFocus
            border.width: 2
            border.color: control.colors.focusRing
        }
    }

    HoverHandler {
        cursorShape: control.enabled && !control.busy ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
