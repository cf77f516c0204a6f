// SPDX-License-Identifier: GPL-3.0-or-later
// The orders, traffic-log and invitation sheets filled from the demo panel and empty (the panel
// gone), the order-cancel question, the waiting dialog of an order not paid yet, and the transfer
// dialog, light and dark, in Simplified Chinese and Russian, saved as pictures to look at.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.UserSheetsTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "UserSheetsGallery"
    width: 400
    height: 844
    visible: true
    when: windowShown

    Rectangle {
        id: screen

        anchors.fill: parent
        color: Theme.panel.background
    }

    function rows() {
        const out = [];
        for (const lang of ["zh_CN", "ru"])
            for (const mode of ["light", "dark"])
                out.push({tag: lang + "-" + mode, lang: lang, mode: mode});
        return out;
    }

    function snap(name) {
        Rest.settle(test, Gallery, name);
        verify(Gallery.save(test, name).length > 0, "saved " + name);
        verify(!Gallery.looksBlank(test), name + " is blank");
        const overflowing = Gallery.overflowingTexts(screen.Window.window.contentItem);
        compare(overflowing, [], name + ": texts run out of their box");
        compare(Gallery.invisibleBoxes(test), [], name + ": boxes that melt into what is under them");
        compare(Gallery.contrastFaults(test), [], name);
    }

    // Opens a sheet, waits for its page to load, takes its picture and gives the sheet.
    function shoot(open, loaded, name) {
        const sheet = open(screen);
        tryVerify(() => sheet.opened, 3000);
        tryVerify(() => loaded(sheet.content), 15000);
        snap(name);
        return sheet;
    }

    function close(sheet) {
        sheet.finish(undefined);
        tryVerify(() => !sheet.visible, 3000);
    }

    function each(data, body) {
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        body("-" + data.mode + "-" + data.lang);
        ThemeFacade.setThemeMode(was);
    }

    function cleanup() {
        Demo.goOnline();
    }

    function test_a_filled_data() {
        return rows();
    }
    function test_a_filled(data) {
        failOnWarning(Warnings.anyWarning);
        Demo.createPendingOrder(); // refused after the first row: one pending order at a time
        each(data, suffix => {
            const orders = shoot(s => V2BoardUserSheets.openOrders(s), p => !p.orders.loading && p.orders.count > 0,
                                 "user-orders" + suffix);
            // The pending order's cancellation asks first.
            const cancel = findChild(orders.content, "cancelOrderButton");
            let row = cancel;
            while (row && !String(row.objectName).startsWith("order-"))
                row = row.parent;
            verify(row, "the pending order's row");
            mouseClick(cancel);
            const question = orders.content.asking.dialog;
            tryVerify(() => question.opened, 3000);
            snap("user-orders-cancel-question" + suffix);
            question.finish(false);
            tryVerify(() => !question.visible, 3000);
            // The waiting dialog of that order, asked before it is paid.
            const tradeNo = row.objectName.slice("order-".length);
            const waiting = ShopDialogs.showPaymentWaiting(screen, tradeNo, () => {}, data.mode === "dark");
            tryVerify(() => waiting.opened, 3000);
            mouseClick(findChild(waiting.contentItem, "checkPaymentButton"));
            tryVerify(() => waiting.snackText === AppLocalizations.v2board_paymentNotCompleted, 10000,
                      "the snack says " + waiting.snackText);
            snap("waiting-payment-not-completed" + suffix);
            waiting.finish(undefined);
            tryVerify(() => !waiting.visible, 3000);
            close(orders);
            close(shoot(s => V2BoardUserSheets.openTrafficLog(s), p => !p.records.loading && p.records.count > 0,
                        "user-traffic" + suffix));
            const invite = shoot(s => V2BoardUserSheets.openInvite(s),
                                 p => !p.invite.loading && p.invite.inviteUrl !== null, "user-invite" + suffix);
            // The copy's snack bar shows its whole message; it stays for its picture.
            invite.content.snackDuration = 0;
            mouseClick(findChild(invite.content, "copyButton"));
            const copied = findChild(invite.content, "snackMessage");
            tryVerify(() => findChild(invite.content, "snackBar").opacity === 1, 3000);
            snap("user-invite-copied" + suffix);
            compare(copied.text, AppLocalizations.v2board_copied);
            verify(!copied.truncated && copied.lineCount === 1,
                   "the copy's message is cut: " + copied.width + " of " + copied.implicitWidth);
            const dialog = invite.content.showTransferDialog();
            dialog.amountField.text = "12.34";
            snap("user-transfer-dialog" + suffix);
            dialog.finish(undefined);
            tryVerify(() => !dialog.visible, 3000);
            close(invite);
        });
    }

    function test_b_empty_data() {
        return rows();
    }
    function test_b_empty(data) {
        failOnWarning(Warnings.anyWarning);
        Demo.goOffline();
        each(data, suffix => {
            close(shoot(s => V2BoardUserSheets.openOrders(s), p => !p.orders.loading, "user-orders-empty" + suffix));
            close(shoot(s => V2BoardUserSheets.openTrafficLog(s), p => !p.records.loading,
                        "user-traffic-empty" + suffix));
            close(shoot(s => V2BoardUserSheets.openInvite(s), p => !p.invite.loading, "user-invite-empty" + suffix));
        });
    }
}
