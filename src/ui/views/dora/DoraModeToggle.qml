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

    // One option. The two are made once: a change of mode moves the fill from one to the other,
    // and the option that has the keyboard keeps it with its ring.
    component ModeOption: AbstractButton {
        id: option

        property bool selected: false
        property int target: Enums.Mode.rule

        implicitWidth: Math.max(Dp.w(88), implicitContentWidth + Dp.w(32))
        implicitHeight: Dp.h(36)
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()

        contentItem: Text {
            text: option.text
            color: option.selected ? Theme.panel.labelOn(Theme.panel.primary) : Theme.panel.textSecondary
            font: Theme.textStyle(14, option.selected ? Font.DemiBold : Font.Normal)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: height / 2
            color: option.selected ? Theme.panel.primary : option.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"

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
            cursorShape: option.selected ? Qt.ArrowCursor : Qt.PointingHandCursor
        }
    }

    Row {
        id: row

        anchors.centerIn: parent
        // Room for an option's focus ring beside the other option's fill.
        spacing: Dp.r(8)

        ModeOption {
            id: smartOption

            objectName: "smartOption"
            text: AppLocalizations.v2board_smart
            selected: modeSwitch.rule
            target: Enums.Mode.rule
            onClicked: {
                if (!smartOption.selected)
                    modeSwitch.modeRequested(smartOption.target);
            }
        }
        ModeOption {
            id: globalOption

            objectName: "globalOption"
            text: AppLocalizations.v2board_globalProxy
            selected: !modeSwitch.rule
            target: Enums.Mode.global
            onClicked: {
                if (!globalOption.selected)
                    modeSwitch.modeRequested(globalOption.target);
            }
        }
    }
}
