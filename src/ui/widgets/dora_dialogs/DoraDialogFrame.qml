// SPDX-License-Identifier: GPL-3.0-or-later
// The shared dialog host: a modal card over a black barrier at 38 %, opening with a fade and a
// scale. A dismissible dialog closes without a value on a tap outside or Esc; one that is not
// dismissible ignores both. Each dialog is its own handle: `finish` closes this dialog and no
// other, and does nothing once it has closed. The dialog frees itself after closing. While it is
// shown it counts in DoraDialogs.openDialogs.
// It belongs to the screen that opened it (`opener`, tied by DoraDialogs.open): when that screen
// goes, the dialog closes at once, without its transition, finished without a value. Closing, it
// gives the keyboard's focus back to the control that had it when it opened, with its ring when the
// keyboard had put it there. It opens on the control it declares (`initialFocus`: its safe or
// expected choice, never one that cancels, pays, deletes or signs out), else on its close control,
// else on nothing; opened from the keyboard, that control shows its ring (see PopupTie).
import QtQuick
import Ravik.UI
import QtQuick.Controls
import QtQuick.Controls.Basic

Popup {
    id: frame

    property bool dismissible: true
    // The look chosen when the dialog was opened; it does not follow later theme changes.
    property bool dark: false
    readonly property var colors: dark ? Theme.panelDark : Theme.panelLight
    // True once the dialog has closed, by `finish` or a dismissal.
    property bool done: false
    property var result
    property bool counted: false
    // The control the dialog opens on, and the one that closes it without a choice (null: none).
    property Item initialFocus: null
    property Item closeControl: null
    readonly property PopupTie tie: PopupTie {
        popup: frame
        initialFocus: frame.initialFocus
        closeControl: frame.closeControl
    }
    // The screen that opened the dialog (null when it was opened over the window alone).
    readonly property Item opener: tie.opener

    function uncount() {
        if (!counted)
            return;
        counted = false;
        DoraDialogs.openDialogs -= 1;
    }

    // Once, with the closing value (undefined when dismissed).
    signal finished(var value)

    function finish(value) {
        if (done)
            return;
        result = value;
        close();
    }

    anchors.centerIn: Overlay.overlay
    // The theme is read once, when the dialog is made.
    Component.onCompleted: dark = Theme.dark
    modal: true
    dim: true
    focus: true
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    padding: Dp.r(24)
    width: Math.min(Dp.dialogW(300), parent ? parent.width - Dp.w(48) : Dp.dialogW(300))

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.38)
        Accessible.name: "Dismiss"
    }

    background: Rectangle {
        color: frame.colors.surface
        radius: Dp.r(16)
        // Outlined in the dark look, where the dimmed page behind is near the dialog's own tone.
        border.width: frame.dark ? 1 : 0
        border.color: Theme.darkScheme.outline
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
        NumberAnimation {
            property: "scale"
            from: 0.9
            to: 1
            duration: 150
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: 100
        }
    }

    onAboutToShow: {
        if (counted)
            return;
        counted = true;
        DoraDialogs.openDialogs += 1;
    }
    Component.onDestruction: uncount()
    onClosed: {
        uncount();
        if (done)
            return;
        done = true;
        // Before the callers hear of it: a dialog they open next finds the focus back in place.
        tie.giveBackFocus();
        finished(result);
        destroy();
    }
}
