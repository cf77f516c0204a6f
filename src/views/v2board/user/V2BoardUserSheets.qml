// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the user centre's list sheets over the calling screen's window, each page in the panel
// bottom sheet under its title:
//   V2BoardUserSheets.openOrders(screen)      "Orders"          V2BoardOrdersPage
//   V2BoardUserSheets.openTrafficLog(screen)  "Used Traffic"    V2BoardTrafficLogPage
//   V2BoardUserSheets.openInvite(screen)      "Invite Friends"  V2BoardInvitePage
// Each returns the sheet; its `content` is the page.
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
    function openInvite(screen: Item): var {
        invitePage = invitePage || page("V2BoardInvitePage");
        return DoraBottomSheet.show(screen, AppLocalizations.v2board_inviteFriends, invitePage, {
            "initialChildSize": 0.9
        });
    }
}
