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
import Ravik.L10n
import Ravik.Account
import Ravik.State

RowLayout {
    id: row

    property string title: "raVIK"
    property bool scaled: true
    readonly property bool isDark: Theme.dark
    readonly property alias chatButton: chatButton
    readonly property alias themeButton: themeButton

    function size(value: real): real {
        return scaled ? Dp.r(value) : value;
    }

    // Opens the chat page, or the fail dialog when there is no usable chat address.
    function openChat() {
        const address = HeaderActions.chatUrl(V2Board.brenvoConfig);
        if (address.length > 0 && UrlOpener.openServerUrl(address))
            return;
        DoraDialogs.showFail(row, AppLocalizations.v2board_noService);
    }

    function toggleTheme() {
        ThemeFacade.setThemeMode(row.isDark ? "light" : "dark");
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
    }
    DoraHeaderButton {
        id: chatButton

        objectName: "chatButton"
        iconName: "support_agent"
        diameter: row.size(40)
        isDark: row.isDark
        Accessible.name: "Customer service"
        onClicked: row.openChat()
    }
    DoraHeaderButton {
        id: themeButton

        objectName: "themeButton"
        iconName: row.isDark ? "light_mode" : "dark_mode"
        diameter: row.size(40)
        isDark: row.isDark
        Accessible.name: "Theme"
        onClicked: row.toggleTheme()
    }
}
