// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.State
import Ravik.UiKitTest
import "../quick_test_noise.js" as Warnings

TestCase {
    id: test

    name: "DoraDialogs"
    width: 400
    height: 800
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    property var opened: []

    Item {
        id: screen

        anchors.fill: parent

        MouseArea {
            id: below

            property int clicks: 0

            anchors.fill: parent
            onClicked: clicks++
        }
    }

    // A screen whose own dialog is written inside it: the dialog's handlers belong to this screen.
    component ScreenWithDialog: Item {
        property Component dialog: Component {
            DoraDialogFrame {
                objectName: "screenOwnDialog"
                contentItem: Item {
                    implicitWidth: 120
                    implicitHeight: 60
                }
            }
        }
    }
    Component {
        id: screenWithDialog

        ScreenWithDialog {
            anchors.fill: parent
        }
    }
    // A screen with two buttons in a column that keeps the focus in its scope.
    Component {
        id: screenWithButtons

        Item {
            property alias column: column
            property alias first: first
            property alias second: second

            anchors.fill: parent

            FocusScope {
                id: column

                width: 200
                height: 120

                Column {
                    Button {
                        id: first

                        text: "first"
                    }
                    Button {
                        id: second

                        text: "second"
                    }
                }
            }
        }
    }

    function init() {
        failOnWarning(Warnings.anyWarning);
        below.clicks = 0;
    }

    function cleanup() {
        ToastClock.release();
        for (const d of opened)
            DoraDialogs.dismiss(d);
        opened = [];
        tryVerify(() => DoraToastSlot.current === null, 5000);
        // A dialog takes taps until its closing fade has ended.
        tryVerify(() => DoraDialogs.openDialogs === 0, 10000, "the dialogs have closed");
    }

    function keep(dialog) {
        opened.push(dialog);
        return dialog;
    }

    // The second toast comes while the first is shown, its time ending after the first's. The
    // toasts' clock stands still but where the test moves it: the second comes a second into
    // the first's two, whatever the fade-in took.
    function test_twoToastsOneAfterTheOther() {
        ToastClock.hold();
        let firstDone = 0, secondDone = 0, shownWhenFirstEnded = "unset";
        DoraDialogs.showSuccess(screen, "first", undefined, () => {
            firstDone++;
            shownWhenFirstEnded = DoraToastSlot.current;
        });
        const first = DoraToastSlot.current;
        verify(first !== null);
        compare(first.message, "first");
        tryVerify(() => first.opened, 10000, "the first toast has faded in");
        ToastClock.advance(1000);
        verify(firstDone === 0, "the first toast's time runs");
        DoraDialogs.showSuccess(screen, "second", undefined, () => secondDone++);
        const second = DoraToastSlot.current;
        verify(second !== first);
        compare(second.message, "second");
        // The first toast left the window when the second came.
        tryVerify(() => !first || !first.visible, 10000);

        // While a toast is up, a click on the screen below does nothing.
        mouseClick(screen, 20, 20);
        compare(below.clicks, 0);

        // The first call's end takes the second toast off; the second call's end changes nothing.
        ToastClock.advance(999);
        compare(firstDone, 0, "the first call's time runs to its end");
        compare(DoraToastSlot.current, second);
        ToastClock.advance(1);
        tryVerify(() => firstDone === 1, 10000);
        compare(shownWhenFirstEnded, null);
        compare(secondDone, 0);
        ToastClock.advance(1000);
        tryVerify(() => secondDone === 1, 10000);
        compare(firstDone, 1);
        compare(DoraToastSlot.current, null);
    }

    function test_failClosesItselfOnly() {
        let failDone = false;
        const fail = keep(DoraDialogs.showFail(screen, "wrong code", 400, () => failDone = true));
        verify(fail.opened || fail.visible);
        // Neither a tap outside nor Esc closes it.
        mouseClick(screen, 10, 10);
        keyClick(Qt.Key_Escape);
        verify(!fail.done);
        // A dialog opened above it meanwhile stays when the fail dialog's time is up.
        const loading = keep(DoraDialogs.showLoading(screen, ""));
        tryVerify(() => failDone, 10000);
        verify(!loading.done);
        verify(loading.visible);
    }

    function test_dismissClosesOnlyItsOwnDialog() {
        const loading = DoraDialogs.showLoading(screen, "loading");
        let loadingClosed = false;
        loading.finished.connect(() => loadingClosed = true);
        DoraDialogs.dismiss(loading);
        const other = keep(DoraDialogs.showConfirm(screen, "t", "c", "ok"));
        // An error path that dismisses twice leaves the newer dialog alone.
        DoraDialogs.dismiss(loading);
        // A close of the newer one would have begun with the second dismiss, before the first
        // one has closed; a popup that closes never turns `opened`.
        tryVerify(() => loadingClosed, 10000, "the dismissed dialog closes");
        tryVerify(() => other.opened, 10000, "the newer dialog stays open");
        verify(other.visible && !other.done);
        // Loading ignores Esc and taps outside.
        const blocking = keep(DoraDialogs.showLoading(screen, ""));
        keyClick(Qt.Key_Escape);
        mouseClick(screen, 5, 5);
        verify(!blocking.done);
    }

    // A wait that lasts gets a way out: a close button, and Esc. The caller's dismiss after that
    // does nothing.
    function test_loadingGetsAWayOut_data() {
        return [{tag: "close button", act: "button"}, {tag: "escape", act: "escape"}];
    }
    function test_loadingGetsAWayOut(data) {
        const loading = keep(DoraDialogs.showLoading(screen, "slow"));
        const close = findChild(loading.contentItem, "loadingCloseButton");
        verify(!close.visible);
        tryVerify(() => close.visible, 10000, "the close button shows");
        if (data.act === "button")
            mouseClick(close);
        else
            keyClick(Qt.Key_Escape);
        tryVerify(() => !loading || loading.done !== false, 10000, "the wait closes");
        DoraDialogs.dismiss(loading);
    }

    function test_confirm_data() {
        return [
            {tag: "confirm button", act: "confirmButton", expected: true},
            {tag: "cancel button", act: "cancelButton", expected: false},
            {tag: "escape", act: "escape", expected: false},
            {tag: "tap outside", act: "outside", expected: false},
            // The question opens on its safe choice: Enter there is no.
            {tag: "enter", act: "enter", expected: false},
            {tag: "tab and enter", act: "tabEnter", expected: true}
        ];
    }
    function test_confirm(data) {
        let answer;
        const dialog = DoraDialogs.showConfirm(screen, "删除", "确定吗？", "删除", a => answer = a);
        tryVerify(() => dialog.opened, 10000);
        compare(findChild(dialog.contentItem, "cancelButton").activeFocus, true, "the question opens on 取消");
        if (data.act === "escape") {
            keyClick(Qt.Key_Escape);
        } else if (data.act === "enter") {
            keyClick(Qt.Key_Return);
        } else if (data.act === "tabEnter") {
            keyClick(Qt.Key_Tab);
            verify(findChild(dialog.contentItem, "confirmButton").visualFocus, "Tab moves to the confirm button");
            keyClick(Qt.Key_Return);
        }
        else if (data.act === "outside")
            mouseClick(screen, 5, 5);
        else if (data.act !== "enter" && data.act !== "escape")
            mouseClick(findChild(dialog.contentItem, data.act));
        tryVerify(() => answer !== undefined, 10000);
        compare(answer, data.expected);
    }

    // A dialog made from a component written inside screen A, shown over screen B: when A goes
    // (deleted, or taken off the window) the dialog goes with it, at once, finished without a
    // value; B stays.
    function test_dialogGoesWithTheScreenItsComponentIsOf_data() {
        return [{tag: "deleted", how: "delete"}, {tag: "taken off the window", how: "unparent"}];
    }
    function test_dialogGoesWithTheScreenItsComponentIsOf(data) {
        const a = screenWithDialog.createObject(screen);
        const b = screenWithButtons.createObject(screen);
        verify(a && b);
        const dialog = DoraDialogs.open(a.dialog, b, {});
        tryVerify(() => dialog.opened, 10000, "the dialog opens");
        compare(dialog.opener, b);
        let finished = 0, value = "unset";
        dialog.finished.connect(v => {
            finished++;
            value = v;
        });
        if (data.how === "delete")
            a.destroy();
        else
            a.parent = null;
        tryVerify(() => !dialog || !dialog.visible, 5000, "the dialog went with the screen its component is of");
        compare(finished, 1);
        compare(value, undefined);
        tryCompare(DoraDialogs, "openDialogs", 0, 5000);
        verify(b.visible);
        if (data.how === "unparent")
            a.destroy();
        b.destroy();
    }

    // The control that had the focus goes while its dialog is open: closing, the dialog gives the
    // focus to its nearest container still shown, and the next Tab goes on from there. When the
    // screen that opened it goes instead, the dialog goes with it and the focus is left on nothing
    // of that screen.
    function test_openerGoesWhileItsDialogIsOpen_data() {
        return [{tag: "the control", gone: "control"}, {tag: "the screen", gone: "screen"}];
    }
    function test_openerGoesWhileItsDialogIsOpen(data) {
        const b = screenWithButtons.createObject(screen);
        b.first.forceActiveFocus(Qt.TabFocusReason);
        verify(b.first.activeFocus);
        const dialog = DoraDialogs.showConfirm(b, "t", "c", "ok");
        tryVerify(() => dialog.opened, 10000, "the dialog opens");
        compare(dialog.tie.focusOwner, b.first);
        verify(!b.first.activeFocus);
        const window = test.Window.window;
        if (data.gone === "control") {
            b.first.destroy();
            tryVerify(() => b.first === null, 5000, "the control is deleted");
            keyClick(Qt.Key_Escape);
            tryVerify(() => !dialog || !dialog.visible, 10000, "the dialog closes");
            verify(b.column.activeFocus, "the focus went to the control's container");
            keyClick(Qt.Key_Tab);
            verify(b.second.activeFocus, "Tab goes on from the container, not to " + window.activeFocusItem);
            b.destroy();
        } else {
            b.destroy();
            tryVerify(() => !dialog || !dialog.visible, 5000, "the dialog went with its screen");
            tryCompare(DoraDialogs, "openDialogs", 0, 5000);
            const focused = window.activeFocusItem;
            verify(!focused || focused === window.contentItem || screen.isAncestorOf(focused) || focused === screen,
                   "the focus is on nothing of the screen that went: " + focused);
            // The window still takes the keyboard: a new screen's control gets the focus.
            const next = screenWithButtons.createObject(screen);
            next.second.forceActiveFocus(Qt.TabFocusReason);
            verify(next.second.activeFocus);
            next.destroy();
        }
    }

    function test_looksFollowTheThemeWhenOpened() {
        const was = ThemeFacade.themeMode;
        ThemeFacade.setThemeMode("dark");
        const dark = keep(DoraDialogs.showLoading(screen, ""));
        compare(dark.background.color, Qt.color("#2A2A2A"));
        ThemeFacade.setThemeMode("light");
        // Already shown: keeps its colours.
        compare(dark.background.color, Qt.color("#2A2A2A"));
        const light = keep(DoraDialogs.showLoading(screen, ""));
        compare(light.background.color, Qt.color("#FFFFFF"));
        ThemeFacade.setThemeMode(was);
    }
}
