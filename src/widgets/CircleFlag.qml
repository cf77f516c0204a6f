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

    Image {
        anchors.fill: parent
        visible: root.source.length > 0
        source: root.source
        sourceSize: Qt.size(Math.ceil(root.width * 2), Math.ceil(root.height * 2))
        fillMode: Image.PreserveAspectFit
        smooth: true
        asynchronous: false
        // Each flag keeps its own small image: entries of the process-wide pixmap cache outlive
        // the window that drew them and are never freed.
        cache: false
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
