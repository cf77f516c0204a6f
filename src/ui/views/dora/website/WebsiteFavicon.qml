// SPDX-License-Identifier: GPL-3.0-or-later
// A site's favicon, loaded in the background from the favicon service; until it has loaded, and
// when it fails, the fallback item stands in its place. Never cached by the process (the image
// belongs to its tag or card).
import QtQuick

Item {
    id: favicon

    property string source
    // Shown while the image is not ready.
    default property alias fallback: fallbackHolder.data
    readonly property bool ready: image.status === Image.Ready

    Image {
        id: image

        anchors.fill: parent
        source: favicon.source
        asynchronous: true
        cache: false
        smooth: true
        fillMode: Image.PreserveAspectFit
        sourceSize.width: Math.ceil(favicon.width * 2)
        sourceSize.height: Math.ceil(favicon.height * 2)
        visible: favicon.ready
    }
    Item {
        id: fallbackHolder

        anchors.fill: parent
        visible: !favicon.ready
    }
}
