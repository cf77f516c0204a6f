// SPDX-License-Identifier: GPL-3.0-or-later
// A round state mark: a coloured disc with a white glyph (a cross for a failure, a check mark for
// a success). The message beside it says the outcome: the glyph is decoration.
import QtQuick

Rectangle {
    property alias glyph: icon.text

    implicitWidth: Dp.r(56)
    implicitHeight: implicitWidth
    radius: width / 2

    Text {
        id: icon

        anchors.centerIn: parent
        color: "#FFFFFF"
        font: Theme.icon(34)
        Accessible.ignored: true
    }
}
