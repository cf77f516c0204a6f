// SPDX-License-Identifier: GPL-3.0-or-later
// A one-line text field in the filled box, with `hint`, an optional leading icon (a Material icon
// name) and the input hints of `keyboardType`. `accepted` fires on Enter.
import QtQuick
import QtQuick.Layouts

DoraFieldBox {
    id: field

    property string hint
    property alias text: input.text
    property int keyboardType: Qt.ImhNone
    property string prefixIcon
    readonly property alias input: input

    signal accepted

    focused: input.activeFocus
    implicitWidth: Dp.w(300)
    activeFocusOnTab: false

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Dp.w(16)
        anchors.rightMargin: Dp.w(16)
        spacing: Dp.w(10)

        Text {
            visible: field.prefixIcon.length > 0
            text: field.prefixIcon
            color: field.colors.textSecondary
            font: Theme.icon(20)
        }
        DoraInput {
            id: input

            Layout.fillWidth: true
            Layout.fillHeight: true
            placeholderText: field.hint
            inputMethodHints: field.keyboardType
            onAccepted: field.accepted()
        }
    }

    function forceActiveFocus() {
        input.forceActiveFocus();
    }
}
