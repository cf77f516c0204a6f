// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's subscription card and action row for a valid, an expiring, an expired, a
// permanent and a used-up plan, each reminder, the notice banner and the notice dialog with
// Markdown, the check-in's result, the reset's question and refusal, and the home frame with its
// bottom navigation on the dashboard, the shop and the user centre, light and dark, in Simplified
// Chinese and Russian, saved as pictures to look at.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.State
import Ravik.SubscriptionTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "SubscriptionGallery"
    width: 400
    height: 844
    visible: true
    when: windowShown

    Rectangle {
        id: screen

        anchors.fill: parent
        color: Theme.panel.background
    }
    Component {
        id: homeComponent

        DoraHomePage {
            anchors.fill: parent
        }
    }
    Component {
        id: dashboardComponent

        DoraDashboardView {
            anchors.fill: parent
        }
    }

    function snap(name) {
        Rest.settle(test, Gallery, name);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        verify(!Gallery.looksBlank(test), name + " is blank");
        const overflowing = Gallery.overflowingTexts(test.Window.window ? test.Window.window.contentItem : test);
        verify(overflowing.length === 0, name + ": texts wider than their box: " + overflowing.join(" | "));
        compare(Gallery.invisibleBoxes(test), [], name + ": boxes that melt into what is under them");
        compare(Gallery.contrastFaults(test), [], name);
    }
    function closeAndWait(dialog) {
        let closed = false;
        dialog.finished.connect(() => closed = true);
        dialog.finish(undefined);
        tryVerify(() => closed, 3000);
    }

    function initTestCase() {
        verify(Fixture.signIn("gallery@example.com"), "signed in at the fake panel");
        tryVerify(() => V2Board.notices.count === 2, 10000, "the notices come");
    }

    function cleanup() {
        ToastClock.release();
    }

    function test_gallery_data() {
        const rows = [];
        for (const lang of ["zh_CN", "ru"])
            for (const mode of ["light", "dark"])
                rows.push({
                    "tag": lang + "-" + mode,
                    "lang": lang,
                    "mode": mode
                });
        return rows;
    }

    function test_gallery(data) {
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;
        const day = 24 * 3600;
        const gib = 1024 * 1024 * 1024;
        const states = [
            {
                "name": "valid",
                "expires": 30 * day,
                "used": 13.5 * gib,
                "total": 100 * gib,
                "reminder": false
            },
            {
                "name": "expiring",
                "expires": 2 * day + 5 * 3600,
                "used": 40 * gib,
                "total": 100 * gib,
                "reminder": true
            },
            {
                "name": "expired",
                "expires": -3 * day,
                "used": 20 * gib,
                "total": 100 * gib,
                "reminder": true
            },
            {
                "name": "permanent",
                "expires": 0,
                "used": 5 * gib,
                "total": 50 * gib,
                "reminder": false
            },
            {
                "name": "traffic-used-up",
                "expires": 12 * day,
                "used": 50 * gib,
                "total": 50 * gib,
                "reminder": true
            }
        ];
        for (const state of states) {
            Gallery.setAccount(state.expires, state.used, state.total);
            const dash = dashboardComponent.createObject(screen);
            const section = findChild(dash, "dashboardNoticePlaceholder");
            tryVerify(() => dash.expiryChecked, 3000);
            if (state.reminder) {
                tryVerify(() => section.reminderDialog !== null && section.reminderDialog.opened, 3000);
                snap("subscription-reminder-" + state.name + suffix);
                closeAndWait(section.reminderDialog);
            } else {
                Rest.settle(test, Gallery, "the window");
                compare(section.reminderDialog, null);
            }
            if (state.name === "valid")
                snap("subscription-dashboard-top" + suffix);
            const scroller = findChild(dash, "dashboardScroll");
            const card = findChild(dash, "subscriptionCardPlaceholder");
            scroller.contentY = Math.max(0, Math.min(card.y - 260, scroller.contentHeight - scroller.height));
            snap("subscription-card-" + state.name + suffix);
            // The traffic and the expiry value stand on one line, however the captions wrap.
            const traffic = findChild(card, "trafficText");
            const expiry = findChild(card, "expiryText");
            compare(traffic.mapToItem(card, 0, 0).y, expiry.mapToItem(card, 0, 0).y, "the two values' tops");
            const actions = findChild(dash, "actionRowPlaceholder");
            if (state.name === "traffic-used-up") {
                // The reset asks first once the traffic is used up.
                mouseClick(findChild(actions, "resetButton"));
                tryVerify(() => actions.confirmDialog !== null && actions.confirmDialog.opened, 3000);
                snap("subscription-reset-question" + suffix);
                closeAndWait(actions.confirmDialog);
            }
            if (state.name === "valid") {
                // With traffic left the reset is refused before anything is sent.
                mouseClick(findChild(actions, "resetButton"));
                tryVerify(() => actions.failDialog !== null && actions.failDialog.opened, 3000);
                snap("subscription-reset-refused" + suffix);
                closeAndWait(actions.failDialog);
                // The check-in's result.
                // The toast stays for its picture.
                ToastClock.hold();
                mouseClick(findChild(actions, "checkInButton"));
                tryVerify(() => DoraToastSlot.current !== null, 10000, "the check-in's toast");
                snap("subscription-checkin-done" + suffix);
                ToastClock.release();
                tryVerify(() => DoraToastSlot.current === null, 10000);
                section._showNoticeDialog(V2Board.notices.get(0));
                snap("subscription-notice-dialog" + suffix);
                closeAndWait(section.noticeDialog);
                section._showNoticeDialog(V2Board.notices.get(1));
                snap("subscription-notice-dialog-empty" + suffix);
                closeAndWait(section.noticeDialog);
                // A notice of thousands of links: its plain text.
                let links = "";
                for (let i = 0; i < 5000; ++i)
                    links += "[link " + i + "](https://a.example/" + i + ") ";
                section._showNoticeDialog({
                    "title": V2Board.notices.get(0).title,
                    "content": links
                });
                snap("subscription-notice-dialog-plain" + suffix);
                closeAndWait(section.noticeDialog);
            }
            dash.destroy();
            Rest.settle(test, Gallery, "the window");
        }

        // The panel out of reach: the card and the user centre keep the account, with the line
        // that it could not be refreshed.
        Gallery.setAccount(30 * day, 13.5 * gib, 100 * gib);
        Gallery.setPanelDown(true);
        try {
            verify(V2Board.refreshFailed);
            const offline = homeComponent.createObject(screen);
            tryVerify(() => findChild(offline, "bottomNav") !== null, 5000);
            const line = findChild(offline, "refreshFailedLine");
            verify(line !== null && line.visible && line.opacity === 1, "the dashboard's line");
            snap("home-dashboard-not-refreshed" + suffix);
            offline.currentIndex = 2;
            Rest.settle(test, Gallery, "the window");
            snap("home-user-not-refreshed" + suffix);
            offline.destroy();
            Rest.settle(test, Gallery, "the window");
        } finally {
            Gallery.setPanelDown(false);
        }
        verify(!V2Board.refreshFailed);

        // The home frame as shipped: the dashboard and the shop with their headers, under the
        // floating bottom navigation.
        Gallery.setAccount(30 * day, 13.5 * gib, 100 * gib);
        const home = homeComponent.createObject(screen);
        const homeDash = findChild(home, "dashboardNoticePlaceholder");
        tryVerify(() => homeDash !== null && findChild(home, "bottomNav") !== null, 5000);
        snap("home-dashboard" + suffix);
        home.switchToPage();
        tryVerify(() => findChild(home, "V2BoardShopView").visible, 3000);
        Rest.settle(test, Gallery, "the window");
        snap("home-shop" + suffix);
        home.currentIndex = 2;
        Rest.settle(test, Gallery, "the window");
        snap("home-user" + suffix);
        home.destroy();
        Rest.settle(test, Gallery, "the window");
        ThemeFacade.setThemeMode(was);
    }
}
