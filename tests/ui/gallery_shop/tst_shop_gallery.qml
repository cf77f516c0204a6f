// SPDX-License-Identifier: GPL-3.0-or-later
// The shop's pictures against the demo panel: loading, error, no plan, the list under each filter
// (top and end), the purchase sheet with a coupon and a balance deduction, the waiting dialog with
// the payment and the recharge texts (also after a refused cancellation, and with the panel out of
// reach) and both success dialogs; light and dark, in Simplified Chinese and Russian.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.ShopTest
import Ravik.GalleryTest
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "ShopGallery"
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
        id: shopComponent

        V2BoardShopView {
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
    function shopWith(scenario) {
        if (scenario)
            verify(Driver.setScenario(scenario, true));
        const shop = createTemporaryObject(shopComponent, screen);
        return shop;
    }

    function test_gallery_data() {
        const rows = [];
        for (const lang of ["zh_CN", "ru"])
            for (const mode of ["light", "dark"])
                rows.push({tag: lang + "-" + mode, lang: lang, mode: mode});
        return rows;
    }

    function test_gallery(data) {
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;
        const dark = data.mode === "dark";
        verify(Driver.restartPanel());

        let shop = shopWith("slow");
        verify(shop.viewModel.isLoading);
        snap("shop-loading" + suffix);
        tryVerify(() => !shop.viewModel.isLoading, 30000);
        shop.destroy();
        verify(Driver.setScenario("slow", false));

        shop = shopWith("drop");
        tryVerify(() => !shop.viewModel.isLoading, 60000);
        verify(shop.viewModel.error);
        snap("shop-error" + suffix);
        shop.destroy();
        verify(Driver.setScenario("drop", false));

        shop = shopWith("no-plans");
        tryVerify(() => !shop.viewModel.isLoading, 15000);
        compare(shop.viewModel.planCount, 0);
        snap("shop-empty" + suffix);
        shop.destroy();
        verify(Driver.setScenario("no-plans", false));

        shop = shopWith("");
        tryVerify(() => !shop.viewModel.isLoading && shop.viewModel.planCount === 3, 15000);
        const list = findChild(shop, "planList");
        for (const filter of ["all", "recurring", "onetime"]) {
            shop.viewModel.filter = filter;
            list.positionViewAtBeginning();
            snap("shop-list-" + filter + suffix);
            if (filter !== "onetime") {
                list.positionViewAtEnd();
                snap("shop-list-" + filter + "-end" + suffix);
            }
        }
        // The yearly saving line and badge, on a card of a plan the demo lacks.
        const card = Qt.createQmlObject("import Ravik.UI; PlanCard { x: 20; y: 20; width: 360 }", screen);
        card.plan = {
            "id": 99,
            "name": "Annual",
            "content": "[{\"feature\":\"1 TB\",\"support\":true},{\"feature\":\"Streaming\",\"support\":false},\"x\"]",
            "monthPrice": 1000,
            "quarterPrice": 2800,
            "yearPrice": 10000
        };
        card.selectedPeriod = "year_price";
        snap("plan-card-saving" + suffix);
        card.destroy();

        shop.viewModel.filter = "all";
        const sheet = ShopDialogs.showPurchaseSheet(screen, shop.viewModel.plans.get(0),
            shop.viewModel.paymentMethods, 1000, "month_price", () => {});
        tryVerify(() => sheet.opened, 3000);
        findChild(sheet.content, "couponField").text = "DEMO10";
        mouseClick(findChild(sheet.content, "verifyButton"));
        tryVerify(() => findChild(sheet.content, "couponAccepted").visible, 10000);
        snap("purchase-sheet" + suffix);
        closeAndWait(sheet);
        shop.destroy();

        const waiting = ShopDialogs.showPaymentWaiting(screen, "20261215103000a1b2c3d4", () => {}, dark);
        tryVerify(() => waiting.opened, 3000);
        snap("waiting-payment" + suffix);
        mouseClick(findChild(waiting.contentItem, "cancelOrderButton"));
        tryVerify(() => waiting.waiter.cancelHasFailed, 10000);
        snap("waiting-payment-cancel-failed" + suffix);
        closeAndWait(waiting);

        const recharge = ShopDialogs.showRechargeWaiting(screen, "20261215103000e5f6a7b8", "¥50", () => {}, dark);
        tryVerify(() => recharge.opened, 3000);
        mouseClick(findChild(recharge.contentItem, "checkPaymentButton"));
        tryVerify(() => recharge.snackText.length > 0, 10000);
        snap("waiting-recharge" + suffix);
        closeAndWait(recharge);
        // The panel out of reach while the recharge waits: the notice says so.
        const unreachable = ShopDialogs.showRechargeWaiting(screen, "20261215103000e5f6a7b8", "¥50", () => {}, dark);
        verify(Driver.setScenario("drop", true));
        tryCompare(unreachable.waiter, "queryError", AppLocalizations.v2board_panelUnreachable, 60000);
        snap("waiting-recharge-unreachable" + suffix);
        verify(Driver.setScenario("drop", false));
        closeAndWait(unreachable);

        const success = ShopDialogs.showPaymentSuccess(screen, dark, false, "");
        tryVerify(() => success.opened, 3000);
        snap("success-payment" + suffix);
        closeAndWait(success);
        const rechargeSuccess = ShopDialogs.showPaymentSuccess(screen, dark, true, "¥50");
        tryVerify(() => rechargeSuccess.opened, 3000);
        snap("success-recharge" + suffix);
        closeAndWait(rechargeSuccess);

        ThemeFacade.setThemeMode(was);
    }
}
