// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard stopped, busy and running with speeds, the no-subscription dialog, the node card
// with and without groups and with no node chosen, the no-nodes message, the selector with search
// and delays, testing delays and in global mode, the in-app messages and the loading pill beside
// the controls, light and dark, in Simplified Chinese and Russian, saved as pictures to look at;
// the messages cover no control at the window's sizes, and every focus ring stands out.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.DoraGalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "DoraGallery"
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
        id: dashboardComponent

        DoraDashboardView {
            anchors.fill: parent
        }
    }
    // The dashboard in the window's own frame: the title band, the in-app messages' band under
    // it, the page below both.
    Component {
        id: windowComponent

        WindowFrame {
            anchors.fill: parent

            DoraDashboardView {
                anchors.fill: parent
            }
        }
    }

    // The window at `width` x `height`, the design scaled to it as the application scales it.
    function sizeWindow(width, height) {
        const window = test.Window.window;
        test.width = width;
        test.height = height;
        window.width = width;
        window.height = height;
        tryVerify(() => window.width === width && window.height === height && screen.width === width && screen.height === height);
        Dp.viewWidth = width;
        Dp.viewHeight = height;
        Gallery.setViewSize(width, height);
    }

    function snap(name) {
        settle(name);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        compare(Gallery.faults(test), [], name);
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
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;

        Gallery.setRunning(-1, 0, 0);
        Gallery.setGroups(false);
        const dash = createTemporaryObject(dashboardComponent, screen);
        snap("dora-dashboard-stopped-no-groups" + suffix);
        const bar = dash._showNoNodesSnackBar();
        bar.open();
        snap("dora-no-nodes" + suffix);
        bar.close();

        Gallery.setGroups(true);
        snap("dora-dashboard-stopped" + suffix);
        // The button as the model's busy state shows it, without a connect behind it.
        const power = findChild(dash, "powerButton");
        power.busy = true;
        snap("dora-dashboard-busy" + suffix);
        power.busy = false;
        Gallery.setRunning(3723000, 131072, 1048576);
        snap("dora-dashboard-running" + suffix);
        power.busy = true;
        snap("dora-dashboard-running-busy" + suffix);
        power.busy = false;

        const dialog = dash._showNoSubscriptionDialog();
        snap("dora-no-subscription" + suffix);
        dialog.finish(undefined);
        settle();

        Gallery.setDelay("香港 01 | IPLC", 850);
        Gallery.setDelay("🇯🇵 Tokyo 02", 2600);
        Gallery.setDelay("Singapore 03", 6400);
        Gallery.setDelay("United States 04", 0);
        dash._showNodeSelector();
        snap("dora-selector" + suffix);
        const selector = findChild(screen.Window.window.contentItem, "nodeSelector");
        verify(selector);
        selector.sheet.searchField.text = "o";
        snap("dora-selector-search" + suffix);
        selector.sheet.searchField.text = "";
        // The delay test under way: its message over the list, the figures not in yet.
        Gallery.setDelay("🇯🇵 Tokyo 02", 0);
        Gallery.setDelay("Singapore 03", 0);
        // The message stays for its picture, however long the picture takes.
        dash.testingNoticeDuration = 0;
        mouseClick(findChild(selector.sheet, "trailingButton"));
        snap("dora-selector-testing" + suffix);
        selector.sheet.finish(undefined);
        dash.snackBar.close();
        dash.testingNoticeDuration = 1500;
        const testing = findChild(screen.Window.window.contentItem, "snackMessage");
        tryVerify(() => testing === null || !testing.visible || testing.opacity === 0, 10000);
        settle();

        // Global mode: the mode switch on Global, the selector lists the global group.
        Gallery.setMode("global");
        snap("dora-dashboard-global" + suffix);
        dash._showNodeSelector();
        const globalSelector = findChild(screen.Window.window.contentItem, "nodeSelector");
        verify(globalSelector);
        snap("dora-selector-global" + suffix);
        globalSelector.sheet.finish(undefined);
        settle();
        Gallery.setMode("rule");

        // No node chosen in the group: the card shows the direct connection.
        Gallery.setGroups(true, "");
        compare(findChild(dash, "nodeCardName").text, "DIRECT");
        snap("dora-node-card-no-node" + suffix);

        Gallery.setRunning(-1, 0, 0);
        Gallery.setGroups(false);
        ThemeFacade.setThemeMode(was);
    }

    function cleanup() {
        MessageClock.release();
    }

    function dismiss(manager) {
        for (const shown of manager.state.messages)
            manager.state.cancelMessage(shown.id);
    }

    // What the user reads when the proxy cannot run or its core is lost: a start refused because
    // another program holds the mixed port, a lost core brought back, one that could not be, a
    // hung core ended while the proxy runs and after a stop, a core that stopped too often to be
    // brought back, a core that ended as it started, and starts that fail on a full disk or on
    // the profile.
    function test_core_messages_data() {
        return test_gallery_data();
    }

    function test_core_messages(data) {
        failOnWarning(Warnings.anyWarning);
        // Each message stays for its picture, however slowly it fades in.
        MessageClock.hold();
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;
        Gallery.setGroups(true);
        const manager = createTemporaryObject(windowComponent, screen).statusManager;
        const restored = " " + AppLocalizations.core_systemProxyRestored;

        Gallery.setRunning(-1, 0, 0);
        const held = AppLocalizations.core_portHeldBy("python3 (PID 4242)");
        manager.state.show(AppLocalizations.core_portUnavailable("7890") + " " + held);
        snap("dora-port-taken" + suffix);
        dismiss(manager);

        Gallery.setRunning(3723000, 131072, 1048576);
        manager.state.show(AppLocalizations.core_connectionLost);
        snap("dora-core-lost" + suffix);
        dismiss(manager);
        manager.state.show(AppLocalizations.core_restarted);
        snap("dora-core-restarted" + suffix);
        dismiss(manager);

        Gallery.setRunning(-1, 0, 0);
        manager.state.show(AppLocalizations.core_notRestarted + restored);
        snap("dora-core-not-restarted" + suffix);
        dismiss(manager);

        Gallery.setRunning(3723000, 131072, 1048576);
        manager.state.show(AppLocalizations.core_notAnswering);
        snap("dora-core-hung" + suffix);
        dismiss(manager);

        Gallery.setRunning(-1, 0, 0);
        manager.state.show(AppLocalizations.core_notAnswering);
        snap("dora-core-hung-stopped" + suffix);
        dismiss(manager);

        manager.state.show(AppLocalizations.core_stoppedTooOften("4") + restored);
        snap("dora-core-stopped-too-often" + suffix);
        dismiss(manager);

        // A core that ends as it starts: how it ended and the last line it wrote.
        const lastLine = "panic: runtime error: invalid memory address or nil pointer dereference";
        manager.state.show(AppLocalizations.core_exitedStatus("2") + " " + AppLocalizations.core_lastOutput(lastLine));
        snap("dora-core-exited" + suffix);
        dismiss(manager);
        manager.state.show(AppLocalizations.core_exitedSignal("9 (SIGKILL)"));
        snap("dora-core-exited-signal" + suffix);
        dismiss(manager);

        // A start that fails before the port: a full disk, a subscription that cannot be
        // downloaded, a profile the core refuses.
        const notStarted = AppLocalizations.core_notStarted + " ";
        manager.state.show(notStarted + AppLocalizations.diskFull("/home/user/.local/share/raVIK"));
        snap("dora-disk-full" + suffix);
        dismiss(manager);
        manager.state.show(notStarted + AppLocalizations.core_profileDownloadFailed(AppLocalizations.v2board_panelUnreachable));
        snap("dora-profile-download-failed" + suffix);
        dismiss(manager);
        const tooLarge = "1765900000000.yaml is larger than 8388608 bytes";
        manager.state.show(notStarted + AppLocalizations.core_profileRefused(tooLarge));
        snap("dora-profile-refused" + suffix);
        dismiss(manager);

        // A start with the panel down: the loading pill while the panel is asked.
        Gallery.setViewSize(test.width, test.height);
        Gallery.setLoading(true);
        tryCompare(findChild(manager, "loadingPill"), "visible", true);
        snap("dora-loading" + suffix);
        Gallery.setLoading(false);
        tryCompare(findChild(manager, "loadingPill"), "visible", false, 3000);

        Gallery.setGroups(false);
        ThemeFacade.setThemeMode(was);
    }

    // Waits until nothing of the window moves: the messages' band, the card's fade and the pill's
    // slide are done. A start pulses the power button for six seconds: it is shown at rest.
    function settle(what) {
        const power = findChild(test.Window.window.contentItem, "powerButton");
        if (power)
            power.pulsing = false;
        Rest.settle(test, Gallery, what || "the window");
    }

    // No control under `covers` once the window has come to rest (a band still growing may
    // briefly lie over the page); the controls still under them are named.
    function noneCovered(manager, covers, what) {
        let covered = [];
        tryVerify(() => (covered = Gallery.coveredControls(manager, covers)).length === 0, 5000, what);
        compare(covered, [], what);
    }

    // Each message the dashboard shows, in the window's own sizes (on a 1440x900 and a 1366x768
    // screen, and the narrowest the window goes), in Chinese and in Russian's longer texts: it
    // lies over no control, and the control beside it takes a press.
    function test_messages_leave_controls_free_data() {
        const rows = [];
        for (const size of [
                {
                    "name": "1440x900",
                    "width": 400,
                    "height": 844
                },
                {
                    "name": "1366x768",
                    "width": 400,
                    "height": 736
                },
                {
                    "name": "narrow",
                    "width": 375,
                    "height": 667
                }
            ])
            for (const lang of ["zh_CN", "ru"])
                rows.push({
                    "tag": size.name + "-" + lang,
                    "lang": lang,
                    "width": size.width,
                    "height": size.height
                });
        return rows;
    }

    function test_messages_leave_controls_free(data) {
        failOnWarning(Warnings.anyWarning);
        const viewWidth = Dp.viewWidth;
        const viewHeight = Dp.viewHeight;
        Gallery.setLanguage(data.lang);
        sizeWindow(data.width, data.height);
        Gallery.setRunning(-1, 0, 0);
        Gallery.setGroups(true);
        Gallery.setMode("rule");
        const manager = createTemporaryObject(windowComponent, screen).statusManager;
        const dash = findChild(manager, "DoraDashboardView");
        // The switch makes its options anew at each change of the mode.
        const pressesGlobal = what => {
            mouseClick(findChild(dash, "globalOption"));
            tryCompare(dash.model, "mode", Enums.Mode.global, 2000, what + ": the mode switch takes a press");
            Gallery.setMode("rule");
            tryCompare(dash.model, "mode", Enums.Mode.rule);
        };

        // A start refused: the port is taken (three lines in Russian).
        manager.state.show(AppLocalizations.core_portUnavailable("7890") + " " + AppLocalizations.core_portHeldBy("python3 (PID 4242)"));
        settle();
        const card = findChild(manager, "messageCardSurface");
        noneCovered(manager, [card], "port taken");
        Gallery.save(test, "dora-port-taken-" + data.tag);
        pressesGlobal("port taken");
        dismiss(manager);
        settle();

        // The core brought back while the proxy runs: the button and its glow stay clear.
        Gallery.setRunning(3723000, 131072, 1048576);
        manager.state.show(AppLocalizations.core_restarted);
        settle();
        const restarted = findChild(manager, "messageCardSurface");
        noneCovered(manager, [restarted], "started again");
        const power = findChild(dash, "powerButton");
        const glow = power.mapToItem(manager, -Dp.r(14), -Dp.r(14));
        verify(restarted.mapToItem(manager, 0, restarted.height).y <= glow.y, "the card ends above the glow");
        pressesGlobal("started again");
        dismiss(manager);
        settle();
        Gallery.setRunning(-1, 0, 0);

        // The loading pill while the panel is asked at a start.
        Gallery.setLoading(true);
        const pill = findChild(manager, "loadingPill");
        tryCompare(pill, "visible", true);
        settle();
        noneCovered(manager, [pill], "loading");
        pressesGlobal("loading");
        Gallery.setLoading(false);
        tryCompare(pill, "visible", false, 3000);
        settle();

        // No nodes: the bar stays until dismissed. The directory's add button, scrolled as far
        // down as it goes towards the bar's middle, takes a press.
        Gallery.setGroups(false);
        const bar = dash._showNoNodesSnackBar();
        bar.open();
        tryCompare(bar, "opened", true);
        settle();
        const barItem = bar.background.parent;
        noneCovered(manager, [barItem], "no nodes");
        Gallery.save(test, "dora-no-nodes-" + data.tag);
        const scroller = findChild(dash, "dashboardScroll");
        const add = findChild(dash, "addTagButton");
        const barMiddle = barItem.mapToItem(scroller, 0, barItem.height / 2).y;
        const target = Math.min(barMiddle, scroller.height - add.height / 2 - 2);
        scroller.contentY = Math.max(0, add.mapToItem(scroller.contentItem, 0, add.height / 2).y - target);
        settle();
        noneCovered(manager, [barItem], "no nodes, scrolled to the add button");
        mouseClick(add);
        const directory = findChild(dash, "websiteDirectoryPlaceholder");
        tryVerify(() => directory.addTagDialog !== null, 2000, "the add button takes a press");
        directory.addTagDialog.finish(undefined);
        bar.close();

        Dp.viewWidth = viewWidth;
        Dp.viewHeight = viewHeight;
        sizeWindow(400, 844);
        Gallery.setGroups(false);
    }

    // The keyboard focus ring of the dashboard's controls stands out 3:1 from what lies beside
    // it: on the page, on the cards, round the grey and the green power button and the selected
    // mode.
    function test_focus_rings_data() {
        return [
            {
                "tag": "light",
                "mode": "light"
            },
            {
                "tag": "dark",
                "mode": "dark"
            }
        ];
    }

    function test_focus_rings(data) {
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        ThemeFacade.setThemeMode(data.mode);
        Gallery.setGroups(true);
        Gallery.setMode("rule");
        const dash = createTemporaryObject(dashboardComponent, screen);
        const power = findChild(dash, "powerButton");
        const faults = [];
        for (const running of [false, true]) {
            Gallery.setRunning(running ? 3723000 : -1, 0, 0);
            // At rest, not half-way through its pulse.
            power.pulsing = false;
            for (const name of ["powerButton", "smartOption", "globalOption", "nodeCard", "addTagButton"]) {
                const control = findChild(dash, name);
                dash.forceActiveFocus();
                settle();
                Gallery.keepPicture(test);
                control.forceActiveFocus(Qt.TabFocusReason);
                verify(control.visualFocus, name);
                settle();
                const ratio = Gallery.ringContrast(control);
                if (!(ratio >= 3))
                    faults.push(name + (running ? " (running)" : "") + ": " + ratio.toFixed(2) + ":1");
                // The rings round the green, to look at.
                if (name === "smartOption" || (name === "powerButton" && running))
                    Gallery.save(test, "dora-focus-" + name + (running ? "-running-" : "-") + data.mode);
            }
        }
        compare(faults, [], "focus rings under 3:1");
        Gallery.setRunning(-1, 0, 0);
        Gallery.setGroups(false);
        ThemeFacade.setThemeMode(was);
    }
}
