// SPDX-License-Identifier: GPL-3.0-or-later
// A round country flag by its lower-case ISO code; a plain disc with the code when there is no
// image for it.
import QtQuick
import Ravik.UI

Item {
    id: root

    property string code
    readonly property string source: Flags.source(code)

    implicitWidth: 24
    implicitHeight: 24

    RoundFlagImage {
        anchors.fill: parent
        visible: root.source.length > 0
        source: root.source
    }
    Rectangle {
        anchors.fill: parent
        visible: root.source.length === 0
        radius: width / 2
        color: Theme.scheme.surfaceVariant

        Text {
            anchors.centerIn: parent
            text: root.code.toUpperCase()
            font.pixelSize: Math.max(6, parent.height * 0.4)
            color: Theme.scheme.onSurfaceVariant
        }
    }
}
