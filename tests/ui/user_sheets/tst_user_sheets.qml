// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.UserSheetsTest
import "../quick_test_noise.js" as Warnings

TestCase {
    id: test

    name: "UserSheets"
    width: 400
    height: 800
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    Item {
        id: screen

        anchors.fill: parent
    }

    Component {
        id: ordersProbe

        V2BoardOrdersModel {}
    }

    property var sheet: null

    // A toast stays until the test lets its time run: the toasts' clock stands still.
    function init() {
        failOnWarning(Warnings.anyWarning);
        ToastClock.hold();
    }
    function cleanup() {
        ToastClock.release();
        // The next function's taps wait until the sheet's closing fade has ended.
        if (sheet && !sheet.done) {
            let closed = false;
            sheet.finished.connect(() => closed = true);
            sheet.finish(undefined);
            tryVerify(() => closed, 10000, "the sheet closes");
        }
        sheet = null;
    }

    function cardOf(page, name) {
        let card = null;
        tryVerify(() => (card = findChild(page, name)) !== null, 10000, "no " + name);
        return card;
    }

    function test_orders() {
        const trade = Demo.createPendingOrder();
        verify(trade.length > 0, "the demo panel took the order");
        sheet = V2BoardUserSheets.openOrders(screen);
        tryVerify(() => sheet.opened, 10000);
        const page = sheet.content;
        tryVerify(() => !page.orders.loading, 10000);

        // Newest first, as the panel answers: the new pending order, a cancelled and a completed one.
        compare(page.orders.count, 3);
        const statuses = [];
        for (let i = 0; i < page.orders.count; ++i)
            statuses.push(page.orders.get(i).status);
        compare(statuses, [0, 2, 3]);
        const expected = {
            "0": [AppLocalizations.v2board_orderPending, "#ff9800", true],
            "2": [AppLocalizations.v2board_orderCancelledStatus, "#9e9e9e", false],
            "3": [AppLocalizations.v2board_orderCompleted, "#4caf50", false]
        };
        for (let i = 0; i < page.orders.count; ++i) {
            const row = page.orders.get(i);
            const card = cardOf(page, "order-" + row.tradeNo);
            const badge = findChild(card, "statusText");
            compare(badge.text, expected[row.status][0]);
            // The status's colour, deepened where it would not read on its pale badge.
            const hue = Qt.color(expected[row.status][1]);
            compare(String(badge.color), String(page.colors.readableOnWash(hue, Qt.alpha(hue, 0.1), page.colors.surface)));
            compare(findChild(card, "cancelOrderButton").visible, expected[row.status][2]);
            verify(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(findChild(card, "createdAt").text));
            verify(/^¥\d+\.\d\d$/.test(findChild(card, "amount").text));
        }

        // "取消" sends nothing: the order stays pending through a reload.
        const pending = cardOf(page, "order-" + trade);
        mouseClick(findChild(pending, "cancelOrderButton"));
        tryVerify(() => page.asking !== null && page.asking.dialog.opened, 10000);
        const question = page.asking.dialog;
        compare(question.title, AppLocalizations.v2board_tip);
        compare(question.content, AppLocalizations.v2board_cancelOrderConfirm);
        compare(question.confirmText, AppLocalizations.v2board_confirm);
        mouseClick(findChild(question.contentItem, "cancelButton"));
        tryVerify(() => !page.asking.dialog || page.asking.dialog.done !== false, 10000);
        page.orders.loadData();
        // The panel's own list, asked for after the reload: when it has come, so has the reload.
        const after = createTemporaryObject(ordersProbe, test);
        after.loadData();
        tryVerify(() => !after.loading, 10000, "the panel lists the orders");
        compare(after.get(after.indexOf(trade)).status, 0);
        compare(page.orders.get(page.orders.indexOf(trade)).status, 0);

        // Confirmed: the success toast, then the reload shows it cancelled without the button.
        mouseClick(findChild(pending, "cancelOrderButton"));
        tryVerify(() => page.asking.dialog !== null && page.asking.dialog.opened, 10000);
        mouseClick(findChild(page.asking.dialog.contentItem, "confirmButton"));
        tryVerify(() => DoraToastSlot.current !== null && DoraToastSlot.current.message === AppLocalizations.v2board_orderCancelled, 10000);
        tryVerify(() => page.orders.get(page.orders.indexOf(trade)).status === 2, 10000);
        tryVerify(() => !findChild(cardOf(page, "order-" + trade), "cancelOrderButton").visible, 10000);
        compare(findChild(cardOf(page, "order-" + trade), "statusText").text, AppLocalizations.v2board_orderCancelledStatus);
        ToastClock.release();
        tryVerify(() => DoraToastSlot.current === null, 5000);
    }

    function test_trafficLog() {
        sheet = V2BoardUserSheets.openTrafficLog(screen);
        tryVerify(() => sheet.opened, 10000);
        const page = sheet.content;
        tryVerify(() => !page.records.loading, 10000);
        compare(page.records.count, 6); // the six days the demo account used
        for (let i = 0; i < page.records.count; ++i) {
            const card = cardOf(page, "day-" + i);
            verify(/^\d{4}-[1-9]\d?-[1-9]\d?$/.test(findChild(card, "date").text), findChild(card, "date").text);
            verify(/^合计: \d+\.\d\d (KB|MB|GB)$/.test(findChild(card, "total").text), findChild(card, "total").text);
            verify(/ MB$/.test(findChild(card, "up").text));
            verify(/ (MB|GB)$/.test(findChild(card, "down").text));
        }
    }

    function test_invite() {
        // The demo account's first figures, before anything was transferred.
        verify(Demo.startAfresh(), "a new demo panel");
        sheet = V2BoardUserSheets.openInvite(screen);
        tryVerify(() => sheet.opened, 10000);
        const page = sheet.content;
        tryVerify(() => !page.invite.loading && page.invite.inviteUrl !== null, 10000);
        compare(findChild(page, "available").text, "¥15.00");
        compare(findChild(page, "rate").text, AppLocalizations.current.v2board_commissionRate("10"));
        compare(findChild(page, "totalCommission").text, "¥16.50");
        compare(page.invite.count, 1);

        // A new code, then its link on the clipboard with the snack bar.
        mouseClick(findChild(page, "generateCodeButton"));
        tryVerify(() => page.invite.count === 2, 10000);
        tryVerify(() => !page.invite.loading, 10000);
        const row = cardOf(page, "code-1");
        const code = findChild(row, "code").text;
        verify(code.length > 0 && code !== "DEMOINV1");
        Demo.clearClipboard();
        // The snack bar stays until the test has seen it.
        page.snackDuration = 0;
        mouseClick(findChild(row, "copyButton"));
        compare(Demo.clipboardText(), page.invite.inviteUrl + code);
        verify(Demo.clipboardText().startsWith("https://127.0.0.1:"));
        verify(Demo.clipboardText().endsWith("code=" + code));
        tryVerify(() => findChild(page, "snackBar").visible, 10000);
        compare(findChild(page, "snackBar").message, AppLocalizations.v2board_copied);
    }

    function test_transfer() {
        const before = Account.userInfo.balance;
        sheet = V2BoardUserSheets.openInvite(screen);
        tryVerify(() => sheet.opened, 10000);
        const page = sheet.content;
        tryVerify(() => !page.invite.loading && page.invite.availableCents > 0, 10000);
        const available = page.invite.availableCents;

        mouseClick(findChild(page, "transferButton"));
        tryVerify(() => page.transferDialog !== null && page.transferDialog.opened, 10000);
        const dialog = page.transferDialog;
        compare(findChild(dialog.contentItem, "availableLine").text,
                AppLocalizations.current.v2board_currentBalance(page.invite.availableYuan));

        // Refusals show over the dialog, which stays open.
        const refusals = [["", AppLocalizations.v2board_enterAmountError],
                          ["abc", AppLocalizations.v2board_invalidAmountError],
                          ["0.004", AppLocalizations.v2board_invalidAmountError],
                          ["-1", AppLocalizations.v2board_invalidAmountError],
                          ["99999", AppLocalizations.v2board_exceedBalanceError]];
        for (const [typed, message] of refusals) {
            dialog.amountField.text = typed;
            mouseClick(findChild(dialog.contentItem, "confirmTransferButton"));
            tryVerify(() => dialog.refusal !== null && dialog.refusal.opened, 10000);
            compare(dialog.refusal.message, message);
            dialog.refusal.finish(undefined);
            tryVerify(() => !dialog.refusal || dialog.refusal.done !== false, 10000);
            dialog.refusal = null;
            verify(!dialog.done && dialog.opened);
        }

        // "Transfer All" puts the whole commission in; the transfer moves it into the balance.
        mouseClick(findChild(dialog.contentItem, "transferAllLink"));
        compare(dialog.amountField.text, page.invite.availableYuan);
        mouseClick(findChild(dialog.contentItem, "confirmTransferButton"));
        tryVerify(() => !dialog || dialog.done !== false, 10000);
        tryVerify(() => DoraToastSlot.current !== null && DoraToastSlot.current.message === AppLocalizations.v2board_transferSuccess, 10000);
        tryVerify(() => page.invite.availableCents === 0, 10000);
        compare(findChild(page, "available").text, "¥0.00");

        let refreshed = false;
        Account.refreshUserData().then(() => refreshed = true);
        tryVerify(() => refreshed, 10000);
        compare(Account.userInfo.balance, before + available);
        ToastClock.release();
        tryVerify(() => DoraToastSlot.current === null, 5000);
    }
}
