// SPDX-License-Identifier: GPL-3.0-or-later
// A site's favicon, loaded in the background from the favicon service through the client's HTTP
// stack (RemoteImages); until it has loaded, and when it fails, the fallback item stands in its
// place. Never cached by the process (the image belongs to its tag or card).
//
// A load that has not ended after `loadLimit` is started once more, and one that still has not
// ended after another `loadLimit` is given up for good. Every favicon comes from one host, and QML's
// image loader can keep a request waiting behind a load that host never answers (a site the
// network blocks): without a limit, that load would hold the favicons after it for good.
import QtQuick
import Ravik.UI

Item {
    id: favicon

    property string source
    property int loadLimit: 10000
    // Shown while the image is not ready.
    default property alias fallback: fallbackHolder.data
    readonly property bool ready: image.status === Image.Ready
    // True once the load was given up: the fallback stays.
    readonly property bool givenUp: _givenUp

    property bool _restarted: false
    property bool _givenUp: false
    property bool _restarting: false

    onSourceChanged: {
        _restarted = false;
        _givenUp = false;
    }

    Timer {
        interval: favicon.loadLimit
        repeat: true
        running: image.status === Image.Loading
        onTriggered: {
            if (favicon._restarted) {
                favicon._givenUp = true;
                return;
            }
            favicon._restarted = true;
            // Through an empty source, so the loader drops the load it holds and starts anew.
            favicon._restarting = true;
            favicon._restarting = false;
        }
    }
    Image {
        id: image

        anchors.fill: parent
        source: favicon._restarting || favicon._givenUp ? "" : RemoteImages.source(favicon.source)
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
