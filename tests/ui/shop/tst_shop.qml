// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.ShopTest
import "../quick_test_noise.js" as Warnings

TestCase {
    id: test

    name: "Shop"
    width: 400
    height: 844
    visible: true
    when: windowShown

    Item {
        id: screen

        anchors.fill: parent
    }

    Component {
        id: iconComponent

        PaymentMethodIcon {}
    }
    Component {
        id: shopComponent

        V2BoardShopView {
            anchors.fill: parent
        }
    }

    property int successCalls: 0
    property var sheet: null

    function init() {
        failOnWarning(Warnings.anyWarning);
        verify(Driver.restartPanel());
        successCalls = 0;
        ShopDialogs.waitingDialog = null;
        ShopDialogs.successDialog = null;
        ShopDialogs.failDialog = null;
    }
    function cleanup() {
        // Whatever the function did or where it failed: the panel's scenarios off, and no dialog
        // left over the screen (the next function's taps would land on it).
        const released = Driver.releaseStalls();
        Driver.closeDialogs(test);
        for (const d of [ShopDialogs.waitingDialog, ShopDialogs.successDialog, ShopDialogs.failDialog, sheet]) {
            if (d && d.done === false)
                d.finish(undefined);
        }
        sheet = null;
        // Until it has faded out a dialog or sheet takes the taps, and it must not outlive the
        // screen that opened it while it closes. A closed one frees itself: its handle reads null.
        tryVerify(() => DoraDialogs.openDialogs === 0 && ![ShopDialogs.waitingDialog, ShopDialogs.successDialog, ShopDialogs.failDialog, ShopDialogs.purchaseSheet].some(d => d && d.done === false),
                  10000, "the dialogs and sheets have closed");
        verify(released, "the panel's scenarios are off");
    }

    function find(root, name) {
        const found = findChild(root, name);
        verify(found, name);
        return found;
    }
    // The demo plans as the panel lists them, loaded by a shop.
    function loadedShop() {
        const shop = createTemporaryObject(shopComponent, screen);
        tryVerify(() => !shop.viewModel.isLoading, 15000);
        verify(!shop.viewModel.error);
        return shop;
    }
    function planRow(shop, name) {
        const plans = shop.viewModel.plans;
        for (let i = 0; i < plans.count; ++i)
            if (plans.get(i).name === name)
                return plans.get(i);
        fail("no plan " + name);
    }
    function openSheet(shop, planName, balance, period) {
        sheet = ShopDialogs.showPurchaseSheet(screen, planRow(shop, planName), shop.viewModel.paymentMethods,
            balance, period, () => test.successCalls += 1);
        tryVerify(() => sheet.opened, 3000);
        return sheet.content;
    }
    // Whether the popup has closed, kept up to date.
    function watch(popup) {
        const watched = {
            "closed": popup.done === true
        };
        popup.finished.connect(() => watched.closed = true);
        return watched;
    }
    function typeCoupon(content, code) {
        const field = find(content, "couponField");
        field.text = code;
    }
    function amountOf(content, row) {
        return find(find(content, row), "amount").text;
    }

    // The payment methods' icons under `root`, in order.
    function paymentIcons(root) {
        const out = [];
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (child.objectName === "defaultPaymentIcon")
                    out.push(child.parent);
                walk(child);
            }
        };
        walk(root);
        return out;
    }

    // The payment methods show their pictures, the panel's drawing (SVG) and its raster picture,
    // fetched from the panel over its TLS with its private authority, which only the client's
    // HTTP stack trusts, as in the client.
    function test_paymentMethodPictures() {
        const shop = loadedShop();
        const content = openSheet(shop, "Starter", 0, "month_price");
        const icons = paymentIcons(find(content, "paymentMethods"));
        compare(icons.map(icon => icon.kind), ["svg", "image"]);
        for (const icon of icons) {
            tryVerify(() => icon.loaded, 15000, "the picture of " + icon.icon);
            verify(!findChild(icon, "defaultPaymentIcon").visible, "no default icon for " + icon.icon);
        }
    }

    // A picture that never comes, is not HTTP, is announced or sent past its bound, or is not a
    // picture, is given up within its bounds (the read's time-out for the one that never comes),
    // as a drawing and as a raster picture: the default icon stays. A good one beside them loads.
    function test_paymentPicturesRefused() {
        const answers = ["stall", "garbage", "huge", "long", "page"];
        // Each failed load says its cause once, in the log.
        for (let i = 0; i < 2 * answers.length; ++i)
            ignoreWarning(new RegExp("PaymentMethodIcon\\.qml:\\d+:\\d+: QML QQuickImage: "));
        const icons = [];
        for (const suffix of [".svg", ".png"]) {
            for (const answer of answers)
                icons.push(createTemporaryObject(iconComponent, screen, {
                    "icon": Driver.pictureUrl(answer, suffix)
                }));
        }
        const good = createTemporaryObject(iconComponent, screen, {
            "icon": Driver.pictureUrl("picture", ".png")
        });
        tryVerify(() => good.loaded, 10000, "the good picture loads");
        // Each load has ended: given up, not waiting.
        const status = icon => findChild(icon, "paymentPicture").status;
        tryVerify(() => icons.every(icon => status(icon) === Image.Error), 30000, "every load ends");
        for (const icon of icons) {
            verify(!icon.loaded, icon.icon);
            verify(findChild(icon, "defaultPaymentIcon").visible, "the default icon for " + icon.icon);
        }
        verify(Driver.pictureRequests() >= icons.length + 1, "each picture was asked for");
    }

    // The list, its filters, and a card at a position that gets another plan.
    function test_listAndFilters() {
        const shop = loadedShop();
        compare(shop.viewModel.planCount, 3);
        const names = () => {
            const out = [];
            for (let i = 0; i < shop.viewModel.plans.count; ++i)
                out.push(shop.viewModel.plans.get(i).name);
            return out.join(",");
        };
        compare(names(), "Starter,Lifetime,Long Haul");
        const list = find(shop, "planList");
        verify(list.visible);
        list.positionViewAtBeginning();
        const secondCard = () => list.itemAtIndex(1).children[0];
        tryVerify(() => list.itemAtIndex(1) !== null);
        compare(secondCard().selectedPeriod, "onetime_price");
        compare(find(secondCard(), "price").text, "¥99.00");

        mouseClick(find(shop, "filterTab_recurring"));
        compare(shop.viewModel.filter, "recurring");
        compare(names(), "Starter,Long Haul");
        tryVerify(() => list.itemAtIndex(1) !== null);
        compare(secondCard().selectedPeriod, "two_year_price");
        mouseClick(find(shop, "filterTab_onetime"));
        compare(names(), "Lifetime");
        mouseClick(find(shop, "filterTab_all"));
        compare(names(), "Starter,Lifetime,Long Haul");
    }

    // A failed load shows the error view; Retry loads again.
    function test_errorAndRetry() {
        verify(Driver.setScenario("drop", true));
        const shop = createTemporaryObject(shopComponent, screen);
        tryVerify(() => !shop.viewModel.isLoading, 60000);
        verify(shop.viewModel.error !== null);
        verify(find(shop, "errorView").visible);
        verify(!find(shop, "planList").visible);
        verify(Driver.setScenario("drop", false));
        mouseClick(find(shop, "retryButton"));
        tryVerify(() => !shop.viewModel.isLoading && shop.viewModel.planCount === 3, 15000);
        verify(!shop.viewModel.error);
        verify(find(shop, "planList").visible);
    }

    // Coupon, payment page in the browser, the order paid there: the waiting dialog sees it.
    function test_browserRoadWithCoupon() {
        const shop = loadedShop();
        const content = openSheet(shop, "Starter", 0, "month_price");
        typeCoupon(content, " DEMO10 ");
        mouseClick(find(content, "verifyButton"));
        tryVerify(() => find(content, "couponAccepted").visible, 10000);
        compare(amountOf(content, "discountRow"), "-¥1.50");
        compare(amountOf(content, "amountDueRow"), "¥13.50");
        const sheetState = watch(sheet);
        mouseClick(find(content, "buyNowButton"));
        tryVerify(() => ShopDialogs.waitingDialog !== null, 15000);
        compare(Driver.openedUrls().length, 1);
        // The sheet gives way to the wait: no second order at its old figures.
        tryVerify(() => sheetState.closed, 3000, "the sheet closes");
        const dialog = ShopDialogs.waitingDialog;
        let closed = false;
        dialog.finished.connect(() => closed = true);
        tryVerify(() => dialog.opened);
        const order = Driver.lastOrder();
        compare(dialog.tradeNo, order.tradeNo);
        compare(order.status, 0);
        verify(Driver.pay(Driver.openedUrls()[0]));
        // The next automatic query (3 s after the last answer) sees status 3.
        tryVerify(() => ShopDialogs.successDialog !== null, 15000);
        compare(successCalls, 1);
        tryVerify(() => closed);
        const success = ShopDialogs.successDialog;
        let successClosed = false;
        success.finished.connect(() => successClosed = true);
        tryVerify(() => success.opened);
        compare(find(success.contentItem, "successTitle").text, AppLocalizations.v2board_paymentSuccess);
        mouseClick(find(success.contentItem, "successButton"));
        tryVerify(() => successClosed);
        // What is tested: no later query calls back a second time. The waiting dialog frees
        // itself once closed, and its watch with it: once it is gone nothing is left to query.
        tryVerify(() => ShopDialogs.waitingDialog === null, 10000, "the waiting dialog has gone");
        compare(successCalls, 1);
    }

    // The user's query while unpaid, then the order cancelled from the dialog.
    function test_manualCheckAndCancel() {
        const shop = loadedShop();
        openSheet(shop, "Lifetime", 0, null);
        mouseClick(find(sheet.content, "buyNowButton"));
        tryVerify(() => ShopDialogs.waitingDialog !== null, 15000);
        const dialog = ShopDialogs.waitingDialog;
        tryVerify(() => dialog.opened);
        mouseClick(find(dialog.contentItem, "checkPaymentButton"));
        tryCompare(dialog, "snackText", AppLocalizations.v2board_paymentNotCompleted, 10000);
        verify(!dialog.waiter.isChecking);
        const tradeNo = dialog.tradeNo;
        let closed = false;
        dialog.finished.connect(() => closed = true);
        mouseClick(find(dialog.contentItem, "cancelOrderButton"));
        tryVerify(() => closed, 10000);
        compare(Driver.orderStatus(tradeNo), 2);
        compare(ShopDialogs.failDialog, null);
        compare(successCalls, 0);
    }

    // The chips of a period mix offered by a card or a sheet: [{key, selected}].
    function chipStates(root) {
        const out = [];
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (child.objectName === "periodChip")
                    out.push(child.modelData.key + (child.selected ? "*" : ""));
                walk(child);
            }
        };
        walk(root);
        return out.join(",");
    }

    // Starter has a weekly and a monthly price and shows only the monthly chip: the card, the
    // sheet from the card, the sheet from a renewal (no period given) and the order all mean
    // the month.
    function test_periodShownIsPeriodOrdered() {
        const shop = loadedShop();
        const list = find(shop, "planList");
        tryVerify(() => list.itemAtIndex(0) !== null);
        const card = list.itemAtIndex(0).children[0];
        compare(card.plan.name, "Starter");
        compare(find(card, "price").text, "¥15.00");
        compare(chipStates(card), "month_price*");

        for (const initial of [card.selectedPeriod, null, "week_price"]) {
            const content = openSheet(shop, "Starter", 0, initial);
            compare(chipStates(content), "month_price*");
            compare(amountOf(content, "planPriceRow"), "¥15.00");
            const closing = sheet;
            let closed = false;
            closing.finished.connect(() => closed = true);
            closing.finish(undefined);
            tryVerify(() => closed);
        }
        // A double press of Buy opens one sheet; Buy Now pressed twice sends one order.
        const before = Driver.orderCount();
        let sheetsOpened = 0;
        const counter = () => sheetsOpened += 1;
        ShopDialogs.purchaseSheetChanged.connect(counter);
        // Two presses before the sheet covers the card (a real second click lands on the sheet's
        // barrier once it is up).
        const buy = find(card, "buyButton");
        buy.clicked();
        buy.clicked();
        ShopDialogs.purchaseSheetChanged.disconnect(counter);
        compare(sheetsOpened, 1);
        sheet = ShopDialogs.purchaseSheet;
        tryVerify(() => sheet.opened, 3000);
        compare(chipStates(sheet.content), "month_price*");
        const buyNow = find(sheet.content, "buyNowButton");
        buyNow.clicked();
        buyNow.clicked();
        tryVerify(() => ShopDialogs.waitingDialog !== null, 15000);
        compare(Driver.lastOrder().period, "month_price");
        compare(Driver.orderCount(), before + 1);
    }

    // The panel gone while the dialog waits: the query and the cancellation each end with one
    // text in the user's language that says the panel is out of reach, and nothing stays busy.
    function test_waitingWhenPanelDown() {
        const shop = loadedShop();
        openSheet(shop, "Lifetime", 0, null);
        mouseClick(find(sheet.content, "buyNowButton"));
        tryVerify(() => ShopDialogs.waitingDialog !== null, 15000);
        const dialog = ShopDialogs.waitingDialog;
        tryVerify(() => dialog.opened);
        verify(Driver.setScenario("drop", true));
        mouseClick(find(dialog.contentItem, "checkPaymentButton"));
        tryCompare(dialog, "snackText", AppLocalizations.v2board_panelUnreachable, 60000);
        verify(!dialog.waiter.isChecking);
        mouseClick(find(dialog.contentItem, "cancelOrderButton"));
        tryCompare(dialog, "snackText", AppLocalizations.current.v2board_cancelFailed(AppLocalizations.v2board_panelUnreachable), 60000);
        verify(!dialog.waiter.isCancelling);
        verify(dialog.opened);
        verify(Driver.setScenario("drop", false));
    }

    // Paid from the balance: success at once, no page and no waiting.
    function test_balancePurchase() {
        const shop = loadedShop();
        const before = Driver.balance();
        compare(before, 1000);
        const content = openSheet(shop, "Starter", before, "month_price");
        typeCoupon(content, "FIVEOFF");
        mouseClick(find(content, "verifyButton"));
        tryVerify(() => find(content, "couponAccepted").visible, 10000);
        compare(amountOf(content, "deductionRow"), "-¥10.00");
        compare(amountOf(content, "amountDueRow"), "¥0.00");
        const sheetState = watch(sheet);
        mouseClick(find(content, "buyNowButton"));
        tryVerify(() => ShopDialogs.successDialog !== null, 15000);
        compare(successCalls, 1);
        tryVerify(() => sheetState.closed, 3000, "the paid sheet closes");
        compare(ShopDialogs.waitingDialog, null);
        compare(Driver.openedUrls().length, 0);
        compare(Driver.lastOrder().status, 3);
        compare(Driver.lastOrder().period, "month_price");
        compare(Driver.balance(), 0);
    }

    // A balance past 32 bits of cents (its low 32 bits alone are ¥1.00) pays the whole plan.
    function test_largeBalanceCoversThePlan() {
        const shop = loadedShop();
        const content = openSheet(shop, "Starter", 4294967396, "month_price");
        compare(amountOf(content, "amountDueRow"), "¥0.00");
        compare(amountOf(content, "deductionRow"), "-" + amountOf(content, "planPriceRow"));
    }

    // An order cancelled at the panel while the dialog waits ends the wait with the failure text.
    function test_cancelledAtPanel() {
        const shop = loadedShop();
        openSheet(shop, "Long Haul", 0, null);
        mouseClick(find(sheet.content, "buyNowButton"));
        tryVerify(() => ShopDialogs.waitingDialog !== null, 15000);
        const dialog = ShopDialogs.waitingDialog;
        let closed = false;
        dialog.finished.connect(() => closed = true);
        verify(Driver.cancelAtPanel(dialog.tradeNo));
        tryVerify(() => ShopDialogs.failDialog !== null, 15000);
        compare(ShopDialogs.failDialog.message, AppLocalizations.v2board_orderCancelledStatus);
        tryVerify(() => closed);
        compare(successCalls, 0);
    }

    // A refused coupon, and an accepted one edited afterwards: the order goes out with the edit.
    function test_couponRefusedAndEdited() {
        const shop = loadedShop();
        const content = openSheet(shop, "Starter", 0, "month_price");
        typeCoupon(content, "NOPE");
        mouseClick(find(content, "verifyButton"));
        tryVerify(() => ShopDialogs.failDialog !== null, 10000);
        compare(ShopDialogs.failDialog.message, "优惠券无效");
        verify(!find(content, "couponAccepted").visible);
        let failClosed = false;
        ShopDialogs.failDialog.finished.connect(() => failClosed = true);
        ShopDialogs.failDialog.finish(undefined);
        tryVerify(() => failClosed);
        ShopDialogs.failDialog = null;

        typeCoupon(content, "DEMO10");
        mouseClick(find(content, "verifyButton"));
        tryVerify(() => find(content, "couponAccepted").visible, 10000);
        verify(find(content, "discountRow").visible);
        typeCoupon(content, "DEMO10X");
        verify(!find(content, "couponAccepted").visible);
        verify(!find(content, "discountRow").visible);
        compare(amountOf(content, "amountDueRow"), "¥15.00");
        mouseClick(find(content, "buyNowButton"));
        tryVerify(() => ShopDialogs.failDialog !== null, 10000);
        compare(ShopDialogs.failDialog.message, "优惠券无效");
        verify(sheet.opened);
        compare(ShopDialogs.waitingDialog, null);
    }
}
