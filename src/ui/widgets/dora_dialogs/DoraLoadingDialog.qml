// SPDX-License-Identifier: GPL-3.0-or-later
// The loading dialog: the accent ring and, when given, the message. Not dismissible; closed
// through its handle (`DoraDialogs.dismiss`).
import QtQuick

DoraDialogFrame {
    id: dialog

    property string message

    dismissible: false
    width: message.length > 0 ? Math.min(Dp.w(240), parent ? parent.width - Dp.w(48) : Dp.w(240)) : implicitWidth

    contentItem: Column {
        spacing: Dp.h(16)

        DoraSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: Dp.r(40)
            lineWidth: Dp.r(4)
            color: dialog.colors.primary
        }
        Text {
            visible: dialog.message.length > 0
            width: parent.width
            text: dialog.message
            color: dialog.colors.textPrimary
            font: Theme.textStyle(14, Font.Medium)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
