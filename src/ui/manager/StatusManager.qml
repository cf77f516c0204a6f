// SPDX-License-Identifier: GPL-3.0-or-later
// In-app messages: one card at a time near the top right, each for 3 s, swiped away to either
// side or ended by its action; in the same place the loading pill. They have a band of their own
// that is kept whether or not something shows, so a message neither lies over a control nor moves
// one: what the manager holds lies below the band. The band holds three lines of text (four in a
// window narrower than the design's); a longer text is set smaller, never cut.

import QtQuick
import Ravik.UI
import QtQuick.Controls

Item {
    id: root

    default property alias content: body.data
    readonly property alias state: messages
    // The view's top inset: where the band begins.
    property real topInset: 0
    // The lines of text the card holds at its full size.
    readonly property int lines: width < 375 ? 4 : 3
    // The card's height: the lines and 8 above and below them, as high as the pill at least.
    readonly property real cardHeight: Math.max(54, Math.ceil(metrics.lineSpacing * lines) + 16)
    // The height the band takes, its gaps included: the same whether or not something shows.
    readonly property real room: cardHeight + 16
    // Whether what the manager holds lies below the band. The window's header container keeps
    // the room itself, below its title band, where the window puts the band.
    property bool makesRoom: true
    // What the band is drawn in: the colour of the page below it, so that the band, empty, reads
    // as the top of the page.
    property color bandColor: "transparent"

    FontMetrics {
        id: metrics

        font: Theme.labelLarge
    }

    StatusManagerState {
        id: messages
    }

    Item {
        id: body

        anchors.fill: parent
        anchors.topMargin: root.makesRoom ? root.room : 0
    }

    // The band: the pill and the card share it, the card drawn over the pill.
    Item {
        id: overlay

        objectName: "messageOverlay"
        x: 0
        y: root.topInset
        width: root.width
        height: root.room

        Rectangle {
            anchors.fill: parent
            color: root.bandColor
        }
        // The pill keeps to the card's area, where a card covers it whole: it slides in from the
        // area's right edge and out to it, never past the card. It stands where it would at the
        // window's edge, its own margin reaching past the area.
        Item {
            x: 12
            width: root.width - 24
            height: root.room
            clip: true

            LoadingIndicator {
                id: pill

                anchors.right: parent.right
                anchors.rightMargin: -12
            }
        }
        Item {
            id: area

            // The available width W: the window less 12 on each side.
            readonly property real available: root.width - 24

            x: 12
            y: 8
            width: available
            height: root.cardHeight

            FadeThroughBox {
                id: box

                anchors.right: parent.right
                width: parent.width
                height: parent.height
                value: messages.messages.length > 0 ? messages.messages[messages.messages.length - 1] : null
                delegate: messageCard
            }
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
            // Set while a new message puts the card back in its place, which it does at once.
            property bool placing: false

            // The box keeps its card for the next message: one swiped away leaves its offset and
            // its fade behind, never on the message that follows.
            onValueChanged: {
                placing = true;
                surface.x = 0;
                placing = false;
            }

            objectName: "messageCard"
            implicitWidth: cardWidth
            implicitHeight: surface.height

            Rectangle {
                id: surface

                objectName: "messageCardSurface"
                width: card.cardWidth
                height: root.cardHeight // qmllint disable unqualified
                radius: 14
                color: Theme.scheme.surfaceContainerHigh
                // On the dark page the card's own tone is too near the page's: an outline sets
                // it apart.
                border.width: Theme.dark ? 1 : 0
                border.color: Theme.scheme.outline
                opacity: 1 - Math.min(Math.abs(x) / width, 1) * 0.6

                Behavior on x {
                    enabled: !drag.active && !card.placing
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
                    y: 8
                    width: parent.width - 32
                    height: parent.height - 16
                    spacing: 16

                    // Set smaller, down to 10 px, when its lines do not fit the card.
                    Text {
                        objectName: "messageText"
                        width: row.width - (action.visible ? action.width + row.spacing : 0)
                        height: row.height
                        verticalAlignment: Text.AlignVCenter
                        text: card.value ? card.value.text : ""
                        font: Theme.labelLarge
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 10
                        color: Theme.scheme.onSurfaceVariant
                        wrapMode: Text.Wrap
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
