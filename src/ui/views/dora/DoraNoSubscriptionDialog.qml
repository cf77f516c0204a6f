// SPDX-License-Identifier: GPL-3.0-or-later
// Asked for when the power button finds no valid subscription: a warning mark, the title, the
// message and "Later" / "Go to Shop". Finishes with "shop" through the second button, without a
// value otherwise (also on a tap beside it).
import QtQuick
import QtQuick.Layouts
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    initialFocus: later

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: Dp.r(56)
            implicitHeight: Dp.r(56)
            radius: width / 2
            color: Qt.alpha(dialog.colors.warning, 0.15)

            Text {
                anchors.centerIn: parent
                text: "warning_amber"
                // Decoration: the text beside it says it.
                Accessible.ignored: true
                font: Theme.icon(30)
                color: dialog.colors.warning
            }
        }
        Text {
            objectName: "noSubscriptionTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.v2board_noValidSubscription
            color: dialog.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.v2board_subscriptionExpiredOrTrafficUsed
            color: dialog.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        // Side by side, or one above the other when the labels do not fit (Russian).
        GridLayout {
            id: buttons

            Layout.fillWidth: true
            Layout.topMargin: Dp.h(8)
            columnSpacing: Dp.w(12)
            rowSpacing: Dp.h(8)
            columns: later.implicitWidth + shop.implicitWidth + columnSpacing <= width ? 2 : 1

            DoraSecondaryButton {
                id: later

                objectName: "laterButton"
                Layout.fillWidth: true
                under: dialog.colors.surface
                Layout.preferredWidth: 1
                text: AppLocalizations.v2board_later
                pressHandler: () => dialog.finish(undefined)
            }
            DoraPrimaryButton {
                id: shop

                objectName: "goToShopButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: AppLocalizations.v2board_goToShop
                pressHandler: () => dialog.finish("shop")
            }
        }
    }
    contentItem: contentBody
}
