// SPDX-License-Identifier: GPL-3.0-or-later
// The in-window close shortcut around its child: Ctrl+W does what the window's close button does,
// while the window has the keyboard focus. The global hotkeys are registered by the desktop shell.
import QtQuick
import Ravik.UI

Item {
    default property alias content: body.data

    HotKeyManagerState {
        id: state
    }
    Shortcut {
        sequence: state.closeSequence
        context: Qt.WindowShortcut
        onActivated: state.closeWindow()
    }

    Item {
        id: body

        anchors.fill: parent
    }
}
