// SPDX-License-Identifier: GPL-3.0-or-later
// A node's round flag for its country code, or a globe on a faint disc when it has none.
import QtQuick

Item {
    id: flag

    property string code
    property bool dimmed: false

    implicitWidth: Dp.r(24)
    implicitHeight: Dp.r(24)
    opacity: dimmed ? 0.5 : 1

    CircleFlag {
        anchors.fill: parent
        visible: flag.code.length > 0
        code: flag.code
    }
    Rectangle {
        anchors.fill: parent
        visible: flag.code.length === 0
        radius: width / 2
        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)

        Text {
            anchors.centerIn: parent
            text: "public"
            font: Theme.icon(flag.width * 0.7 / Dp.ssp)
            color: Theme.panel.textSecondary
        }
    }
}
