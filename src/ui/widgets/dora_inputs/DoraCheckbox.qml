// SPDX-License-Identifier: GPL-3.0-or-later
// A rounded square box and, to its right, the rich label, else the label. A click on the box or
// the label (or Space) emits `changed` with the opposite of `value`; the box shows the new value
// once the screen sets it. Links in the rich label emit `linkActivated`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

AbstractButton {
    id: control

    property bool value: false
    property string label
    property string richLabel
    readonly property var colors: Theme.panel

    signal changed(bool value)
    signal linkActivated(string link)

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    onClicked: changed(!value)

    contentItem: RowLayout {
        spacing: Dp.w(10)

        Rectangle {
            objectName: "box"
            Layout.alignment: Qt.AlignTop
            implicitWidth: Dp.r(20)
            implicitHeight: Dp.r(20)
            radius: Dp.r(5)
            color: control.value ? control.colors.primary : "transparent"
            border.width: control.visualFocus ? 2 : 1.5
            border.color: control.visualFocus ? control.colors.linkText : control.value ? control.colors.accentText : control.colors.controlOutline

            Text {
                anchors.centerIn: parent
                visible: control.value
                text: "check"
                color: control.colors.onPrimary
                font: Theme.icon(16)
            }
        }
        Text {
            objectName: "label"
            Layout.fillWidth: true
            visible: text.length > 0
            text: control.richLabel.length > 0 ? control.richLabel : control.label
            textFormat: control.richLabel.length > 0 ? Text.StyledText : Text.PlainText
            color: control.colors.textSecondary
            linkColor: control.colors.accentText
            font: Theme.textStyle(13, Font.Normal)
            wrapMode: Text.Wrap
            onLinkActivated: link => control.linkActivated(link)
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
