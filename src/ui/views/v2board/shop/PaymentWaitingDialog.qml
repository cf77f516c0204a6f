// SPDX-License-Identifier: GPL-3.0-or-later
// The payment waiting dialog and its recharge twin: while it is open the panel is asked for the
// order's status every 3 s; "Payment Completed" asks at once, "Cancel Order" cancels the order.
// It opens on "Payment Completed" (the recharge's "OK"): Enter asks again, it never cancels.
// On completion it closes, runs the caller's callback once and shows the success dialog; an order closed at
// the panel ends the wait with the cancelled-order text; after a failed cancellation a Close
// button lets the user leave. Not closed by a tap outside or Esc.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    property string tradeNo
    // The caller's `onSuccess`: run once when the order is completed.
    property var successHandler: null
    property bool isDark: false
    // The recharge's texts, with the amount as formatted from its cents ("¥300").
    property bool recharge: false
    property string amountText
    readonly property var palette: isDark ? Theme.panelDark : Theme.panelLight
    readonly property color face: isDark ? "#1C1C1E" : "white"
    readonly property alias waiter: watch
    readonly property alias snackText: snack.text

    // A short message at the foot of the dialog.
    function showSnack(text: string, tint: color) {
        snack.text = text;
        snack.tint = tint;
        snackTimer.restart();
    }

    dismissible: false
    initialFocus: checkButton
    closeControl: closeButton
    width: Math.min(Dp.dialogW(320), parent ? parent.width - Dp.w(32) : Dp.dialogW(320))

    background: Rectangle {
        color: dialog.face
        radius: Dp.r(16)
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: dialog.isDark ? 1 : 0
        border.color: Theme.darkScheme.outline
    }

    PaymentWaiter {
        id: watch

        tradeNo: dialog.tradeNo
        onSucceeded: {
            const screen = dialog.opener;
            const callback = dialog.successHandler;
            const dark = dialog.isDark;
            const recharge = dialog.recharge;
            const amountText = dialog.amountText;
            dialog.finish(undefined);
            if (typeof callback === "function")
                callback();
            ShopDialogs.showPaymentSuccess(screen, dark, recharge, amountText);
        }
        onOrderClosed: {
            const screen = dialog.opener;
            dialog.finish(undefined);
            ShopDialogs.showFailure(screen, AppLocalizations.v2board_orderCancelledStatus);
        }
        onNotCompleted: dialog.showSnack(dialog.recharge ? AppLocalizations.v2board_processing
                                                         : AppLocalizations.v2board_paymentNotCompleted,
                                         dialog.palette.warning)
        // The text of a failed call already says, in the user's language, what failed.
        onCheckFailed: error => dialog.showSnack(error, dialog.palette.error)
        onCancelled: dialog.finish(undefined)
        onCancelFailed: error => dialog.showSnack(AppLocalizations.current.v2board_cancelFailed(error),
                                                  dialog.palette.error)
    }

    onOpened: watch.start()
    onClosed: watch.stop()
    Component.onDestruction: watch.stop()

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        Text {
            objectName: "waitingTitle"
            Layout.fillWidth: true
            text: dialog.recharge ? AppLocalizations.v2board_processing : AppLocalizations.v2board_waitingPayment
            color: dialog.palette.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "waitingLine"
            Layout.fillWidth: true
            text: dialog.recharge ? dialog.amountText : AppLocalizations.v2board_checkingPaymentStatus
            color: dialog.palette.textPrimary
            font: Theme.textStyle(15, Font.Normal)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "orderLine"
            Layout.fillWidth: true
            text: dialog.recharge ? "#" + dialog.tradeNo : AppLocalizations.current.v2board_orderNo(dialog.tradeNo)
            color: dialog.palette.textSecondary
            font: Theme.textStyle(12, Font.Normal)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
        }
        // The wait's state; while the panel cannot be asked, why, in the error colour.
        Rectangle {
            id: noticeBox

            readonly property bool failing: watch.queryError.length > 0
            // The error's wash over the dialog, and the error colour made readable on it.
            readonly property color failWash: Qt.tint(dialog.face, Qt.alpha(dialog.palette.error, 0.1))
            readonly property color ink: failing ? dialog.palette.readableOn(dialog.palette.error, failWash)
                                                 : dialog.palette.warningText

            objectName: "waitingNotice"
            Layout.fillWidth: true
            implicitHeight: notice.implicitHeight + Dp.h(20)
            radius: Dp.r(10)
            color: failing ? failWash : Qt.rgba(1, 0.647, 0.008, 0.1)

            RowLayout {
                id: notice

                x: Dp.w(12)
                width: parent.width - Dp.w(24)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Dp.w(8)

                Text {
                    text: noticeBox.failing ? "error_outline" : "info"
                    // Decoration: the text beside it says it.
                    Accessible.ignored: true
                    color: noticeBox.ink
                    font: Theme.icon(18)
                }
                Text {
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    text: noticeBox.failing ? watch.queryError
                                            : dialog.recharge ? AppLocalizations.v2board_loading
                                                              : AppLocalizations.v2board_autoDetectPayment
                    color: noticeBox.ink
                    font: Theme.textStyle(13, Font.Normal)
                    wrapMode: Text.Wrap
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Dp.h(4)
            spacing: Dp.w(10)

            ShopActionButton {
                objectName: "cancelOrderButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                leftPadding: Dp.w(6)
                rightPadding: Dp.w(6)
                fontSize: 14
                text: AppLocalizations.v2board_cancelOrder
                labelColor: dialog.palette.errorText
                busy: watch.isCancelling
                onClicked: watch.cancelOrder()
            }
            ShopActionButton {
                id: checkButton

                objectName: "checkPaymentButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                leftPadding: Dp.w(6)
                rightPadding: Dp.w(6)
                fontSize: 14
                text: dialog.recharge ? "OK" : AppLocalizations.v2board_paymentCompleted
                fillColor: dialog.palette.primary
                labelColor: dialog.palette.labelOn(dialog.palette.primary)
                busy: watch.isChecking
                busyOpacity: 0.5
                onClicked: watch.checkPayment()
            }
        }
        // The way out once the panel has refused to cancel the order.
        ShopActionButton {
            id: closeButton

            objectName: "closeButton"
            visible: watch.cancelHasFailed
            Layout.alignment: Qt.AlignHCenter
            text: AppLocalizations.v2board_close
            labelColor: dialog.palette.textSecondary
            onClicked: dialog.finish(undefined)
        }
        Rectangle {
            id: snack

            property string text
            property color tint

            objectName: "snackBar"
            visible: snackTimer.running
            Layout.fillWidth: true
            implicitHeight: snackLabel.implicitHeight + Dp.h(16)
            radius: Dp.r(8)
            color: tint

            Text {
                id: snackLabel

                x: Dp.w(12)
                width: parent.width - Dp.w(24)
                anchors.verticalCenter: parent.verticalCenter
                text: snack.text
                color: dialog.palette.labelOn(snack.tint)
                font: Theme.textStyle(13, Font.DemiBold)
                wrapMode: Text.Wrap
            }
            Timer {
                id: snackTimer

                interval: 3000
            }
        }
    }
    contentItem: contentBody
}
