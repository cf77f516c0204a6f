// SPDX-License-Identifier: GPL-3.0-or-later
// A screen that goes takes its dialogs with it. Signed in to the demo panel, each dialog and sheet
// the dashboard, the shop and the user centre can open is opened through the screen's own road;
// then the panel signs the user out under it (a 403 to a refresh), and once the tabs have gone the
// dialogs' buttons are pressed where they stood, Esc is pressed and the page beside them: the client
// lives on, says nothing, and no dialog, sheet, bar or toast is left over the welcome page. The
// update offer is the client's, not the screen's: it stays over the welcome page and still answers
// its button. Other roads take a screen away too: the sign-out while the window is hidden (in the
// tray), and the home frame itself going (as a navigation drops a page).
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.L10n
import Ravik.WebsiteTest
import Ravik.GalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "DialogLife"
    width: 400
    height: 844
    visible: true
    when: windowShown

    property var home: null
    // The tabs of the last sign-in: the property reads null once they are deleted.
    property var tabsLeaving: null
    // Every warning fails a row but Qt's animation timer line (as everywhere) and the image
    // loader's for a favicon the fixture's service never answers (on purpose).
    readonly property var warnings: /^(?!QUnifiedTimer::stopAnimationDriver: driver is not running$)(?!.*WebsiteFavicon\.qml:\d+:\d+: QML QQuickImage: HttpError \[receive timeout\])/

    Component {
        id: homeComponent

        DoraHomePage {
            anchors.fill: parent
        }
    }

    function dashboard() {
        return home ? findChild(home, "DoraDashboardView") : null;
    }
    function shop() {
        return home ? findChild(home, "V2BoardShopView") : null;
    }
    function userCentre() {
        return home ? findChild(home, "V2BoardUserView") : null;
    }

    // Signed in, the demo panel's popup notice (it opens on the run's first dashboard) closed.
    function signIn() {
        let done = null;
        V2Board.login(Fixture.email, Fixture.password).then(ok => done = ok);
        tryVerify(() => done !== null, 30000, "the sign-in ends");
        verify(done, "signed in");
        tryVerify(() => dashboard() !== null && shop() !== null && userCentre() !== null, 5000, "the tabs come");
        const dash = dashboard();
        tryVerify(() => dash.popupChecked, 10000, "the notices come");
        const notices = findChild(dash, "dashboardNoticePlaceholder");
        if (notices.noticeDialog && !notices.noticeDialog.done) {
            notices.noticeDialog.finish(undefined);
            tryVerify(() => !notices.noticeDialog || notices.noticeDialog.done, 3000);
        }
        tryVerify(() => shownPopups().length === 0, 5000, "nothing open after the sign-in: " + popupNames(shownPopups()));
        return dash;
    }

    // The panel no longer knows the token: the next refresh gets a 403, which signs the user out.
    function signOutByPanel() {
        tabsLeaving = findChild(home, "tabsLoader").item;
        verify(Fixture.setScenario("revoked-token", true));
        try {
            V2Board.refreshUserData();
            tryCompare(V2Board, "isLoggedIn", false, 15000, "the panel's 403 signs the user out");
        } finally {
            Fixture.setScenario("revoked-token", false);
        }
        tryVerify(() => findChild(home, "welcomeView") !== null, 5000, "the welcome page comes");
        tryVerify(() => tabsLeaving === null, 10000, "the tabs are deleted");
    }

    // The panel's sign-out while the window is hidden, then the window shown again.
    function signOutHidden() {
        const window = test.Window.window;
        window.hide();
        tryVerify(() => !window.visible, 5000, "the window is hidden");
        signOutByPanel();
        window.show();
        tryVerify(() => window.visible, 5000, "the window is shown again");
        waitForRendering(test, 5000);
    }
    // The home frame goes with everything in it, as a page a navigation drops; a new one comes.
    function frameGoes() {
        tabsLeaving = home;
        home.destroy();
        tryVerify(() => tabsLeaving === null, 10000, "the home frame is deleted");
        home = homeComponent.createObject(test);
        verify(home);
        tryVerify(() => dashboard() !== null, 10000, "the new frame shows the tabs");
    }

    function shownPopups() {
        return Gallery.shownPopups(test);
    }
    function popupNames(popups) {
        return popups.map(p => p ? (p.objectName || String(p).replace(/\(.*$/, "")) + (p.opened ? "" : " (closing)") : "(deleted)").join(", ");
    }
    // The popups shown now that were not in `before`.
    function newPopups(before) {
        return shownPopups().filter(p => before.indexOf(p) < 0);
    }
    // The centres of the enabled controls `popup` shows, in the window's coordinates.
    function pressPoints(popup) {
        const item = popup.contentItem;
        if (!item)
            return [];
        const points = [];
        for (const place of Gallery.controlPlaces(item, null)) {
            const found = /^(.*)#\d+ (-?[\d.]+),(-?[\d.]+) ([\d.]+)x([\d.]+)$/.exec(place);
            if (!found)
                continue;
            const x = Number(found[2]) + Number(found[4]) / 2;
            const y = Number(found[3]) + Number(found[5]) / 2;
            if (x >= 0 && y >= 0 && x < test.width && y < test.height)
                points.push({
                    "name": found[1],
                    "x": x,
                    "y": y
                });
        }
        return points.slice(0, 12);
    }

    // Opens `what` on its screen through the screen's own road.
    function open(what) {
        const dash = dashboard();
        const notices = findChild(dash, "dashboardNoticePlaceholder");
        const row = findChild(dash, "actionRowPlaceholder");
        const nav = findChild(dash, "websiteDirectoryPlaceholder");
        const user = userCentre();
        switch (what) {
        case "notice":
            return notices._showNoticeDialog({
                    "title": "维护通知",
                    "content": "今晚 **23:00** 维护。"
                });
        case "reminder":
            return notices._showExpiryDialog(false, "套餐将在 2 天后到期", "套餐即将到期");
        case "reminderExpired":
            return notices._showExpiryDialog(true, "套餐已过期", "套餐已过期");
        case "noSubscription":
            return dash._showNoSubscriptionDialog();
        case "nodeSelector":
            tryVerify(() => dash.model.hasGroups, 30000, "the demo nodes are loaded");
            mouseClick(findChild(dash, "nodeCard"));
            return null;
        case "nodeSelectorTesting":
            tryVerify(() => dash.model.hasGroups, 30000, "the demo nodes are loaded");
            mouseClick(findChild(dash, "nodeCard"));
            tryVerify(() => dash.selectorSheet !== null && dash.selectorSheet.opened, 5000);
            mouseClick(findChild(dash.selectorSheet.contentItem, "trailingButton"));
            return null;
        case "noNodesBar":
            dash._showNoNodesSnackBar().open();
            return null;
        case "loading":
            return DoraDialogs.showLoading(dash, "加载中...");
        case "fail":
            return DoraDialogs.showFail(dash, "失败", 60000);
        case "toast":
            DoraDialogs.showSuccess(dash, "成功", 60000);
            return null;
        case "resetQuestion":
            return DoraDialogs.showConfirm(row, "重置流量周期", "确定吗？", "确定", () => {});
        case "renewalSheet":
            row._handleRenewPlan();
            tryVerify(() => row.purchaseSheet !== null, 15000, "the renewal's sheet opens");
            return null;
        case "updateOffer":
            findChild(dash, "dashboardHeaderPlaceholder").updateOffer.show("0.1.0", "https://example.com/download", "9.9.9");
            return null;
        case "addTag":
            return nav._showAddTagDialog();
        case "addTagRefusal":
            {
                const dialog = nav._showAddTagDialog();
                tryVerify(() => dialog.opened, 5000);
                dialog.add();
                return null;
            }
        case "language":
            mouseClick(findChild(dash, "languageSelector"));
            return null;
        case "purchaseSheet":
            tryVerify(() => findChild(shop(), "buyButton") !== null, 15000, "the plans load");
            mouseClick(findChild(shop(), "buyButton"));
            return null;
        case "paymentWaiting":
            return ShopDialogs.showPaymentWaiting(findChild(shop(), "buyButton") || shop(), "2024010100000000", null, false);
        case "paymentSuccess":
            return ShopDialogs.showPaymentSuccess(findChild(shop(), "buyButton") || shop(), false, false, "");
        case "rechargeSheet":
            user._showRechargeDialog(false);
            tryVerify(() => user.lastSheet !== null, 15000, "the recharge sheet opens");
            return null;
        case "rechargeWaiting":
            return user._showRechargeWaitingDialog("2024010100000001", "¥3", false);
        case "rechargeSuccess":
            return user._showRechargeSuccessDialog("¥3");
        case "redeemSheet":
            user._showRedeemDialog(false);
            return null;
        case "redeemRefusal":
            user._showRedeemDialog(false);
            tryVerify(() => user.lastSheet !== null && user.lastSheet.opened && user.lastSheet.content !== null, 5000);
            user.lastSheet.content.submit();
            return null;
        case "passwordSheet":
            user._handleChangePassword();
            return null;
        case "ordersSheet":
            mouseClick(findChild(user, "ordersRow"));
            return null;
        case "cancelQuestion":
            user.lastSheet = V2BoardUserSheets.openOrders(user);
            tryVerify(() => user.lastSheet.opened && user.lastSheet.content !== null, 5000);
            user.lastSheet.content.cancelOrder("2024010100000002");
            return null;
        case "trafficSheet":
            user.lastSheet = V2BoardUserSheets.openTrafficLog(user);
            return null;
        case "inviteSheet":
            user.lastSheet = V2BoardUserSheets.openInvite(user, "group_add", () => {});
            return null;
        case "transferDialog":
            user.lastSheet = V2BoardUserSheets.openInvite(user, "group_add", () => {});
            tryVerify(() => user.lastSheet.opened && user.lastSheet.content !== null, 5000);
            return user.lastSheet.content.showTransferDialog();
        case "logoutQuestion":
            user._handleLogout();
            return null;
        case "userBar":
            user._showSnackBar("Error: no service");
            return null;
        case "settingLoading":
            return DoraDialogs.showLoading(user, AppLocalizations.v2board_setting);
        }
        fail("no road to " + what);
        return null;
    }

    function initTestCase() {
        verify(Fixture.ready, "the demo panel runs");
        verify(Fixture.startCore(), "the stand-in core runs");
        home = homeComponent.createObject(test);
        verify(home);
    }
    function cleanup() {
        Fixture.setScenario("revoked-token", false);
    }
    function cleanupTestCase() {
        if (V2Board.isLoggedIn) {
            let out = false;
            V2Board.logout().then(() => out = true);
            tryVerify(() => out, 20000, "signed out");
        }
    }

    function test_screen_goes_data() {
        const rows = [];
        const tabs = [["notice", "reminder", "reminderExpired", "noSubscription", "nodeSelector", "nodeSelectorTesting", "noNodesBar", "loading", "fail", "toast", "resetQuestion", "renewalSheet", "updateOffer", "addTag", "addTagRefusal", "language"], ["purchaseSheet", "paymentWaiting", "paymentSuccess"], ["rechargeSheet", "rechargeWaiting", "rechargeSuccess", "redeemSheet", "redeemRefusal", "passwordSheet", "ordersSheet", "cancelQuestion", "trafficSheet", "inviteSheet", "transferDialog", "logoutQuestion", "userBar", "settingLoading"]];
        for (let tab = 0; tab < tabs.length; ++tab)
            for (const what of tabs[tab])
                rows.push({
                    "tag": what,
                    "tab": tab,
                    "what": what
                });
        return rows;
    }

    function test_screen_goes(data) {
        failOnWarning(test.warnings);
        if (!V2Board.isLoggedIn)
            signIn();
        home.currentIndex = data.tab;
        const before = shownPopups();
        compare(before.length, 0, "nothing open before: " + popupNames(before));
        open(data.what);
        tryVerify(() => newPopups(before).length > 0, 15000, data.what + " opens");
        Rest.settle(test, Gallery, data.what + " open");
        const opened = newPopups(before);
        const presses = [];
        for (const popup of opened)
            presses.push(pressPoints(popup));

        signOutByPanel();
        const left = shownPopups();
        const leftNames = popupNames(left);
        if (data.what === "updateOffer") {
            // The client's own offer stays, and its button still closes it.
            compare(leftNames, "updateDialog", "the update offer stays over the welcome page");
            const offer = left[0];
            let value = null;
            offer.finished.connect(v => value = v);
            mouseClick(findChild(offer.contentItem, "laterButton"));
            tryVerify(() => value !== null, 5000, "its button closes the update offer");
            compare(value, false);
        }
        // Whatever else is still shown gets the user's presses: each of its buttons, Esc, then the
        // page beside it.
        for (let i = 0; i < opened.length; ++i) {
            if (left.indexOf(opened[i]) < 0 || data.what === "updateOffer")
                continue;
            for (const point of presses[i]) {
                mouseClick(test, point.x, point.y);
                Rest.settle(test, Gallery, data.what + ": what a press on " + point.name + " brings about");
            }
        }
        pressBeside(data.what);
        if (data.what !== "updateOffer")
            compare(leftNames, "", "nothing of the signed-in screens is left over the welcome page");
        compare(DoraDialogs.openDialogs, 0, "no dialog counts as open");
        verify(findChild(home, "welcomeView") !== null, "the welcome page stays");
    }

    // Esc, then a press on the page beside where the popups stood, each followed by what it brings
    // about: every popup closed and its closing transition ended (nothing of the window moves, seen
    // by the client's own turns of its event loop, so it lives on), nothing shown.
    function pressBeside(what) {
        keyClick(Qt.Key_Escape);
        Rest.settle(test, Gallery, what + ": after Esc");
        mouseClick(test, 4, test.height * 0.45);
        Rest.settle(test, Gallery, what + ": after a press beside");
        tryVerify(() => shownPopups().length === 0, 5000, "nothing shown: " + popupNames(shownPopups()));
    }

    // The other roads that take a screen away, for a dialog, a sheet and a question of each tab.
    function test_other_roads_data() {
        const rows = [];
        for (const road of ["hidden", "frame"])
            for (const row of [[0, "notice"], [0, "nodeSelector"], [0, "toast"], [1, "purchaseSheet"], [2, "transferDialog"], [2, "logoutQuestion"]])
                rows.push({
                    "tag": road + "-" + row[1],
                    "road": road,
                    "tab": row[0],
                    "what": row[1]
                });
        return rows;
    }

    function test_other_roads(data) {
        failOnWarning(test.warnings);
        if (!V2Board.isLoggedIn)
            signIn();
        home.currentIndex = data.tab;
        const before = shownPopups();
        compare(before.length, 0, "nothing open before: " + popupNames(before));
        open(data.what);
        tryVerify(() => newPopups(before).length > 0, 15000, data.what + " opens");
        Rest.settle(test, Gallery, data.what + " open");
        if (data.road === "hidden")
            signOutHidden();
        else
            frameGoes();
        const leftNames = popupNames(shownPopups());
        pressBeside(data.what);
        compare(leftNames, "", "nothing of the screens that went is left");
        compare(DoraDialogs.openDialogs, 0, "no dialog counts as open");
    }
}
