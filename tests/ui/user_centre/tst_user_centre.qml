// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.Account
import Ravik.UserCentreTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "UserCentre"
    width: 400
    height: 844
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    Item {
        id: screen

        anchors.fill: parent
    }
    Component {
        id: viewComponent

        V2BoardUserView {
            anchors.fill: parent
        }
    }
    Component {
        id: tallViewComponent

        V2BoardUserView {
            width: 400
            height: 2400
        }
    }
    Component {
        id: homeComponent

        DoraHomePage {
            anchors.fill: parent
            currentIndex: 2
        }
    }

    function init() {
        failOnWarning(Warnings.anyWarning);
        verify(Driver.restartPanel(true), "the demo account signed in");
    }
    // The toast a function waits for stays until it lets its time run (toastGoes), however long
    // the panel and the machine take: the function holds the toasts' clock.
    function toastGoes() {
        ToastClock.release();
        tryVerify(() => DoraToastSlot.current === null, 10000, "the toast goes");
    }
    function cleanup() {
        ToastClock.release();
        // First, whatever the function did or where it failed: the next function's set-up waits
        // on protected storage and the panel, and its taps would land on a dialog left open.
        const released = Driver.releaseStalls();
        Driver.closeDialogs(test);
        tryVerify(() => DoraDialogs.openDialogs === 0, 10000, "the dialogs left open have closed");
        // A toast swallows every tap while it shows: the next test starts once it has gone.
        tryVerify(() => DoraToastSlot.current === null, 10000, "the last toast goes");
        // A sheet takes taps until its closing fade ends, and the screen under it goes right
        // after this function: every popup has left the window.
        tryVerify(() => popupsShown() === 0, 10000, "the sheets left open have closed");
        verify(released, "the panel's scenarios are off");
    }

    // The popups (sheets, dialogs, toasts) on the window's overlay, closing ones included.
    function popupsShown() {
        const overlay = test.Overlay.overlay;
        let shown = 0;
        for (let i = 0; i < overlay.children.length; ++i) {
            if (overlay.children[i].visible)
                ++shown;
        }
        return shown;
    }

    function userView() {
        const view = createTemporaryObject(viewComponent, screen);
        tryVerify(() => V2Board.userInfo !== null, 10000);
        return view;
    }
    function sheetOf(view) {
        tryVerify(() => view.lastSheet !== null && view.lastSheet.opened && view.lastSheet.content !== null, 5000);
        return view.lastSheet;
    }
    // Scrolls the nearest list around `item` to show it, then taps it.
    function tap(item) {
        verify(item !== null);
        let list = item.parent;
        while (list && (list.contentY === undefined || list.contentItem === undefined))
            list = list.parent;
        if (list) {
            const top = item.mapToItem(list.contentItem, 0, 0).y;
            list.contentY = Math.max(0, Math.min(top - 20, list.contentHeight - list.height));
            // A list view lays out the rows it scrolled to at its next polish (a plain
            // Flickable has none to wait for).
            verify(waitForItemPolished(list, 5000), "the list lays out");
        }
        mouseClick(item);
    }
    // A popup frees itself once closed: its end is watched through its signal.
    function watch(popup) {
        const watched = {
            "closed": popup.done === true
        };
        popup.finished.connect(() => watched.closed = true);
        return watched;
    }
    // Closes a popup and waits until it has gone: a closing modal popup still takes taps.
    function closePopup(popup) {
        const watched = watch(popup);
        popup.finish(undefined);
        tryVerify(() => watched.closed, 10000);
    }
    function closeSheet(sheet) {
        const watched = watch(sheet);
        sheet.finish(undefined);
        tryVerify(() => watched.closed, 10000);
    }
    // Returns once the calls queued so far with Qt.callLater have run.
    function afterQueuedCalls() {
        let ran = false;
        Qt.callLater(() => ran = true);
        tryVerify(() => ran, 5000, "the queued calls run");
    }
    function toastSays(text) {
        return DoraToastSlot.current !== null && DoraToastSlot.current.message === text;
    }

    // The account line, the balance card and the menu, each row opening its sheet.
    function test_account_and_menu() {
        const view = userView();
        compare(findChild(view, "userEmail").text, "demo@example.com");
        compare(findChild(view, "balanceLine").text, AppLocalizations.current.v2board_currentBalance("10.00"));
        verify(!findChild(view, "autoRenewalSwitch").checked);

        const rows = [["ordersRow", AppLocalizations.v2board_orders, AppLocalizations.v2board_orderHistory],
                      ["trafficRow", AppLocalizations.v2board_trafficUsed, AppLocalizations.v2board_orderHistory],
                      ["inviteRow", AppLocalizations.v2board_inviteFriends, AppLocalizations.v2board_inviteFriends],
                      ["passwordRow", AppLocalizations.v2board_changePassword, AppLocalizations.v2board_changePassword]];
        for (const [name, title, subtitle] of rows) {
            const row = findChild(view, name);
            compare(findChild(row, "menuTitle").text, title);
            compare(findChild(row, "menuSubtitle").text, subtitle);
            view.lastSheet = null;
            tap(row);
            const sheet = sheetOf(view);
            compare(sheet.title, title);
            if (name === "inviteRow") {
                // Its action button does nothing and leaves the sheet open.
                verify(sheet.trailingIcon.length > 0);
                sheet.trailingTapHandler();
                // A close starts at once (`opened` turns false), or from a call the tap queued,
                // which runs before one queued after it.
                verify(sheet.opened && !sheet.done);
                afterQueuedCalls();
                verify(sheet.opened && !sheet.done);
            }
            closeSheet(sheet);
        }
        compare(findChild(findChild(view, "websiteRow"), "menuTitle").text, "Website");
    }

    // The commission moved into the balance: the balance card shows the new balance without
    // the user pulling the page.
    function test_transfer_refreshes_balance() {
        const view = userView();
        compare(findChild(view, "balanceLine").text, AppLocalizations.current.v2board_currentBalance("10.00"));
        view.lastSheet = null;
        tap(findChild(view, "inviteRow"));
        const sheet = sheetOf(view);
        const page = sheet.content;
        tryVerify(() => !page.invite.loading && page.invite.availableCents > 0, 10000);
        const expected = (1000 + page.invite.availableCents) / 100;
        tap(findChild(page, "transferButton"));
        tryVerify(() => page.transferDialog !== null && page.transferDialog.opened, 10000);
        const dialog = page.transferDialog;
        mouseClick(findChild(dialog.contentItem, "transferAllLink"));
        mouseClick(findChild(dialog.contentItem, "confirmTransferButton"));
        tryVerify(() => page.invite.availableCents === 0, 10000);
        tryCompare(findChild(view, "balanceLine"), "text",
                   AppLocalizations.current.v2board_currentBalance(expected.toFixed(2)), 10000);
        closeSheet(sheet);
    }

    // A cancelled order gives back the balance it had taken: cancelled on the orders page or in
    // the payment's waiting dialog, the balance card shows it without the user pulling the page.
    function test_cancel_refreshes_balance() {
        ToastClock.hold();
        const view = userView();
        const balanceIs = yuan => findChild(view, "balanceLine").text === AppLocalizations.current.v2board_currentBalance(yuan);
        for (const place of ["ordersPage", "waitingDialog"]) {
            const trade = Driver.orderMonth();
            verify(trade.length > 0, "the panel took the order");
            V2Board.refreshUserData();
            tryVerify(() => balanceIs("0.00"), 10000, "the order took the balance");
            if (place === "ordersPage") {
                view.lastSheet = null;
                tap(findChild(view, "ordersRow"));
                const sheet = sheetOf(view);
                const page = sheet.content;
                let row = null;
                tryVerify(() => (row = findChild(page, "order-" + trade)) !== null, 10000);
                tap(findChild(row, "cancelOrderButton"));
                tryVerify(() => page.asking !== null && page.asking.dialog.opened, 10000);
                mouseClick(findChild(page.asking.dialog.contentItem, "confirmButton"));
                tryVerify(() => toastSays(AppLocalizations.v2board_orderCancelled), 10000);
                closeSheet(sheet);
                toastGoes();
            } else {
                const dialog = ShopDialogs.showPaymentWaiting(view, trade, () => {}, false);
                const watched = watch(dialog);
                tryVerify(() => dialog.opened, 10000);
                mouseClick(findChild(dialog.contentItem, "cancelOrderButton"));
                tryVerify(() => watched.closed, 10000);
            }
            tryVerify(() => balanceIs("10.00"), 10000, place + ": the balance is read again");
        }
    }

    // The panel gone while a recharge waits: the wait says so in words in place of its
    // "Loading...", and takes the payment once the panel is back.
    function test_recharge_wait_panel_down() {
        const view = userView();
        tap(findChild(view, "rechargeAction"));
        const sheet = sheetOf(view);
        const content = sheet.content;
        tryVerify(() => content.recharge !== null && content.recharge.paymentMethods.length > 0, 5000);
        tap(findChild(content, "preset-50"));
        ShopDialogs.waitingDialog = null;
        ShopDialogs.successDialog = null;
        tap(findChild(content, "rechargeButton"));
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 15000);
        const waiting = ShopDialogs.waitingDialog;
        const notice = findChild(waiting.contentItem, "noticeText");
        compare(notice.text, AppLocalizations.v2board_loading);

        verify(Driver.setScenario("drop", true));
        tryCompare(notice, "text", AppLocalizations.v2board_panelUnreachable, 60000);
        verify(waiting.opened);
        verify(Driver.setScenario("drop", false));
        tryCompare(notice, "text", AppLocalizations.v2board_loading, 20000);
        verify(Driver.pay(Driver.openedUrls()[0]));
        tryVerify(() => !waiting.opened, 20000);
        tryVerify(() => ShopDialogs.successDialog !== null && ShopDialogs.successDialog.opened, 5000);
        ShopDialogs.successDialog.finish(undefined);
    }

    // The website row opens the extension's "site_url" through the URL guard.
    function test_website() {
        const view = userView();
        tryVerify(() => V2Board.brenvoConfig.site_url !== undefined, 10000);
        tap(findChild(view, "websiteRow"));
        tryVerify(() => Driver.openedUrls().length === 1, 10000);
        compare(Driver.openedUrls()[0], Driver.panelUrl() + "/");
    }

    // The switch moves only with the panel's confirmation; the toast follows the request.
    function test_auto_renewal() {
        ToastClock.hold();
        const view = userView();
        const toggle = findChild(view, "autoRenewalSwitch");
        verify(!toggle.checked);
        tap(toggle);
        tryVerify(() => toastSays(AppLocalizations.v2board_autoRenewalEnabled), 10000);
        verify(toggle.checked);
        compare(V2Board.userInfo.autoRenewal, 1);
        toastGoes();
        ToastClock.hold();
        tap(toggle);
        tryVerify(() => toastSays(AppLocalizations.v2board_autoRenewalDisabled), 10000);
        verify(!toggle.checked);
    }

    // Refused entries keep the sheet open with what was typed; a change lets the new password in.
    function test_change_password() {
        ToastClock.hold();
        const view = userView();
        tap(findChild(view, "passwordRow"));
        const sheet = sheetOf(view);
        const content = sheet.content;
        content.currentField.text = "demo-password";
        content.newField.text = "1234567";
        content.repeatField.text = "1234567";
        tap(findChild(content, "changePasswordButton"));
        tryVerify(() => content.refusal !== null, 10000);
        compare(content.refusal.message, AppLocalizations.v2board_enterNewPassword);
        verify(!sheet.done);
        closePopup(content.refusal);

        content.newField.text = "new-password";
        content.repeatField.text = "new-password ";
        content.refusal = null;
        tap(findChild(content, "changePasswordButton"));
        tryVerify(() => content.refusal !== null, 10000);
        compare(content.refusal.message, AppLocalizations.v2board_passwordMismatch);
        closePopup(content.refusal);

        content.repeatField.text = "new-password";
        const closing = watch(sheet);
        tap(findChild(content, "changePasswordButton"));
        tryVerify(() => closing.closed, 10000);
        tryVerify(() => toastSays(AppLocalizations.v2board_passwordChangeSuccess), 10000);
        verify(V2Board.isLoggedIn);
        verify(!Driver.signIn("demo-password"));
        verify(Driver.signIn("new-password"));
    }

    // Blanks alone are refused before anything is sent; a refused code keeps the sheet; a code
    // with blanks around it is redeemed.
    function test_redeem() {
        ToastClock.hold();
        const view = userView();
        tap(findChild(view, "redeemAction"));
        const sheet = sheetOf(view);
        const content = sheet.content;
        content.codeField.text = "   ";
        tap(findChild(content, "redeemButton"));
        tryVerify(() => content.refusal !== null, 10000);
        compare(content.refusal.message, AppLocalizations.v2board_redeem);
        verify(!sheet.done);
        closePopup(content.refusal);

        // A refused code: the sheet stays open with the code as typed and the panel's reason.
        content.codeField.text = " NO-SUCH-CARD ";
        content.refusal = null;
        tap(findChild(content, "redeemButton"));
        tryVerify(() => content.refusal !== null, 10000);
        compare(content.refusal.message, "礼品卡无效");
        verify(!sheet.done);
        compare(content.codeField.text, " NO-SUCH-CARD ");
        closePopup(content.refusal);

        content.codeField.text = "  GIFT-10 ";
        const closing = watch(sheet);
        tap(findChild(content, "redeemButton"));
        tryVerify(() => closing.closed, 10000);
        tryVerify(() => toastSays(AppLocalizations.v2board_rechargeSuccess), 10000);
        tryVerify(() => findChild(view, "balanceLine").text === AppLocalizations.current.v2board_currentBalance("20.00"), 10000);
    }

    // ¥300: the chip fills the field, the deposit is 30000 cents, the payment page opens, and the
    // waiting dialog confirms the payment made at the panel.
    function test_recharge_preset() {
        const view = userView();
        tap(findChild(view, "rechargeAction"));
        const sheet = sheetOf(view);
        const content = sheet.content;
        tryVerify(() => content.recharge !== null && content.recharge.paymentMethods.length > 0, 5000);
        compare(content.recharge.selectedMethodId, content.recharge.paymentMethods[0].id);
        for (const amount of [10, 50])
            verify(!findChild(findChild(content, "preset-" + amount), "chipBonus").visible);
        compare(findChild(findChild(content, "preset-300"), "chipBonus").text, "送¥35");
        // Chips with and without a bonus line are equally tall, so the rows are even.
        for (const preset of content.recharge.presets)
            compare(findChild(content, "preset-" + preset.amount).height, findChild(content, "preset-300").height);

        // Refused amounts keep the sheet open.
        for (const typed of ["100.5", "0", "-5", ""]) {
            content.recharge.amountText = typed;
            content.refusal = null;
            tap(findChild(content, "rechargeButton"));
            tryVerify(() => content.refusal !== null, 10000);
            compare(content.refusal.message, AppLocalizations.v2board_enterRechargeAmount);
            closePopup(content.refusal);
            verify(!sheet.done);
        }
        compare(content.amountField.text, "");
        tap(content.amountField);
        keyClick("2");
        keyClick("0");
        verify(content.recharge.selectedPreset === null);
        keyClick("0");
        compare(content.recharge.selectedPreset, 200);

        tap(findChild(content, "preset-300"));
        compare(content.amountField.text, "300");
        compare(content.recharge.selectedPreset, 300);
        compare(findChild(content, "preset-300").border.width, 2);
        const closing = watch(sheet);
        tap(findChild(content, "rechargeButton"));
        tryVerify(() => closing.closed, 10000);

        tryVerify(() => Driver.openedUrls().length === 1, 15000);
        const order = Driver.lastOrder();
        compare(order.period, "deposit");
        compare(order.totalAmount, 30000);
        compare(Driver.openedUrls()[0], Driver.panelUrl() + "/pay/" + order.tradeNo);
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 5000);
        const waiting = ShopDialogs.waitingDialog;
        compare(waiting.tradeNo, order.tradeNo);
        compare(findChild(waiting.contentItem, "waitingLine").text, "¥300");

        verify(Driver.pay(Driver.openedUrls()[0]));
        tryVerify(() => !waiting.opened, 20000);
        tryVerify(() => findChild(view, "balanceLine").text === AppLocalizations.current.v2board_currentBalance("310.00"), 10000);
        if (ShopDialogs.successDialog)
            ShopDialogs.successDialog.finish(undefined);
    }

    // Three thousand million yuan, beyond 32 bits: the waiting and the success dialog show the
    // amount the order holds.
    function test_recharge_beyond32Bits() {
        const view = userView();
        tap(findChild(view, "rechargeAction"));
        const sheet = sheetOf(view);
        const content = sheet.content;
        tryVerify(() => content.recharge !== null && content.recharge.paymentMethods.length > 0, 5000);
        content.recharge.amountText = "3000000000";
        tap(findChild(content, "rechargeButton"));
        tryVerify(() => Driver.openedUrls().length === 1, 15000);
        compare(Driver.lastOrder().totalAmount, 300000000000);
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 5000);
        const waiting = ShopDialogs.waitingDialog;
        compare(findChild(waiting.contentItem, "waitingLine").text, "¥3000000000");
        ShopDialogs.successDialog = null;
        verify(Driver.pay(Driver.openedUrls()[0]));
        tryVerify(() => ShopDialogs.successDialog !== null && ShopDialogs.successDialog.opened, 20000);
        compare(findChild(ShopDialogs.successDialog.contentItem, "successMessage").text, "¥3000000000");
        ShopDialogs.successDialog.finish(undefined);
    }

    // Cancelling the question changes nothing; confirmed, a sign-out that outlasts its limit
    // (protected storage and the panel stalled) still ends signed out on the welcome view.
    function test_logout_stalled() {
        ToastClock.hold();
        const home = createTemporaryObject(homeComponent, screen);
        let view = null;
        tryVerify(() => (view = findChild(home, "V2BoardUserView")) !== null, 5000);
        tryVerify(() => V2Board.userInfo !== null, 10000);
        view.logoutLimit = 500;
        // The dashboard behind its hidden tab shows the popup notice or a reminder once per run,
        // after a frame once the notices are in; a dialog that came later would take the taps below.
        const notices = findChild(home, "dashboardNoticePlaceholder");
        verify(notices !== null);
        tryVerify(() => notices.popupChecked, 15000, "the dashboard's popup notice is decided");
        for (const name of ["noticeDialog", "reminderDialog"]) {
            const dialog = notices ? notices[name] : null;
            if (dialog && dialog.visible) {
                let gone = false;
                dialog.closed.connect(() => gone = true);
                dialog.close();
                tryVerify(() => gone, 10000);
            }
        }

        tap(findChild(view, "logoutButton"));
        tryVerify(() => view.lastQuestion !== null && view.lastQuestion.opened, 10000);
        compare(view.lastQuestion.content, AppLocalizations.v2board_logoutConfirm);
        const asked = watch(view.lastQuestion);
        mouseClick(findChild(view.lastQuestion.contentItem, "cancelButton"));
        tryVerify(() => asked.closed, 10000);
        // What is tested: no sign-out starts. One opens its wait as the question closes, and a
        // panel request sent after that is answered after the sign-out's own.
        compare(DoraDialogs.openDialogs, 0, "no sign-out's wait shows");
        let refreshed = false;
        V2Board.refreshUserData().then(() => refreshed = true);
        tryVerify(() => refreshed, 10000, "the panel answers");
        verify(V2Board.isLoggedIn && Driver.tokenHeld());

        verify(Driver.setScenario("slow", true));
        Driver.stallSecrets(true);
        view.lastQuestion = null;
        tap(findChild(view, "logoutButton"));
        tryVerify(() => view.lastQuestion !== null && view.lastQuestion.opened, 10000);
        mouseClick(findChild(view.lastQuestion.contentItem, "confirmButton"));
        tryVerify(() => toastSays(AppLocalizations.v2board_logoutSuccess), 10000);
        verify(!V2Board.isLoggedIn);
        verify(!Driver.tokenHeld());
        tryVerify(() => findChild(home, "welcomeView") !== null && findChild(home, "welcomeView").visible, 5000);
        verify(findChild(home, "V2BoardUserView") === null);
        verify(Driver.setScenario("slow", false));
    }

    // A function that fails leaves the panel slowed, protected storage stalled and its dialogs
    // open over the screen (the next one's taps would land on them); cleanup lets go of all of
    // it, and the next function, below, starts on a clear window.
    function test_stall_left_by_a_failure() {
        const view = userView();
        verify(Driver.setScenario("slow", true));
        Driver.stallSecrets(true);
        DoraDialogs.showConfirm(view, "?", "?", "OK");
        DoraDialogs.showLoading(view, "");
        tryVerify(() => DoraDialogs.openDialogs === 2, 10000);
        expectFail("", "ends here on purpose, holding all of the above");
        verify(false);
    }
    function test_stall_left_by_a_failure_then() {
        compare(DoraDialogs.openDialogs, 0);
        verify(!Driver.secretsStalled());
        compare(Driver.scenariosOn(), []);
        const view = userView();
        tap(findChild(view, "passwordRow"));
        const sheet = sheetOf(view);
        closeSheet(sheet);
    }

    // Pulls the page down past the refresh distance and lets go.
    function pull(view) {
        const scroller = view.scroller;
        const x = scroller.width / 2;
        mousePress(scroller, x, 200);
        for (let i = 1; i <= 12; ++i)
            mouseMove(scroller, x, 200 + i * 20, 16);
        mouseRelease(scroller, x, 440);
    }

    // The account refreshed while the panel drops every call: the line that it could not be
    // refreshed comes, in the room kept for it, and no frame shows a control elsewhere than the
    // frame before it.
    function test_refresh_failing_moves_nothing() {
        const view = userView();
        Rest.settle(test, Gallery, "the user centre", view);
        const line = findChild(view, "refreshFailedLine");
        const shown = () => line.visible && line.opacity === 1;
        verify(!shown(), "the account is fresh");
        const window = test.Window.window;
        const before = Gallery.controlPlaces(view, null);
        let last = before;
        const moves = [];
        const look = () => {
            const now = Gallery.controlPlaces(view, null);
            if (now.join("|") !== last.join("|"))
                moves.push(now.filter(place => !last.includes(place)).join(" | "));
            last = now;
        };
        window.afterAnimating.connect(look);
        try {
            verify(Driver.setScenario("drop", true));
            let done = false;
            V2Board.refreshUserData().then(() => done = true);
            tryVerify(() => done, 30000, "the refresh ends");
            verify(V2Board.refreshFailed);
            tryVerify(shown, 5000, "the line shows");
            Rest.settle(test, Gallery, "the line", view);
        } finally {
            window.afterAnimating.disconnect(look);
        }
        compare(moves, [], "controls moved");
        compare(Gallery.controlPlaces(view, null), before, "the controls stand where they stood");
    }

    // Where `item` shows once it has stood still for a few frames, in `view`.
    function restingPlace(item, view) {
        let last = "";
        let still = 0;
        let place = null;
        tryVerify(() => {
            place = item.mapToItem(view, item.width / 2, item.height / 2);
            const now = place.x + "," + place.y;
            still = now === last ? still + 1 : 0;
            last = now;
            return still >= 5;
        }, 10000, "the page comes to rest");
        return place;
    }

    // A press after a pull-to-refresh is taken: the user aims at Recharge where the page shows it
    // while the (slow) refresh runs, and presses there as it ends and once the page is at rest.
    function test_press_after_pull_data() {
        return [
            {
                "tag": "as the refresh ends",
                "rest": false
            },
            {
                "tag": "at rest after it",
                "rest": true
            }
        ];
    }
    function test_press_after_pull(data) {
        const view = userView();
        Rest.settle(test, Gallery, "the user centre", view);
        const recharge = findChild(view, "rechargeAction");
        verify(Driver.setScenario("slow", true));
        pull(view);
        tryVerify(() => view.refreshing, 10000);
        const aim = restingPlace(recharge, view);
        verify(view.refreshing, "the refresh still runs");
        verify(Driver.setScenario("slow", false));
        tryVerify(() => !view.refreshing, 15000, "the refresh ends");
        if (data.rest)
            restingPlace(recharge, view);
        view.lastSheet = null;
        mousePress(view, aim.x, aim.y);
        mouseRelease(view, aim.x, aim.y);
        const sheet = sheetOf(view);
        compare(sheet.title, AppLocalizations.v2board_recharge);
        closeSheet(sheet);
    }

    // Pulled down while the column is shorter than the window, the account is still refreshed.
    function test_pull_to_refresh() {
        const view = createTemporaryObject(tallViewComponent, screen);
        tryVerify(() => V2Board.userInfo !== null, 10000);
        verify(view.scroller.contentHeight < view.scroller.height);
        pull(view);
        tryVerify(() => view.refreshing, 10000);
        tryVerify(() => !view.refreshing, 15000);
    }
}
