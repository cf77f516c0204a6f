// SPDX-License-Identifier: GPL-3.0-or-later
// Lifecycle, brightness and pointer hooks, and the listeners that save the configuration, reload
// groups and start IP checks.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    AppStateManagerState {
        id: state
    }
    HoverHandler {
        onPointChanged: state.hovered()
    }

    Item {
        id: body

        anchors.fill: parent
    }
}
