// SPDX-License-Identifier: GPL-3.0-or-later
// The recharge sheet's content over one `RechargeModel` (its payment methods already loaded): the
// preset chips with their bonus lines, the reward banner, the amount field, the method chips and
// the pay button. A refused submission is told in the fail dialog and the sheet stays open; an
// accepted one closes the sheet with true, and the user centre creates the deposit.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Ravik.L10n

Item {
    id: content

    // Set by the sheet that shows the content.
    property var sheet
    property RechargeModel recharge
    readonly property var colors: Theme.panel
    readonly property alias amountField: amountInput
    property var refusal: null

    function submit() {
        if (!recharge)
            return;
        const cents = recharge.submittableCents();
        if (cents === null || cents === undefined) {
            refusal = DoraDialogs.showFail(content, AppLocalizations.v2board_enterRechargeAmount);
            return;
        }
        sheet.finish(true);
    }

    // A chip takes the keyboard as a button does: Tab stops on it in the order it stands, its
    // ring shows round it, and Enter or Space chooses it.
    component Chip: AbstractButton {
        id: chip

        property string label
        property string extra
        property bool chosen: false
        // Keeps the bonus line's room when there is no bonus, so that chips beside ones with a
        // bonus are as tall as they are.
        property bool reserveExtra: false
        readonly property var colors: Theme.panel
        readonly property color chosenBorder: Theme.dark ? "white" : "black"
        // The chip's outline, as drawn.
        readonly property var border: background ? (background as Rectangle).border : null

        signal tapped

        implicitWidth: Math.max(Dp.w(84), implicitContentWidth + Dp.w(24))
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        topPadding: Dp.h(8)
        bottomPadding: Dp.h(8)
        focusPolicy: Qt.StrongFocus
        Accessible.name: extra.length > 0 ? label + " " + extra : label
        Accessible.checked: chosen
        onClicked: tapped()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        background: Rectangle {
            radius: Dp.r(12)
            color: chip.colors.surface
            border.width: chip.chosen ? 2 : 1
            border.color: chip.chosen ? chip.chosenBorder : chip.colors.border

            // Outside the chip's own border, whole pixels away from it.
            Rectangle {
                objectName: "chipFocusRing"
                anchors.fill: parent
                anchors.margins: -Math.max(3, Math.round(Dp.r(3)))
                radius: parent.radius + Math.max(3, Math.round(Dp.r(3)))
                color: "transparent"
                visible: chip.visualFocus
                border.width: 2
                border.color: chip.colors.focusRing
            }
        }
        // The label and the bonus line, centred; without a bonus, the room of one is kept where a
        // chip beside has one.
        contentItem: Item {
            implicitWidth: (children[0] as Item).implicitWidth
            implicitHeight: (children[0] as Item).implicitHeight + (chip.extra.length === 0 && chip.reserveExtra ? Dp.h(2) + (children[1] as Item).implicitHeight : 0)

            Column {
                anchors.centerIn: parent
                spacing: Dp.h(2)

                Text {
                    objectName: "chipLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: chip.label
                    color: chip.colors.textPrimary
                    font: Theme.textStyle(16, chip.chosen ? Font.Bold : Font.Medium)
                }
                Text {
                    objectName: "chipBonus"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: chip.extra.length > 0
                    text: chip.extra
                    color: chip.colors.accentText
                    font: Theme.textStyle(11, Font.DemiBold)
                }
            }
            // Measures a bonus line; never shown.
            Text {
                visible: false
                text: " "
                font: Theme.textStyle(11, Font.DemiBold)
            }
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + Dp.h(16) + Qt.inputMethod.keyboardRectangle.height + Dp.h(24) // qmllint disable type
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Component.onCompleted: Qt.callLater(() => { // qmllint disable type
            if (content.sheet)
                content.sheet.attachScroll(flick);
        })

        ColumnLayout {
            id: column

            x: Dp.w(16)
            y: Dp.h(16)
            width: flick.width - Dp.w(32)
            spacing: Dp.h(12)

            Text {
                Layout.fillWidth: true
                text: AppLocalizations.v2board_rechargeAmount
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
                elide: Text.ElideRight
            }
            Flow {
                id: presetFlow

                readonly property bool anyBonus: content.recharge !== null && content.recharge.presets.some(preset => preset.bonus > 0) // qmllint disable type

                Layout.fillWidth: true
                spacing: Dp.w(10)

                Repeater {
                    model: content.recharge ? content.recharge.presets : []

                    Chip {
                        required property var modelData

                        objectName: "preset-" + modelData.amount
                        label: "¥" + modelData.amount
                        extra: modelData.bonus > 0 ? "送¥" + modelData.bonus : ""
                        reserveExtra: presetFlow.anyBonus
                        chosen: content.recharge !== null && content.recharge.selectedPreset === modelData.amount
                        onTapped: {
                            if (content.recharge)
                                content.recharge.choosePreset(modelData.amount);
                        }
                    }
                }
            }
            Rectangle {
                id: rewardBanner

                objectName: "rewardBanner"
                Layout.fillWidth: true
                implicitHeight: bannerRow.implicitHeight + Dp.h(20)
                radius: Dp.r(10)
                color: Qt.rgba(0.624, 0.910, 0.439, 0.12)
                // The accent's text green made readable on this wash over the look's page of
                // least contrast.
                readonly property color ink: content.colors.readableOnWash(content.colors.accentText, color, Theme.dark ? content.colors.surfaceVariant : content.colors.background)

                RowLayout {
                    id: bannerRow

                    anchors.fill: parent
                    anchors.leftMargin: Dp.w(12)
                    anchors.rightMargin: Dp.w(12)
                    spacing: Dp.w(8)

                    Text {
                        text: "card_giftcard"
                        color: Theme.accent
                        font: Theme.icon(18)
                        // Decoration: the text beside it says it.
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "充值奖励: 充100送10 · 充200送20 · 充300送35"
                        color: rewardBanner.ink
                        font: Theme.textStyle(12, Font.Medium)
                        wrapMode: Text.Wrap
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                text: AppLocalizations.v2board_enterRechargeAmount
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
                elide: Text.ElideRight
            }
            DoraFieldBox {
                Layout.fillWidth: true
                Layout.preferredHeight: Dp.h(48)
                implicitHeight: Dp.h(48)
                focused: amountInput.activeFocus
                // On the sheet's own grey the box takes its surface (and its outline, as every box).
                color: content.colors.surface

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Dp.w(16)
                    anchors.rightMargin: Dp.w(16)
                    spacing: 0

                    Text {
                        text: "¥ "
                        color: content.colors.textPrimary
                        font: Theme.textStyle(15, Font.Medium)
                    }
                    DoraInput {
                        id: amountInput

                        objectName: "rechargeAmount"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        placeholderText: AppLocalizations.v2board_enterRechargeAmount
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: content.recharge ? content.recharge.amountText : ""
                        onTextEdited: {
                            if (content.recharge)
                                content.recharge.amountText = text;
                        }
                        onAccepted: content.submit()
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                text: "支付方式"
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
                elide: Text.ElideRight
            }
            Flow {
                objectName: "methodChips"
                Layout.fillWidth: true
                spacing: Dp.w(10)

                Repeater {
                    model: content.recharge ? content.recharge.paymentMethods : []

                    Chip {
                        required property var modelData

                        objectName: "method-" + modelData.id
                        label: modelData.name
                        chosen: content.recharge !== null && content.recharge.selectedMethodId === modelData.id
                        onTapped: {
                            if (content.recharge)
                                content.recharge.selectedMethodId = modelData.id;
                        }
                    }
                }
            }
            V2BoardUserPill {
                objectName: "rechargeButton"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(8)
                text: AppLocalizations.v2board_recharge
                icon: "arrow_forward"
                iconAfter: true
                onClicked: content.submit()
            }
        }
    }
}
