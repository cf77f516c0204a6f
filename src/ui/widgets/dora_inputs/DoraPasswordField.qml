// SPDX-License-Identifier: GPL-3.0-or-later
// A password field: an optional label above it, the text hidden as "•" until the eye button
// shows it. The choice is the field's own and starts hidden for every new field.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

ColumnLayout {
    id: field

    property string hint
    property string label
    property alias text: input.text
    property bool obscured: true
    readonly property alias input: input
    readonly property var colors: Theme.panel

    signal accepted

    spacing: Dp.h(8)
    implicitWidth: Dp.w(300)

    Text {
        visible: field.label.length > 0
        text: field.label
        color: field.colors.textPrimary
        font: Theme.textStyle(13, Font.DemiBold)
    }
    DoraFieldBox {
        Layout.fillWidth: true
        focused: input.activeFocus

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Dp.w(16)
            anchors.rightMargin: Dp.w(6)
            spacing: Dp.w(4)

            DoraInput {
                id: input

                Layout.fillWidth: true
                Layout.fillHeight: true
                placeholderText: field.hint
                echoMode: field.obscured ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
                onAccepted: field.accepted()
            }
            AbstractButton {
                id: eye

                objectName: "eyeButton"
                implicitWidth: Dp.r(40)
                implicitHeight: Dp.r(40)
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.name: field.obscured ? "Show password" : "Hide password"
                onClicked: field.obscured = !field.obscured
                Keys.onReturnPressed: clicked()

                contentItem: Text {
                    text: field.obscured ? "visibility_off" : "visibility"
                    color: field.colors.textSecondary
                    font: Theme.icon(20)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: width / 2
                    color: eye.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                    border.width: eye.visualFocus ? 2 : 0
                    border.color: field.colors.focusRing
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }

    function forceActiveFocus() {
        input.forceActiveFocus();
    }
}
