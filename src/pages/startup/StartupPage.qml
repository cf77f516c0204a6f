// SPDX-License-Identifier: GPL-3.0-or-later
// The first page: a splash while the panel sign-in is checked.
import QtQuick
import QtQuick.Controls.Basic

Page {
    background: Rectangle {
        color: "white"
    }

    Column {
        anchors.centerIn: parent
        spacing: 24

        Text {
            width: 120
            height: 120
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.iconFontFamily
            font.pixelSize: 80
            color: Theme.accent
            text: "lock_outline"
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
    }
}
