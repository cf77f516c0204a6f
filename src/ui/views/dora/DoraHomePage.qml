// SPDX-License-Identifier: GPL-3.0-or-later
// The home frame: while signed out the sign-in frame, while signed in the three tabs (dashboard,
// shop, user centre) under the floating bottom navigation. The tabs are made together when the
// signed-in frame first shows and kept, hidden or not, until the next sign-out; the selected tab
// survives a sign-out and a new sign-in.
import QtQuick
import QtQuick.Controls
import Ravik.Account
import Ravik.L10n

Page {
    id: home

    objectName: "DoraHomePage"

    property int currentIndex: 0

    // Selects the Shop tab.
    function switchToPage() {
        currentIndex = 1;
    }

    // The navigation entries, in the current language at each call.
    function _getNavItems(): var {
        return [
            {
                "icon": "home",
                "activeIcon": "home",
                "label": AppLocalizations.v2board_home
            },
            {
                "icon": "shopping_bag",
                "activeIcon": "shopping_bag",
                "label": AppLocalizations.v2board_shop
            },
            {
                "icon": "person",
                "activeIcon": "person",
                "label": AppLocalizations.v2board_mine
            }
        ];
    }

    Component.onCompleted: DoraHomeKey.currentState = home
    Component.onDestruction: {
        if (DoraHomeKey.currentState === home)
            DoraHomeKey.currentState = null;
    }

    background: Rectangle {
        color: Theme.panel.background
    }

    Loader {
        objectName: "authLoader"
        anchors.fill: parent
        active: !V2Board.isLoggedIn
        sourceComponent: AuthPage {
            initialView: "welcome"
            // The frame follows the sign-in state by itself.
            loginCallback: () => {}
        }
    }

    Loader {
        id: tabs

        objectName: "tabsLoader"
        anchors.fill: parent
        active: V2Board.isLoggedIn
        // The tabs reach the page by its id: Qt 6.4's Loader makes nothing of a bound component,
        // so this file is not bound, and qmllint 6.4 asks for a bound one on those lines.
        sourceComponent: Item {
            DoraDashboardView {
                anchors.fill: parent
                visible: home.currentIndex === 0 // qmllint disable unqualified
                floatingInset: parent.height - bottomNav.y + Dp.h(8) // qmllint disable unqualified
            }
            // The shop and the user centre arrive with their own screens.
            Item {
                objectName: "shopTabPlaceholder"
                anchors.fill: parent
                visible: home.currentIndex === 1 // qmllint disable unqualified

                // The shop, its header ending in the chat button and the theme switch.
                V2BoardShopView {
                    objectName: "V2BoardShopView"
                    anchors.fill: parent
                    floatingInset: parent.height - bottomNav.y + Dp.h(8) // qmllint disable unqualified
                    headerActions: Component {
                        DoraHeaderActions {}
                    }
                }
            }
            Item {
                objectName: "userTabPlaceholder"
                anchors.fill: parent
                visible: home.currentIndex === 2 // qmllint disable unqualified

                V2BoardUserView {
                    anchors.fill: parent
                    floatingInset: parent.height - bottomNav.y + Dp.h(8) // qmllint disable unqualified
                }
            }
            DoraBottomNav {
                id: bottomNav

                objectName: "bottomNav"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Dp.h(20)
                currentIndex: home.currentIndex // qmllint disable unqualified
                items: home._getNavItems() // qmllint disable unqualified
                onTap: index => home.currentIndex = index
            }
        }
    }
}
