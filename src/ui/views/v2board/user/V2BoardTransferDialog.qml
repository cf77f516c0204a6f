// SPDX-License-Identifier: GPL-3.0-or-later
// Moves commission into the balance: the available commission, an amount field in yuan with
// "Transfer All", "取消" and "Confirm Transfer". A refused amount is told over the dialog, which
// stays open; an accepted one closes it with the amount in cents (undefined when dismissed).
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    // The page's invitation model: the available commission and the amount check.
    required property V2BoardInviteModel invite
    // The available commission, taken when the dialog opens: in cents and as its yuan text.
    property real availableCents
    property string availableYuan

    readonly property alias amountField: amountInput
    // The refusal shown last, as `DoraDialogs.showFail` gave it.
    property var refusal: null

    function confirm() {
        const checked = invite.checkTransfer(amountInput.text, availableCents);
        if (checked.refusal !== undefined) {
            refusal = DoraDialogs.showFail(dialog.contentItem, AppLocalizations[checked.refusal]);
            return;
        }
        dialog.finish(checked.cents);
    }

    initialFocus: amountInput

    Component.onCompleted: {
        availableCents = invite.availableCents; // qmllint disable type
        availableYuan = invite.availableYuan;
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        Text {
            Layout.fillWidth: true
            text: AppLocalizations.v2board_transferToBalance
            color: dialog.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "availableLine"
            Layout.fillWidth: true
            text: AppLocalizations.current.v2board_currentBalance(dialog.availableYuan)
            color: dialog.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: AppLocalizations.v2board_transferAmount
            color: dialog.colors.textPrimary
            font: Theme.textStyle(13, Font.Medium)
            elide: Text.ElideRight
        }
        DoraFieldBox {
            Layout.fillWidth: true
            under: dialog.colors.surface
            focused: amountInput.activeFocus

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Dp.w(16)
                anchors.rightMargin: Dp.w(16)
                spacing: 0

                Text {
                    text: "¥ "
                    color: dialog.colors.textPrimary
                    font: Theme.textStyle(15, Font.Medium)
                }
                DoraInput {
                    id: amountInput

                    objectName: "amountInput"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    placeholderText: AppLocalizations.v2board_enterAmount
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onAccepted: dialog.confirm()
                }
            }
        }
        Text {
            id: transferAll

            objectName: "transferAllLink"
            text: AppLocalizations.v2board_transferAll
            color: dialog.colors.linkText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textStyle(13, Font.Medium).pixelSize
            font.underline: true

            TapHandler {
                onTapped: amountInput.text = dialog.availableYuan
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Dp.w(8)

            DoraTextButton {
                objectName: "cancelButton"
                text: "取消"
                textColor: dialog.colors.textSecondary
                focusColor: dialog.colors.textPrimary
                onClicked: dialog.finish(undefined)
            }
            DoraTextButton {
                objectName: "confirmTransferButton"
                text: AppLocalizations.v2board_confirmTransfer
                textColor: dialog.colors.textPrimary
                focusColor: dialog.colors.focusRing
                bold: true
                onClicked: dialog.confirm()
            }
        }
    }
    contentItem: contentBody
}
