// SPDX-License-Identifier: GPL-3.0-or-later
// The shared alert dialog: a title, content in a scrolling box min(W - 40, 300) wide and at most
// min(H - 40, 500) high for a view W x H, and a row of text buttons. Closed through its own
// handle; a tap outside or Esc closes it only when `dismissible`. The actions come safest first:
// the dialog opens on the first (a question's "Cancel").
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls

Popup {
    id: dialog

    property string title
    // Rich text.
    property string content
    // Each a map with "label" (and anything the opener needs).
    property var actions: []
    property bool dismissible: true
    // The view the dialog is bounded by.
    property real viewWidth: parent ? parent.width : 400
    property real viewHeight: parent ? parent.height : 844

    readonly property real boxWidth: Math.min(viewWidth - 40, 300)
    readonly property real boxMaxHeight: Math.min(viewHeight - 40, 500)

    signal chosen(int index)
    signal dismissed

    modal: true
    focus: true
    anchors.centerIn: parent
    padding: 24
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    // The keyboard goes back where it was when the dialog closes.
    readonly property PopupTie tie: PopupTie {
        popup: dialog
    }
    onClosed: {
        tie.giveBackFocus();
        if (!picked)
            dismissed();
    }

    property bool picked: false

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.38)
    }

    background: Rectangle {
        radius: 28
        color: Theme.scheme.surfaceContainerHigh
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.darkScheme.outline
    }

    // The body holds ids that the dialog reads, so it is made with the dialog (not deferred as
    // a content item is) and shown as its content item.
    readonly property Item contentBody: Column {
        spacing: 16

        Text {
            objectName: "dialogTitle"
            width: dialog.boxWidth
            text: dialog.title
            font: Theme.headlineSmall
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            visible: text.length > 0
        }
        Flickable {
            id: body

            width: dialog.boxWidth
            height: Math.min(bodyText.implicitHeight, dialog.boxMaxHeight)
            contentHeight: bodyText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: CommonScrollBar {}

            Text {
                id: bodyText

                objectName: "dialogContent"
                width: body.width
                text: dialog.content
                textFormat: Text.StyledText
                font: Theme.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8

            Repeater {
                model: dialog.actions

                delegate: Button {
                    id: action

                    required property var modelData
                    required property int index

                    flat: true
                    text: modelData.label
                    font: Theme.labelLarge
                    contentItem: Text {
                        text: action.text
                        font: action.font
                        color: Theme.scheme.primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    Component.onCompleted: {
                        if (index === 0)
                            dialog.tie.initialFocus = action;
                    }
                    onClicked: {
                        dialog.picked = true;
                        dialog.chosen(index);
                        dialog.close();
                    }

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }
    }
    contentItem: contentBody
}
