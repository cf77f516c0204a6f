// SPDX-License-Identifier: GPL-3.0-or-later
// The header band: drag it to move the window, double-click it to maximise or restore; at its
// right edge pin (always on top), minimise, maximise and close.
import QtQuick
import Ravik.UI

Rectangle {
    id: header

    objectName: "windowHeader"
    color: Qt.rgba(Theme.scheme.secondary.r, Theme.scheme.secondary.g, Theme.scheme.secondary.b, 38 / 255)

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
        signal pressed

        width: 40
        // The row of buttons spans the band's height.
        height: parent ? parent.height : 0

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
        }
        MouseArea {
            id: area

            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.pressed()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        HeaderButton {
            objectName: "windowPinButton"
            // The regular icon font has no outlined pin: the unpinned pin is tilted and drawn
            // lighter, still 3:1 on the band.
            icon: "push_pin"
            iconRotation: state.pinned ? 0 : 45
            opacity: state.pinned ? 1 : 0.7
            onPressed: state.updatePin()
        }
        HeaderButton {
            objectName: "windowMinimizeButton"
            icon: "remove"
            onPressed: state.minimize()
        }
        HeaderButton {
            objectName: "windowMaximizeButton"
            icon: state.maximized ? "filter_none" : "crop_square"
            iconSize: state.maximized ? 20 : 24
            onPressed: state.updateMaximized()
        }
        HeaderButton {
            objectName: "windowCloseButton"
            icon: "close"
            onPressed: state.close()
        }
    }
}
