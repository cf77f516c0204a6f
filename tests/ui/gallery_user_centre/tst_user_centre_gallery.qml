// SPDX-License-Identifier: GPL-3.0-or-later
// The user centre's pictures against the demo panel: signed in and without user data, the
// auto-renewal switched on, the password, gift-card and recharge sheets, the recharge success
// dialog and the sign-out question; light and dark, in Simplified Chinese and Russian.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.Account
import Ravik.UserCentreTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "UserCentreGallery"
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
        id: viewComponent

        V2BoardUserView {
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
    // A popup frees itself once closed: its end is watched through its signal.
    function finishAndWait(popup) {
        let closed = false;
        popup.finished.connect(() => closed = true);
        popup.finish(undefined);
        tryVerify(() => closed, 3000);
        Rest.settle(test, Gallery, "the window");
    }
    function sheetOf(view) {
        tryVerify(() => view.lastSheet !== null && view.lastSheet.opened && view.lastSheet.content !== null, 5000);
        Rest.settle(test, Gallery, "the window");
        return view.lastSheet;
    }

    // A toast stays for its picture: the toasts' clock stands still until the test lets it run.
    function init() {
        failOnWarning(Warnings.anyWarning);
        ToastClock.hold();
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
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;

        // Without user data.
        verify(Driver.restartPanel(false));
        let view = createTemporaryObject(viewComponent, screen);
        compare(findChild(view, "userEmail").text, AppLocalizations.v2board_notLoggedIn);
        snap("user-centre-no-data" + suffix);
        view.destroy();

        verify(Driver.restartPanel(true));
        view = createTemporaryObject(viewComponent, screen);
        tryVerify(() => V2Board.userInfo !== null, 10000);
        snap("user-centre" + suffix);
        view.scroller.contentY = view.scroller.contentHeight - view.scroller.height;
        snap("user-centre-end" + suffix);
        view.scroller.contentY = 0;

        // Auto-renewal switched on: its toast, then the switch on.
        const renewal = findChild(view, "autoRenewalSwitch");
        verify(!renewal.checked);
        view._toggleAutoRenewal(true);
        tryVerify(() => DoraToastSlot.current !== null
                  && DoraToastSlot.current.message === AppLocalizations.v2board_autoRenewalEnabled, 10000);
        snap("user-auto-renewal-enabled" + suffix);
        ToastClock.release();
        tryVerify(() => DoraToastSlot.current === null, 10000);
        verify(renewal.checked);
        snap("user-auto-renewal-on" + suffix);
        ToastClock.hold();
        view._toggleAutoRenewal(false);
        tryVerify(() => DoraToastSlot.current !== null, 10000);
        ToastClock.release();
        tryVerify(() => DoraToastSlot.current === null && !renewal.checked, 10000);
        ToastClock.hold();

        mouseClick(findChild(view, "passwordRow"));
        let sheet = sheetOf(view);
        snap("user-password-sheet" + suffix);
        finishAndWait(sheet);

        mouseClick(findChild(view, "redeemAction"));
        sheet = sheetOf(view);
        snap("user-redeem-sheet" + suffix);
        finishAndWait(sheet);

        mouseClick(findChild(view, "rechargeAction"));
        sheet = sheetOf(view);
        sheet.content.recharge.choosePreset(300);
        snap("user-recharge-sheet" + suffix);
        finishAndWait(sheet);

        const success = view._showRechargeSuccessDialog("¥300");
        tryVerify(() => success.opened, 3000);
        snap("user-recharge-success" + suffix);
        finishAndWait(success);

        view._handleLogout();
        tryVerify(() => view.lastQuestion !== null && view.lastQuestion.opened, 3000);
        snap("user-logout-question" + suffix);
        finishAndWait(view.lastQuestion);

        view.destroy();
        ThemeFacade.setThemeMode(was);
    }
}
