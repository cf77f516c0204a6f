// SPDX-License-Identifier: GPL-3.0-or-later
// The window's frame round its page: the title band on top, the in-app messages' band (and the
// loading pill) under it, the page below both. The header container keeps the page below the two
// bands whether or not a message shows, so a message never moves a control; the messages' band is
// drawn in the page's colour, as the top of the page.
import QtQuick
import Ravik.UI

Item {
    id: frame

    default property alias page: header.content
    readonly property alias statusManager: manager
    // The colour of the page the frame holds.
    property color pageColor: Theme.panel.background

    StatusManager {
        id: manager

        anchors.fill: parent
        topInset: header.headerHeight
        makesRoom: false
        bandColor: frame.pageColor

        WindowHeaderContainer {
            id: header

            anchors.fill: parent
            roomBelow: manager.room
        }
    }
}
