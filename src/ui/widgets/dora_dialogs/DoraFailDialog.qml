// SPDX-License-Identifier: GPL-3.0-or-later
// The fail dialog: a red mark and the message; not dismissible; it closes itself, and only
// itself, after `duration` milliseconds.
import QtQuick

DoraDialogFrame {
    id: dialog

    property string message
    property int duration: 2500

    dismissible: false

    Timer {
        running: true
        interval: dialog.duration
        onTriggered: dialog.finish(undefined)
    }

    contentItem: Column {
        spacing: Dp.h(16)

        DoraStatusMark {
            anchors.horizontalCenter: parent.horizontalCenter
            color: dialog.colors.error
            glyph: "close"
        }
        Text {
            width: parent.width
            text: dialog.message
            color: dialog.colors.textPrimary
            font: Theme.textStyle(15, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
