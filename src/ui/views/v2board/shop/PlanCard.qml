// SPDX-License-Identifier: GPL-3.0-or-later
// One plan in the shop: its name, the chosen period's price with the saving against the monthly
// price, the period chips, up to four feature lines and Buy, which opens the purchase sheet with
// the chosen period. The chosen period belongs to the card's position: a plan of another id at
// that position starts again from its default period.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

Rectangle {
    id: card

    // The plan's row ({id, name, content, weekPrice, ...}; prices in cents or null).
    property var plan: ({})
    property var paymentMethods: []
    property bool isDark: Theme.dark
    // The card's `onPurchased`: called without arguments after a successful purchase.
    property var purchasedHandler: null
    // The account balance in cents.
    property real balance: 0
    // The screen the purchase's sheet and dialogs belong to (the shop): they outlive the card,
    // which the list may make anew.
    property Item screen: card

    // The chosen period key, or "" when the plan has no positive price.
    property string selectedPeriod
    property var shownPlanId: undefined

    readonly property var colors: isDark ? Theme.panelDark : Theme.panelLight
    readonly property var chips: ShopLogic.priceItems(plan)
    readonly property var shown: ShopLogic.shownPrice(plan, selectedPeriod)
    readonly property var features: ShopLogic.cardFeatures(plan.content === undefined ? null : plan.content)
    readonly property bool hasChips: chips.length > 0

    function followPlan() {
        if (plan.id === shownPlanId)
            return;
        shownPlanId = plan.id;
        selectedPeriod = ShopLogic.defaultPeriod(plan);
    }
    function showPurchaseSheet() {
        ShopDialogs.showPurchaseSheet(card.screen, card.plan, card.paymentMethods, card.balance, card.selectedPeriod,
            card.purchasedHandler);
    }

    onPlanChanged: followPlan()
    Component.onCompleted: followPlan()

    implicitHeight: body.implicitHeight + Dp.h(40)
    radius: Dp.r(16)
    color: colors.surface
    border.width: 1
    border.color: colors.border

    ColumnLayout {
        id: body

        anchors.fill: parent
        anchors.margins: Dp.r(20)
        spacing: Dp.h(12)

        Text {
            objectName: "planName"
            Layout.fillWidth: true
            text: card.plan.name || ""
            color: card.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }

        Row {
            objectName: "priceLine"
            visible: card.hasChips
            Layout.alignment: Qt.AlignHCenter
            spacing: Dp.w(2)

            Text {
                id: priceText

                objectName: "price"
                text: card.shown.price === undefined ? "" : ShopLogic.formatMoney(card.shown.price)
                color: card.colors.textPrimary
                font: Theme.textStyle(28, Font.Bold)
            }
            Text {
                objectName: "periodLabel"
                anchors.baseline: priceText.baseline
                text: card.shown.labelKey === undefined ? "" : " /" + AppLocalizations[card.shown.labelKey]
                color: card.colors.textSecondary
                font: Theme.textStyle(14, Font.Normal)
            }
        }

        Row {
            objectName: "savingLine"
            visible: card.hasChips && card.shown.saving > 0
            Layout.alignment: Qt.AlignHCenter
            spacing: Dp.w(8)

            Text {
                objectName: "fullPrice"
                anchors.verticalCenter: parent.verticalCenter
                text: card.shown.fullPrice === undefined ? "" : ShopLogic.formatMoney(card.shown.fullPrice)
                color: card.colors.textTertiary
                font.family: Theme.fontFamily
                font.pixelSize: Dp.sp(13)
                font.strikeout: true
            }
            Rectangle {
                implicitWidth: badge.implicitWidth + Dp.w(12)
                implicitHeight: badge.implicitHeight + Dp.h(4)
                radius: Dp.r(6)
                color: Qt.rgba(0.624, 0.910, 0.439, 0.25)

                Text {
                    id: badge

                    objectName: "savingBadge"
                    anchors.centerIn: parent
                    text: card.shown.saving === undefined ? "" : AppLocalizations.v2board_save
                        + ShopLogic.formatMoney(card.shown.saving)
                    color: card.isDark ? card.colors.primary : "#2E7D32"
                    font: Theme.textStyle(12, Font.Bold)
                }
            }
        }

        Flow {
            objectName: "chips"
            visible: card.hasChips
            // As wide as its chips in one row, at most the card's width: centred when they fit.
            Layout.preferredWidth: Math.min(body.width, oneRowWidth)
            Layout.alignment: Qt.AlignHCenter
            spacing: Dp.w(8)

            readonly property real oneRowWidth: {
                let total = 0;
                for (let i = 0; i < children.length; ++i)
                    if (children[i].objectName === "periodChip")
                        total += children[i].implicitWidth + (total > 0 ? spacing : 0);
                return total;
            }

            Repeater {
                model: card.chips

                PeriodChip {
                    required property var modelData

                    text: AppLocalizations[modelData.labelKey]
                    selected: modelData.key === card.selectedPeriod
                    selectedFill: card.colors.primary
                    selectedLabel: card.colors.onPrimary
                    onClicked: card.selectedPeriod = modelData.key
                }
            }
        }

        Repeater {
            model: card.features

            RowLayout {
                id: featureRow

                required property var modelData
                readonly property bool supported: modelData.support === true

                objectName: "feature"
                Layout.fillWidth: true
                spacing: Dp.w(8)

                Text {
                    text: "check_circle"
                    color: "#9FE870"
                    font: Theme.icon(16)
                    // A bullet: the feature beside it is the content.
                    Accessible.ignored: true
                }
                Text {
                    Layout.fillWidth: true
                    text: featureRow.modelData.feature
                    color: featureRow.supported ? card.colors.textPrimary : card.colors.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Dp.sp(14)
                    font.strikeout: !featureRow.supported
                    // One line each.
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }

        ShopActionButton {
            objectName: "buyButton"
            Layout.fillWidth: true
            text: AppLocalizations.v2board_buy
            iconName: "arrow_forward"
            fillColor: card.colors.primary
            labelColor: card.colors.onPrimary
            onClicked: card.showPurchaseSheet()
        }
    }
}
