// SPDX-License-Identifier: GPL-3.0-or-later
// Core events, which the root's core-event view handles; shows its content.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    Item {
        id: body

        anchors.fill: parent
    }
}
