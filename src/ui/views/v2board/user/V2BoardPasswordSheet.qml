// SPDX-License-Identifier: GPL-3.0-or-later
// The change-password sheet's content: the current, new and repeated password in a card and the
// button. A refused entry is told in the fail dialog and the sheet stays open with the typed text;
// accepted entries close the sheet with {current, fresh}.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.L10n

Item {
    id: content

    // Set by the sheet that shows the content.
    property var sheet
    readonly property var colors: Theme.panel
    readonly property alias currentField: currentField
    readonly property alias newField: newField
    readonly property alias repeatField: repeatField
    // The refusal shown last, as `DoraDialogs.showFail` gave it.
    property var refusal: null

    function submit() {
        const key = UserCentreLogic.passwordRefusal(currentField.text, newField.text, repeatField.text);
        if (key.length > 0) {
            refusal = DoraDialogs.showFail(content, AppLocalizations[key]);
            return;
        }
        sheet.finish({
            "current": currentField.text,
            "fresh": newField.text
        });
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
            spacing: Dp.h(20)

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: fields.implicitHeight + Dp.r(32)
                radius: Dp.r(16)
                color: content.colors.surface
                border.width: 1
                border.color: content.colors.border

                ColumnLayout {
                    id: fields

                    anchors.fill: parent
                    anchors.margins: Dp.r(16)
                    spacing: Dp.h(14)

                    DoraPasswordField {
                        id: currentField

                        objectName: "currentPassword"
                        Layout.fillWidth: true
                        label: AppLocalizations.v2board_currentPassword
                        hint: AppLocalizations.v2board_enterCurrentPassword
                    }
                    DoraPasswordField {
                        id: newField

                        objectName: "newPassword"
                        Layout.fillWidth: true
                        label: AppLocalizations.v2board_newPassword
                        hint: AppLocalizations.v2board_enterNewPassword
                    }
                    DoraPasswordField {
                        id: repeatField

                        objectName: "repeatPassword"
                        Layout.fillWidth: true
                        label: AppLocalizations.v2board_confirmPassword
                        hint: AppLocalizations.v2board_confirmNewPassword
                        onAccepted: content.submit()
                    }
                }
            }
            V2BoardUserPill {
                objectName: "changePasswordButton"
                Layout.fillWidth: true
                text: AppLocalizations.v2board_changePassword
                icon: "arrow_forward"
                iconAfter: true
                onClicked: content.submit()
            }
        }
    }
}
