// SPDX-License-Identifier: GPL-3.0-or-later
// In-app messages: one card at a time near the top right, each for 3 s, swiped away to either
// side or ended by its action; below them the loading pill. They take a band of their own: what
// the manager holds moves below it while it shows, so no message lies over a control.

import QtQuick
import Ravik.UI
import QtQuick.Controls

Item {
    id: root

    default property alias content: body.data
    readonly property alias state: messages
    // The view's top inset: where the band begins.
    property real topInset: 0
    // The height the band takes, its gaps included; 0 while nothing shows.
    readonly property real room: overlay.height
    // Whether what the manager holds moves below the band. The window's header container leaves
    // the room itself, below its title band, where the window puts the band.
    property bool makesRoom: true

    StatusManagerState {
        id: messages
    }

    Item {
        id: body

        anchors.fill: parent
        anchors.topMargin: root.makesRoom ? root.room : 0
    }

    Column {
        id: overlay

        objectName: "messageOverlay"
        x: 0
        y: root.topInset
        width: root.width

        Item {
            id: area

            // The available width W: the window less 12 on each side.
            readonly property real available: root.width - 24

            x: 12
            width: available
            // The card and 8 above it.
            height: box.implicitHeight > 0 ? box.implicitHeight + 8 : 0

            Behavior on height {
                NumberAnimation {
                    duration: 100
                }
            }

            FadeThroughBox {
                id: box

                y: 8
                anchors.right: parent.right
                width: parent.width
                height: implicitHeight
                value: messages.messages.length > 0 ? messages.messages[messages.messages.length - 1] : null
                delegate: messageCard
            }
        }
        LoadingIndicator {
            id: pill

            anchors.right: parent.right
        }
        // 8 below whatever shows.
        Item {
            width: 1
            height: Math.min(8, area.height + pill.height)
        }
    }

    // Made by FadeThroughBox's Loader, which in Qt 6.4 makes nothing of a bound component: the card
    // reaches the manager's ids by name, where qmllint 6.4 asks for a bound component.
    Component {
        id: messageCard

        Item {
            id: card

            property var value: null
            readonly property real cardWidth: Math.min(area.available, 500) // qmllint disable unqualified

            objectName: "messageCard"
            implicitWidth: cardWidth
            implicitHeight: surface.height

            Rectangle {
                id: surface

                objectName: "messageCardSurface"
                width: card.cardWidth
                height: Math.max(54, row.implicitHeight + 16)
                radius: 14
                color: Theme.scheme.surfaceContainerHigh
                // On the dark page the card's own tone is too near the page's: an outline sets
                // it apart.
                border.width: Theme.dark ? 1 : 0
                border.color: Theme.scheme.outline
                opacity: 1 - Math.min(Math.abs(x) / width, 1) * 0.6

                Behavior on x {
                    enabled: !drag.active
                    NumberAnimation {
                        duration: 150
                    }
                }

                DragHandler {
                    id: drag

                    objectName: "messageSwipe"
                    yAxis.enabled: false
                    onActiveChanged: {
                        if (!active && card.value) {
                            if (Math.abs(surface.x) > surface.width * 0.3)
                                messages.cancelMessage(card.value.id); // qmllint disable unqualified
                            else
                                surface.x = 0;
                        }
                    }
                }

                Row {
                    id: row

                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 32
                    spacing: 16

                    Text {
                        objectName: "messageText"
                        width: row.width - (action.visible ? action.width + row.spacing : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.value ? card.value.text : ""
                        font: Theme.labelLarge
                        color: Theme.scheme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    CommonMinFilledButtonTheme {
                        id: action

                        objectName: "messageAction"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.value !== null && card.value.actionLabel.length > 0
                        text: card.value ? card.value.actionLabel : ""
                        onClicked: messages.runAction(card.value.id) // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
