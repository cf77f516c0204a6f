// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own title bar above the page stack: a 40 px band, the pages below it, the header
// drawn over the band. Below the band the room kept for the in-app messages, there whether or not
// one shows, then the pages.
import QtQuick
import Ravik.UI

Item {
    id: container

    readonly property int headerHeight: 40
    // Kept free between the band and the pages.
    property real roomBelow: 0
    default property alias content: body.data

    Item {
        id: body

        anchors.fill: parent
        anchors.topMargin: container.headerHeight + container.roomBelow
    }
    WindowHeader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: container.headerHeight
    }
}
