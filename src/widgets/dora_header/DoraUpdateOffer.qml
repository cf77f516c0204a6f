// SPDX-License-Identifier: GPL-3.0-or-later
// A screen's update offer: `start()` asks the panel once for this screen's life; when it offers a
// version, the "发现新版本" dialog opens after the next frame while the screen is still shown.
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
    property Component dialogComponent: Component {
        DoraUpdateDialog {}
    }
    // Cleared when the screen goes; a step that comes due later is dropped.
    readonly property var life: ({
            "alive": true
        })

    Component.onDestruction: life.alive = false

    function start() {
        check.run();
    }

    function show(currentVersion: string, downloadUrl: string, latestVersion: string) {
        const host = screen && screen.Window.window ? screen.Window.window.contentItem : screen;
        dialog = dialogComponent.createObject(host, {
            "currentVersion": currentVersion,
            "latestVersion": latestVersion,
            "downloadUrl": downloadUrl
        });
        dialog.open();
        ++shownCount;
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
