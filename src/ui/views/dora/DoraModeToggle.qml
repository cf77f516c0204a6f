// SPDX-License-Identifier: GPL-3.0-or-later
// The routing mode switch: "Smart" (rule) and "Global" side by side; "Global" looks selected in
// global and direct mode. A tap on the option that looks selected does nothing.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Ravik.L10n
import Ravik.State

Rectangle {
    id: modeSwitch

    // The outbound mode, one of Enums.Mode.
    property int mode: Enums.Mode.rule
    readonly property bool rule: mode === Enums.Mode.rule
    readonly property var colors: Theme.panel

    // The mode to set: Enums.Mode.rule or Enums.Mode.global.
    signal modeRequested(int mode)

    implicitWidth: row.implicitWidth + Dp.r(8)
    implicitHeight: row.implicitHeight + Dp.r(8)
    radius: height / 2
    color: colors.surface
    border.width: 1
    border.color: colors.border

    Row {
        id: row

        anchors.centerIn: parent
        // Room for an option's focus ring beside the other option's fill.
        spacing: Dp.r(8)

        Repeater {
            model: [
                {
                    "name": "smartOption",
                    "text": AppLocalizations.v2board_smart,
                    "selected": modeSwitch.rule,
                    "target": Enums.Mode.rule
                },
                {
                    "name": "globalOption",
                    "text": AppLocalizations.v2board_globalProxy,
                    "selected": !modeSwitch.rule,
                    "target": Enums.Mode.global
                }
            ]

            AbstractButton {
                id: option

                required property var modelData

                objectName: modelData.name
                implicitWidth: Math.max(Dp.w(88), implicitContentWidth + Dp.w(32))
                implicitHeight: Dp.h(36)
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                onClicked: {
                    if (!modelData.selected)
                        modeSwitch.modeRequested(modelData.target);
                }
                Keys.onReturnPressed: clicked()

                contentItem: Text {
                    text: option.modelData.text
                    color: option.modelData.selected ? Theme.panel.labelOn(Theme.panel.primary) : Theme.panel.textSecondary
                    font: Theme.textStyle(14, option.modelData.selected ? Font.DemiBold : Font.Normal)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: option.modelData.selected ? Theme.panel.primary : option.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"

                    // Keyboard focus: a ring just outside the option, a gap of the switch's own
                    // fill between it and the green of a selected option.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -Dp.r(4)
                        radius: height / 2
                        color: "transparent"
                        visible: option.visualFocus
                        border.width: 2
                        border.color: Theme.panel.focusRing
                    }
                }

                HoverHandler {
                    cursorShape: option.modelData.selected ? Qt.ArrowCursor : Qt.PointingHandCursor
                }
            }
        }
    }
}
