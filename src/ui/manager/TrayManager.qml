// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon and its menu; the desktop shell fills it in.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    Item {
        id: body

        anchors.fill: parent
    }
}
