// SPDX-License-Identifier: GPL-3.0-or-later
// A compact tonal filled button: 8 of padding left and right, none top and bottom, as tall as
// its text.
import QtQuick
import Ravik.UI
import QtQuick.Controls

Button {
    id: button

    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    implicitHeight: Math.max(32, contentItem.implicitHeight)
    hoverEnabled: true
    font: Theme.labelLarge

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.scheme.onSecondaryContainer
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: button.down ? Qt.darker(Theme.scheme.secondaryContainer, 1.1) : button.hovered ? Qt.darker(Theme.scheme.secondaryContainer, 1.05) : Theme.scheme.secondaryContainer
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
