// SPDX-License-Identifier: GPL-3.0-or-later
// The buying road's sheets and dialogs, for every screen that sells (the shop's cards, the
// subscription card's renewal, the recharge sheet):
//   showPurchaseSheet(screen, plan, paymentMethods, balance, initialPeriod, onSuccess): the
//     purchase sheet for a plan row; `initialPeriod` a period key, or null for the plan's default;
//     `balance` in cents; `onSuccess()` runs once the plan is paid. Returns the sheet.
//   showPaymentWaiting(screen, tradeNo, onSuccess, dark): the payment waiting dialog of an order
//     whose payment page was opened. Returns the dialog.
//   showRechargeWaiting(screen, tradeNo, amountText, onSuccess, dark): the same for a recharge,
//     whose amount comes formatted from its cents ("¥300"). Returns the dialog.
//   showPaymentSuccess(screen, dark, recharge, amountText): the success dialog (the recharge's
//     when `recharge` is true).
// The last dialog of each kind stays readable as purchaseSheet, waitingDialog, successDialog and
// failDialog. One purchase sheet is open at a time: asking again while it is open (a double
// press of Buy) gives the open one.
// The dialogs open over the window of `screen` and belong to it, so they still open after the
// sheet has gone, and go with the screen (PopupTie): a purchase whose screen went (a sign-out)
// shows nothing more.
// This singleton does not import its own module: Theme, the module's other singleton, imports it,
// and each would then wait on the other to load. The module's QML types come through this
// folder; the C++ types it does not see, so the purchase's caller hands over the outcome kinds.
pragma Singleton

import QtQuick
import Ravik.L10n

