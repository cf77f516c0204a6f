// SPDX-License-Identifier: GPL-3.0-or-later
// One row of the node selector: flag, name, delay in its colour and the check of the selected
// row. 58 units high with its gap (12 + 28 + 12, and 6 below).
import QtQuick
import Ravik.UI
import Ravik.L10n
import QtQuick.Controls.Basic
import QtQuick.Layouts

Item {
    id: row

    property string name
    property string code
    // The delay as its provider gives it, or undefined.
    property var delay
    property bool isSelected: false
    // Called on a tap; null for none.
    property var tapHandler: null
    readonly property var colors: Theme.panel
    // A test that got no answer in time ends in the time-out mark, not in an empty text.
    readonly property string delayText: DoraLogic.delayTimedOut(delay) ? AppLocalizations.v2board_delayTimeout : DoraLogic.delayText(delay)
    readonly property string delayRole: DoraLogic.delayColorRole(delay)

    implicitHeight: Dp.h(58)

    // The keyboard's focus, with its ring.
    function takeFocus() {
        body.forceActiveFocus(Qt.TabFocusReason);
    }

    AbstractButton {
        id: body

        anchors.fill: parent
        anchors.bottomMargin: Dp.h(6)
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: Dp.w(12)
        rightPadding: Dp.w(4)
        Accessible.name: row.name
        onClicked: {
            if (typeof row.tapHandler === "function")
                row.tapHandler(); // qmllint disable type
        }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        background: Rectangle {
            radius: Dp.r(12)
            color: row.isSelected ? Qt.alpha(row.colors.primary, 0.1) : body.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent"
            border.width: body.visualFocus ? 2 : 0
            border.color: row.colors.focusRing
        }
        contentItem: RowLayout {
            spacing: Dp.w(12)

            DoraNodeFlag {
                Layout.preferredWidth: Dp.r(28)
                Layout.preferredHeight: Dp.r(28)
                code: row.code
            }
            Text {
                objectName: "nodeName"
                Layout.fillWidth: true
                text: row.name
                color: row.colors.textPrimary
                font: Theme.textStyle(15, row.isSelected ? Font.DemiBold : Font.Normal)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "nodeDelay"
                text: row.delayText
                // On the selected row's green wash, as drawn, as well as on the sheet.
                color: row.isSelected ? row.colors.readableOnWash(row.colors.asText(row.colors[row.delayRole]), Qt.alpha(row.colors.primary, 0.1), Theme.dark ? row.colors.surfaceVariant : row.colors.background) : row.colors.asText(row.colors[row.delayRole])
                font: Theme.textStyle(13, Font.Medium)
            }
            Item {
                Layout.preferredWidth: Dp.w(32)
                Layout.fillHeight: true

                Rectangle {
                    objectName: "nodeCheck"
                    anchors.centerIn: parent
                    visible: row.isSelected
                    width: Dp.r(20)
                    height: width
                    radius: width / 2
                    color: "#9FE870"

                    Text {
                        anchors.centerIn: parent
                        text: "check"
                        font: Theme.icon(14)
                        color: "#163300"
                    }
                }
            }
        }

        HoverHandler {
            cursorShape: typeof row.tapHandler === "function" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
