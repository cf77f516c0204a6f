// SPDX-License-Identifier: GPL-3.0-or-later
// A random walk over what a user and the machine do to the connection, against the demo panel, the
// real controller, the stand-in core and the client's own desktop proxy plug-in over settings in
// memory: the power button, the tray menu's start item and the start's hot key pressed at random
// moments, in bursts, two at once and as soon as the proxy runs; the core stopped, continued or
// killed; the subscription's answers held or released, or its download begun as at launch; the
// profile's file removed, or the profiles deleted. Once each step has settled (no change under
// way, or a start while the answers are held) what must always hold is checked: the desktop's
// proxy is ours exactly while the proxy runs and points at the port our core listens on; at most
// one core runs; the button, the tray's item and the messages agree with the connection; every
// "did not start" message is the end of the attempt that was under way, one an attempt, and none
// says there is no profile while the subscription can bring one. The run ends with the tray's
// quit at whatever moment the last step left: the client ends with the desktop's proxy as the
// user had it and no core left. The seed (RAVIK_WALK_SEED to replay one) and the steps are
// printed on a failure.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.State
import Ravik.DoraTest
import "../quick_test_noise.js" as Warnings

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

    TestCase {
        id: testCase

        name: "DoraWalk"
        when: windowShown

        property var home: null
        readonly property int steps: 300

        function dashboard() {
            return findChild(home, "DoraDashboardView");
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

        function initTestCase() {
            verify(Fixture.ready, "the demo panel and the stand-in core run");
            verify(Fixture.desktopProxy() === "before", "the client's desktop proxy plug-in is used");
        }
        function init() {
            failOnWarning(Warnings.anyWarning);
            if (!V2Board.isInitialized)
                V2Board.init();
            tryCompare(V2Board, "isInitialized", true, 20000);
            if (!home)
                home = homeComponent.createObject(root);
            verify(home);
        }
        function cleanup() {
            Fixture.setScenario("keep-held", false);
            Fixture.setScenario("hold-subscription", false);
            Fixture.continueCore();
            const dash = home ? dashboard() : null;
            if (dash && Fixture.connection() !== "stopped") {
                dash.model.requestStatus(false);
                tryVerify(() => !Fixture.changingStatus() && Fixture.connection() === "stopped", 60000);
            }
        }

        // A small seeded generator (mulberry32): the same seed walks the same steps.
        function generator(seed) {
            let a = seed >>> 0;
            return () => {
                a = (a + 0x6D2B79F5) >>> 0;
                let t = a;
                t = Math.imul(t ^ (t >>> 15), t | 1);
                t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
                return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
            };
        }

        function test_walk() {
            const seed = Fixture.walkSeed();
            console.info("walk seed " + seed + " (RAVIK_WALK_SEED replays it)");
            const random = generator(seed);
            const pick = list => list[Math.floor(random() * list.length)];
            if (!V2Board.isLoggedIn)
                signIn();
            tryVerify(() => dashboard() !== null, 5000, "the tabs come");
            home.currentIndex = 0;
            const dash = dashboard();
            tryVerify(() => !dash.busy, 20000);
            tryVerify(() => dash.model.hasAvailableNodes(), 30000, "the sign-in's import loads the nodes");
            tryVerify(() => !Fixture.anyImport(), 30000, "no download runs");

            const saidBefore = Fixture.messages().length;
            const endsBefore = Fixture.startEnds().length;
            const notStarted = Fixture.notStarted();
            const noProfile = Fixture.noProfile();
            const restored = Fixture.proxyRestored();
            // StartEnd's failed and coreUnavailable.
            const failedEnd = 2;
            const coreUnavailableEnd = 3;
            const port = Fixture.mixedPort();
            let held = false;
            let keptHeld = false;
            // When the last press ended a start under way (0: it did not).
            let attemptStopped = 0;
            const panelTimeout = Fixture.panelTimeout();
            const log = [];

            // A press of one control, as the user makes it: the power button takes none while
            // its guard is on.
            function press(control) {
                // A press while a start is under way ends it, and so does one while a lost core
                // is being brought back: from then on the controller has nothing of it to wait for.
                const before = Fixture.connection();
                if (before === "starting" || (before === "running" && Fixture.changingStatus()))
                    attemptStopped = Date.now();
                else if (before === "stopped" || before === "running")
                    attemptStopped = 0;
                if (control === "button") {
                    if (dash.busy)
                        return "button (held)";
                    dash._toggleVpn(dash.model.running);
                    return "button";
                }
                if (control === "tray")
                    return Fixture.clickTrayStart() ? "tray" : "tray (no item)";
                return Fixture.pressStartKey() ? "key" : "key (not grabbed)";
            }
            const controls = ["button", "tray", "key"];
            const actions = [
                [30, () => press(pick(controls))],
                [8, () => {
                    // A burst: presses at random moments of a few hundred milliseconds.
                    const names = [];
                    const count = 2 + Math.floor(random() * 3);
                    for (let i = 0; i < count; ++i) {
                        if (i > 0)
                            wait(Math.floor(random() * 150));
                        names.push(press(pick(controls)));
                    }
                    return "burst " + names.join(",");
                }],
                [8, () => {
                    // A connect and a disconnect at once: two presses in one turn.
                    const first = press(pick(["tray", "key"]));
                    const second = press(pick(["tray", "key"]));
                    return "at once " + first + "+" + second;
                }],
                [6, () => {
                    // A start, and a stop as soon as the proxy runs: the desktop's proxy is
                    // being set then.
                    const first = press(pick(controls));
                    const begun = Date.now();
                    while (Fixture.connection() === "starting" && !held && !keptHeld && Date.now() - begun < 45000)
                        wait(1);
                    if (Fixture.connection() !== "running")
                        return "start " + first + ", not running";
                    return "start " + first + ", at once " + press(pick(["tray", "key"]));
                }],
                [2, () => Fixture.stopCore() ? "core stopped" : "core stopped (none)"],
                [4, () => Fixture.continueCore() ? "core continued" : "core continued (none)"],
                [3, () => Fixture.killCore() ? "core killed" : "core killed (none)"],
                [4, () => {
                    held = !held;
                    if (held) {
                        verify(Fixture.setScenario("hold-subscription", true));
                        return "subscription held";
                    }
                    // Sometimes the server answers what comes from now on at once but never the
                    // requests it held (they run out at the client's limit).
                    keptHeld = random() < 0.5;
                    verify(Fixture.setScenario("keep-held", keptHeld));
                    verify(Fixture.setScenario("hold-subscription", false));
                    return keptHeld ? "subscription answers new requests, the held ones never" : "subscription released";
                }],
                [3, () => Fixture.removeProfileFile() ? "profile file removed" : "profile file removed (none)"],
                [2, () => {
                    // The user deletes the profiles: a start has the subscription's nodes
                    // downloaded again.
                    const count = Fixture.profileCount();
                    Fixture.deleteAllProfiles();
                    return "profiles deleted (" + count + ") nodes " + dash.model.hasAvailableNodes();
                }],
                [2, () => Fixture.beginLaunchDownload() ? "subscription download begun" : "subscription download begun (none)"]
            ];
            const total = actions.reduce((sum, action) => sum + action[0], 0);
            function nextAction() {
                let roll = random() * total;
                for (const action of actions) {
                    roll -= action[0];
                    if (roll < 0)
                        return action[1];
                }
                return actions[0][1];
            }

            // Nothing under way, or a start while the subscription's answers are held (it may
            // wait on them until they are released or a press ends it).
            function settled() {
                const state = Fixture.connection();
                if (state === "starting")
                    return held || keptHeld;
                return (state === "stopped" || state === "running") && !Fixture.changingStatus();
            }
            // What must hold once settled; "" when it does.
            function fault() {
                const state = Fixture.connection();
                const desktop = Fixture.desktopProxy();
                if (state === "running" && desktop !== "ours " + port + " listened")
                    return "the proxy runs, the desktop's proxy is " + desktop;
                if (state !== "running" && desktop !== "before")
                    return "the proxy is " + state + ", the desktop's proxy is " + desktop;
                const cores = Fixture.coreCount();
                if (cores > 1)
                    return cores + " cores run";
                if (state === "running" && cores !== 1)
                    return "the proxy runs on " + cores + " cores";
                if (dash.model.running !== (state === "running"))
                    return "the button shows running " + dash.model.running + " while " + state;
                const spinner = findChild(findChild(dash, "powerButton"), "powerSpinner").visible;
                if (spinner !== (state === "starting"))
                    return "the button's spinner shows " + spinner + " while " + state;
                const tray = Fixture.trayStartItem();
                if (tray !== (state === "stopped" ? "start" : "stop"))
                    return "the tray's item reads " + tray + " while " + state;
                // Every "did not start" said is the why of an attempt's end, in order, one an
                // attempt; no attempt ends twice. (A running proxy whose lost core could not be
                // brought back says so too, and that the desktop's proxy is back: no attempt's.)
                const shown = Fixture.messages().slice(saidBefore);
                // The subscription can always bring a profile: a start never ends for want of one.
                const wanting = shown.find(text => text.includes(noProfile));
                if (wanting !== undefined)
                    return "said " + JSON.stringify(wanting) + " while the subscription can bring the nodes";
                const said = shown.filter(text => text.startsWith(notStarted) && !text.endsWith(restored));
                const ends = Fixture.startEnds().slice(endsBefore);
                const whys = [];
                const numbers = {};
                for (const end of ends) {
                    const parts = end.split(" ");
                    if (numbers[parts[0]])
                        return "attempt " + parts[0] + " ended twice: " + ends.join(" | ");
                    numbers[parts[0]] = true;
                    // A failed start says why in the band; nodes that cannot be used (refused)
                    // are the screen's to show.
                    const why = parts.slice(3).join(" ");
                    // A download that ran out belongs to an attempt that met the held answers:
                    // one begun after the server answered again has its own download.
                    if (why.includes(panelTimeout) && parts[2] !== "1")
                        return "attempt " + parts[0] + ", begun while the subscription answered, ended with " + JSON.stringify(why);
                    if (why.length > 0 && (parts[1] === String(failedEnd) || parts[1] === String(coreUnavailableEnd)))
                        whys.push(why);
                }
                if (said.join(" | ") !== whys.join(" | "))
                    return "said " + JSON.stringify(said) + ", the attempts ended with " + JSON.stringify(whys);
                return "";
            }
            function failWalk(step, what) {
                fail("seed " + seed + ", step " + step + ": " + what + "\nsteps:\n" + log.slice(-40).join("\n"));
            }
            function settle(step) {
                const begun = Date.now();
                while (!settled()) {
                    // A stop ends the attempt at whatever it waits for: only the stop's own call to
                    // the core (bounded at a few seconds) is left to end.
                    if (attemptStopped > 0 && Date.now() - attemptStopped > 15000 && Fixture.connection() === "stopped")
                        failWalk(step, "the controller is still busy " + (Date.now() - attemptStopped) + " ms after a stop ended the start or restart under way");
                    if (Date.now() - begun > 45000)
                        failWalk(step, "not settled in 45 s: " + Fixture.connection() + ", changing " + Fixture.changingStatus());
                    wait(20);
                }
                let why = fault();
                const found = Date.now();
                while (why !== "") {
                    if (Date.now() - found > 10000)
                        failWalk(step, why);
                    wait(20);
                    if (!settled())
                        return settle(step);
                    why = fault();
                }
            }

            const started = Date.now();
            const took = [];
            for (let step = 1; step <= steps; ++step) {
                const stepBegun = Date.now();
                const done = nextAction()();
                // Some steps run into the next one before they settle: a press at a random moment.
                const unsettled = random() < 0.3;
                log.push(step + ": " + done + (unsettled ? " (and on)" : "") + " [" + (Date.now() - started) + " ms]");
                if (unsettled) {
                    wait(Math.floor(random() * 200));
                    continue;
                }
                settle(step);
                took.push([Date.now() - stepBegun, log[log.length - 1]]);
            }
            took.sort((a, b) => b[0] - a[0]);
            console.info("the slowest steps: " + took.slice(0, 6).map(t => t[0] + " ms " + t[1]).join("; "));
            // The run ends with the tray's quit, at whatever moment the last step left, sometimes
            // just after a press: the client's end finds the desktop's proxy as the user had it,
            // and no core outlives it.
            if (random() < 0.5) {
                const last = press(pick(controls));
                wait(Math.floor(random() * 300));
                log.push("quit: " + last + ", then the tray's quit");
            } else {
                log.push("quit: the tray's quit");
            }
            verify(Fixture.clickTrayQuit(), "the tray has a quit item");
            const quitBegun = Date.now();
            while (!Fixture.exited()) {
                if (Date.now() - quitBegun > 20000)
                    failWalk(steps + 1, "the quit has not ended the client in 20 s");
                wait(20);
            }
            if (Fixture.desktopProxyAtExit() !== "before")
                failWalk(steps + 1, "the client ended " + Fixture.quitTook() + " ms after the quit with the desktop's proxy " + Fixture.desktopProxyAtExit());
            // The client's end is the process's: a core that still runs then, and is not being
            // killed, outlives it.
            if (Fixture.coresAtExit() !== 0)
                failWalk(steps + 1, "the client ended " + Fixture.quitTook() + " ms after the quit with " + Fixture.coresAtExit() + " cores running (stopped: " + Fixture.stoppedCore() + ")");
            const ended = Date.now();
            while (Fixture.coreCount() > 0) {
                if (Date.now() - ended > 5000)
                    failWalk(steps + 1, Fixture.coreCount() + " cores outlive the client (stopped: " + Fixture.stoppedCore() + ")");
                wait(20);
            }
            console.info("walk seed " + seed + ": " + steps + " steps in " + (Date.now() - started) + " ms");
        }
    }
}
