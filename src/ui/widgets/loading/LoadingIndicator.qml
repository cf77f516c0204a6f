// SPDX-License-Identifier: GPL-3.0-or-later
// The loading pill: shown while the loading flag is set and the view has the narrow width,
// sliding in from the right and out to it in 200 ms.

import QtQuick
import Ravik.UI
import Ravik.L10n
import Ravik.State

Item {
    id: root

    // Whether the pill is wanted; the switch below animates its coming and going.
    readonly property bool shown: AppStateFacade.loading && AppStateFacade.isMobileView

    // The widest the text may be: the pill, its margins and its mark stay within what holds it,
    // and a text too long for the window is cut with an ellipsis.
    readonly property real textRoom: (parent ? parent.width : 400) - 28 - 32 - 12 - 32

    implicitWidth: pill.implicitWidth + 28
    implicitHeight: shown || slide.running ? 62 : 0
    clip: true

    Rectangle {
        id: pill

        objectName: "loadingPill"
        x: root.shown ? 14 : root.width
        y: 8
        visible: root.shown || slide.running
        height: 54
        implicitWidth: content.implicitWidth + 32
        width: implicitWidth
        radius: 14
        color: Theme.scheme.surfaceContainer
        // As the message card: outlined on the dark page, which it would melt into.
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.scheme.outline

        Behavior on x {
            NumberAnimation {
                id: slide

                duration: 200
                easing.type: root.shown ? Easing.InQuad : Easing.OutQuad
            }
        }

        // The text and the mark exist only with the pill: nothing is laid out or animates
        // while it is gone.
        Loader {
            id: content

            anchors.centerIn: parent
            active: pill.visible
            sourceComponent: Row {
                spacing: 12

                Text {
                    objectName: "loadingPillText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(Math.ceil(implicitWidth) + 1, root.textRoom)) // qmllint disable unqualified
                    text: AppLocalizations.loading
                    font: Theme.labelLarge
                    color: Theme.scheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
                CommonCircleLoading {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                }
            }
        }
    }
}
