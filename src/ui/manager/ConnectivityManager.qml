// SPDX-License-Identifier: GPL-3.0-or-later
// Hands every network change to the root's callback.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    ConnectivityManagerState {}

    Item {
        id: body

        anchors.fill: parent
    }
}
