// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard stopped, busy and running with speeds, the no-subscription dialog, the node card
// with and without groups and with no node chosen, the no-nodes message, the selector with search
// and delays, testing delays and in global mode, light and dark, in Simplified Chinese and
// Russian, saved as pictures to look at.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.DoraGalleryTest
import "../quick_test_noise.js" as Warnings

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
    // The dashboard under the in-app messages, as the window holds it.
    Component {
        id: messagesComponent

        StatusManager {
            anchors.fill: parent

            DoraDashboardView {
                anchors.fill: parent
            }
        }
    }

    function snap(name) {
        wait(400);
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
        wait(300);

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
        mouseClick(findChild(selector.sheet, "trailingButton"));
        snap("dora-selector-testing" + suffix);
        selector.sheet.finish(undefined);
        // The message goes by itself.
        const testing = findChild(screen.Window.window.contentItem, "snackMessage");
        tryVerify(() => testing === null || !testing.visible || testing.opacity === 0, 10000);
        wait(300);

        // Global mode: the mode switch on Global, the selector lists the global group.
        Gallery.setMode("global");
        snap("dora-dashboard-global" + suffix);
        dash._showNodeSelector();
        const globalSelector = findChild(screen.Window.window.contentItem, "nodeSelector");
        verify(globalSelector);
        snap("dora-selector-global" + suffix);
        globalSelector.sheet.finish(undefined);
        wait(300);
        Gallery.setMode("rule");

        // No node chosen in the group: the card shows the direct connection.
        Gallery.setGroups(true, "");
        compare(findChild(dash, "nodeCardName").text, "DIRECT");
        snap("dora-node-card-no-node" + suffix);

        Gallery.setRunning(-1, 0, 0);
        Gallery.setGroups(false);
        ThemeFacade.setThemeMode(was);
    }

    function dismiss(manager) {
        for (const shown of manager.state.messages)
            manager.state.cancelMessage(shown.id);
    }

    // What the user reads when the proxy cannot run or its core is lost: a start refused because
    // another program holds the mixed port, a lost core brought back, one that could not be, a
    // hung core ended while the proxy runs and after a stop, and a core that stopped too often to
    // be brought back.
    function test_core_messages_data() {
        return test_gallery_data();
    }

    function test_core_messages(data) {
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;
        Gallery.setGroups(true);
        const manager = createTemporaryObject(messagesComponent, screen);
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

        Gallery.setGroups(false);
        ThemeFacade.setThemeMode(was);
    }
}
