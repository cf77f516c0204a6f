// SPDX-License-Identifier: GPL-3.0-or-later
// The two round buttons at the end of a panel screen's header: the customer chat, which opens
// the panel's hosted chat page (through the URL guard) or says that no service is available, and
// the theme switch, which stores the opposite of the brightness shown, light or dark, never
// "system".
import QtQuick
import Ravik.UI
import Ravik.L10n
import Ravik.Account
import Ravik.State

Row {
    id: actions

    property real diameter: Dp.r(40)
    readonly property bool isDark: Theme.dark
    readonly property alias chatButton: chatButton
    readonly property alias themeButton: themeButton

    // Opens the chat page, or the fail dialog when there is no usable chat address.
    function openChat() {
        const address = HeaderActions.chatUrl(V2Board.brenvoConfig);
        if (address.length > 0 && UrlOpener.openServerUrl(address))
            return;
        DoraDialogs.showFail(actions, AppLocalizations.v2board_noService);
    }

    function toggleTheme() {
        ThemeFacade.setThemeMode(actions.isDark ? "light" : "dark");
    }

    spacing: diameter / 5

    DoraHeaderButton {
        id: chatButton

        objectName: "chatButton"
        iconName: "support_agent"
        diameter: actions.diameter
        isDark: actions.isDark
        Accessible.name: "Customer service"
        onClicked: actions.openChat()
    }
    DoraHeaderButton {
        id: themeButton

        objectName: "themeButton"
        iconName: actions.isDark ? "light_mode" : "dark_mode"
        diameter: actions.diameter
        isDark: actions.isDark
        Accessible.name: "Theme"
        onClicked: actions.toggleTheme()
    }
}
