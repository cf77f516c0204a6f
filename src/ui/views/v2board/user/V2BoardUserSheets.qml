// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the user centre's list sheets over the calling screen's window, each page in the panel
// bottom sheet under its title:
//   V2BoardUserSheets.openOrders(screen)      "Orders"          V2BoardOrdersPage
//   V2BoardUserSheets.openTrafficLog(screen)  "Used Traffic"    V2BoardTrafficLogPage
//   V2BoardUserSheets.openInvite(screen[, trailingIcon, onTrailingTap])
//                                             "Invite Friends"  V2BoardInvitePage
// Each returns the sheet; its `content` is the page.
// It also ends the user centre's waits, which may outlive the screen (sign-out removes it):
//   afterTask(task, loading, life, done): when the task ends the loading dialog closes, and
//     done(result) runs only while life.alive.
//   afterLogout(task, loading, host): when sign-out ends the loading dialog closes and "Logged out"
//     is shown over `host` for 1200 ms.
pragma Singleton

import QtQuick
import Ravik.L10n

QtObject {
    // Loaded when first used, so that this singleton does not depend on the module's other
    // types when the module is loaded.
    property Component ordersPage
    property Component trafficLogPage
    property Component invitePage

    function page(name: string): Component {
        const made = Qt.createComponent("qrc:/qt/qml/Ravik/UI/" + name + ".qml");
        if (made.status === Component.Error)
            console.warn(made.errorString());
        return made;
    }

    function openOrders(screen: Item): var {
        ordersPage = ordersPage || page("V2BoardOrdersPage");
        return DoraBottomSheet.show(screen, AppLocalizations.v2board_orders, ordersPage, {});
    }

    function openTrafficLog(screen: Item): var {
        trafficLogPage = trafficLogPage || page("V2BoardTrafficLogPage");
        return DoraBottomSheet.show(screen, AppLocalizations.v2board_trafficUsed, trafficLogPage, {});
    }

    // The page is 700 of the 812 design units high: the sheet opens at its largest.
    function openInvite(screen: Item, trailingIcon: var, onTrailingTap: var): var {
        invitePage = invitePage || page("V2BoardInvitePage");
        return DoraBottomSheet.show(screen, AppLocalizations.v2board_inviteFriends, invitePage, {
            "initialChildSize": 0.9,
            "trailingIcon": trailingIcon || "",
            "onTrailingTap": onTrailingTap || null
        });
    }

    function afterTask(task: var, loading: var, life: var, done: var) {
        task.then(result => {
            DoraDialogs.dismiss(loading);
            if (life.alive)
                done(result);
        });
    }

    function afterLogout(task: var, loading: var, host: Item) {
        const text = AppLocalizations.v2board_logoutSuccess;
        task.then(() => {
            DoraDialogs.dismiss(loading);
            DoraDialogs.showSuccess(host, text, 1200);
        });
    }
}
