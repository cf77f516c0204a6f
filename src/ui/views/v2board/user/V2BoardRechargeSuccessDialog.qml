// SPDX-License-Identifier: GPL-3.0-or-later
// Told after a recharge the balance paid at once: an accent check mark in a faint accent circle,
// "Recharge successful", "¥" and the amount as typed, and "OK", which has the focus and closes
// it, as Esc does. A tap outside does not close it.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    // Whole yuan, as typed.
    // The amount as formatted from its cents ("¥300").
    property string amountText

    dismissible: false
    closePolicy: Popup.CloseOnEscape
    initialFocus: okButton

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
                color: Theme.accent
                font: Theme.icon(44)
                // Decoration: the dialog's text says it.
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "rechargeSuccessTitle"
            Layout.fillWidth: true
            text: AppLocalizations.v2board_rechargeSuccess
            color: dialog.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "rechargeSuccessAmount"
            Layout.fillWidth: true
            text: dialog.amountText
            color: dialog.colors.textSecondary
            font: Theme.textStyle(16, Font.Medium)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        V2BoardUserPill {
            id: okButton

            objectName: "rechargeSuccessOk"
            Layout.fillWidth: true
            text: "OK"
            onClicked: dialog.finish(undefined)
        }
    }
    contentItem: contentBody
}
