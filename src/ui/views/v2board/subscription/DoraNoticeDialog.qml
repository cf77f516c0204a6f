// SPDX-License-Identifier: GPL-3.0-or-later
// A notice: a header band in the accent tint with the title and a close mark, the Markdown
// content as selectable text at a line height of 1.6 (only when there is content; plain text for
// a notice too large or too intricate to lay out at once), and "我知道了", which has the focus.
// Links open through the URL guard; a link it refuses is ignored. A tap outside closes it.
import QtQuick
import Ravik.UI
import QtQuick.Controls.Basic
import QtQuick.Layouts

DoraDialogFrame {
    id: dialog

    // The notice row: `title`, `content` (Markdown or null).
    property var notice: ({})
    readonly property string markdown: notice && notice.content ? notice.content : ""
    // Rich text only within the bounds that keep its layout short; any other notice as plain text.
    readonly property bool rich: markdown.length > 0 && model.noticeIsRich(markdown)
    property DoraSubscriptionModel model: DoraSubscriptionModel {}

    initialFocus: okButton
    closeControl: closeButton
    padding: 0
    width: Math.min(Dp.dialogW(400), parent ? parent.width - Dp.w(48) : Dp.dialogW(400))
    height: Math.min(implicitHeight, Dp.h(500), parent ? parent.height - Dp.h(48) : Dp.h(500))

    background: Rectangle {
        color: dialog.colors.surface
        radius: Dp.r(16)
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.darkScheme.outline
        clip: true
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: 0

        Rectangle {
            id: band

            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 2 * Dp.h(14)
            radius: Dp.r(16)
            color: Qt.tint(dialog.colors.surface, Qt.alpha(dialog.colors.primary, 0.18))

            // Square lower corners: the band meets the content.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }

            RowLayout {
                id: header

                anchors.fill: parent
                anchors.leftMargin: Dp.w(16)
                anchors.rightMargin: Dp.w(8)
                spacing: Dp.w(8)

                Text {
                    text: "info"
                    font: Theme.icon(20)
                    color: dialog.colors.textPrimary
                }
                Text {
                    objectName: "noticeTitle"
                    Layout.fillWidth: true
                    text: dialog.notice && dialog.notice.title ? dialog.notice.title : ""
                    color: dialog.colors.textPrimary
                    font: Theme.textStyle(16, Font.Bold)
                    wrapMode: Text.Wrap
                }
                AbstractButton {
                    id: closeButton

                    objectName: "noticeCloseButton"
                    implicitWidth: Dp.r(36)
                    implicitHeight: Dp.r(36)
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Close"
                    onClicked: dialog.finish(undefined)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    contentItem: Text {
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: "close"
                        font: Theme.icon(20)
                        color: dialog.colors.textSecondary
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: closeButton.hovered ? Qt.alpha(dialog.colors.textPrimary, 0.08) : "transparent"
                        border.width: closeButton.visualFocus ? 2 : 0
                        border.color: dialog.colors.ringOn(band.color)
                    }
                }
            }
        }
        Flickable {
            id: scroller

            objectName: "noticeScroller"
            visible: dialog.markdown.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight + 2 * Dp.h(16)
            Layout.minimumHeight: visible ? Dp.h(48) : 0
            contentWidth: width
            contentHeight: body.implicitHeight + 2 * Dp.h(16)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: CommonScrollBar {}

            TextEdit {
                id: body

                objectName: "noticeContent"
                x: Dp.w(20)
                y: Dp.h(16)
                width: scroller.width - Dp.w(40)
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                wrapMode: TextEdit.Wrap
                textFormat: dialog.rich ? TextEdit.RichText : TextEdit.PlainText
                text: dialog.rich ? dialog.model.noticeHtml(dialog.markdown, font, dialog.colors.linkText) : dialog.model.noticePlainText(dialog.markdown)
                color: dialog.colors.textPrimary
                selectionColor: Qt.alpha(dialog.colors.primary, 0.6)
                selectedTextColor: dialog.colors.textPrimary
                font: Theme.textStyle(14, Font.Normal)
                onLinkActivated: link => UrlOpener.openServerUrl(link)

                HoverHandler {
                    cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
        }
        DoraPrimaryButton {
            id: okButton

            objectName: "noticeOkButton"
            Layout.fillWidth: true
            Layout.margins: Dp.r(16)
            text: "我知道了"
            pressHandler: () => dialog.finish(undefined)
        }
    }
    contentItem: contentBody
}
