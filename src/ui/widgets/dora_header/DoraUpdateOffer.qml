// SPDX-License-Identifier: GPL-3.0-or-later
// A screen's update offer: `start()` asks the panel once for this screen's life; when it offers a
// version (once per version in a run), the "发现新版本" dialog opens after the next frame while the
// screen is still shown, and never over another dialog: it waits until none is shown. The offer
// is the client's, not the screen's: the dialog is opened over the window and stays when the
// screen goes (a sign-in or a sign-out swaps the screens while it is open).
import QtQuick
import Ravik.UI

Item {
    id: offer

    // The screen the dialog belongs to.
    property Item screen: parent
    readonly property alias check: check
    // The dialog last opened, and how many were opened.
    property var dialog: null
    property int shownCount: 0
    // The offer that waits for the other dialogs to close: [current, url, latest] or null.
    property var waiting: null
    // The dialog's component, made from the module's file when first needed: the dialog may
    // outlive its screen (a sign-in swaps the welcome view for the tabs while it is open), and a
    // dialog made from a component inside this offer would go dead with it.
    property Component dialogComponent: null
    // Cleared when the screen goes; a step that comes due later is dropped.
    readonly property var life: ({
            "alive": true
        })

    Component.onDestruction: life.alive = false

    function start() {
        check.run();
    }

    function show(currentVersion: string, downloadUrl: string, latestVersion: string) {
        if (DoraDialogs.openDialogs > 0) {
            waiting = [currentVersion, downloadUrl, latestVersion];
            return;
        }
        waiting = null;
        dialogComponent = dialogComponent || DoraDialogs.component("DoraUpdateDialog");
        dialog = DoraDialogs.open(dialogComponent, DoraDialogs.hostOf(screen), {
            "currentVersion": currentVersion,
            "latestVersion": latestVersion,
            "downloadUrl": downloadUrl
        });
        ++shownCount;
    }

    Connections {
        target: DoraDialogs

        // The last other dialog has closed: the waiting offer opens after the next frame.
        function onOpenDialogsChanged() {
            if (offer.waiting === null || DoraDialogs.openDialogs > 0)
                return;
            const life = offer.life;
            Qt.callLater(() => { // qmllint disable type
                const waiting = offer.waiting;
                if (life.alive && waiting !== null)
                    offer.show(waiting[0], waiting[1], waiting[2]);
            });
        }
    }

    AppUpdateCheck {
        id: check

        onOffered: (currentVersion, downloadUrl, latestVersion) => {
            // After the next frame, and only while the screen is still there.
            const life = offer.life;
            Qt.callLater(() => {
                if (life.alive)
                    offer.show(currentVersion, downloadUrl, latestVersion);
            });
        }
    }
}
