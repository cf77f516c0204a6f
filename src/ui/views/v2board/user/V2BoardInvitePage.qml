// SPDX-License-Identifier: GPL-3.0-or-later
// The invitation codes and the commission, as the content of a bottom sheet titled "Invite
// Friends"; open it with `V2BoardUserSheets.openInvite(screen)`. 700 design units high, its
// column scrolls: the commission card, "Generate Code" and "Transfer to Balance", one row per
// code with Copy when the invitation address is known. It loads when made and after its actions.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

Item {
    id: page

    // Set by the sheet that shows the page.
    property var sheet
    readonly property var colors: Theme.panel
    readonly property V2BoardInviteModel invite: V2BoardInviteModel {
        onGenerateFailed: error => DoraDialogs.showFail(page, error, 3000)
        onTransferred: {
            DoraDialogs.dismiss(page.loadingDialog);
            DoraDialogs.showSuccess(page, AppLocalizations.v2board_transferSuccess);
        }
        onTransferFailed: error => {
            DoraDialogs.dismiss(page.loadingDialog);
            DoraDialogs.showFail(page, AppLocalizations.current.v2board_transferFailed(error));
        }
    }
    property var loadingDialog: null
    // How long the snack bar of a copy stays, in milliseconds (0: until the next copy).
    property int snackDuration: 2000
    // The transfer dialog opened last.
    property var transferDialog: null
    // The open transfer dialog's question: its answer is dropped once the page has gone.
    property var asking: null
    property Component transferComponent

    implicitHeight: Dp.h(700)

    function generateCode() {
        invite.generateCode();
    }

    // Opens the transfer dialog; an accepted amount is sent at once. Returns the dialog.
    function showTransferDialog(): var {
        transferComponent = transferComponent || Qt.createComponent("qrc:/qt/qml/Ravik/UI/V2BoardTransferDialog.qml");
        const question = {
            "gone": false
        };
        asking = question;
        const dialog = DoraDialogs.open(transferComponent, page, {
            "invite": invite
        });
        dialog.finished.connect(cents => {
            if (question.gone || cents === undefined)
                return;
            page.loadingDialog = DoraDialogs.showLoading(page, AppLocalizations.v2board_transferring);
            page.invite.transfer(cents);
        });
        transferDialog = dialog;
        return dialog;
    }

    function copyToClipboard(text: string) {
        invite.copyToClipboard(text);
        snack.show(AppLocalizations.v2board_copied);
    }

    Component.onCompleted: invite.loadData()
    Component.onDestruction: {
        if (asking)
            asking.gone = true;
    }

    DoraSpinner {
        objectName: "inviteLoading"
        anchors.centerIn: parent
        visible: page.invite.loading
        size: Dp.r(32)
        color: Theme.accent
    }

    Flickable {
        id: flick

        objectName: "inviteColumn"
        anchors.fill: parent
        anchors.topMargin: Dp.h(8)
        visible: !page.invite.loading
        contentWidth: width
        contentHeight: column.implicitHeight + Dp.h(40)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}
        Component.onCompleted: Qt.callLater(() => { // qmllint disable type
            if (page.sheet)
                page.sheet.attachScroll(flick);
        })

        ColumnLayout {
            id: column

            x: Dp.w(16)
            width: flick.width - Dp.w(32)
            spacing: Dp.h(16)

            // The commission card.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + Dp.r(40)
                radius: Dp.r(16)
                color: page.colors.surface
                border.color: page.colors.border
                border.width: 1

                ColumnLayout {
                    id: cardColumn

                    anchors.fill: parent
                    anchors.margins: Dp.r(20)
                    spacing: Dp.h(10)

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Dp.w(8)

                        Text {
                            Layout.fillWidth: true
                            text: AppLocalizations.v2board_commissionBalance
                            color: page.colors.textSecondary
                            font: Theme.textStyle(14, Font.Medium)
                            elide: Text.ElideRight
                        }
                        Rectangle {
                            implicitWidth: rateLabel.implicitWidth + Dp.w(16)
                            implicitHeight: rateLabel.implicitHeight + Dp.h(6)
                            Layout.maximumWidth: cardColumn.width * 0.6
                            radius: height / 2
                            color: Qt.rgba(0.62, 0.91, 0.44, 0.18)

                            Text {
                                id: rateLabel

                                objectName: "rate"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - Dp.w(16))
                                text: AppLocalizations.current.v2board_commissionRate(page.invite.rateText)
                                color: page.colors.textPrimary
                                font: Theme.textStyle(12, Font.DemiBold)
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Text {
                        objectName: "available"
                        text: page.invite.availableText
                        color: page.colors.textPrimary
                        font: Theme.textStyle(32, Font.Bold)
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: page.colors.divider
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Dp.w(8)

                        Repeater {
                            model: [
                                {
                                    "name": "invited",
                                    "caption": AppLocalizations.v2board_invited,
                                    "value": AppLocalizations.current.v2board_invitedCount(page.invite.invitedText)
                                },
                                {
                                    "name": "totalCommission",
                                    "caption": AppLocalizations.v2board_totalCommission,
                                    "value": page.invite.totalCommissionText
                                },
                                {
                                    "name": "pendingCommission",
                                    "caption": AppLocalizations.v2board_pendingCommission,
                                    "value": page.invite.pendingCommissionText
                                }
                            ]

                            delegate: ColumnLayout {
                                id: figure

                                required property var modelData

                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: Dp.h(4)

                                Text {
                                    Layout.fillWidth: true
                                    text: figure.modelData.caption
                                    color: page.colors.textTertiary
                                    font: Theme.textStyle(12, Font.Normal)
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: figure.modelData.name
                                    Layout.fillWidth: true
                                    text: figure.modelData.value
                                    color: page.colors.textPrimary
                                    font: Theme.textStyle(15, Font.Bold)
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }

            // The two quick actions.
            RowLayout {
                Layout.fillWidth: true
                spacing: Dp.w(16)

                Repeater {
                    model: [
                        {
                            "name": "generateCodeButton",
                            "icon": "add",
                            "caption": AppLocalizations.v2board_generateCode
                        },
                        {
                            "name": "transferButton",
                            "icon": "swap_horiz",
                            "caption": AppLocalizations.v2board_transferToBalance
                        }
                    ]

                    delegate: ColumnLayout {
                        id: action

                        required property var modelData
                        required property int index

                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: Dp.h(6)

                        AbstractButton {
                            id: actionButton

                            objectName: action.modelData.name
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: Dp.r(52)
                            implicitHeight: Dp.r(52)
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: action.modelData.caption
                            onClicked: action.index === 0 ? page.generateCode() : page.showTransferDialog()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()

                            contentItem: Text {
                                text: action.modelData.icon
                                color: page.colors.onPrimary
                                font: Theme.icon(24)
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: width / 2
                                color: actionButton.hovered ? Qt.darker(page.colors.primary, 1.08) : page.colors.primary

                                // Keyboard focus: a ring just outside the disc, on the page.
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: -Dp.r(4)
                                    radius: width / 2
                                    color: "transparent"
                                    visible: actionButton.visualFocus
                                    border.width: 2
                                    border.color: page.colors.focusRing
                                }
                            }
                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: action.modelData.caption
                            color: page.colors.textPrimary
                            font: Theme.textStyle(13, Font.Medium)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Text {
                objectName: "noInviteCode"
                Layout.fillWidth: true
                visible: page.invite.count === 0
                text: AppLocalizations.v2board_noInviteCode
                color: page.colors.textSecondary
                font: Theme.textStyle(14, Font.Normal)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Repeater {
                model: page.invite

                delegate: Rectangle {
                    id: codeRow

                    required property int index
                    required property string code
                    required property string createdDate
                    required property string link

                    objectName: "code-" + index
                    Layout.fillWidth: true
                    implicitHeight: codeLayout.implicitHeight + Dp.r(28)
                    radius: Dp.r(12)
                    color: page.colors.surface
                    border.color: page.colors.border
                    border.width: 1

                    RowLayout {
                        id: codeLayout

                        anchors.fill: parent
                        anchors.margins: Dp.r(14)
                        spacing: Dp.w(12)

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Dp.h(4)

                            Text {
                                objectName: "created"
                                Layout.fillWidth: true
                                text: AppLocalizations.current.v2board_inviteCodeCreated(codeRow.createdDate)
                                color: page.colors.textTertiary
                                font: Theme.textStyle(12, Font.Normal)
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "code"
                                Layout.fillWidth: true
                                text: codeRow.code
                                color: page.colors.textPrimary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.textStyle(18, Font.Bold).pixelSize
                                font.bold: true
                                font.letterSpacing: Dp.r(1.5)
                                elide: Text.ElideRight
                            }
                        }
                        AbstractButton {
                            id: copyButton

                            objectName: "copyButton"
                            visible: codeRow.link.length > 0
                            implicitHeight: Dp.h(32)
                            implicitWidth: implicitContentWidth + Dp.w(24)
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            onClicked: page.copyToClipboard(codeRow.link)
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()

                            contentItem: Text {
                                text: AppLocalizations.v2board_copy
                                color: page.colors.onPrimary
                                font: Theme.textStyle(13, Font.DemiBold)
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: Dp.r(8)
                                color: copyButton.hovered ? Qt.darker(page.colors.primary, 1.08) : page.colors.primary

                                // Keyboard focus: a ring just outside the button, on the card.
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: -Dp.r(4)
                                    radius: parent.radius + Dp.r(4)
                                    color: "transparent"
                                    visible: copyButton.visualFocus
                                    border.width: 2
                                    border.color: page.colors.ringOn(codeRow.color)
                                }
                            }
                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                }
            }
        }
    }

    // The snack bar of a copy.
    Rectangle {
        id: snack

        property string message

        function show(text: string) {
            message = text;
            opacity = 1;
            if (page.snackDuration > 0)
                snackTimer.restart();
            else
                snackTimer.stop();
        }

        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Dp.h(24)
        // Whole pixels and one more: a text box exactly as wide as its text's fractional width
        // may elide after rounding.
        width: Math.min(parent.width - Dp.w(32), Math.ceil(snackText.implicitWidth) + 1 + Dp.w(40))
        height: snackText.implicitHeight + Dp.h(20)
        radius: Dp.r(8)
        color: page.colors.textPrimary
        opacity: 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }

        // Its width follows the bar's; a message longer than the window allows wraps.
        Text {
            id: snackText

            objectName: "snackMessage"
            anchors.centerIn: parent
            width: parent.width - Dp.w(40)
            horizontalAlignment: Text.AlignHCenter
            text: snack.message
            color: page.colors.surface
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        Timer {
            id: snackTimer

            interval: Math.max(1, page.snackDuration)
            onTriggered: snack.opacity = 0
        }
    }
}
