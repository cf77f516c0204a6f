// SPDX-License-Identifier: GPL-3.0-or-later
// The floating, pill-shaped bottom navigation: one entry per item (icon and label), the
// selected one on an accent pill; the selection moves with a 200 ms animation. `tap(index)` is
// sent for every tap, also on the selected entry.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic

Item {
    id: nav

    property int currentIndex: 0
    // Entries: {icon, activeIcon, label}.
    property var items: []
    readonly property var colors: Theme.panel

    signal tap(int index)

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight

    // The soft shadow: two faint layers under the pill.
    Rectangle {
        anchors.fill: pill
        anchors.topMargin: Dp.h(4)
        anchors.margins: -Dp.r(2)
        radius: height / 2
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.08)
    }
    Rectangle {
        id: pill

        implicitWidth: row.implicitWidth + Dp.w(12)
        implicitHeight: row.implicitHeight + Dp.h(12)
        radius: height / 2
        color: nav.colors.surface
        border.width: 1
        border.color: nav.colors.border

        Row {
            id: row

            anchors.centerIn: parent
            // Room between two entries for the focus ring outside one of them.
            spacing: Math.max(Dp.w(4), Dp.r(4) + 6)

            Repeater {
                model: nav.items

                AbstractButton {
                    id: entry

                    required property var modelData
                    required property int index
                    readonly property bool selected: index === nav.currentIndex
                    readonly property color tint: selected ? nav.colors.onPrimary : Theme.dark ? Qt.rgba(1, 1, 1, 0.54) : nav.colors.textTertiary

                    objectName: "navEntry" + index
                    implicitHeight: Dp.h(44)
                    implicitWidth: content.implicitWidth + Dp.w(32)
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: modelData.label
                    onClicked: nav.tap(index)
                    Keys.onReturnPressed: clicked()

                    // The centred icon and label size the entry, so they are made with it (not
                    // deferred as a content item is) and shown as its content item.
                    readonly property Item face: Item {
                        Row {
                            id: content

                            anchors.centerIn: parent
                            spacing: Dp.w(6)

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.selected ? entry.modelData.activeIcon : entry.modelData.icon
                                font: Theme.icon(20)
                                color: entry.tint
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.modelData.label
                                font: Theme.textStyle(13, entry.selected ? Font.DemiBold : Font.Normal)
                                color: entry.tint
                            }
                        }
                    }
                    contentItem: face
                    background: Rectangle {
                        radius: height / 2
                        color: entry.selected ? nav.colors.primary : entry.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"

                        // Keyboard focus: a ring just outside the entry, a gap of the pill's own
                        // fill between it and the selected entry's accent.
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: -Dp.r(4)
                            radius: height / 2
                            color: "transparent"
                            visible: entry.visualFocus
                            border.width: 2
                            border.color: nav.colors.focusRing
                        }

                        Behavior on color {
                            ColorAnimation {
                                duration: 200
                            }
                        }
                    }

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }
    }
}
