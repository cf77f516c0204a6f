// SPDX-License-Identifier: GPL-3.0-or-later
// "添加快捷标签": a name and an address, empty at each opening. "添加" hands both to the
// directory and closes the dialog; a blank line is told over the dialog, which stays open with
// what was typed. "取消" and a tap outside close it without a change.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

DoraDialogFrame {
    id: dialog

    required property WebsiteDirectory directory
    readonly property alias nameField: nameInput
    readonly property alias urlField: urlInput
    // The refusal shown last, as `DoraDialogs.showFail` gave it.
    property var refusal: null

    function add() {
        if (!directory.addCustom(nameInput.text, urlInput.text)) {
            refusal = DoraDialogs.showFail(dialog.contentItem, "请填写完整信息");
            return;
        }
        dialog.finish(true);
    }

    objectName: "websiteAddTagDialog"
    initialFocus: nameInput.input

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: Dp.h(12)

        Text {
            Layout.fillWidth: true
            text: "添加快捷标签"
            color: dialog.colors.textPrimary
            font: Theme.textStyle(18, Font.Bold)
            wrapMode: Text.Wrap
        }
        DoraTextField {
            id: nameInput

            objectName: "tagNameField"
            Layout.fillWidth: true
            hint: "名称"
            under: dialog.colors.surface
            onAccepted: urlInput.input.forceActiveFocus()
        }
        DoraTextField {
            id: urlInput

            objectName: "tagUrlField"
            Layout.fillWidth: true
            hint: "https://..."
            under: dialog.colors.surface
            keyboardType: Qt.ImhUrlCharactersOnly
            onAccepted: dialog.add()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Dp.h(4)
            spacing: Dp.w(12)

            DoraSecondaryButton {
                objectName: "cancelButton"
                Layout.fillWidth: true
                under: dialog.colors.surface
                text: "取消"
                pressHandler: () => dialog.finish(false)
            }
            DoraPrimaryButton {
                objectName: "addButton"
                Layout.fillWidth: true
                text: "添加"
                pressHandler: () => dialog.add()
            }
        }
    }
    contentItem: contentBody
}
