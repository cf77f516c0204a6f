// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in user's orders, as the content of a bottom sheet titled "Orders"; open it with
// `V2BoardUserSheets.openOrders(screen)`. It loads once when made and again after a cancellation;
// a pending order can be cancelled after a confirmation.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

Item {
    id: page

    // Set by the sheet that shows the page.
    property var sheet
    readonly property var colors: Theme.panel
    readonly property V2BoardOrdersModel orders: V2BoardOrdersModel {
        onCancelled: {
            DoraDialogs.dismiss(page.loadingDialog);
            DoraDialogs.showSuccess(page, AppLocalizations.v2board_orderCancelled);
        }
        onCancelFailed: error => {
            DoraDialogs.dismiss(page.loadingDialog);
            DoraDialogs.showFail(page, AppLocalizations.current.v2board_cancelFailed(error));
        }
    }
    property var loadingDialog: null
    // The question asked last ({"dialog", "gone"}): its answer is dropped once the page has gone.
    property var asking: null

    // Asks, then cancels the order with that trade number.
    function cancelOrder(tradeNo: string) {
        const question = {
            "gone": false,
            "dialog": null
        };
        asking = question;
        question.dialog = DoraDialogs.showConfirm(page, AppLocalizations.v2board_tip, AppLocalizations.v2board_cancelOrderConfirm,
                                AppLocalizations.v2board_confirm, ok => {
            if (question.gone || !ok)
                return;
            page.loadingDialog = DoraDialogs.showLoading(page, AppLocalizations.v2board_loading);
            page.orders.cancelOrder(tradeNo);
        });
    }

    Component.onCompleted: orders.loadData()
    Component.onDestruction: {
        if (asking)
            asking.gone = true;
    }

    DoraSpinner {
        objectName: "ordersLoading"
        anchors.centerIn: parent
        visible: page.orders.loading
        size: Dp.r(32)
        color: Theme.accent
    }

    Text {
        objectName: "ordersEmpty"
        anchors.centerIn: parent
        visible: !page.orders.loading && page.orders.count === 0
        text: AppLocalizations.v2board_noOrders
        color: page.colors.textSecondary
        font: Theme.textStyle(14, Font.Normal)
    }

    ListView {
        id: list

        objectName: "ordersList"
        anchors.fill: parent
        anchors.leftMargin: Dp.w(16)
        anchors.rightMargin: Dp.w(16)
        visible: !page.orders.loading && page.orders.count > 0
        model: page.orders
        spacing: Dp.h(12)
        topMargin: Dp.h(8)
        bottomMargin: Dp.h(8)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}
        Component.onCompleted: Qt.callLater(() => { // qmllint disable type
            if (page.sheet)
                page.sheet.attachScroll(list);
        })

        delegate: Rectangle {
            id: card

            required property string tradeNo
            required property string amountText
            required property string statusKey
            required property color statusColor
            required property string createdText
            required property bool cancellable

            objectName: "order-" + tradeNo
            width: ListView.view.width
            implicitHeight: cardColumn.implicitHeight + Dp.r(32)
            radius: Dp.r(12)
            color: page.colors.surface
            border.color: page.colors.border
            border.width: 1

            ColumnLayout {
                id: cardColumn

                anchors.fill: parent
                anchors.margins: Dp.r(16)
                spacing: Dp.h(8)

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Dp.w(8)

                    Text {
                        text: "receipt_long"
                        color: page.colors.textSecondary
                        font: Theme.icon(18)
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.tradeNo
                        color: page.colors.textPrimary
                        font: Theme.textStyle(14, Font.DemiBold)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Dp.w(8)

                    Text {
                        objectName: "amount"
                        text: card.amountText
                        color: page.colors.textPrimary
                        font: Theme.textStyle(18, Font.Bold)
                    }
                    Rectangle {
                        objectName: "statusBadge"
                        implicitWidth: badgeText.implicitWidth + Dp.w(16)
                        implicitHeight: badgeText.implicitHeight + Dp.h(6)
                        radius: Dp.r(6)
                        color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.1)

                        Text {
                            id: badgeText

                            objectName: "statusText"
                            anchors.centerIn: parent
                            text: AppLocalizations[card.statusKey]
                            // The status's hue, deepened where it would not read on its badge.
                            color: page.colors.readableOnWash(card.statusColor, Qt.alpha(card.statusColor, 0.1), page.colors.surface)
                            font: Theme.textStyle(12, Font.Bold)
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    AbstractButton {
                        id: cancelButton

                        objectName: "cancelOrderButton"
                        visible: card.cancellable
                        implicitHeight: Dp.h(32)
                        implicitWidth: implicitContentWidth + Dp.w(24)
                        Layout.maximumWidth: cardColumn.width / 2
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        onClicked: page.cancelOrder(card.tradeNo)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()

                        contentItem: Text {
                            text: AppLocalizations.v2board_cancelOrder
                            color: page.colors.errorText
                            font: Theme.textStyle(13, Font.DemiBold)
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: Dp.r(8)
                            color: cancelButton.hovered ? Qt.rgba(1, 0.28, 0.34, 0.08) : "transparent"
                            border.color: cancelButton.visualFocus ? page.colors.focusRing : page.colors.error
                            border.width: 1
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
                Text {
                    objectName: "createdAt"
                    text: card.createdText
                    color: page.colors.textTertiary
                    font: Theme.textStyle(12, Font.Normal)
                }
            }
        }
    }
}
