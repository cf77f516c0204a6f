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

    // Set as the pill starts to go and cleared when it has gone: the pill and its text stay for
    // the slide out. A flag, not the slide's running state: the text it loads changes the width
    // the hidden place is measured from, which must not feed back into the slide as it starts.
    property bool going: false

    implicitWidth: pill.implicitWidth + 28
    implicitHeight: shown || going ? 62 : 0
    clip: true

    onShownChanged: going = !shown

    Rectangle {
        id: pill

        objectName: "loadingPill"
        x: root.shown ? 14 : root.width
        y: 8
        visible: root.shown || root.going
        // The pill keeps the width it last had while its content is gone: the hidden place is the
        // pill's own width away, and a width that shrank as the slide out ended would move that
        // place and start the slide again.
        property real contentWidth: 0

        height: 54
        implicitWidth: contentWidth + 32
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
                onRunningChanged: {
                    if (!running && !root.shown)
                        root.going = false;
                }
            }
        }

        // The text and the mark exist only with the pill: nothing is laid out or animates
        // while it is gone.
        Loader {
            id: content

            anchors.centerIn: parent
            active: pill.visible

            Binding {
                pill.contentWidth: content.implicitWidth
                when: content.status === Loader.Ready
                restoreMode: Binding.RestoreNone
            }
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
                    objectName: "loadingPillMark"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                }
            }
        }
    }
}
