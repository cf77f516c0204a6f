// SPDX-License-Identifier: GPL-3.0-or-later
// The round power button: grey while stopped, green with a glow while running, a spinning ring
// while busy (a start under way, which a tap stops), and no action while held (just tapped: the
// dashboard ignores the tap). Held, it stays enabled and keeps the keyboard's focus with its ring.
// Its keyboard focus ring lies just outside it, on the page or the glow, never on the green. Reaching the running state pulses it twice, then it rests; the pulse
// runs only while the button is seen.
import QtQuick
import QtQuick.Controls.Basic
import Ravik.UI

AbstractButton {
    id: button

    property bool running: false
    property bool busy: false
    property bool held: false
    // 0 to 1 and back, 1500 ms each way, twice after the running state is reached.
    property real pulse
    // Whether the pulse of the last start is still to be shown.
    property bool pulsing: false
    readonly property bool dark: Theme.dark
    // What lies round the button: the page, or the glow of the running button laid over it.
    readonly property color around: running ? Qt.tint(Qt.tint(Theme.panel.background, Qt.rgba(0.62, 0.91, 0.44, 0.18)), Qt.rgba(0.62, 0.91, 0.44, 0.28)) : Theme.panel.background

    objectName: "powerButton"
    implicitWidth: Dp.r(140)
    implicitHeight: Dp.r(140)
    scale: running && !busy ? 1 + 0.015 * pulse : 1
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: "power"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    onRunningChanged: pulsing = running
    Component.onCompleted: pulsing = running

    SequentialAnimation on pulse {
        objectName: "powerPulse"
        running: button.pulsing && !button.busy && button.visible && !RenderState.paused
        loops: 2
        // Hidden or stopped half-way, the button stands at rest; it pulses anew when seen again.
        onRunningChanged: {
            if (!running)
                button.pulse = 0;
        }
        onFinished: button.pulsing = false
        NumberAnimation {
            from: 0
            to: 1
            duration: 1500
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 1500
        }
    }

    background: Item {
        // The glow of the running button.
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + Dp.r(28)
            height: width
            radius: width / 2
            visible: button.running
            color: Qt.rgba(0.62, 0.91, 0.44, 0.18)
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + Dp.r(12)
            height: width
            radius: width / 2
            visible: button.running
            color: Qt.rgba(0.62, 0.91, 0.44, 0.28)
        }
        Rectangle {
            objectName: "powerFocusRing"
            anchors.fill: parent
            anchors.margins: -Dp.r(5)
            radius: width / 2
            color: "transparent"
            visible: button.visualFocus
            border.width: 3
            border.color: Theme.panel.ringOn(button.around)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: button.running ? "#9FE870" : button.dark ? "#3A3A3A" : "#F5F5F5"
                }
                GradientStop {
                    position: 1
                    color: button.running ? "#8CCC63" : button.dark ? "#2A2A2A" : "#E0E0E0"
                }
            }
        }
    }
    contentItem: Item {
        Text {
            objectName: "powerIcon"
            anchors.centerIn: parent
            visible: !button.busy
            text: "power_settings_new"
            font: Theme.icon(56)
            // The stopped grey stands out 3:1 from the whole of its gradient.
            color: button.running ? "#1A1A1A" : button.dark ? "#999999" : "#757575"
        }
        DoraSpinner {
            objectName: "powerSpinner"
            anchors.centerIn: parent
            visible: button.busy
            // The accent where it reads (the dark grey); on the light grey a deeper green, 3:1
            // and more from the whole of the gradient.
            color: button.running ? "#1A1A1A" : Theme.panel.readableOn("#9FE870", button.dark ? "#3A3A3A" : "#E0E0E0")
        }
    }

    HoverHandler {
        cursorShape: button.held ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
}
