// SPDX-License-Identifier: GPL-3.0-or-later
// The payment success dialog (and the recharge's, with its own texts): a success mark, the title,
// the message and OK, which has the focus and closes it, as Esc does; a tap outside does not.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    property bool isDark: false
    property bool recharge: false
    property string amountText
    readonly property var palette: isDark ? Theme.panelDark : Theme.panelLight

    dismissible: false
    closePolicy: Popup.CloseOnEscape
    initialFocus: successButton

    background: Rectangle {
        color: dialog.isDark ? "#1C1C1E" : "white"
        radius: Dp.r(16)
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: dialog.isDark ? 1 : 0
        border.color: Theme.darkScheme.outline
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(14)

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: Dp.r(72)
            implicitHeight: Dp.r(72)
            radius: width / 2
            color: Qt.rgba(0.624, 0.910, 0.439, 0.15)

            Text {
                anchors.centerIn: parent
                text: "check_circle"
                color: dialog.palette.primary
                font: Theme.icon(44)
                // Decoration: the dialog's text says it.
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "successTitle"
            Layout.fillWidth: true
            text: dialog.recharge ? "✓" : AppLocalizations.v2board_paymentSuccess
            color: dialog.palette.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "successMessage"
            Layout.fillWidth: true
            text: dialog.recharge ? dialog.amountText : AppLocalizations.v2board_paymentSuccessMsg
            color: dialog.palette.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ShopActionButton {
            id: successButton

            objectName: "successButton"
            Layout.fillWidth: true
            Layout.topMargin: Dp.h(4)
            text: dialog.recharge ? "OK" : AppLocalizations.v2board_confirm
            fillColor: dialog.palette.primary
            labelColor: dialog.palette.labelOn(dialog.palette.primary)
            onClicked: dialog.finish(undefined)
        }
    }
    contentItem: contentBody
}
