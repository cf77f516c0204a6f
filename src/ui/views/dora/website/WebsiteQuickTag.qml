// SPDX-License-Identifier: GPL-3.0-or-later
// One quick tag: an outlined pill with the site's favicon (a globe when it does not load), its
// name and a remove mark. A tap on the mark removes the tag; anywhere else opens the site.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

AbstractButton {
    id: tag

    property string name
    property string faviconSource
    readonly property var colors: Theme.panel

    signal removeRequested

    implicitHeight: Dp.h(34)
    leftPadding: Dp.w(10)
    rightPadding: Dp.w(6)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: height / 2
        color: tag.hovered ? tag.colors.surfaceVariant : tag.colors.surface
        border.width: tag.visualFocus ? 2 : 1
        border.color: tag.visualFocus ? tag.colors.focusRing : tag.colors.border
    }
    contentItem: RowLayout {
        spacing: Dp.w(6)

        WebsiteFavicon {
            objectName: "favicon"
            Layout.preferredWidth: Dp.r(18)
            Layout.preferredHeight: Dp.r(18)
            source: tag.faviconSource

            Text {
                anchors.centerIn: parent
                text: "public"
                font: Theme.icon(16)
                color: tag.colors.textSecondary
            }
        }
        Text {
            objectName: "tagName"
            text: tag.name
            color: tag.colors.textPrimary
            font: Theme.textStyle(13, Font.Medium)
            elide: Text.ElideRight
            Layout.maximumWidth: Dp.w(140)
        }
        AbstractButton {
            objectName: "removeMark"
            Layout.preferredWidth: Dp.r(20)
            Layout.preferredHeight: Dp.r(20)
            onClicked: tag.removeRequested()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: "close"
                font: Theme.icon(14)
                color: tag.colors.textTertiary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            // Keyboard focus: a ring round the mark, inside the pill.
            background: Rectangle {
                radius: width / 2
                color: "transparent"
                // The mark, reached without an id: one inside the deferred content item would make it immediate.
                visible: parent ? (parent as AbstractButton).visualFocus : false
                border.width: 2
                border.color: tag.colors.focusRing
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
