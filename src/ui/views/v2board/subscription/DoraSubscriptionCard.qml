// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's subscription card: the plan with its days badge (red from 3 days down), the
// used and total traffic in GB, and the expiry date or "Permanent"; under them a line while the
// account could not be refreshed, its room kept while it could. It follows the sign-in state through its model.
import QtQuick
import Ravik.UI
import QtQuick.Layouts
import Ravik.L10n

Rectangle {
    id: card

    property DoraSubscriptionModel model: DoraSubscriptionModel {}
    readonly property var colors: Theme.panel

    // Where the figures end, from the card's top.
    readonly property real figuresBottom: content.y + planRow.implicitHeight + content.spacing + figures.implicitHeight

    implicitHeight: content.implicitHeight + 2 * Dp.r(16)
    radius: Dp.r(16)
    color: colors.surface
    border.width: 1
    border.color: colors.border

    Column {
        id: content

        x: Dp.r(16)
        y: Dp.r(16)
        width: card.width - 2 * Dp.r(16)
        spacing: Dp.h(14)

        RowLayout {
            id: planRow

            width: parent.width
            spacing: Dp.w(8)

            // Beside the plan's name, which says it.
            Text {
                text: "workspace_premium"
                font: Theme.icon(20)
                color: card.colors.primary
                Accessible.ignored: true
            }
            Text {
                objectName: "planName"
                Layout.fillWidth: true
                text: card.model.planKind === "named" ? card.model.planName
                    : card.model.planKind === "unknown" ? AppLocalizations.v2board_unknownPlan
                    : AppLocalizations.v2board_noPlan
                color: card.colors.textPrimary
                font: Theme.textStyle(16, Font.Bold)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: badge

                objectName: "daysBadge"
                readonly property color tint: card.model.badgeRed ? card.colors.error : card.colors.primary
                implicitWidth: badgeText.implicitWidth + Dp.w(20)
                implicitHeight: badgeText.implicitHeight + Dp.h(8)
                radius: height / 2
                color: Qt.alpha(tint, 0.15)

                Text {
                    id: badgeText

                    objectName: "daysText"
                    anchors.centerIn: parent
                    text: card.model.permanent ? AppLocalizations.v2board_permanent
                                               : card.model.daysLeft + " " + AppLocalizations.v2board_days
                    // The red deepened where it would not read on its own tint.
                    color: card.model.badgeRed ? card.colors.readableOnWash(card.colors.error, badge.color, card.colors.surface)
                                               : card.colors.textPrimary
                    font: Theme.textStyle(12, Font.DemiBold)
                }
            }
        }
        // Both captions take the taller one's height, so that a caption wrapped onto a second
        // line keeps the two values on one line.
        Item {
            id: figures

            readonly property real half: (width - Dp.w(12)) / 2
            readonly property real captionHeight: Math.max(usedCaption.implicitHeight, expiryCaption.implicitHeight)

            width: parent.width
            implicitHeight: Math.max(used.implicitHeight, expiry.implicitHeight)

            Column {
                id: used

                width: parent.half
                spacing: Dp.h(4)

                Text {
                    id: usedCaption

                    width: parent.width
                    height: figures.captionHeight
                    verticalAlignment: Text.AlignBottom
                    text: AppLocalizations.v2board_trafficUsed + " (GB)"
                    color: card.colors.textSecondary
                    font: Theme.textStyle(12, Font.Normal)
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "trafficText"
                    width: parent.width
                    text: card.model.usedText + " / " + card.model.totalText
                    color: card.colors.textPrimary
                    font: Theme.textStyle(15, Font.Bold)
                    elide: Text.ElideRight
                }
            }
            Column {
                id: expiry

                x: parent.width - width
                width: parent.half
                spacing: Dp.h(4)

                Text {
                    id: expiryCaption

                    width: parent.width
                    height: figures.captionHeight
                    verticalAlignment: Text.AlignBottom
                    horizontalAlignment: Text.AlignRight
                    text: AppLocalizations.v2board_expireDate
                    color: card.colors.textSecondary
                    font: Theme.textStyle(12, Font.Normal)
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "expiryText"
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: card.model.permanent ? AppLocalizations.v2board_permanent : card.model.expiryDate
                    color: card.colors.textPrimary
                    font: Theme.textStyle(15, Font.Bold)
                    elide: Text.ElideRight
                }
            }
        }
        // Its room is kept while the account is fresh: a refresh that fails moves nothing.
        RowLayout {
            objectName: "refreshFailedLine"
            width: parent.width
            opacity: card.model.refreshFailed ? 1 : 0
            Accessible.ignored: !card.model.refreshFailed
            spacing: Dp.w(6)

            Text {
                Layout.alignment: Qt.AlignTop
                text: "cloud_off"
                font: Theme.icon(16)
                color: card.colors.textSecondary
            }
            Text {
                Layout.fillWidth: true
                text: AppLocalizations.v2board_accountNotRefreshed
                color: card.colors.textSecondary
                font: Theme.textStyle(12, Font.Normal)
                wrapMode: Text.Wrap
            }
        }
    }
}
