// SPDX-License-Identifier: GPL-3.0-or-later
// The floating snack bar of the sign-in frame's outcomes: red (0xFFFF4757) for an error, green
// (0xFF4CAF50) otherwise, 16 from the window's edges with a radius of 12. It lives on the
// window, not on the screen that showed it, so it stays while the frame switches views or is
// replaced; a newer one takes its place. It removes itself after `duration` ms (0: it stays
// until a newer one comes).
import QtQuick

Rectangle {
    id: bar

    property string text
    property bool isError: false
    property int duration: 4000

    // Shows a snack bar over the window of `screen`, in place of the one shown there.
    function show() {
        const siblings = parent ? parent.children : [];
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i] !== bar && siblings[i].objectName === "authSnackBar")
                siblings[i].dismiss();
        }
        z = 1000;
        visible = true;
        if (duration > 0)
            timer.start();
    }
    function dismiss() {
        timer.stop();
        visible = false;
        bar.destroy();
    }

    objectName: "authSnackBar"
    visible: false
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 16
    implicitHeight: label.implicitHeight + 28
    radius: 12
    color: isError ? "#FF4757" : "#4CAF50"
    opacity: visible ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: 150
        }
    }

    Text {
        id: label

        objectName: "snackText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: bar.text
        color: Theme.panel.labelOn(bar.color)
        font: Theme.textStyle(14, Font.Medium)
        wrapMode: Text.Wrap
    }
    Timer {
        id: timer

        interval: bar.duration
        onTriggered: bar.dismiss()
    }
}
