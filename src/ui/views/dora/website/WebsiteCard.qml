// SPDX-License-Identifier: GPL-3.0-or-later
// One site of a category page: the favicon on a white square (the name's first letter when it
// does not load), the name over its description and a mark that adds the site to the quick tags
// or, when a quick tag has its address, removes that tag. A tap elsewhere opens the site.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

AbstractButton {
    id: card

    property string name
    property string description
    property string faviconSource
    // Some quick tag has this site's address.
    property bool tagged: false
    // Tab reaches the card and its mark (not while its page is beside the one shown).
    property bool tabbable: true
    readonly property var colors: Theme.panel

    signal markClicked

    hoverEnabled: true
    // Kept while it has the focus: a policy cannot take a focused item off the Tab chain.
    focusPolicy: tabbable || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
    // Tight edges and gaps leave the name the room of a two-word site name.
    padding: Dp.r(8)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Dp.r(12)
        color: card.hovered ? Theme.panel.border : Theme.panel.surfaceVariant
        border.width: card.visualFocus ? 2 : 0
        border.color: Theme.panel.focusRing
    }
    contentItem: RowLayout {
        spacing: Dp.w(6)

        Rectangle {
            Layout.preferredWidth: Dp.r(32)
            Layout.preferredHeight: Dp.r(32)
            radius: Dp.r(8)
            color: "white"

            WebsiteFavicon {
                anchors.fill: parent
                anchors.margins: Dp.r(4)
                source: card.faviconSource

                Text {
                    objectName: "fallbackLetter"
                    anchors.centerIn: parent
                    text: card.name.length > 0 ? String.fromCodePoint(card.name.codePointAt(0)) : ""
                    font: Theme.textStyle(16, Font.Bold)
                    color: Theme.panel.readableOn(Theme.accent, "white")
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Text {
                objectName: "cardName"
                Layout.fillWidth: true
                text: card.name
                color: Theme.panel.textPrimary
                font: Theme.textStyle(12, Font.Bold)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // Without a description the name stands alone, centred beside the favicon.
            Text {
                objectName: "cardDescription"
                Layout.fillWidth: true
                visible: card.description.length > 0
                text: card.description
                color: Theme.panel.textTertiary
                font: Theme.textStyle(11, Font.Normal)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        AbstractButton {
            objectName: "cardMark"
            Layout.preferredWidth: Dp.r(20)
            Layout.preferredHeight: Dp.r(24)
            focusPolicy: card.tabbable || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
            onClicked: card.markClicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: card.tagged ? "remove_circle" : "add_circle"
                font: Theme.icon(20)
                // Deepened on the light look, where the red and the green themselves are too pale
                // for the mark that is the card's add or remove button.
                color: card.tagged ? Theme.panel.errorText : Theme.panel.accentText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            // Keyboard focus: a ring round the mark.
            background: Rectangle {
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: Dp.r(24) + 4
                height: width
                radius: width / 2
                color: "transparent"
                // The mark, reached without an id: one inside the deferred content item would make it immediate.
                visible: parent ? (parent as AbstractButton).visualFocus : false
                border.width: 2
                border.color: Theme.panel.focusRing
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
