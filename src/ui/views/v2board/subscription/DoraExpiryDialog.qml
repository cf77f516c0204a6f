// SPDX-License-Identifier: GPL-3.0-or-later
// The plan reminder: a warning mark (red when the plan has expired or its traffic is used up,
// orange when it expires soon), the title, the message, "Later" (only when not expired) and the
// renew button. Expired, it closes neither on a tap outside nor on Esc. Finishes with "renew"
// through the renew button.
import QtQuick
import QtQuick.Layouts
import Ravik.L10n

DoraDialogFrame {
    id: dialog

    property bool isExpired: false
    property string title
    property string message

    dismissible: !isExpired
    // "Later" while there is one; an expired plan's one way on is to renew, which goes to the shop.
    initialFocus: isExpired ? renew : later

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        RowLayout {
            Layout.fillWidth: true
            spacing: Dp.w(8)

            Text {
                objectName: "reminderMark"
                text: "warning_amber"
                // Decoration: the text beside it says it.
                Accessible.ignored: true
                font: Theme.icon(24)
                color: dialog.isExpired ? dialog.colors.error : dialog.colors.warning
            }
            Text {
                objectName: "reminderTitle"
                Layout.fillWidth: true
                text: dialog.title
                color: dialog.colors.textPrimary
                font: Theme.textStyle(18, Font.Bold)
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "reminderMessage"
            Layout.fillWidth: true
            text: dialog.message
            color: dialog.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        // Side by side, or one above the other when the labels do not fit (Russian).
        GridLayout {
            Layout.fillWidth: true
            Layout.topMargin: Dp.h(8)
            columnSpacing: Dp.w(12)
            rowSpacing: Dp.h(8)
            columns: dialog.isExpired || later.implicitWidth + renew.implicitWidth + columnSpacing <= width ? 2 : 1

            DoraSecondaryButton {
                id: later

                objectName: "laterButton"
                visible: !dialog.isExpired
                Layout.fillWidth: true
                under: dialog.colors.surface
                Layout.preferredWidth: 1
                text: AppLocalizations.v2board_later
                pressHandler: () => dialog.finish(undefined)
            }
            DoraPrimaryButton {
                id: renew

                objectName: "renewButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.columnSpan: dialog.isExpired ? 2 : 1
                text: dialog.isExpired ? AppLocalizations.v2board_goRenew : AppLocalizations.v2board_renewNow
                pressHandler: () => dialog.finish("renew")
            }
        }
    }
    contentItem: contentBody
}
