// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's subscription card, action row, notices and reminders against the demo panel:
// the popup notice opening once per run with its links through the guard, the check-in and its
// refusal the second time, the renewal through the purchase sheet, and the reset: refused while
// traffic is left, asked and done once it is used up (an account whose expired plan is used up,
// which shows only the traffic reminder).
pragma ComponentBehavior: Bound

import QtQuick
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.L10n
import Ravik.SubscriptionTest
import "../quick_test_noise.js" as Warnings

Item {
    id: root

    width: 420
    height: 860

    Component {
        id: noticeComponent

        DoraNoticeDialog {}
    }

    Component {
        id: dashboardComponent

        DoraDashboardView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: testCase

        name: "Subscription"
        when: windowShown

        property var dash: null
        // The account signed in (the reset test signs in another).
        property string account: ""

        function named(item, name) {
            return findChild(item, name);
        }
        function section() {
            return named(dash, "dashboardNoticePlaceholder");
        }
        function actions() {
            return named(dash, "actionRowPlaceholder");
        }
        function card() {
            return named(dash, "subscriptionCardPlaceholder");
        }
        function openDashboard() {
            dash = dashboardComponent.createObject(root);
            verify(dash);
            return dash;
        }
        // A dashboard with the popup notice, which the run's first dashboard opens, closed.
        function openQuietDashboard() {
            openDashboard();
            tryVerify(() => dash.popupChecked, 5000);
            const notice = section().noticeDialog;
            if (notice) {
                tryVerify(() => notice.opened, 3000);
                notice.finish(undefined);
                closedDialog(notice);
            }
            return dash;
        }
        // The dashboard destroyed, and gone once its deferred deletion has run: the property
        // reads null then.
        function closeDashboard() {
            if (!dash)
                return;
            dash.destroy();
            tryVerify(() => dash === null, 10000, "the dashboard has gone");
        }
        // The toast a function waits for stays until the function lets its time run: it holds the
        // toasts' clock before the step that brings the toast, and the clean-up lets it go.
        function toastIs(pattern) {
            tryVerify(() => DoraToastSlot.current !== null && pattern.test(DoraToastSlot.current.message), 15000,
                      "toast " + (DoraToastSlot.current ? DoraToastSlot.current.message : "none"));
        }
        function closedDialog(dialog) {
            tryVerify(() => !dialog || dialog.done !== false, 3000, "the dialog closes");
        }

        function initTestCase() {
            verify(Fixture.signIn("demo@example.com"), "the demo account signs in");
            account = "demo@example.com";
            tryVerify(() => V2Board.notices.count === 3, 10000, "the notices come");
        }
        function init() {
            failOnWarning(Warnings.anyWarning);
            if (account !== "demo@example.com") {
                verify(Fixture.signIn("demo@example.com"), "the demo account signs in");
                account = "demo@example.com";
            }
        }
        function cleanup() {
            ToastClock.release();
            closeDashboard();
            tryVerify(() => DoraToastSlot.current === null, 5000);
            // A dialog that is still fading out takes the next function's taps.
            tryVerify(() => DoraDialogs.openDialogs === 0, 10000, "the dialogs have closed");
        }

        function test_1_popupNoticeOncePerRun() {
            Fixture.forgetShownNotices();
            openDashboard();
            tryVerify(() => section().noticeDialog !== null && section().noticeDialog.opened, 5000, "the popup notice opens");
            const dialog = section().noticeDialog;
            compare(named(dialog.contentItem, "noticeTitle").text, "Welcome to the demo panel");
            verify(dash.popupChecked);
            // 30 days left: no reminder.
            verify(dash.expiryChecked);
            compare(section().reminderDialog, null);

            // Markdown as rich text at a line height of 1.6, selectable.
            const body = named(dialog.contentItem, "noticeContent");
            verify(body.visible);
            verify(body.selectByMouse);
            verify(body.text.indexOf("line-height:160%") >= 0);
            verify(body.getText(0, body.length).indexOf("stand-in") >= 0);
            // Links open only through the guard.
            body.linkActivated("https://example.com/status");
            body.linkActivated("javascript:alert(1)");
            body.linkActivated("file:///etc/passwd");
            compare(Fixture.openedUrls(), ["https://example.com/status"]);

            mouseClick(named(dialog.contentItem, "noticeOkButton"));
            closedDialog(dialog);

            // A new dashboard in the same run: the popup stays closed.
            closeDashboard();
            openDashboard();
            // The check opens the popup in the step that marks it done.
            tryVerify(() => dash.popupChecked, 5000);
            compare(section().noticeDialog, null);

            // The banner: three notices; swipes page through them, a tap opens the one shown.
            const banner = named(dash, "noticeBanner");
            verify(banner.visible);
            const title = named(banner, "noticeBannerTitle");
            compare(title.text, "Welcome to the demo panel");
            mouseDrag(banner, banner.width * 0.8, banner.height / 2, -banner.width * 0.5, 0);
            compare(dash.noticeIndex, 1);
            compare(title.text, "Maintenance window");
            mouseDrag(banner, banner.width * 0.2, banner.height / 2, banner.width * 0.5, 0);
            mouseDrag(banner, banner.width * 0.2, banner.height / 2, banner.width * 0.5, 0);
            compare(title.text, "Untagged notice");
            mouseClick(banner);
            tryVerify(() => section().noticeDialog !== null && section().noticeDialog.opened, 3000);
            // No content: the header and the button only.
            verify(!named(section().noticeDialog.contentItem, "noticeScroller").visible);
            mouseClick(named(section().noticeDialog.contentItem, "noticeCloseButton"));
            closedDialog(section().noticeDialog);
        }

        function test_2_checkIn() {
            openQuietDashboard();
            const before = named(card(), "trafficText").text;
            ToastClock.hold();
            mouseClick(named(actions(), "checkInButton"));
            toastIs(/^签到成功！获得 \d+ MB 流量$/);
            const gained = Number(/获得 (\d+) MB/.exec(DoraToastSlot.current.message)[1]);
            verify(gained >= 100 && gained <= 500);
            // The card follows the refreshed account: the allowance grew by what was gained.
            const total = Number(before.split(" / ")[1]);
            tryVerify(() => Math.abs(Number(named(card(), "trafficText").text.split(" / ")[1]) - (total + gained / 1024)) < 0.011, 10000,
                      named(card(), "trafficText").text);
            ToastClock.release();
            tryVerify(() => DoraToastSlot.current === null, 5000);

            // Once a day: the panel's refusal in the fail dialog.
            mouseClick(named(actions(), "checkInButton"));
            tryVerify(() => actions().failDialog !== null && actions().failDialog.opened, 10000);
            compare(actions().failDialog.message, "今天已经签到过了");
            actions().failDialog.finish(undefined);
        }

        function test_3_renewThroughThePurchaseSheet() {
            openQuietDashboard();
            mouseClick(named(actions(), "renewButton"));
            tryVerify(() => actions().purchaseSheet !== null && actions().purchaseSheet.opened, 10000, "the purchase sheet opens");
            const sheet = actions().purchaseSheet;
            // The account's plan (plan 1), with the panel's two payment methods.
            const planName = named(card(), "planName").text;
            compare(sheet.title, AppLocalizations.current.v2board_buyPlan(planName));
            tryVerify(() => sheet.content !== null, 3000);

            // Paid from the balance: the sheet closes and the account is read again, its balance
            // spent and its plan a month longer.
            const daysBefore = parseInt(named(card(), "daysText").text);
            compare(V2Board.userInfo.balance, 1000);
            const content = sheet.content;
            named(content, "couponField").text = "FIVEOFF";
            mouseClick(named(content, "verifyButton"));
            tryVerify(() => named(content, "couponAccepted").visible, 10000);
            compare(named(named(content, "amountDueRow"), "amount").text, "¥0.00");
            let sheetClosed = false;
            sheet.finished.connect(() => sheetClosed = true);
            mouseClick(named(content, "buyNowButton"));
            tryVerify(() => ShopDialogs.successDialog !== null && ShopDialogs.successDialog.opened, 15000, "paid");
            tryVerify(() => sheetClosed, 3000, "the paid sheet closes");
            tryVerify(() => V2Board.userInfo.balance === 0, 10000, "the balance is read again");
            tryVerify(() => parseInt(named(card(), "daysText").text) >= daysBefore + 28, 10000, named(card(), "daysText").text);
            ShopDialogs.successDialog.finish(undefined);
            closedDialog(ShopDialogs.successDialog);
        }

        function test_4_reset() {
            openQuietDashboard();
            // Traffic left: refused before any question.
            mouseClick(named(actions(), "resetButton"));
            tryVerify(() => actions().failDialog !== null && actions().failDialog.opened, 3000);
            verify(/^您还有 \d+\.\d\d GB 剩余流量\n需要用完当前流量后才能重置周期$/.test(actions().failDialog.message), actions().failDialog.message);
            compare(actions().confirmDialog, null);
            actions().failDialog.finish(undefined);
            closeDashboard();

            // Used up on an expired plan: only the traffic reminder, which a tap outside does not close.
            account = "spent@example.com";
            verify(Fixture.signIn(account), "the spent account signs in");
            openDashboard();
            tryVerify(() => section().reminderDialog !== null && section().reminderDialog.opened, 5000, "the reminder opens");
            const reminder = section().reminderDialog;
            compare(named(reminder.contentItem, "reminderTitle").text, AppLocalizations.v2board_trafficUsedUp);
            compare(named(reminder.contentItem, "reminderMessage").text, AppLocalizations.v2board_trafficUsedUpMsg);
            verify(!named(reminder.contentItem, "laterButton").visible);
            // A dialog that a tap outside closes is no longer `opened` once the tap is delivered.
            mouseClick(root, 5, 5);
            verify(reminder.opened);
            mouseClick(named(reminder.contentItem, "renewButton"));
            closedDialog(reminder);
            compare(named(card(), "trafficText").text, "10.00 / 10.00");
            compare(named(card(), "daysText").text, "0 " + AppLocalizations.v2board_days);

            // The question, then the reset: the card shows the new period.
            mouseClick(named(actions(), "resetButton"));
            tryVerify(() => actions().confirmDialog !== null && actions().confirmDialog.opened, 3000);
            const question = actions().confirmDialog;
            compare(question.title, "重置流量周期");
            compare(question.content, "您的流量已用完，确定要开启新的流量周期吗？");
            ToastClock.hold();
            mouseClick(named(question.contentItem, "confirmButton"));
            toastIs(/^流量周期已重置$/);
            tryCompare(named(card(), "trafficText"), "text", "0.00 / 10.00", 10000);
        }

        // A notice of thousands of links is shown as its plain text, not laid out as rich text.
        function test_5_floodedNoticeAsPlainText() {
            let links = "";
            for (let i = 0; i < 5000; ++i)
                links += "[link " + i + "](https://a.example/" + i + ") ";
            const dialog = noticeComponent.createObject(root, {
                "notice": {
                    "title": "Flood",
                    "content": links
                }
            });
            dialog.open();
            tryVerify(() => dialog.opened, 5000);
            const body = named(dialog.contentItem, "noticeContent");
            compare(body.textFormat, TextEdit.PlainText);
            verify(body.text.startsWith("[link 0](https://a.example/0) [link 1]"), body.text.substring(0, 80));
            dialog.finish(undefined);
            closedDialog(dialog);
        }
    }
}
