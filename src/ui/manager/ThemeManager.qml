// SPDX-License-Identifier: GPL-3.0-or-later
// Limits the text scale (0.8 to 1.4) and the top inset the pages see, and reports the content
// area's size to the application state.
import QtQuick
import Ravik.UI

Item {
    id: root

    default property alias content: body.data
    // The top inset the window reports; more than 30 % of the height counts as 20.
    property real topInset: 0
    readonly property real topPadding: state.topPadding(topInset, height)

    ThemeManagerState {
        id: state
    }
    Binding {
        target: Dp
        property: "textScale"
        value: state.textScale
    }
    Binding {
        target: Dp
        property: "topPadding"
        value: root.topPadding
    }
    onWidthChanged: state.reportViewSize(width, height)
    onHeightChanged: state.reportViewSize(width, height)
    Component.onCompleted: state.reportViewSize(width, height)

    Item {
        id: body

        anchors.fill: parent
    }
}
