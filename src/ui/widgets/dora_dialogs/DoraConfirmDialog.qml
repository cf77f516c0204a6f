// SPDX-License-Identifier: GPL-3.0-or-later
// The yes/no question: the title, the body, then "取消" and the red confirm button. It finishes
// with true only through the confirm button; "取消", a tap outside and Esc give false. It opens
// with the focus on the safe choice, "取消": Enter and Space press the button that has the focus.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

DoraDialogFrame {
    id: dialog

    property string title
    property string content
    property string confirmText

    initialFocus: cancelButton

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        Text {
            Layout.fillWidth: true
            text: dialog.title
            color: dialog.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: dialog.content
            color: dialog.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Dp.w(8)

            DoraTextButton {
                id: cancelButton

                objectName: "cancelButton"
                text: "取消"
                textColor: dialog.colors.textSecondary
                focusColor: dialog.colors.textPrimary
                onClicked: dialog.finish(false)
            }
            DoraTextButton {
                objectName: "confirmButton"
                text: dialog.confirmText
                textColor: dialog.colors.errorText
                focusColor: dialog.colors.textPrimary
                bold: true
                onClicked: dialog.finish(true)
            }
        }
    }
    contentItem: contentBody
}
