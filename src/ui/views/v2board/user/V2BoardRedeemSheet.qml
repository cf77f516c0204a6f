// SPDX-License-Identifier: GPL-3.0-or-later
// The gift-card sheet's content: the label, the code field and the button. A code that is empty
// once trimmed is refused in the fail dialog and the sheet stays open; a code goes to the panel
// through `redeemHandler(code)` (a task that resolves to null or the failure's text) while the
// sheet stays open: redeemed, the sheet closes with the trimmed code; refused, it stays open with
// the code as typed and the panel's reason in the fail dialog. One press sends one request.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Layouts
import Ravik.L10n

Item {
    id: content

    // Set by the sheet that shows the content.
    property var sheet
    readonly property var colors: Theme.panel
    readonly property alias codeField: codeField
    property var refusal: null
    property var redeemHandler: null
    property bool busy: false
    // Cleared when the content goes; an answer that comes later is dropped.
    readonly property var life: ({
            "alive": true
        })

    Component.onDestruction: life.alive = false

    function submit() {
        if (busy)
            return;
        const code = UserCentreLogic.giftCode(codeField.text);
        if (code.length === 0) {
            refusal = DoraDialogs.showFail(content, AppLocalizations.v2board_redeem);
            return;
        }
        busy = true;
        const life = content.life;
        content.redeemHandler(code).then(error => { // qmllint disable type
            if (!life.alive)
                return;
            content.busy = false;
            if (error === null || error === undefined)
                content.sheet.finish(code);
            else
                content.refusal = DoraDialogs.showFail(content, error);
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
            spacing: Dp.h(14)

            Text {
                Layout.fillWidth: true
                text: AppLocalizations.v2board_redeem
                color: content.colors.textPrimary
                font: Theme.textStyle(15, Font.DemiBold)
                elide: Text.ElideRight
            }
            DoraTextField {
                id: codeField

                objectName: "giftCode"
                Layout.fillWidth: true
                Layout.preferredHeight: Dp.h(48)
                implicitHeight: Dp.h(48)
                hint: AppLocalizations.v2board_redeem
                // On the sheet's own grey the box takes its surface (and its outline, as every box).
                color: content.colors.surface
                onAccepted: content.submit()
            }
            V2BoardUserPill {
                objectName: "redeemButton"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(6)
                text: AppLocalizations.v2board_redeem
                icon: "redeem"
                onClicked: content.submit()
            }
        }
    }
}
