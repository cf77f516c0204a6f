// SPDX-License-Identifier: GPL-3.0-or-later
// One entry of the user centre's account menu: a round icon with a small accent badge, a bold
// title, a smaller grey subtitle and a chevron; a tap anywhere on the card runs it.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: row

    property string icon
    property string title
    property string subtitle
    readonly property var colors: Theme.panel

    signal clicked

    implicitHeight: Dp.h(68)
    radius: Dp.r(14)
    color: area.pressed ? colors.surfaceVariant : colors.surface
    // Keyboard focus (a press gives none) draws the edge as a ring.
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? colors.focusRing : colors.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Dp.w(14)
        anchors.rightMargin: Dp.w(12)
        spacing: Dp.w(12)

        Rectangle {
            implicitWidth: Dp.r(40)
            implicitHeight: Dp.r(40)
            radius: width / 2
            color: row.colors.surfaceVariant
            border.width: 1
            border.color: row.colors.border

            Text {
                anchors.centerIn: parent
                text: row.icon
                color: row.colors.textPrimary
                font: Theme.icon(20)
            }
            Rectangle {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: Dp.r(12)
                height: Dp.r(12)
                radius: width / 2
                color: Theme.accent
                border.width: 2
                border.color: row.colors.surface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Dp.h(2)

            Text {
                objectName: "menuTitle"
                Layout.fillWidth: true
                text: row.title
                color: row.colors.textPrimary
                font: Theme.textStyle(15, Font.Bold)
                elide: Text.ElideRight
            }
            Text {
                objectName: "menuSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                color: row.colors.textTertiary
                font: Theme.textStyle(12, Font.Normal)
                elide: Text.ElideRight
            }
        }
        Text {
            text: "chevron_right"
            color: row.colors.textTertiary
            font: Theme.icon(22)
        }
    }
    MouseArea {
        id: area

        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.clicked()
    }
}
