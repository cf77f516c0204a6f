// SPDX-License-Identifier: GPL-3.0-or-later
// The e-mail field: the prefix input (hint "请输入邮箱前缀"), an at sign and a drop-down of the
// domain suffixes. The drop-down shows `selectedSuffix`, or the first suffix when none is given,
// and nothing when the selection is not among the suffixes; an empty list cannot be opened.
// Choosing an entry emits `suffixChosen`; the screen joins prefix and suffix.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

DoraFieldBox {
    id: field

    property alias text: input.text
    property var selectedSuffix
    property var suffixes: []
    readonly property alias input: input
    readonly property alias suffixBox: suffixBox
    readonly property string shownSuffix: {
        if (!suffixes || suffixes.length === 0)
            return "";
        if (selectedSuffix === undefined || selectedSuffix === null)
            return suffixes[0];
        return suffixes.indexOf(selectedSuffix) >= 0 ? selectedSuffix : "";
    }

    signal suffixChosen(string suffix)
    signal accepted

    focused: input.activeFocus || suffixBox.visualFocus
    implicitWidth: Dp.w(300)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Dp.w(16)
        anchors.rightMargin: Dp.w(8)
        spacing: Dp.w(6)

        DoraInput {
            id: input

            Layout.fillWidth: true
            Layout.fillHeight: true
            placeholderText: "请输入邮箱前缀"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: field.accepted()
        }
        Text {
            text: "@"
            color: field.colors.textSecondary
            font: Theme.textStyle(15, Font.Medium)
        }
        ComboBox {
            id: suffixBox

            Layout.fillHeight: true
            Layout.maximumWidth: field.width * 0.55
            implicitWidth: Math.max(Dp.w(60), implicitContentWidth + indicator.width + Dp.w(12))
            model: field.suffixes
            currentIndex: field.suffixes ? field.suffixes.indexOf(field.shownSuffix) : -1
            enabled: field.suffixes && field.suffixes.length > 0
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            onActivated: index => field.suffixChosen(field.suffixes[index])

            contentItem: Text {
                text: field.shownSuffix
                color: field.colors.textPrimary
                font: Theme.textStyle(15, Font.Normal)
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            indicator: Text {
                x: suffixBox.width - width
                anchors.verticalCenter: parent.verticalCenter
                text: "expand_more"
                color: field.colors.textSecondary
                font: Theme.icon(20)
            }
            background: Rectangle {
                radius: Dp.r(8)
                color: suffixBox.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
            }
            delegate: ItemDelegate {
                id: entry

                required property int index
                required property var modelData

                width: ListView.view ? ListView.view.width : implicitWidth
                highlighted: suffixBox.highlightedIndex === entry.index
                contentItem: Text {
                    text: entry.modelData
                    color: field.colors.textPrimary
                    font: Theme.textStyle(15, Font.Normal)
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: entry.highlighted ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                }
            }
            popup.background: Rectangle {
                color: field.colors.surface
                radius: Dp.r(8)
                border.color: field.colors.border
            }

            HoverHandler {
                cursorShape: suffixBox.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }

    function forceActiveFocus() {
        input.forceActiveFocus();
    }
}
