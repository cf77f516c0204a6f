// SPDX-License-Identifier: GPL-3.0-or-later
// One button of the dashboard's action row: an icon over a one-line label that shrinks to fit,
// with press feedback in the button's own colour.
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: button

    property string glyph
    property color tint
    readonly property var colors: Theme.panel

    implicitHeight: Dp.h(72)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: Dp.r(6)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: Dp.r(14)
        color: button.pressed ? Qt.alpha(button.tint, 0.22) : button.hovered ? Qt.alpha(button.tint, 0.12)
                                                                             : button.colors.surface
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? button.colors.focusRing : button.colors.border
    }
    contentItem: Column {
        spacing: Dp.h(4)

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Dp.r(34)
            height: Dp.r(34)
            radius: width / 2
            color: Qt.alpha(button.tint, 0.15)

            // The label below says what it shows.
            Text {
                anchors.centerIn: parent
                text: button.glyph
                font: Theme.icon(20)
                color: button.tint
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "label"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: button.text
            color: button.colors.textPrimary
            font: Theme.textStyle(12, Font.Medium)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 7
            maximumLineCount: 1
            elide: Text.ElideNone
        }
    }
}
