// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's node card: the node of the chosen group with its code and flag ("Auto" and a
// globe without a code); without groups a dimmed "Select Node" that does not react, in the hint
// grey, which still reads: it is the card's only prompt.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.L10n

AbstractButton {
    id: card

    property bool hasGroups: false
    property string nodeName
    property string code
    readonly property var colors: Theme.panel

    objectName: "nodeCard"
    enabled: hasGroups
    implicitHeight: Dp.h(64)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: Dp.r(16)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Dp.r(16)
        color: card.colors.surface
        border.width: card.visualFocus ? 2 : 1
        border.color: card.visualFocus ? card.colors.focusRing : card.colors.border
    }
    contentItem: RowLayout {
        spacing: Dp.w(8)

        Text {
            objectName: "nodeCardName"
            Layout.fillWidth: true
            text: card.hasGroups ? card.nodeName : AppLocalizations.v2board_selectNode
            color: card.hasGroups ? card.colors.textPrimary : card.colors.textTertiary
            font: Theme.textStyle(16, card.hasGroups ? Font.Bold : Font.Normal)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "nodeCardCode"
            text: !card.hasGroups ? AppLocalizations.v2board_node : card.code.length > 0 ? card.code.toUpperCase() : "Auto"
            color: card.hasGroups ? card.colors.textSecondary : card.colors.textTertiary
            font: Theme.textStyle(13, Font.Medium)
        }
        DoraNodeFlag {
            visible: card.hasGroups
            Layout.preferredWidth: Dp.r(24)
            Layout.preferredHeight: Dp.r(24)
            code: card.code
        }
        Text {
            text: "chevron_right"
            font: Theme.icon(22)
            color: card.hasGroups ? card.colors.textSecondary : card.colors.textTertiary
        }
    }

    HoverHandler {
        cursorShape: card.hasGroups ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
