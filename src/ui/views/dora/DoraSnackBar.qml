// SPDX-License-Identifier: GPL-3.0-or-later
// A floating message at the bottom of the window, over everything: the text and an optional
// action on the right. It stays for `duration` ms, or, with a duration of 0, until it is
// dismissed (Esc, the close mark) or its action is used. Frees itself when gone.
import QtQuick
import Ravik.UI
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts

Popup {
    id: bar

    property string message
    property color fill: Theme.panel.textPrimary
    property color textColor: Theme.panel.background
    property string actionText
    property var actionHandler: null
    // Milliseconds; 0 keeps it until it is dismissed or its action is used.
    property int duration: 4000
    // The room kept free below it.
    property real clearance: Dp.h(24)

    parent: Overlay.overlay
    x: Dp.w(16)
    width: parent ? parent.width - Dp.w(32) : 0
    y: parent ? parent.height - height - clearance : 0
    modal: false
    focus: true
    padding: Dp.r(14)
    closePolicy: Popup.CloseOnEscape
    // The keyboard goes back where it was when the bar goes. The bar opens on its action, else on
    // its close mark.
    readonly property PopupTie tie: PopupTie {
        popup: bar
        initialFocus: actionButton
        closeControl: closeMark
    }
    onClosed: {
        tie.giveBackFocus();
        destroy();
    }

    Timer {
        running: bar.visible && bar.duration > 0
        interval: Math.max(1, bar.duration)
        onTriggered: bar.close()
    }

    background: Rectangle {
        radius: Dp.r(10)
        color: bar.fill

        // A press, a wheel turn or the pointer on the bar stays with it: nothing behind the bar
        // takes what was meant for it.
        MouseArea {
            objectName: "snackShield"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }
    // The body holds ids that the bar reads, so it is made with the bar (not deferred as a content
    // item is) and shown as its content item.
    readonly property Item contentBody: RowLayout {
        spacing: Dp.w(12)

        Text {
            objectName: "snackMessage"
            Layout.fillWidth: true
            text: bar.message
            color: bar.textColor
            font: Theme.textStyle(14, Font.Normal)
            wrapMode: Text.Wrap
        }
        DoraTextButton {
            id: actionButton

            objectName: "snackAction"
            visible: bar.actionText.length > 0
            text: bar.actionText
            textColor: bar.textColor
            focusColor: bar.textColor
            bold: true
            onClicked: {
                bar.close();
                if (typeof bar.actionHandler === "function")
                    bar.actionHandler(); // qmllint disable type
            }
        }
        DoraTextButton {
            id: closeMark

            objectName: "snackClose"
            visible: bar.duration === 0
            text: "✕"
            textColor: bar.textColor
            focusColor: bar.textColor
            onClicked: bar.close()
        }
    }
    contentItem: contentBody
}
