// SPDX-License-Identifier: GPL-3.0-or-later
// "发现新版本": the running and the offered version, then "稍后再说" (close) and "立即更新", which
// closes the dialog and opens the download address through the URL guard; an address the guard
// refuses is ignored. A tap outside closes it. The texts are the same in every language.
import QtQuick
import QtQuick.Layouts
import Ravik.UI

DoraDialogFrame {
    id: dialog

    property string currentVersion
    property string latestVersion
    property string downloadUrl

    objectName: "updateDialog"
    initialFocus: updateButton
    onFinished: value => {
        if (value === true)
            UrlOpener.openServerUrl(dialog.downloadUrl);
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        RowLayout {
            Layout.fillWidth: true
            spacing: Dp.w(8)

            Text {
                text: "system_update"
                color: Theme.accent
                font: Theme.icon(24)
                // Decoration: the title beside it says it.
                Accessible.ignored: true
            }
            Text {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: "发现新版本"
                color: dialog.colors.textPrimary
                font: Theme.textStyle(18, Font.Bold)
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "updateBody"
            Layout.fillWidth: true
            text: "当前版本: v" + dialog.currentVersion + "\n最新版本: v" + dialog.latestVersion + "\n建议更新到最新版本以获得更好的体验"
            color: dialog.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Dp.w(8)

            DoraTextButton {
                objectName: "laterButton"
                text: "稍后再说"
                textColor: dialog.colors.textSecondary
                focusColor: dialog.colors.textPrimary
                onClicked: dialog.finish(false)
            }
            DoraTextButton {
                id: updateButton

                objectName: "updateButton"
                text: "立即更新"
                textColor: dialog.colors.accentText
                focusColor: dialog.colors.textPrimary
                bold: true
                onClicked: dialog.finish(true)
            }
        }
    }
    contentItem: contentBody
}
