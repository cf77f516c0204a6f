// SPDX-License-Identifier: GPL-3.0-or-later
// The loading dialog: the accent ring and, when given, the message. Closed through its handle
// (`DoraDialogs.dismiss`). A wait that lasts gets a way out: after `wayOutDelay` ms a close button
// shows and Esc closes it too. Closing it leaves the work running: its caller still tells what
// the work came to, and dismissing a closed dialog does nothing.
import QtQuick
import QtQuick.Controls
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    property string message
    property int wayOutDelay: 3000
    // True once the close button shows.
    property bool wayOut: false

    objectName: "loadingDialog"
    dismissible: false
    closePolicy: wayOut ? Popup.CloseOnEscape : Popup.NoAutoClose
    closeControl: closeButton
    width: message.length > 0 ? Math.min(Dp.dialogW(240), parent ? parent.width - Dp.w(48) : Dp.dialogW(240)) : implicitWidth

    Timer {
        interval: dialog.wayOutDelay
        running: dialog.visible && !dialog.wayOut && !dialog.done
        onTriggered: dialog.wayOut = true
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: Column {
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
        DoraTextButton {
            id: closeButton

            objectName: "loadingCloseButton"
            visible: dialog.wayOut
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppLocalizations.v2board_close
            textColor: dialog.colors.textSecondary
            focusColor: dialog.colors.textPrimary
            onClicked: dialog.finish(undefined)
        }
    }
    contentItem: contentBody
}
