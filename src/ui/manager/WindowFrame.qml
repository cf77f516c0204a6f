// SPDX-License-Identifier: GPL-3.0-or-later
// The window's frame round its page: the title band on top, the in-app messages' band (and the
// loading pill) under it, the page below both. The header container keeps the page below the two
// bands whether or not a message shows, so a message never moves a control.
import QtQuick
import Ravik.UI

Item {
    id: frame

    default property alias page: header.content
    readonly property alias statusManager: manager

    StatusManager {
        id: manager

        anchors.fill: parent
        topInset: header.headerHeight
        makesRoom: false

        WindowHeaderContainer {
            id: header

            anchors.fill: parent
            roomBelow: manager.room
        }
    }
}
