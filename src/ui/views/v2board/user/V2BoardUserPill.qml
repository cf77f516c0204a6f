// SPDX-License-Identifier: GPL-3.0-or-later
// The user centre's pill button: an icon (a Material icon name, before the label or, with
// `iconAfter`, behind it) and a one-line label cut with an ellipsis. Outlined (the quick actions)
// or filled (the sheets' buttons, sign-out). Enter and Space press it.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: pill

    property string text
    property string icon
    property bool iconAfter: false
    property bool outlined: false
    property color fill: Theme.accent
    property color labelColor: Theme.panel.onPrimary
    property color outlineColor: Theme.panel.border

    signal clicked

    implicitHeight: Dp.h(48)
    implicitWidth: row.implicitWidth + Dp.w(32)
    radius: height / 2
    color: outlined ? (area.pressed ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent")
                    : (area.pressed ? Qt.darker(fill, 1.12) : fill)
    border.width: outlined ? 1 : 0
    border.color: outlineColor
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    RowLayout {
        id: row

        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - Dp.w(24))
        spacing: Dp.w(8)

        Text {
            visible: pill.icon.length > 0 && !pill.iconAfter
            text: pill.icon
            color: pill.labelColor
            font: Theme.icon(20)
        }
        Text {
            objectName: "pillLabel"
            Layout.fillWidth: true
            text: pill.text
            color: pill.labelColor
            font: Theme.textStyle(15, Font.DemiBold)
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            visible: pill.icon.length > 0 && pill.iconAfter
            text: pill.icon
            color: pill.labelColor
            font: Theme.icon(20)
        }
    }
    MouseArea {
        id: area

        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.clicked()
    }
    // Keyboard focus: a ring just outside the pill, a gap of the page between it and a fill.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -Dp.r(4)
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.panel.focusRing
        visible: pill.activeFocus
    }
}
