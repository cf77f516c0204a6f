// SPDX-License-Identifier: GPL-3.0-or-later
// The thin scroll bar of vertical lists: 6 wide, rounded, shown while scrolling or hovered,
// draggable. Attach it with `ScrollBar.vertical: CommonScrollBar {}`.
import QtQuick
import Ravik.UI
import QtQuick.Controls

ScrollBar {
    id: bar

    interactive: true
    policy: ScrollBar.AsNeeded
    implicitWidth: 6 + leftPadding + rightPadding
    padding: 1

    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: Theme.scheme.onSurfaceVariant
        opacity: bar.active ? (bar.pressed ? 0.7 : 0.45) : 0

        Behavior on opacity {
            NumberAnimation {
                duration: 250
            }
        }
    }
}
