// SPDX-License-Identifier: GPL-3.0-or-later
// The panel screens' header: the title at the left; at the right the language button, the
// customer-chat button and the theme switch. The chat button opens the panel's hosted chat page
// (through the URL guard) or says that no service is available; the theme switch stores the
// opposite of the brightness shown, light or dark, never "system". With `scaled` false the row
// keeps fixed sizes (the welcome view), else it follows the design size.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Ravik.UI

RowLayout {
    id: row

    property string title: "raVIK"
    property bool scaled: true
    readonly property bool isDark: Theme.dark
    readonly property alias chatButton: buttons.chatButton
    readonly property alias themeButton: buttons.themeButton

    function size(value: real): real {
        return scaled ? Dp.r(value) : value;
    }

    // Opens the chat page, or the fail dialog when there is no usable chat address.
    function openChat() {
        buttons.openChat();
    }

    function toggleTheme() {
        buttons.toggleTheme();
    }

    spacing: size(8)

    Text {
        objectName: "headerTitle"
        Layout.fillWidth: true
        text: row.title
        color: Theme.panel.textPrimary
        font: Theme.textStyle(row.scaled ? 24 : 24, Font.Bold)
        elide: Text.ElideRight
    }
    LanguageSelectorButton {
        Layout.alignment: Qt.AlignVCenter
        diameter: row.size(32)
    }
    DoraHeaderActions {
        id: buttons

        Layout.alignment: Qt.AlignVCenter
        diameter: row.size(40)
        spacing: row.spacing
    }
}
