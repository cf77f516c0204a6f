// SPDX-License-Identifier: GPL-3.0-or-later
// The home frame and the dashboard against the demo panel, the real controller and the stand-in
// core: sign-in brings the tabs, the power button starts the proxy and traffic flows through the
// chosen demo node, the selector switches nodes and tests delays, the mode switch, the stop the
// system proxy sees, the road without nodes, the node update that keeps every profile when the
// panel is unreachable and keeps the connection, the no-subscription dialog's way to the shop, a sign-out and
// sign-in that keep the selected tab, and a start with a kept sign-in that goes from the splash
// straight to the dashboard.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.State
import Ravik.DoraTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

Item {
    id: root

    width: 420
    height: 860

    Component {
        id: homeComponent

        DoraHomePage {
            anchors.fill: parent
        }
    }

    // The home frame in the window's own frame, on the window's colour, as the client shows it.
    Component {
        id: framedComponent

        Rectangle {
            anchors.fill: parent
            color: Theme.scheme.surface

            WindowFrame {
                anchors.fill: parent

                DoraHomePage {
                    anchors.fill: parent
                }
            }
        }
    }

    Component {
        id: startComponent

        StartupPage {
            anchors.fill: parent
        }
    }

    // A check of the panel's version of its own: asked after another, it is answered after it.
    Component {
        id: probeComponent

        AppUpdateCheck {}
    }

    SignalSpy {
        id: downloaded

        signalName: "nodesDownloaded"
    }

    TestCase {
        id: testCase

        name: "DoraHome"
        when: windowShown

        property var home: null
        // The object being destroyed: a property that holds an object reads null once it is gone.
        property var leaving: null

        // Destroys `object` and waits until its deferred deletion has run.
        function destroyNow(object) {
            leaving = object;
            object.destroy();
            tryVerify(() => leaving === null, 10000, "the deferred deletion runs");
        }

        function contentRoot() {
            return root.Window.window.contentItem;
        }
        function named(name) {
            return findChild(contentRoot(), name);
        }
        function dashboard() {
            return findChild(home, "DoraDashboardView");
        }
        // The rows of the open selector by name.
        function selectorRow(list, name) {
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const row = list.contentItem.children[i];
                if (row.name === name && row.visible)
                    return row;
            }
            return null;
        }
        function signIn() {
            let signedIn = null;
            V2Board.login(Fixture.email, Fixture.password).then(ok => signedIn = ok);
            tryVerify(() => signedIn !== null, 30000, "the sign-in ends");
            verify(signedIn, "signed in");
            tryVerify(() => dashboard() !== null, 5000, "the tabs come");
            // The demo panel's popup notice opens on the run's first dashboard: closed here.
            tryVerify(() => dashboard().popupChecked, 10000, "the notices come");
            const notices = findChild(dashboard(), "dashboardNoticePlaceholder");
            if (notices.noticeDialog) {
                notices.noticeDialog.finish(undefined);
                tryVerify(() => !notices.noticeDialog || notices.noticeDialog.done, 3000);
            }
        }
        function runningIs(wanted) {
            tryVerify(() => dashboard().model.running === wanted, 20000, "running: " + wanted);
        }
        function signOut() {
            let out = false;
            V2Board.logout().then(() => out = true);
            tryVerify(() => out, 20000);
            tryVerify(() => findChild(home, "AuthPage") !== null, 5000, "the sign-in frame comes");
        }
        // Signed in, on the dashboard, with the subscription's profile and its nodes loaded and
        // nothing under way, whatever a function that failed half-way left.
        function signedInDashboard() {
            if (!V2Board.isLoggedIn)
                signIn();
            tryVerify(() => dashboard() !== null, 5000, "the tabs come");
            home.currentIndex = 0;
            const dash = dashboard();
            tryVerify(() => !dash.busy, 20000);
            tryVerify(() => !Fixture.anyImport(), 30000, "no download runs");
            if (Fixture.profileCount() === 0)
                verify(Fixture.beginLaunchDownload(), "the subscription's download begins");
            tryVerify(() => dash.model.hasAvailableNodes() && Fixture.profileCount() > 0, 30000,
                      "the subscription's import loads the nodes");
            return dash;
        }

        function initTestCase() {
            verify(Fixture.ready, "the demo panel and the stand-in core run");
        }
        function init() {
            failOnWarning(Warnings.anyWarning);
            Fixture.forgetOfferedVersions();
            // As the start does, the panel client is initialised before the home frame comes.
            if (!V2Board.isInitialized)
                V2Board.init();
            tryCompare(V2Board, "isInitialized", true, 20000);
            if (!home)
                home = homeComponent.createObject(root);
            verify(home);
        }
        // What a function that failed half-way left: the panel's faults, the test address and a
        // running proxy.
        function cleanup() {
            if (home && dashboard())
                dashboard().model.settlePause = 500;
            Fixture.setScenario("drop", false);
            Fixture.setScenario("huge-subscription", false);
            Fixture.setScenario("new-version", false);
            Fixture.setScenario("hold-subscription", false);
            Fixture.setScenario("keep-held", false);
            Fixture.setTestUrl("");
            // A core the function stopped, or one it had stop as it starts, is not left for the next.
            Fixture.continueCore();
            Fixture.releaseNextCore();
            const dash = home ? dashboard() : null;
            if (dash && Fixture.connection() === "starting") {
                dash.model.requestStatus(false);
                tryVerify(() => !Fixture.changingStatus(), 60000);
            }
            if (dash && dash.model.running) {
                tryVerify(() => !dash.busy, 20000);
                dash.model.requestStatus(false);
                runningIs(false);
            }
        }
        function cleanupTestCase() {
            if (home)
                destroyNow(home);
        }

        // The connection's controls as the user touches them: the window's power button, the
        // tray menu's start item, the start's hot key.
        function touch(control) {
            if (control === "button") {
                const power = named("powerButton");
                tryVerify(() => !dashboard().busy, 5000, "the power button's guard is off");
                mouseClick(power);
            } else if (control === "tray") {
                verify(Fixture.clickTrayStart(), "the tray menu has its start item");
            } else {
                verify(Fixture.pressStartKey(), "the start's hot key is grabbed");
            }
        }
        // Every control shows the start under way, whichever began it: the button's spinner,
        // the tray's item as a stop.
        function showsStarting() {
            tryVerify(() => Fixture.connection() === "starting", 10000, "the start shows");
            const power = named("powerButton");
            verify(findChild(power, "powerSpinner").visible, "the power button's spinner");
            verify(!findChild(power, "powerIcon").visible);
            compare(Fixture.trayStartItem(), "stop");
        }
        // The press ended the start at once: every control shows the proxy off.
        function endedAtOnce() {
            verify(Fixture.connection() === "stopped" || Fixture.connection() === "stopping", Fixture.connection());
            const power = named("powerButton");
            verify(!findChild(power, "powerSpinner").visible, "the spinner goes");
            verify(!dashboard().model.running);
            compare(Fixture.trayStartItem(), "start");
            tryVerify(() => !dashboard().busy, 5000, "the power button's guard ends");
        }
        // A start and a stop through the power button, which say nothing.
        function startAndStop() {
            touch("button");
            runningIs(true);
            touch("button");
            runningIs(false);
        }
        // The core is lost while the proxy is off: the next start connects a new one.
        function loseCore() {
            verify(Fixture.killCore(), "a core ran");
            tryVerify(() => !Fixture.coreConnected() && Fixture.coreCount() === 0, 20000, "the core is gone");
        }

        function test_1_road() {
            if (V2Board.isLoggedIn)
                signOut();
            // Signed out: the sign-in frame alone.
            verify(findChild(home, "AuthPage"));
            compare(dashboard(), null);
            signIn();
            compare(findChild(home, "AuthPage"), null);
            const dash = dashboard();
            tryVerify(() => dash.model.hasAvailableNodes(), 30000, "the sign-in's import loads the nodes");
            verify(dash.model.hasValidSubscription());
            compare(named("nodeCardName").text, dash.model.nodeName);
            compare(dash.model.groupName, "Demo");

            // Power: busy at once, a second tap while the guard is on does nothing, then running.
            // The guard is held for as long as the test needs it, whatever the machine's speed.
            const power = named("powerButton");
            const settlePause = dash.model.settlePause;
            dash.model.settlePause = 3600000;
            mouseClick(power);
            verify(dash.busy);
            verify(power.enabled, "the guard ignores a tap; it leaves the button enabled");
            mouseClick(power);
            runningIs(true);
            verify(dash.busy, "the second tap came while the guard was on");
            dash.model.settlePause = settlePause;
            tryVerify(() => !dash.busy, 5000);
            verify(dash.model.running, "the second tap did not stop it");
            compare(Fixture.lastSystemProxyCall().split(" ")[0], "StartProxy");
            // The start's pulse ends, and the running button rests at its size.
            const pulse = findChild(power, "powerPulse");
            tryVerify(() => !pulse.running && !power.pulsing, 30000, "the pulse rests");
            compare(power.scale, 1);
            // Nothing of the hidden shop tab moves, its loading mark included.
            const shopLoading = findChild(named("V2BoardShopView"), "loadingView");
            verify(!findChild(shopLoading, "loadingRotation").running);
            verify(!findChild(shopLoading, "loadingPoints").running);

            // Traffic through the chosen node; the run time and the speeds move.
            let fastest = "0.00";
            const seen = () => {
                for (const text of [dash.model.upText, dash.model.downText])
                    if (Number(text) > Number(fastest))
                        fastest = text;
            };
            dash.model.trafficChanged.connect(seen);
            const requests = Fixture.originRequests();
            verify(Number(Fixture.fetch("/first")) > 0, "a request through the mixed port");
            compare(Fixture.originRequests(), requests + 1);
            // A loaded machine may take longer than the first few seconds to get here.
            tryVerify(() => /^00:00:(0[1-9]|[1-5]\d)$/.test(named("statusText").text), 15000, "run time " + named("statusText").text);
            // Each sample covers one tick: traffic keeps flowing until one of them shows it.
            tryVerify(() => Number(fastest) > 0 || Number(Fixture.fetch("/more")) < 0, 20000, "the speeds move");
            dash.model.trafficChanged.disconnect(seen);

            // Behind another tab nothing reads the run time or the speeds: the tick rests. Back on
            // the dashboard, both are brought anew at once, the run time as the clock has moved.
            home.currentIndex = 2;
            verify(!Fixture.tickWatched());
            tryVerify(() => !Fixture.tickArmed(), 5000, "the tick rests");
            const restedAt = Fixture.runTime();
            const restedSince = Date.now();
            tryVerify(() => Date.now() - restedSince > 1500, 5000);
            compare(Fixture.runTime(), restedAt, "no pass while resting");
            home.currentIndex = 0;
            verify(Fixture.tickWatched());
            verify(Fixture.runTime() - restedAt >= 1500, "the run time at once: " + (Fixture.runTime() - restedAt));
            tryVerify(() => Fixture.tickArmed(), 5000, "the tick goes on");

            // The selector: the current node marked, the other picked with the first tap only.
            const before = dash.model.nodeName;
            const other = before === "Demo HTTP" ? "Demo SOCKS5" : "Demo HTTP";
            mouseClick(named("nodeCard"));
            const selector = named("nodeSelector");
            verify(selector);
            compare(selector.model.count, 3);
            // The row scrolled to at opening is the current node's.
            compare(selector.model.nameAt(selector.initialIndex), before);
            const list = findChild(selector, "nodeList");
            tryVerify(() => selectorRow(list, other) !== null);
            verify(selectorRow(list, before).isSelected);
            mouseClick(selectorRow(list, other));
            compare(selector.pickedName, other);
            // A second tap before the sheet closes changes nothing.
            if (selectorRow(list, before))
                mouseClick(selectorRow(list, before));
            compare(selector.pickedName, other);
            tryVerify(() => named("nodeSelector") === null, 10000, "the sheet closes");
            tryCompare(dash.model, "nodeName", other, 5000);
            tryVerify(() => Fixture.groupNow("Demo") === other, 10000, "the core switched after the pause");
            verify(Number(Fixture.fetch("/second")) > 0, "a request through the other node");

            // The delay test: delays appear, each in its colour.
            mouseClick(named("nodeCard"));
            const again = named("nodeSelector");
            verify(again);
            again.sheet.trailingTapHandler();
            const list2 = findChild(again, "nodeList");
            tryVerify(() => {
                const row = selectorRow(list2, "Demo HTTP");
                return row && row.delayText.length > 0;
            }, 20000, "a delay appears");
            const row = selectorRow(list2, "Demo HTTP");
            verify(/^\d+ms$/.test(row.delayText));
            const delayLabel = findChild(row, "nodeDelay");
            compare(String(delayLabel.color), String(Theme.panel.asText(Theme.panel[row.delayRole])));
            // Offline (nothing answers at the test address): every row ends in the time-out
            // mark, in the error colour, within the core's time-out.
            Fixture.setTestUrl("offline");
            const shownRows = () => Array.from(list2.contentItem.children).filter(r => r.visible && r.name !== undefined && r.name.length > 0);
            tryVerify(() => shownRows().length >= 2, 10000, "the rows are laid out");
            again.sheet.trailingTapHandler();
            tryVerify(() => shownRows().every(r => r.delayText === AppLocalizations.v2board_delayTimeout), 20000,
                      "every node ends in the time-out mark: " + shownRows().map(r => r.name + "=" + r.delayText));
            compare(selectorRow(list2, "Demo HTTP").delayRole, "error");
            Fixture.setTestUrl("");
            // The search narrows in either case.
            again.query = "socks";
            compare(again.model.count, 1);
            again.query = "nothing like it";
            compare(again.model.count, 0);
            again.sheet.finish(undefined);
            tryVerify(() => named("nodeSelector") === null);

            // The mode switch: Global, then the card shows the GLOBAL group.
            mouseClick(named("globalOption"));
            tryCompare(ConfigFacade, "mode", Enums.Mode.global);
            tryCompare(dash.model, "groupName", "GLOBAL");
            // The next two through the keyboard, Space on the option: a pointer tap sent soon
            // after another here can reach the button tapped before.
            named("globalOption").forceActiveFocus();
            keyClick(Qt.Key_Space);
            compare(ConfigFacade.mode, Enums.Mode.global);
            named("smartOption").forceActiveFocus();
            keyClick(Qt.Key_Space);
            tryCompare(ConfigFacade, "mode", Enums.Mode.rule);

            // Stop: the system proxy sees it.
            tryVerify(() => !dash.busy);
            mouseClick(named("powerButton"));
            runningIs(false);
            compare(named("statusText").text, AppLocalizations.v2board_disconnected);
            tryVerify(() => Fixture.lastSystemProxyCall() === "StopProxy", 5000, "the system proxy is stopped");
        }

        // Without nodes the power button downloads them first: a failed download says so and
        // starts nothing, and nodes that come are started. (A tap meanwhile ends the start:
        // test_10.)
        function test_2_noNodes() {
            const dash = signedInDashboard();
            Fixture.deleteAllProfiles();
            tryVerify(() => !dash.model.hasAvailableNodes(), 30000, "the nodes are gone");
            verify(Fixture.setScenario("drop", true));
            mouseClick(named("powerButton"));
            verify(dash.model.downloading);
            verify(dash.model.starting);
            tryVerify(() => dash.failDialog !== null && dash.failDialog.opened, 60000, "the download fails");
            compare(dash.failDialog.message, AppLocalizations.v2board_nodeDownloadFailed);
            tryVerify(() => !dash.busy, 5000, "the tap's guard ends");
            verify(!dash.model.downloading);
            verify(!dash.model.running);
            compare(Fixture.profileCount(), 0);
            verify(Fixture.setScenario("drop", false));
            dash.failDialog.finish(undefined);

            // A subscription that comes whole but is more than the core reads is not a failed
            // download: the user reads that it is too large, with the limit.
            verify(Fixture.setScenario("huge-subscription", true));
            dash._toggleVpn(false); // the power button's action
            tryVerify(() => dash.failDialog && dash.failDialog.opened && dash.model.refusal !== "", 60000, "the download ends");
            compare(dash.failDialog.message, dash.model.refusal);
            verify(dash.model.refusal.indexOf("8 MiB") >= 0, dash.model.refusal);
            tryVerify(() => !dash.busy, 5000, "the tap's guard ends");
            verify(!dash.model.running);
            compare(Fixture.profileCount(), 0);
            verify(Fixture.setScenario("huge-subscription", false));
            dash.failDialog.finish(undefined);

            downloaded.target = dash.model;
            downloaded.clear();
            let outcome = null;
            dash.model.toggleConnection(false).then(result => outcome = result);
            verify(dash.model.downloading);
            tryVerify(() => outcome !== null, 60000, "the download and start end");
            compare(outcome, DoraDashboardModel.ConnectOutcome.Requested);
            compare(downloaded.count, 1);
            verify(!dash.busy);
            runningIs(true);
            compare(Fixture.profileCount(), 1);
            tryVerify(() => DoraToastSlot.current === null, 10000, "the success toast over the button goes");
            mouseClick(named("powerButton"));
            runningIs(false);
        }

        function test_3_updateNodes() {
            const dash = signedInDashboard();
            Fixture.addOwnProfile();
            compare(Fixture.profileCount(), 2);
            // The panel drops every connection: nothing is lost.
            verify(Fixture.setScenario("drop", true));
            let result = null;
            dash.model.updateNodes().then(r => result = r);
            tryVerify(() => result !== null, 60000, "the failed update ends");
            compare(result.updated, false);
            compare(result.connection, "none");
            compare(Fixture.profileCount(), 2);
            verify(Fixture.setScenario("drop", false));
            // Back again: the subscription's profile stays, the others go; the proxy that ran
            // runs again, and the dashboard says so.
            mouseClick(named("powerButton"));
            runningIs(true);
            tryVerify(() => !dash.busy, 10000);
            result = null;
            dash.model.updateNodes().then(r => result = r);
            tryVerify(() => result !== null, 60000, "the update ends");
            compare(result.updated, true);
            compare(result.connection, "restored");
            compare(Fixture.profileCount(), 1);
            verify(Fixture.profileLabels().indexOf("Mine") < 0);
            verify(dash.model.running, "the update keeps the proxy running");
            verify(Number(Fixture.fetch("/after-update")) > 0, "traffic flows after the update");

            // Through the button's handler: the toast names the reconnection.
            const toastWith = text => DoraToastSlot.current !== null && DoraToastSlot.current.message === text;
            dash._handleUpdateNodes();
            tryVerify(() => toastWith(AppLocalizations.v2board_nodeUpdateReconnected), 60000, "the toast says it reconnected");
            runningIs(true);
            tryVerify(() => DoraToastSlot.current === null, 10000);
            dash.model.requestStatus(false);
            runningIs(false);
        }

        function test_4_shopAndSignOut() {
            const dash = signedInDashboard();
            dash._showNoSubscriptionDialog();
            const shop = named("goToShopButton");
            verify(shop);
            compare(home.currentIndex, 0);
            mouseClick(shop);
            tryCompare(home, "currentIndex", 1);
            // The shop tab: its plans load from the panel, its header ends in the chat button
            // and the theme switch.
            const shopView = named("V2BoardShopView");
            verify(shopView.visible);
            tryVerify(() => shopView.viewModel.planCount > 0, 20000, "the plans load");
            const planList = findChild(shopView, "planList");
            tryVerify(() => planList.visible && planList.count === shopView.viewModel.planCount);
            const themeButton = findChild(shopView, "themeButton");
            verify(findChild(shopView, "chatButton"));
            const dark = Theme.dark;
            mouseClick(themeButton);
            compare(ThemeFacade.themeMode, dark ? "light" : "dark");
            mouseClick(themeButton);
            compare(ThemeFacade.themeMode, dark ? "dark" : "light");
            home.switchToPage();
            compare(home.currentIndex, 1);
            mouseClick(named("navEntry2"));
            compare(home.currentIndex, 2);
            verify(!dashboard().visible);

            signOut();
            compare(dashboard(), null);
            signIn();
            compare(home.currentIndex, 2);
            verify(dashboard() !== dash, "a new dashboard");
        }

        // Each dashboard asks the panel once for a newer client: the panel's version is this
        // one's, so nothing is offered; after a sign-out and a newer version, the new dashboard
        // offers it once.
        function test_5_updateOffer() {
            signedInDashboard();
            const offer = findChild(dashboard(), "dashboardHeaderPlaceholder").updateOffer;
            tryVerify(() => offer.check.done, 20000);
            verify(dashboard().updateChecked);
            compare(offer.shownCount, 0);

            signOut();
            tryVerify(() => findChild(home, "welcomeView") !== null);
            tryVerify(() => findChild(home, "welcomeView").updateOffer.check.done, 20000);
            verify(Fixture.setScenario("new-version", true));
            try {
                signIn();
                const again = findChild(dashboard(), "dashboardHeaderPlaceholder").updateOffer;
                tryCompare(again, "shownCount", 1, 20000);
                compare(again.dialog.currentVersion, "0.2.0");
                compare(again.dialog.latestVersion, "9.9.9");
                again.start();
                // A check asked now is answered after anything the second start could have asked,
                // and a second offer would be shown by the frame after that answer.
                const probe = createTemporaryObject(probeComponent, testCase);
                probe.run();
                tryVerify(() => probe.done, 20000, "the panel answers a later check");
                let nextFrame = false;
                Qt.callLater(() => nextFrame = true);
                tryVerify(() => nextFrame);
                compare(again.shownCount, 1);
                const dialog = again.dialog;
                let closed = false;
                dialog.finished.connect(() => closed = true);
                tryVerify(() => dialog.opened, 3000);
                keyClick(Qt.Key_Escape);
                tryVerify(() => closed, 3000, "Esc closes the update dialog");
            } finally {
                Fixture.setScenario("new-version", false);
            }
        }
    

        // As the application starts: signed out on the start page, signed in through the sign-in
        // view, the notice closed; the update dialog the dashboard then offers answers its keys,
        // and Esc closes it.
        function test_6_updateOfferAfterStart() {
            signOut();
            destroyNow(home);
            home = null;
            Fixture.forgetOfferedVersions();
            const start = startComponent.createObject(root);
            try {
                tryVerify(() => start.screen !== null && start.screen.objectName === "AuthPage", 20000);
                const auth = start.screen;
                tryVerify(() => findChild(auth, "welcomeView") !== null && findChild(auth, "welcomeView").updateOffer.check.done, 20000);
                verify(Fixture.setScenario("new-version", true));
                auth.view.login();
                // The stack takes no taps while it moves.
                tryVerify(() => auth.view !== null && auth.view.objectName === "loginView" && !auth.view.StackView.view.busy, 10000);
                auth.view.emailField.text = Fixture.email;
                auth.view.passwordField.text = Fixture.password;
                mouseClick(auth.view.loginButton);
                tryVerify(() => start.screen !== null && start.screen.objectName === "DoraHomePage", 30000, "the home frame comes");
                home = start.screen;
                tryVerify(() => dashboard() !== null && dashboard().popupChecked, 10000, "the notices come");
                const notices = findChild(dashboard(), "dashboardNoticePlaceholder");
                if (notices.noticeDialog) {
                    tryVerify(() => notices.noticeDialog.opened, 3000);
                    keyClick(Qt.Key_Escape);
                    tryVerify(() => !notices.noticeDialog || notices.noticeDialog.done, 3000);
                }
                const offer = findChild(dashboard(), "dashboardHeaderPlaceholder").updateOffer;
                tryCompare(offer, "shownCount", 1, 20000);
                const dialog = offer.dialog;
                // Esc goes to the dialog that has the keyboard.
                tryVerify(() => dialog.opened && dialog.activeFocus, 10000, "the update dialog has the keyboard");
                let value = null;
                dialog.finished.connect(v => value = v === undefined ? "dismissed" : v);
                keyClick(Qt.Key_Escape);
                tryVerify(() => value !== null, 3000, "Esc closes the update dialog");
                compare(value, "dismissed");
            } finally {
                Fixture.setScenario("new-version", false);
                home = null;
                destroyNow(start);
            }
        }

        // A sign-in while the welcome view's update dialog is open swaps the welcome view for the
        // tabs; the dialog stays and still answers its button and Esc, and no longer counts as
        // open once closed.
        function test_7_updateDialogOutlivesWelcome_data() {
            return [
                {
                    "tag": "later button",
                    "escape": false,
                    "value": false
                },
                {
                    "tag": "Esc",
                    "escape": true,
                    "value": "dismissed"
                }
            ];
        }
        function test_7_updateDialogOutlivesWelcome(data) {
            // A new home frame after the sign-out, whose welcome view is the first to ask the
            // panel once it has the new version (the frame before goes first, with its check).
            destroyNow(home);
            home = null;
            let out = false;
            V2Board.logout().then(() => out = true);
            tryVerify(() => out, 20000);
            verify(Fixture.setScenario("new-version", true));
            try {
                home = homeComponent.createObject(root);
                tryVerify(() => findChild(home, "welcomeView") !== null, 5000);
                const offer = findChild(home, "welcomeView").updateOffer;
                tryCompare(offer, "shownCount", 1, 20000);
                const dialog = offer.dialog;
                tryVerify(() => dialog.opened, 3000);
                let value = null;
                dialog.finished.connect(v => value = v === undefined ? "dismissed" : v);

                signIn();
                tryVerify(() => findChild(home, "welcomeView") === null, 5000, "the welcome view has gone");
                verify(dialog.opened, "the update dialog is still shown");
                // The keyboard back with it once the notice over it has closed.
                tryVerify(() => dialog.activeFocus, 10000, "the update dialog has the keyboard");
                if (data.escape)
                    keyClick(Qt.Key_Escape);
                else
                    mouseClick(findChild(dialog.contentItem, "laterButton"));
                tryVerify(() => value !== null, 3000, "the update dialog closes");
                compare(value, data.value);
                tryCompare(DoraDialogs, "openDialogs", 0, 3000);
            } finally {
                Fixture.setScenario("new-version", false);
            }
        }

        // A start with a sign-in kept from the last run, its token read late from a slow
        // keyring: the splash until the start knows the sign-in, then the dashboard with the
        // account kept, also when the panel does not answer. The welcome view is never shown,
        // neither in a frame nor when the splash gives way, and no frame of the dashboard's first
        // second shows a control elsewhere than the frame before. Each row in a look and a language of
        // its own, for the frames' pictures.
        function test_8_signedInStart_data() {
            return [
                {
                    "tag": "panel answers",
                    "drop": false,
                    "mode": "light",
                    "lang": "zh_CN"
                },
                {
                    "tag": "panel drops every call",
                    "drop": true,
                    "mode": "dark",
                    "lang": "ru"
                }
            ];
        }
        function test_8_signedInStart(data) {
            const locale = ConfigFacade.locale;
            const mode = ThemeFacade.themeMode;
            let out = false;
            let start = null;
            try {
                Gallery.setLanguage(data.lang);
                ThemeFacade.setThemeMode(data.mode);
                signedInDashboard();
                tryVerify(() => Fixture.keepSignIn(), 10000, "the account is cached");
                destroyNow(home);
                home = null;
                V2Board.logout().then(() => out = true);
                tryVerify(() => out, 20000);
                verify(Fixture.putBackSignInUnread());
                verify(Fixture.setScenario("drop", data.drop));
                start = startComponent.createObject(root);
                Fixture.watchFrames(start, "dora-signed-in-start-" + (data.drop ? "panel-down" : "panel-up") + "-" + data.mode + "-" + data.lang);
                const shown = [Fixture.shownBy(start)];
                let accountAtSwitch = null;
                start.screenChanged.connect(() => {
                    shown.push(Fixture.shownBy(start));
                    if (start.screen !== null && start.screen.objectName === "DoraHomePage")
                        accountAtSwitch = V2Board.userInfo;
                });
                // The keyring has not answered: the start cannot know the sign-in yet. It has
                // asked for the token (its first guess has a screen prepared), and frames go by
                // on the splash.
                tryVerify(() => start.prepared.home !== null || start.prepared.auth !== null, 10000, "the start asks the keyring");
                const framesAsked = Fixture.frames().length;
                tryVerify(() => Fixture.frames().length >= framesAsked + 3, 10000, "frames go by");
                compare(start.screen.objectName, "splash");
                Fixture.releaseKeyring();
                tryVerify(() => !start.gate.isLoading, 30000, "the start leaves the splash");
                verify(shown.indexOf("welcome") < 0, "screens: " + shown.join(" "));
                tryVerify(() => Fixture.shownBy(start) === "dashboard", 30000, "the dashboard comes");
                verify(V2Board.isLoggedIn);
                verify(accountAtSwitch !== null && accountAtSwitch.email === Fixture.email, "the kept account shows with the dashboard");
                tryVerify(() => Fixture.frames().indexOf("dashboard") > 0, 10000, "a frame shows the dashboard");
                const frames = Fixture.frames();
                compare(frames[0], "splash");
                verify(frames.indexOf("welcome") < 0, "frames: " + frames.join(" "));
                verify(shown.indexOf("welcome") < 0, "screens: " + shown.join(" "));
                // Every frame of the dashboard's first second: the notices, the refreshed
                // account or the line that it could not be refreshed move no control.
                tryVerify(() => Fixture.dashboardShownFor() > 1000, 10000, "a second of the dashboard");
                if (!data.drop)
                    tryVerify(() => V2Board.notices.count > 0, 10000, "the notices come");
                compare(Fixture.controlMoves(), [], "controls moved");
            } finally {
                Fixture.stopWatchingFrames();
                Fixture.releaseKeyring();
                Fixture.setScenario("drop", false);
                if (start)
                    destroyNow(start);
                // The next function signs in afresh, with its import.
                out = false;
                V2Board.logout().then(() => out = true);
                tryVerify(() => out, 20000);
                Gallery.setLanguage(locale);
                ThemeFacade.setThemeMode(mode);
            }
        }

        // A start waits on a core that stopped before it connected. A press of any control ends
        // it at once, whichever began it: the stopped core is ended, the proxy never turns on,
        // and nothing is said of the start afterwards. The button shows the start's spinner, and
        // the tray's item reads as a stop, while it waits; the start begun from the tray is
        // drawn, light and dark.
        function test_9_stopWhileCoreStarts_data() {
            return [
                {
                    "tag": "button, then button",
                    "begin": "button",
                    "end": "button"
                },
                {
                    "tag": "button, then hot key",
                    "begin": "button",
                    "end": "key"
                },
                {
                    "tag": "tray, then button",
                    "begin": "tray",
                    "end": "button"
                },
                {
                    "tag": "hot key, then tray",
                    "begin": "key",
                    "end": "tray"
                },
                {
                    "tag": "hot key, then hot key",
                    "begin": "key",
                    "end": "key"
                }
            ];
        }
        function test_9_stopWhileCoreStarts(data) {
            const dash = signedInDashboard();
            loseCore();
            verify(Fixture.holdNextCore());
            const said = Fixture.messages().length;
            const proxyStarts = Fixture.systemProxyStarts();
            touch(data.begin);
            let stopped = 0;
            tryVerify(() => (stopped = Fixture.stoppedCore()) !== 0, 20000, "the new core stops before it connects");
            showsStarting();
            if (data.begin === "tray") {
                const mode = ThemeFacade.themeMode;
                try {
                    for (const look of ["light", "dark"]) {
                        ThemeFacade.setThemeMode(look);
                        tryCompare(Theme, "dark", look === "dark");
                        waitForRendering(dash);
                        verify(Fixture.savePicture(dash, "dora-power-starting-from-tray-" + look).length > 0, "the picture is saved");
                    }
                } finally {
                    ThemeFacade.setThemeMode(mode);
                }
                showsStarting();
            }
            touch(data.end);
            endedAtOnce();
            tryVerify(() => !Fixture.alive(stopped), 5000, "the stopped core is ended");
            tryVerify(() => !Fixture.changingStatus() && Fixture.connection() === "stopped", 10000);
            compare(Fixture.messages().slice(said), []);
            // The next start brings a core of its own; still nothing is said of the ended one.
            startAndStop();
            compare(Fixture.messages().slice(said), []);
            compare(Fixture.systemProxyStarts(), proxyStarts + 1);
        }

        // A start through the power button waits on the download of the nodes, which the panel
        // holds. A press of any control ends it at once (the button's after the loading dialog's
        // way out): the dialog goes, and when the download comes after all, nothing starts and
        // nothing is said.
        function test_10_stopWhileNodesDownload_data() {
            return [
                {
                    "tag": "button",
                    "end": "button"
                },
                {
                    "tag": "tray",
                    "end": "tray"
                },
                {
                    "tag": "hot key",
                    "end": "key"
                }
            ];
        }
        function test_10_stopWhileNodesDownload(data) {
            const dash = signedInDashboard();
            Fixture.deleteAllProfiles();
            tryVerify(() => !dash.model.hasAvailableNodes(), 30000, "the nodes are gone");
            verify(Fixture.setScenario("hold-subscription", true));
            const said = Fixture.messages().length;
            const proxyStarts = Fixture.systemProxyStarts();
            downloaded.target = dash.model;
            downloaded.clear();
            touch("button");
            tryVerify(() => dash.model.downloading && dash.downloadDialog !== null, 20000, "the download shows");
            showsStarting();
            if (data.end === "button") {
                const dialog = dash.downloadDialog;
                const close = findChild(dialog.contentItem, "loadingCloseButton");
                tryVerify(() => close.visible, 10000, "the loading dialog's way out shows");
                mouseClick(close);
                tryVerify(() => !dialog || dialog.done !== false, 5000, "the loading dialog closes");
            }
            touch(data.end);
            endedAtOnce();
            verify(!dash.model.downloading);
            verify(dash.downloadDialog === null || dash.downloadDialog.done, "the loading dialog goes");
            verify(Fixture.setScenario("hold-subscription", false));
            tryVerify(() => dash.model.hasAvailableNodes(), 30000, "the held download comes after all");
            // A start and a stop outlast the download's road; the ended start said nothing, showed
            // no failure and started nothing.
            startAndStop();
            compare(downloaded.count, 0);
            verify(dash.failDialog === null, "no failure shows");
            compare(Fixture.messages().slice(said), []);
            compare(Fixture.systemProxyStarts(), proxyStarts + 1);
        }

        // A start sets a new core up with a profile whose file is gone, and the download that
        // brings it back is held. A press of any control ends the start at once, whichever began
        // it; the set-up ends when the download comes, and nothing turns on or is said.
        function test_11_stopWhileCoreSetsUp_data() {
            return [
                {
                    "tag": "button, then tray",
                    "begin": "button",
                    "end": "tray"
                },
                {
                    "tag": "tray, then hot key",
                    "begin": "tray",
                    "end": "key"
                },
                {
                    "tag": "hot key, then button",
                    "begin": "key",
                    "end": "button"
                }
            ];
        }
        function test_11_stopWhileCoreSetsUp(data) {
            const dash = signedInDashboard();
            verify(Fixture.removeProfileFile(), "the profile had its file");
            loseCore();
            verify(Fixture.setScenario("hold-subscription", true));
            const said = Fixture.messages().length;
            const proxyStarts = Fixture.systemProxyStarts();
            touch(data.begin);
            tryVerify(() => Fixture.coreConnected(), 20000, "the new core connects");
            showsStarting();
            touch(data.end);
            endedAtOnce();
            verify(Fixture.setScenario("hold-subscription", false));
            tryVerify(() => !Fixture.changingStatus() && Fixture.connection() === "stopped", 30000, "the set-up ends");
            startAndStop();
            compare(Fixture.messages().slice(said), []);
            compare(Fixture.systemProxyStarts(), proxyStarts + 1);
        }

        // A start without nodes, from each control, with the launch's download of the subscription
        // under way or none yet: the start downloads them (or waits for the download under way),
        // whichever control began it. Every control shows the start and the loading dialog says
        // the nodes come; the control that began it ends it at once; the next start connects
        // once the nodes come, and nothing is said.
        function test_14_startWithoutNodes_data() {
            const rows = [];
            for (const control of ["button", "tray", "key"])
                for (const underWay of [true, false])
                    rows.push({
                        "tag": control + (underWay ? ", a download under way" : ", no download yet"),
                        "control": control,
                        "underWay": underWay
                    });
            return rows;
        }
        function test_14_startWithoutNodes(data) {
            const dash = signedInDashboard();
            // What an earlier function's ended starts downloaded has come.
            tryVerify(() => !Fixture.anyImport(), 30000, "no download runs");
            Fixture.deleteAllProfiles();
            tryVerify(() => !dash.model.hasAvailableNodes(), 30000, "the nodes are gone");
            verify(Fixture.setScenario("hold-subscription", true));
            const said = Fixture.messages().length;
            const proxyStarts = Fixture.systemProxyStarts();
            if (data.underWay)
                verify(Fixture.beginLaunchDownload(), "the launch's download is under way");
            downloaded.target = dash.model;
            downloaded.clear();
            for (const round of ["ended", "connects"]) {
                touch(data.control);
                tryVerify(() => dash.model.downloading && dash.downloadDialog !== null, 20000, "the download shows");
                showsStarting();
                if (round === "connects")
                    break;
                if (data.control === "button") {
                    const dialog = dash.downloadDialog;
                    const close = findChild(dialog.contentItem, "loadingCloseButton");
                    tryVerify(() => close.visible, 10000, "the loading dialog's way out shows");
                    mouseClick(close);
                    tryVerify(() => !dialog || dialog.done !== false, 5000, "the loading dialog closes");
                }
                touch(data.control);
                endedAtOnce();
                verify(!dash.model.downloading);
                compare(Fixture.importing(), data.underWay, "the launch's download goes on, the start's is its own");
            }
            verify(Fixture.setScenario("hold-subscription", false));
            runningIs(true);
            compare(downloaded.count, 1);
            verify(dash.failDialog === null, "no failure shows");
            compare(Fixture.messages().slice(said), []);
            compare(Fixture.systemProxyStarts(), proxyStarts + 1);
            tryVerify(() => DoraToastSlot.current === null, 10000, "the success toast over the button goes");
            touch(data.control);
            runningIs(false);
        }

        // A start is ended while its download is held (of the nodes, or of the profile's missing
        // file for the set-up of a new core), and so is the running proxy's restart of a lost
        // core while the new core's set-up waits on that file; the server then answers new
        // requests at once but not the held one. The next start makes its own download and
        // connects while the held one still waits, and nothing of the ended start or restart
        // shows: no failure, no message, neither then nor once the held answer comes.
        function test_15_newStartAfterEndedOne_data() {
            return [
                {
                    "tag": "download of the nodes",
                    "stall": "nodes"
                },
                {
                    "tag": "set-up of the profile",
                    "stall": "setup"
                },
                {
                    "tag": "restart of a lost core",
                    "stall": "restart"
                }
            ];
        }
        function test_15_newStartAfterEndedOne(data) {
            const dash = signedInDashboard();
            tryVerify(() => !Fixture.anyImport(), 30000, "no download runs");
            if (data.stall === "restart") {
                touch("button");
                runningIs(true);
                tryVerify(() => DoraToastSlot.current === null, 10000, "the success toast over the button goes");
            }
            let proxyStarts = Fixture.systemProxyStarts();
            if (data.stall === "nodes") {
                Fixture.deleteAllProfiles();
                tryVerify(() => !dash.model.hasAvailableNodes(), 30000, "the nodes are gone");
            } else {
                verify(Fixture.removeProfileFile(), "the profile had its file");
                if (data.stall === "setup")
                    loseCore();
            }
            verify(Fixture.setScenario("hold-subscription", true));
            let said = Fixture.messages().length;
            if (data.stall === "restart") {
                // The running proxy's core is lost (which the band says): its restart downloads
                // the missing file.
                verify(Fixture.killCore(), "a core ran");
                tryVerify(() => Fixture.changingStatus() && Fixture.profileFileBusy(), 20000, "the restart waits on the download");
                verify(dash.model.running, "the proxy shows running through its restart");
                said = Fixture.messages().length;
                touch("tray");
                runningIs(false);
                tryVerify(() => !Fixture.changingStatus(), 10000, "the stop ends the restart");
                verify(Fixture.profileFileBusy(), "the restart's download is still held");
            } else {
                touch("button");
                if (data.stall === "nodes")
                    tryVerify(() => dash.model.downloading, 10000, "the download shows");
                else
                    tryVerify(() => Fixture.coreConnected(), 20000, "the new core connects");
                showsStarting();
                touch("tray");
                endedAtOnce();
            }
            proxyStarts = Fixture.systemProxyStarts();
            verify(Fixture.setScenario("keep-held", true));
            verify(Fixture.setScenario("hold-subscription", false));
            if (dash.downloadDialog !== null)
                tryVerify(() => dash.downloadDialog === null || dash.downloadDialog.done, 5000, "the loading dialog goes");
            touch("button");
            runningIs(true);
            // The held answer has not come: the start did not wait for what the ended one began.
            if (data.stall === "nodes")
                verify(Fixture.anyImport(), "the ended start's download is still held");
            else
                verify(Fixture.profileFileBusy(), "the ended download is still held");
            verify(dash.failDialog === null, "no failure shows");
            compare(Fixture.messages().slice(said), []);
            compare(Fixture.systemProxyStarts(), proxyStarts + 1);
            // The held answer comes at last: the ended start's download ends, and still nothing
            // of it shows.
            verify(Fixture.setScenario("keep-held", false));
            if (data.stall === "nodes")
                tryVerify(() => !Fixture.anyImport(), 30000, "the ended start's download ends");
            else
                tryVerify(() => !Fixture.profileFileBusy(), 30000, "the ended start's download ends");
            verify(dash.model.running, "the proxy still runs");
            verify(dash.failDialog === null, "no failure shows");
            compare(Fixture.messages().slice(said), []);
            tryVerify(() => DoraToastSlot.current === null, 10000, "the success toast over the button goes");
            touch("button");
            runningIs(false);
            compare(Fixture.messages().slice(said), []);
        }

        // A start on a core that stopped (SIGSTOP), from each control: it ends in one message,
        // which says the proxy did not start and why (the step that found the core silent); the
        // core's end that follows says nothing more. The next start brings a new core.
        function test_16_failedStartSaysOnce_data() {
            return [
                {
                    "tag": "button",
                    "control": "button"
                },
                {
                    "tag": "tray",
                    "control": "tray"
                },
                {
                    "tag": "hot key",
                    "control": "key"
                }
            ];
        }
        function test_16_failedStartSaysOnce(data) {
            const dash = signedInDashboard();
            if (Fixture.coreCount() === 0)
                startAndStop();
            const said = Fixture.messages().length;
            verify(Fixture.stopCore());
            touch(data.control);
            showsStarting();
            tryVerify(() => Fixture.connection() === "stopped", 30000, "the start ends");
            // The link is down once the core's end was told, or not.
            tryVerify(() => Fixture.coreCount() === 0 && !Fixture.coreConnected(), 30000, "the hung core is ended");
            tryVerify(() => !Fixture.changingStatus(), 10000);
            const told = Fixture.messages().slice(said);
            console.info("messages of a start on a stopped core from the " + data.tag + ": " + JSON.stringify(told));
            compare(told.length, 1, told.join(" | "));
            verify(told[0].startsWith(Fixture.notStarted()), told[0]);
            verify(told[0].length > Fixture.notStarted().length + 2, "the message says why: " + told[0]);
            verify(!dash.model.running);
            compare(Fixture.trayStartItem(), "start");
            tryVerify(() => !dash.busy, 5000);
            startAndStop();
            compare(Fixture.messages().slice(said), told);
        }

        // A disconnect while the core hangs: the proxy is off at once, and when the stop's call
        // finds the core hung and it is ended, nothing is said of it.
        function test_12_stopWhileCoreHangs() {
            const dash = signedInDashboard();
            touch("button");
            runningIs(true);
            const said = Fixture.messages().length;
            verify(Fixture.stopCore());
            touch("button");
            runningIs(false);
            tryVerify(() => Fixture.lastSystemProxyCall() === "StopProxy", 2000, "the desktop's proxy is put back");
            tryVerify(() => Fixture.coreCount() === 0 && !Fixture.coreConnected(), 30000, "the hung core is ended");
            tryVerify(() => !Fixture.changingStatus() && Fixture.connection() === "stopped", 10000);
            compare(Fixture.messages().slice(said), []);
            startAndStop();
            compare(Fixture.messages().slice(said), []);
        }

        // No control of the window shows a keyboard ring: the focus, where there is one, came
        // from the pointer.
        function noRing(when) {
            const item = root.Window.window.activeFocusItem;
            if (item && item.visualFocus !== undefined)
                verify(!item.visualFocus, when + ": " + item + " shows a keyboard ring");
            else if (item)
                verify(!item.activeFocusOnTab, when + ": the Tab stop " + item + " has the focus");
            verify(!findChild(named("powerButton"), "powerFocusRing").visible, when + ": the power button's ring");
        }

        // The pointer's road shows no ring: a press on the power button keeps it the focus with
        // no ring through the tap's guard, through a failure dialog that closes by itself, and
        // through the node download's dialog that a stop from the tray's menu ends.
        function test_17_pointerRoadShowsNoRing() {
            const dash = signedInDashboard();
            const power = named("powerButton");

            // A start and a stop by the pointer, each through the tap's guard, held until seen.
            const settlePause = dash.model.settlePause;
            for (const running of [true, false]) {
                tryVerify(() => !dash.busy, 10000, "the last tap's guard is over");
                dash.model.settlePause = 3600000;
                mouseClick(power);
                verify(dash.busy);
                verify(power.activeFocus && power.enabled, "the pressed button keeps the focus through its guard");
                noRing("through the tap's guard");
                dash.model.settlePause = settlePause;
                runningIs(running);
                tryVerify(() => !dash.busy, 10000, "the guard ends");
                noRing(running ? "after a start" : "after a stop");
            }

            Fixture.deleteAllProfiles();
            tryVerify(() => !dash.model.hasAvailableNodes(), 30000, "the nodes are gone");
            // A failure that closes by itself.
            verify(Fixture.setScenario("drop", true));
            mouseClick(power);
            tryVerify(() => dash.failDialog !== null && dash.failDialog.opened, 60000, "the download fails");
            const failed = dash.failDialog;
            let failClosed = false;
            failed.finished.connect(() => failClosed = true);
            tryVerify(() => failClosed, 20000, "the failure closes by itself");
            tryVerify(() => !dash.busy, 5000, "the tap's guard ends");
            compare(root.Window.window.activeFocusItem, power, "the focus is back on the button");
            noRing("after the failure closed by itself");
            verify(Fixture.setScenario("drop", false));

            // The download's dialog, ended by a stop from the tray's menu.
            verify(Fixture.setScenario("hold-subscription", true));
            mouseClick(power);
            tryVerify(() => dash.model.downloading && dash.downloadDialog !== null && dash.downloadDialog.opened, 5000, "the download shows");
            const loading = dash.downloadDialog;
            noRing("over the download's dialog");
            verify(Fixture.clickTrayStart(), "the tray menu has its stop item");
            tryVerify(() => loading.done !== false, 5000, "the download's dialog goes");
            tryVerify(() => !dash.busy && !dash.model.starting, 10000, "the start has ended");
            compare(root.Window.window.activeFocusItem, power, "the focus is back on the button");
            noRing("after a stop from the tray's menu");
            verify(Fixture.setScenario("hold-subscription", false));
            tryVerify(() => dash.model.hasAvailableNodes(), 30000, "the held download comes after all");

            // A control disabled while the pointer's focus is on it leaves the focus to its
            // container (the tabs' loader), where no key put it: a dialog that closes by itself
            // after the control came back gives the focus back without a ring.
            power.forceActiveFocus(Qt.MouseFocusReason);
            power.enabled = false;
            compare(root.Window.window.activeFocusItem, findChild(home, "tabsLoader"), "the loader holds the focus");
            const brief = DoraDialogs.showFail(dash, AppLocalizations.v2board_nodeDownloadFailed, 100);
            power.enabled = true;
            let briefClosed = false;
            brief.finished.connect(() => briefClosed = true);
            tryVerify(() => briefClosed, 10000, "the failure closes by itself");
            noRing("after a dialog over a focus no key put there");
        }

        // The dashboard at rest in the window's frame, in the window's sizes on a 1366x768 screen
        // and the narrow ones, light and dark, in Chinese and Russian, with the demo account's
        // notices and subscription: the messages' band, empty, is drawn as the page, and the
        // subscription card's figures show whole above the floating navigation without a scroll.
        // Pictures under screens/.
        function test_13_dashboardAtRest_data() {
            const rows = [];
            for (const size of [[400, 736], [375, 667], [320, 667]])
                for (const lang of ["zh_CN", "ru"])
                    for (const mode of ["light", "dark"])
                        rows.push({
                            "tag": size[0] + "x" + size[1] + "-" + lang + "-" + mode,
                            "lang": lang,
                            "mode": mode,
                            "width": size[0],
                            "height": size[1]
                        });
            return rows;
        }
        function test_13_dashboardAtRest(data) {
            const window = root.Window.window;
            const size = [window.width, window.height, Dp.viewWidth, Dp.viewHeight];
            const locale = ConfigFacade.locale;
            const mode = ThemeFacade.themeMode;
            try {
                Gallery.setLanguage(data.lang);
                ThemeFacade.setThemeMode(data.mode);
                signedInDashboard();
                destroyNow(home);
                home = null;
                window.width = data.width;
                window.height = data.height;
                root.width = data.width;
                root.height = data.height;
                tryVerify(() => window.width === data.width && window.height === data.height);
                Dp.viewWidth = data.width;
                Dp.viewHeight = data.height;
                const framed = createTemporaryObject(framedComponent, root);
                home = findChild(framed, "DoraHomePage");
                const dash = dashboard();
                tryVerify(() => dash !== null && dash.visible && dash.popupChecked, 10000, "the dashboard and its notices come");
                const notices = findChild(dash, "dashboardNoticePlaceholder");
                if (notices.noticeDialog) {
                    notices.noticeDialog.finish(undefined);
                    tryVerify(() => !notices.noticeDialog || notices.noticeDialog.done, 3000);
                }
                const traffic = findChild(dash, "trafficText");
                tryVerify(() => traffic.text.indexOf("100") >= 0, 10000, "the subscription's figures: " + traffic.text);
                // The sign-in's import over, its pill gone.
                tryVerify(() => !AppStateFacade.loading && !findChild(framed, "loadingPill").visible, 20000, "nothing loads");
                Rest.settle(testCase, Gallery, "the dashboard", framed);
                Gallery.save(framed, "dora-dashboard-at-rest-" + data.tag);
                compare(findChild(dash, "dashboardScroll").contentY, 0, "at the top");
                const overlay = findChild(framed, "messageOverlay");
                const band = overlay.mapToItem(null, 0, 0, overlay.width, overlay.height);
                compare(Gallery.coloursIn(framed, band), [String(Theme.panel.background)], "the empty band is drawn as the page");
                const nav = findChild(home, "bottomNav");
                const navTop = nav.mapToItem(null, 0, 0).y;
                for (const name of ["trafficText", "expiryText"]) {
                    const figure = findChild(dash, name);
                    const shown = Gallery.shownBox(figure);
                    verify(figure.visible && figure.text.length > 0, name);
                    verify(shown.height === figure.height && shown.y + shown.height <= navTop,
                           name + " from " + shown.y + " to " + (shown.y + shown.height) + " (of " + figure.height + "), the navigation from " + navTop);
                }
                compare(Gallery.faults(framed), [], "the picture");
            } finally {
                home = null;
                window.width = size[0];
                window.height = size[1];
                root.width = 420;
                root.height = 860;
                Dp.viewWidth = size[2];
                Dp.viewHeight = size[3];
                Gallery.setLanguage(locale);
                ThemeFacade.setThemeMode(mode);
                // The window takes its size back later than it is asked: the next function's
                // first frames would be laid out at this row's size and move once it comes.
                tryVerify(() => window.width === size[0] && window.height === size[1], 10000, "the window's size comes back");
            }
        }
    }
}
