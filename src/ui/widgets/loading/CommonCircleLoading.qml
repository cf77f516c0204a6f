// SPDX-License-Identifier: GPL-3.0-or-later
// The loading mark: a star in the primary colour that turns once every 3 s while its number of
// points swells from 3 to 9 and back, 1 s each way. It moves only while it is seen: hidden (or
// inside a hidden view) it stands still and draws nothing.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI

Item {
    id: root

    StarShape {
        id: star

        anchors.fill: parent
        color: Theme.scheme.primary
        transformOrigin: Item.Center

        RotationAnimator on rotation {
            objectName: "loadingRotation"
            from: 0
            to: 360
            duration: 3000
            loops: Animation.Infinite
            running: root.visible && !RenderState.paused
        }
        SequentialAnimation on points {
            objectName: "loadingPoints"
            loops: Animation.Infinite
            running: root.visible && !RenderState.paused

            NumberAnimation {
                from: 3
                to: 9
                duration: 1000
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                from: 9
                to: 3
                duration: 1000
                easing.type: Easing.InOutQuad
            }
        }
    }
}
