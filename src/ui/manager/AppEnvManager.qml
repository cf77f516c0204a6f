// SPDX-License-Identifier: GPL-3.0-or-later
// The outermost element of the manager chain: shows its content unchanged.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    Item {
        id: body

        anchors.fill: parent
    }
}
