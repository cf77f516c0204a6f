// SPDX-License-Identifier: GPL-3.0-or-later
// The purchase sheet's content: period chips, the coupon field with Verify, the payment methods,
// the price details and Buy Now. Made by ShopDialogs.showPurchaseSheet, which gives it the plan,
// the payment methods, the balance, the period to open on and the purchase's road.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

Item {
    id: content

    // The plan row to buy.
    required property var plan
    // The payment methods to offer ({id, name, payment, icon}), in the panel's order.
    required property var paymentMethods
    // The account balance in cents.
    required property real balance
    // A period key to open on, or null for the plan's default.
    required property var initialPeriod
    // The purchase's road in ShopDialogs: {onSuccess, host, sheetOpen, sheet}.
    required property var request
    // The sheet that holds this content (set by the sheet).
    property var sheet
    readonly property alias purchase: purchaseModel
    readonly property var colors: Theme.panel
    readonly property bool isDark: Theme.dark
    readonly property var details: purchaseModel.details

    function verify() {
        if (purchaseModel.isLoading)
            return;
        purchaseModel.verifyCoupon().then(result => ShopDialogs.afterVerify(result, content.request));
    }
    function buy() {
        if (purchaseModel.isLoading)
            return;
        ShopDialogs.buy(purchaseModel, content.request, {
            "paid": PaymentResult.Paid,
            "waiting": PaymentResult.Waiting,
            "urlRefused": PaymentResult.UrlRefused,
            "failed": PaymentResult.Failed
        });
    }

    Component.onCompleted: {
        purchaseModel.plan = plan || {};
        purchaseModel.paymentMethods = paymentMethods || [];
        purchaseModel.balance = balance || 0;
        purchaseModel.chooseDefaults(initialPeriod);
    }

    PurchaseModel {
        id: purchaseModel
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + Dp.h(24)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        ColumnLayout {
            id: column

            x: Dp.w(20)
            y: Dp.h(12)
            width: scroller.width - Dp.w(40)
            spacing: Dp.h(12)

            Text {
                Layout.fillWidth: true
                text: AppLocalizations.v2board_selectPeriod
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
            }
            Flow {
                objectName: "sheetPeriods"
                Layout.fillWidth: true
                spacing: Dp.w(8)

                Repeater {
                    model: purchaseModel.priceItems

                    PeriodChip {
                        required property var modelData

                        text: AppLocalizations[modelData.labelKey]
                        selected: modelData.key === purchaseModel.selectedPeriod
                        // Inverted colours for the chosen period.
                        selectedFill: content.colors.textPrimary
                        selectedLabel: content.colors.background
                        onClicked: purchaseModel.selectedPeriod = modelData.key
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                text: AppLocalizations.v2board_couponCode
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Dp.w(8)

                DoraTextField {
                    id: couponField

                    objectName: "couponField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: Dp.w(200)
                    hint: AppLocalizations.v2board_enterCouponCode
                    onTextChanged: purchaseModel.couponText = text
                    onAccepted: content.verify()

                    Text {
                        objectName: "couponAccepted"
                        visible: purchaseModel.coupon !== null && purchaseModel.coupon !== undefined
                        anchors.right: parent.right
                        anchors.rightMargin: Dp.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        text: "check_circle"
                        // It says the coupon holds: the accent deepened to read on the field.
                        color: Theme.panel.accentText
                        font: Theme.icon(20)
                    }
                }
                ShopActionButton {
                    objectName: "verifyButton"
                    Layout.preferredHeight: couponField.height
                    text: AppLocalizations.v2board_verify
                    fillColor: content.colors.fieldFill(content.colors.background)
                    outlineColor: content.colors.border
                    labelColor: content.colors.textPrimary
                    busy: purchaseModel.isLoading
                    onClicked: content.verify()
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                text: AppLocalizations.v2board_paymentMethod
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
            }
            Flow {
                objectName: "paymentMethods"
                Layout.fillWidth: true
                spacing: Dp.w(8)

                Repeater {
                    model: purchaseModel.paymentMethods

                    AbstractButton {
                        id: method

                        required property var modelData
                        readonly property bool selected: purchaseModel.selectedPaymentMethodId === modelData.id

                        objectName: "paymentMethod"
                        implicitHeight: Dp.h(40)
                        implicitWidth: Math.min(column.width, methodRow.implicitWidth + Dp.w(24))
                        text: modelData.name
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        Accessible.checked: selected
                        onClicked: purchaseModel.selectedPaymentMethodId = modelData.id
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()

                        // The centred row sizes the button, so it is made at once (not deferred as
                        // a content item is) and shown as the content item.
                        readonly property Item face: Item {
                            RowLayout {
                                id: methodRow

                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, method.width - Dp.w(24))
                                spacing: Dp.w(8)

                                PaymentMethodIcon {
                                    icon: method.modelData.icon
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: method.text
                                    color: content.colors.textPrimary
                                    font: Theme.textStyle(14, method.selected ? Font.Bold : Font.Normal)
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        contentItem: face
                        background: Rectangle {
                            radius: Dp.r(10)
                            color: method.hovered ? content.colors.surfaceVariant : content.colors.surface
                            border.width: method.selected ? 2 : 1
                            border.color: method.selected ? (content.isDark ? "white" : "black") : content.colors.border

                            // Keyboard focus: a ring just outside the tile.
                            Rectangle {
                                objectName: "paymentMethodFocusRing"
                                anchors.fill: parent
                                anchors.margins: -Dp.r(4)
                                radius: parent.radius + Dp.r(4)
                                color: "transparent"
                                visible: method.visualFocus
                                border.width: 2
                                border.color: content.colors.focusRing
                            }
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }

            // Price details.
            Rectangle {
                objectName: "priceDetails"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                implicitHeight: detailRows.implicitHeight + Dp.h(28)
                radius: Dp.r(12)
                color: content.colors.surface

                ColumnLayout {
                    id: detailRows

                    x: Dp.w(16)
                    y: Dp.h(14)
                    width: parent.width - Dp.w(32)
                    spacing: Dp.h(10)

                    PriceRow {
                        objectName: "planPriceRow"
                        label: AppLocalizations.v2board_planPrice
                        amount: ShopLogic.formatMoney(content.details.selectedPrice)
                        tint: content.colors.textPrimary
                    }
                    PriceRow {
                        objectName: "discountRow"
                        visible: purchaseModel.coupon !== null && purchaseModel.coupon !== undefined
                            && content.details.discount > 0
                        label: AppLocalizations.v2board_couponDiscount
                        amount: ShopLogic.formatDeduction(content.details.discount)
                        tint: content.colors.accentText
                    }
                    PriceRow {
                        objectName: "deductionRow"
                        visible: content.details.balanceDeduction > 0
                        label: AppLocalizations.v2board_balanceDeduction
                        amount: ShopLogic.formatDeduction(content.details.balanceDeduction)
                        tint: content.colors.errorText
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: content.colors.divider
                    }
                    PriceRow {
                        objectName: "amountDueRow"
                        label: AppLocalizations.v2board_amountDue
                        amount: ShopLogic.formatMoney(content.details.amountDue)
                        tint: content.colors.textPrimary
                        large: true
                    }
                }
            }

            ShopActionButton {
                objectName: "buyNowButton"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(8)
                implicitHeight: Dp.h(52)
                text: AppLocalizations.v2board_buyNow
                iconName: "shopping_cart"
                fillColor: content.colors.primary
                labelColor: content.colors.onPrimary
                busy: purchaseModel.isLoading
                busyOpacity: 0.5
                onClicked: content.buy()
            }
        }
    }

    component PriceRow: RowLayout {
        property string label
        property string amount
        property color tint
        property bool large: false

        Layout.fillWidth: true
        spacing: Dp.w(8)

        Text {
            Layout.fillWidth: true
            text: parent.label
            color: parent.tint
            font: Theme.textStyle(parent.large ? 15 : 14, parent.large ? Font.DemiBold : Font.Normal)
            elide: Text.ElideRight
        }
        Text {
            objectName: "amount"
            text: parent.amount
            color: parent.tint
            font: Theme.textStyle(parent.large ? 22 : 14, parent.large ? Font.Bold : Font.DemiBold)
        }
    }
}
