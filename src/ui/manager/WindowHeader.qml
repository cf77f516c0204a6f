// SPDX-License-Identifier: GPL-3.0-or-later
// The header band: drag it to move the window, double-click it to maximise or restore; at its
// right edge pin (always on top), minimise, maximise and close, which Tab reaches too (Enter or
// Space presses the one with the focus).
import QtQuick
import Ravik.UI

Rectangle {
    id: header

    objectName: "windowHeader"
    color: Qt.rgba(Theme.scheme.secondary.r, Theme.scheme.secondary.g, Theme.scheme.secondary.b, 38 / 255)

    // The focus ring's colour, made to stand out on the band as drawn over the window.
    readonly property color ringColor: Theme.panel.ringOn(Qt.tint(Theme.scheme.surface, color))

    WindowHeaderState {
        id: state
    }

    MouseArea {
        objectName: "windowHeaderBand"
        anchors.fill: parent
        onPressed: mouse => {
            if (mouse.button === Qt.LeftButton)
                state.startDragging();
        }
        onDoubleClicked: state.updateMaximized()
    }

    component HeaderButton: Item {
        id: button

        property string icon
        property real iconSize: 24
        property real iconRotation: 0
        property color ringColor: Theme.panel.focusRing
        // The icon's alone: the focus ring keeps its full strength.
        property real glyphOpacity: 1
        signal pressed

        width: 40
        // The row of buttons spans the band's height.
        height: parent ? parent.height : 0
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Keys.onReturnPressed: pressed()
        Keys.onEnterPressed: pressed()
        Keys.onSpacePressed: pressed()

        Rectangle {
            anchors.fill: parent
            color: Theme.scheme.onSurface
            opacity: area.pressed ? 0.12 : area.containsMouse ? 0.08 : 0
        }
        Text {
            anchors.centerIn: parent
            text: button.icon
            rotation: button.iconRotation
            font.family: Theme.iconFontFamily
            font.pixelSize: button.iconSize
            color: Theme.scheme.onSurfaceVariant
            opacity: button.glyphOpacity
        }
        MouseArea {
            id: area

            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.pressed()
        }
        // Keyboard focus (a press gives none): a ring inside the button.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 6
            color: "transparent"
            visible: button.activeFocus
            border.width: 2
            border.color: button.ringColor
        }
    }

    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        HeaderButton {
            objectName: "windowPinButton"
            ringColor: header.ringColor
            // The regular icon font has no outlined pin: the unpinned pin is tilted and drawn
            // lighter, still 3:1 on the band.
            icon: "push_pin"
            iconRotation: state.pinned ? 0 : 45
            glyphOpacity: state.pinned ? 1 : 0.7
            onPressed: state.updatePin()
        }
        HeaderButton {
            objectName: "windowMinimizeButton"
            ringColor: header.ringColor
            icon: "remove"
            onPressed: state.minimize()
        }
        HeaderButton {
            objectName: "windowMaximizeButton"
            ringColor: header.ringColor
            icon: state.maximized ? "filter_none" : "crop_square"
            iconSize: state.maximized ? 20 : 24
            onPressed: state.updateMaximized()
        }
        HeaderButton {
            objectName: "windowCloseButton"
            ringColor: header.ringColor
            icon: "close"
            onPressed: state.close()
        }
    }
}
