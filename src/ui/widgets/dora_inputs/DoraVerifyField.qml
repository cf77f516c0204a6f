// SPDX-License-Identifier: GPL-3.0-or-later
// The code input and, 12 units to its right, the send button. The input keeps only the first six
// digits of whatever reaches it, typed or pasted. The button emits `send` exactly when no
// countdown runs (`countdown` absent or below 1); while it counts it is grey and shows "59s".
// `isSending` swaps its label for a ring and leaves it tappable.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

RowLayout {
    id: field

    property string hint
    property alias text: input.text
    property string sendText
    property bool isSending: false
    // Whole seconds, or null when no countdown runs.
    property var countdown: null
    readonly property bool canSend: countdown === null || countdown === undefined || countdown < 1
    readonly property alias input: input
    readonly property alias sendButton: sendButton
    readonly property var colors: Theme.panel

    signal send
    signal accepted

    spacing: Dp.w(12)
    implicitWidth: Dp.w(300)

    DoraFieldBox {
        Layout.fillWidth: true
        focused: input.activeFocus

        DoraInput {
            id: input

            anchors.fill: parent
            anchors.leftMargin: Dp.w(16)
            anchors.rightMargin: Dp.w(16)
            placeholderText: field.hint
            inputMethodHints: Qt.ImhDigitsOnly
            onTextChanged: {
                const kept = DoraVerifyCode.filter(text);
                if (kept !== text)
                    text = kept;
            }
            onAccepted: field.accepted()
        }
    }
    AbstractButton {
        id: sendButton

        objectName: "sendButton"
        Layout.preferredHeight: Dp.h(52)
        implicitWidth: Math.max(Dp.w(100), implicitContentWidth + Dp.w(32))
        enabled: field.canSend
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        onClicked: field.send()
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()

        contentItem: Text {
            objectName: "sendLabel"
            visible: !field.isSending
            text: field.canSend ? field.sendText : field.countdown + "s"
            color: field.canSend ? field.colors.onPrimary : field.colors.textTertiary
            font: Theme.textStyle(15, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        // In place of the label while a code is being sent.
        DoraSpinner {
            objectName: "sendSpinner"
            anchors.centerIn: sendButton.contentItem
            visible: field.isSending
            color: field.colors.onPrimary
        }
        background: Rectangle {
            radius: Dp.r(12)
            color: field.canSend ? field.colors.primary : field.colors.fieldFill(field.colors.background)
            border.width: sendButton.visualFocus ? 2 : field.canSend || Qt.colorEqual(color, field.colors.dark ? field.colors.surfaceVariant : field.colors.background) ? 0 : 1
            border.color: sendButton.visualFocus ? field.colors.focusRing : field.colors.border

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: field.colors.textPrimary
                opacity: !sendButton.enabled ? 0 : sendButton.down ? 0.16 : sendButton.hovered ? 0.08 : 0
            }
        }

        HoverHandler {
            cursorShape: sendButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    function forceActiveFocus() {
        input.forceActiveFocus();
    }
}
