// SPDX-License-Identifier: GPL-3.0-or-later
// A centred line under a form: a question, one space, then the bold link text; a tap anywhere
// on the line emits `clicked`.
import QtQuick
import QtQuick.Controls.Basic

AbstractButton {
    id: control

    property string question
    property string link

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    implicitHeight: Math.max(Dp.h(40), contentItem.implicitHeight)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: link

    contentItem: Text {
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        text: (control.question.length > 0 ? control.escaped(control.question) + " " : "") + "<b>" + control.escaped(control.link) + "</b>"
        color: Theme.panel.textSecondary
        font: Theme.textStyle(14, Font.Normal)
    }
    background: Rectangle {
        radius: Dp.r(8)
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.panel.focusRing
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