QtObject {
    id: dialogs

    property var purchaseSheet: null
    property var purchaseRequest: null
    property var waitingDialog: null
    property var successDialog: null
    property var failDialog: null
    // Loaded when first used, so that this singleton does not depend on the module's other
    // types when the module is loaded.
    property Component sheetContent
    property Component waitingComponent
    property Component successComponent
    property Component timerComponent: Component {
        Timer {}
    }
    // The road of one purchase. An object, so that the sheet's content holds this very one and
    // sees `sheet` and `sheetOpen` change: a plain script object handed to the content as a
    // property arrives as a copy taken before the sheet was made.
    property Component requestComponent: Component {
        QtObject {
            property var onSuccess: null
            // The screen the purchase's dialogs belong to.
            property Item screen: null
            property bool sheetOpen: true
            property var sheet: null
        }
    }

    function component(name: string): Component {
        const made = Qt.createComponent("qrc:/qt/qml/Ravik/UI/" + name + ".qml");
        if (made.status === Component.Error)
            console.warn(made.errorString());
        return made;
    }
    // Runs `callback` after `ms` milliseconds.
    function later(ms: int, callback: var) {
        const timer = timerComponent.createObject(dialogs, {
            "interval": ms
        });
        timer.triggered.connect(() => {
            timer.destroy();
            callback();
        });
        timer.start();
    }

    function showPurchaseSheet(screen: Item, plan: var, paymentMethods: var, balance: real,
                               initialPeriod: var, onSuccess: var): var {
        if (purchaseRequest && purchaseRequest.sheetOpen && purchaseSheet && !purchaseSheet.done)
            return purchaseSheet;
        sheetContent = sheetContent || component("PurchaseBottomSheet");
        // The road of this sheet's purchase: whose its dialogs are, what runs once it is paid,
        // and whether the sheet is still open. Without a parent: the engine frees it once no
        // sheet, purchase or dialog holds it.
        const request = requestComponent.createObject(null, {
            "onSuccess": onSuccess,
            "screen": screen
        });
        purchaseRequest = request;
        const sheet = DoraBottomSheet.show(screen, AppLocalizations.current.v2board_buyPlan(plan.name || ""),
            sheetContent, {
                "initialChildSize": 0.85,
                "minChildSize": 0.5,
                "maxChildSize": 0.95,
                "contentProperties": {
                    "plan": plan,
                    "paymentMethods": paymentMethods || [],
                    "balance": balance || 0,
                    "initialPeriod": initialPeriod === undefined ? null : initialPeriod,
                    "request": request
                },
                "onClosed": () => {
                    request.sheetOpen = false;
                }
            });
        request.sheet = sheet;
        purchaseSheet = sheet;
        return sheet;
    }

    function closeSheet(request: var) {
        if (request.sheetOpen && request.sheet)
            request.sheet.finish(undefined);
    }

    // The coupon check's answer, as PurchaseModel.verifyCoupon gives it.
    function afterVerify(result: var, request: var) {
        if (!result || result.accepted || !request.sheetOpen)
            return;
        showFailure(request.screen, result.message ? result.message
                                                          : AppLocalizations.v2board_couponInvalid);
    }

    // Runs the purchase of the sheet's model and what follows it. `kinds` holds PaymentResult's
    // Paid, Waiting, UrlRefused and Failed as {paid, waiting, urlRefused, failed}.
    function buy(purchase: var, request: var, kinds: var) {
        // The look is taken now, for the dialogs that open later.
        const dark = Theme.dark;
        purchase.purchase().then(result => dialogs.afterPurchase(result, kinds, request, dark));
    }

    // The purchase's PaymentOutcome: the success after a balance payment, the wait after a page,
    // or the failure's message.
    function afterPurchase(result: var, kinds: var, request: var, dark: bool) {
        switch (result.kind) {
        case kinds.paid:
            if (typeof request.onSuccess === "function")
                request.onSuccess();
            closeSheet(request);
            later(100, () => dialogs.showPaymentSuccess(request.screen, dark, false, ""));
            break;
        case kinds.waiting:
            closeSheet(request);
            Qt.callLater(() => dialogs.showPaymentWaiting(request.screen, result.tradeNo, request.onSuccess, dark)); // qmllint disable type
            break;
        case kinds.urlRefused:
            // Told even when the sheet has gone: the order waits at the panel.
            showFailure(request.screen, AppLocalizations.v2board_paymentUrlRefused);
            break;
        case kinds.failed:
            if (request.sheetOpen)
                showFailure(request.screen, result.message);
            break;
        }
    }

    // The flow's failure message, through the shared fail dialog.
    function showFailure(screen: Item, message: string): var {
        failDialog = DoraDialogs.showFail(screen, message);
        return failDialog;
    }

    function openWaiting(screen: Item, properties: var): var {
        waitingComponent = waitingComponent || component("PaymentWaitingDialog");
        const dialog = DoraDialogs.open(waitingComponent, screen, properties);
        waitingDialog = dialog;
        return dialog;
    }

    function showPaymentWaiting(screen: Item, tradeNo: string, onSuccess: var, dark: var): var {
        return openWaiting(screen, {
            "tradeNo": tradeNo,
            "successHandler": onSuccess,
            "isDark": dark === undefined ? Theme.dark : dark,
            "recharge": false
        });
    }

    function showRechargeWaiting(screen: Item, tradeNo: string, amountText: string, onSuccess: var,
                                 dark: var): var {
        return openWaiting(screen, {
            "tradeNo": tradeNo,
            "successHandler": onSuccess,
            "isDark": dark === undefined ? Theme.dark : dark,
            "recharge": true,
            "amountText": amountText
        });
    }

    function showPaymentSuccess(screen: Item, dark: var, recharge: var, amountText: var): var {
        successComponent = successComponent || component("PaymentSuccessDialog");
        const dialog = DoraDialogs.open(successComponent, screen, {
            "isDark": dark === undefined ? Theme.dark : dark,
            "recharge": recharge === true,
            "amountText": amountText || ""
        });
        successDialog = dialog;
        return dialog;
    }
}
