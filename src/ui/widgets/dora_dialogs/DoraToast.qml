// SPDX-License-Identifier: GPL-3.0-or-later
// The success toast: a black layer at 38 % over the whole window that swallows every click and
// key, with a card holding the green mark and the message. It stays until the toast slot lets
// it go; the user cannot close it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Ravik.UI

Popup {
    id: toast

    property string message
    property bool dark: false
    readonly property var colors: dark ? Theme.panelDark : Theme.panelLight

    anchors.centerIn: Overlay.overlay
    // The theme is read once, when the dialog is made.
    Component.onCompleted: dark = Theme.dark
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: Dp.r(24)
    width: Math.min(Dp.dialogW(280), parent ? parent.width - Dp.w(48) : Dp.dialogW(280))

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.38)
    }
    background: Rectangle {
        color: toast.colors.surface
        radius: Dp.r(16)
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: toast.dark ? 1 : 0
        border.color: Theme.darkScheme.outline
    }
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
    }

    contentItem: Column {
        spacing: Dp.h(16)

        DoraStatusMark {
            anchors.horizontalCenter: parent.horizontalCenter
            color: toast.colors.success
            glyph: "check"
        }
        Text {
            width: parent.width
            text: toast.message
            color: toast.colors.textPrimary
            font: Theme.textStyle(16, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    // This call's number in the slot.
    property int call: -1
    // Goes with the screen that showed it; gives the keyboard back as it closes.
    readonly property PopupTie tie: PopupTie {
        popup: toast
    }

    onClosed: tie.giveBackFocus()

    // This call's time is over (the slot has been emptied).
    signal ended

    // Shows the toast in the slot for `duration` ms. The toast leaves the window when the slot
    // lets it go, and is freed when its own call's time is over.
    function start(duration: int) {
        open();
        call = DoraToastSlot.show(toast, duration);
    }

    Connections {
        target: DoraToastSlot

        function onReleased(released) {
            if (released === toast)
                toast.close();
        }
        function onFinished(finished) {
            if (finished !== toast.call)
                return;
            toast.ended();
            toast.destroy();
        }
    }
}
