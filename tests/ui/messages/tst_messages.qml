// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app messages beside the controls: in the shipped window, on the dashboard its start
// page leads to, no message moves or covers a control and a press where a control stood reaches
// it; every message shows whole at the window's smallest size in every language; a newer word on
// the proxy's state replaces the older one at once and the card never contradicts the power
// button; a bar takes the presses made on it; the busy spinner reads on the power button.
// Pictures of each message under screens/.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.MessagesTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "Messages"
    width: 400
    height: 844
    visible: true
    when: windowShown

    Rectangle {
        id: screen

        anchors.fill: parent
        color: Theme.panel.background
    }
    // The window the client ships, with its manager chain, its frame and its navigator.
    Component {
        id: applicationComponent

        Application {}
    }
    Component {
        id: managerComponent

        StatusManager {
            anchors.fill: parent
        }
    }
    Component {
        id: dashboardComponent

        DoraDashboardView {
            anchors.fill: parent
        }
    }

    Component {
        id: quoteMetrics

        TextMetrics {
            text: "\u201C"
        }
    }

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

    // A message stays until the test takes it away: the messages' clock stands still.
    function init() {
        MessageClock.hold();
    }

    function cleanup() {
        MessageClock.release();
        Gallery.setRunning(-1);
        Gallery.setGroups(false);
        Gallery.setLoading(false);
        Gallery.setLanguage("zh_CN");
        ThemeFacade.setThemeMode("light");
        sizeWindow(400, 844);
    }

    // The card showing `text`, faded in.
    function shownCard(manager, text) {
        tryVerify(() => {
            const card = findChild(manager, "messageCardSurface");
            return card !== null && findChild(card, "messageText").text === text && card.parent.parent.opacity === 1;
        }, 3000, "the card shows " + text);
        return findChild(manager, "messageCardSurface");
    }

    // The controls stand where they stood `before`; the message names those gone and those new.
    function controlsStay(root, skip, before, what) {
        const now = Gallery.controlPlaces(root, skip);
        const gone = before.filter(place => !now.includes(place));
        const added = now.filter(place => !before.includes(place));
        verify(gone.length === 0 && added.length === 0, what + ": gone " + gone.join(" | ") + "; new " + added.join(" | "));
    }

    // The shipped window at `width` x `height`, shown, once its start page has led to the home
    // frame and the frame shows the dashboard, as the client shows it after a sign-in.
    function shippedWindow(width, height) {
        const app = createTemporaryObject(applicationComponent, test, {
            "width": width,
            "height": height
        });
        app.visible = true;
        tryVerify(() => app.width === width && app.height === height && app.contentItem.width === width && app.contentItem.height === height);
        let dash = null;
        tryVerify(() => {
            const home = findChild(app.navigator, "DoraHomePage");
            dash = home ? findChild(home, "DoraDashboardView") : null;
            return dash !== null && dash.visible && dash.width > 0 && findChild(dash, "globalOption") !== null;
        }, 20000, "the start page leads to the dashboard");
        return app;
    }

    // Each message beside the dashboard, in the shipped window on a 1366x768 screen and at 320
    // wide, light and dark, in Chinese and Russian: before, during and after it every control is
    // where it was, none lies under the card, the card reads, and a press where the mode switch
    // stood reaches it.
    function test_messages_keep_controls_still_data() {
        const rows = [];
        for (const size of [
                {
                    "name": "1366x768",
                    "width": 400,
                    "height": 736
                },
                {
                    "name": "320",
                    "width": 320,
                    "height": 667
                }
            ])
            for (const lang of ["zh_CN", "ru"])
                for (const mode of ["light", "dark"])
                    rows.push({
                        "tag": size.name + "-" + lang + "-" + mode,
                        "lang": lang,
                        "mode": mode,
                        "width": size.width,
                        "height": size.height
                    });
        return rows;
    }

    function test_messages_keep_controls_still(data) {
        failOnWarning(Warnings.anyWarning);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        Gallery.setMode("rule");
        Gallery.setGroups(true);
        const app = shippedWindow(data.width, data.height);
        const root = app.contentItem;
        const manager = app.statusManager;
        const dash = findChild(app.navigator, "DoraDashboardView");
        const overlay = findChild(manager, "messageOverlay");
        const power = findChild(dash, "powerButton");
        const texts = Gallery.messageTexts();
        const t = AppLocalizations;
        const shown = [
            {
                "name": "port-taken",
                "text": texts[13],
                "topic": "off"
            },
            {
                "name": "restarted",
                "text": t.core_restarted,
                "topic": "on"
            },
            {
                "name": "stopped-too-often",
                "text": texts[12],
                "topic": "off"
            },
            {
                "name": "connection-lost",
                "text": t.core_connectionLost,
                "topic": "state"
            },
            {
                "name": "not-saved",
                "text": texts[0],
                "topic": ""
            },
            {
                "name": "no-connection",
                "text": texts[4],
                "topic": "state"
            },
            {
                "name": "download-failed",
                "text": texts[18],
                "topic": "off"
            },
            {
                "name": "disk-full",
                "text": texts[2],
                "topic": "off"
            },
            {
                "name": "profile-too-large",
                "text": texts[23],
                "topic": "off"
            },
            {
                "name": "loading",
                "text": "",
                "topic": ""
            }
        ];
        for (const message of shown) {
            Gallery.setRunning(message.topic === "on" ? 3723000 : -1);
            // At rest, not half-way through the pulse of a start.
            power.pulsing = false;
            Rest.settle(test, Gallery, message.name + ": before", root);
            const before = Gallery.controlPlaces(root, overlay);
            verify(before.length > 10, before.join(" | "));
            // The switch makes its options anew at each change of the mode.
            const option = findChild(dash, "globalOption");
            const aim = option.mapToItem(root, option.width / 2, option.height / 2);
            let cover = null;
            if (message.name === "loading") {
                Gallery.setLoading(true);
                cover = findChild(manager, "loadingPill");
                tryCompare(cover, "visible", true);
                Rest.settle(test, Gallery, "the loading pill", root);
            } else {
                if (message.topic.length > 0)
                    manager.state.showState(message.text, message.topic);
                else
                    manager.state.show(message.text);
                cover = shownCard(manager, message.text);
                verify(!findChild(cover, "messageText").truncated, message.name + " is whole");
            }
            controlsStay(root, overlay, before, message.name + ": the controls stay");
            compare(Gallery.coveredControls(root, [cover]), [], message.name + ": no control under it");
            compare(Gallery.faults(root), [], message.name + ": the picture");
            Gallery.save(root, "messages-" + message.name + "-" + data.tag);
            // Where the mode switch stood before the message.
            mouseClick(root, aim.x, aim.y);
            tryCompare(dash.model, "mode", Enums.Mode.global, 2000, message.name + ": the press reaches the mode switch");
            Gallery.setMode("rule");
            tryCompare(dash.model, "mode", Enums.Mode.rule);
            if (message.name === "loading") {
                Gallery.setLoading(false);
                tryCompare(cover, "visible", false, 3000);
            } else {
                manager.state.cancelMessage(manager.state.messages[0].id);
                tryCompare(manager.state, "isShowing", false);
            }
            Rest.settle(test, Gallery, message.name + ": after", root);
            controlsStay(root, overlay, before, message.name + ": the controls stay after it");
        }
    }

    // The dashboard at rest in the shipped window, at the size it has on a 1366x768 screen and at
    // the narrow ones, light and dark, in Chinese and Russian: the messages' band, empty, is drawn
    // as the page it belongs to, and the subscription card's figures show whole above the
    // floating navigation. Pictures under screens/.
    function test_dashboard_at_rest_data() {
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

    function test_dashboard_at_rest(data) {
        failOnWarning(Warnings.anyWarning);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const app = shippedWindow(data.width, data.height);
        const root = app.contentItem;
        const dash = findChild(app.navigator, "DoraDashboardView");
        Rest.settle(test, Gallery, "the dashboard", root);
        Gallery.save(root, "messages-dashboard-" + data.tag);
        compare(findChild(dash, "dashboardScroll").contentY, 0, "at the top");
        const overlay = findChild(app.statusManager, "messageOverlay");
        const band = overlay.mapToItem(root, 0, 0, overlay.width, overlay.height);
        compare(Gallery.coloursIn(root, band), [String(Theme.panel.background)], "the empty band is drawn as the page");
        const nav = findChild(app.navigator, "bottomNav");
        const navTop = nav.mapToItem(root, 0, 0).y;
        for (const name of ["trafficText", "expiryText"]) {
            const figure = findChild(dash, name);
            const shown = Gallery.shownBox(figure);
            verify(figure.visible && figure.text.length > 0, name);
            verify(shown.height === figure.height && shown.y + shown.height <= navTop,
                   name + " from " + shown.y + " to " + (shown.y + shown.height) + " (of " + figure.height + "), the navigation from " + navTop);
        }
        compare(Gallery.faults(root), [], "the picture");
    }

    // The loading pill that comes and goes while a message shows keeps behind the card: at no step
    // of its slides does any of it show beside the card.
    function test_pill_behind_the_card() {
        failOnWarning(Warnings.anyWarning);
        const app = shippedWindow(400, 736);
        const root = app.contentItem;
        const manager = app.statusManager;
        manager.state.show(AppLocalizations.core_restarted);
        const card = shownCard(manager, AppLocalizations.core_restarted);
        const cardBox = Gallery.shownBox(card);
        const pill = findChild(manager, "loadingPill");
        const outside = [];
        const seen = [];
        // Each step of the slides while the card shows.
        const look = () => {
            const shown = Gallery.shownBox(pill);
            if (!pill.visible || shown.width <= 0 || shown.height <= 0 || !manager.state.isShowing)
                return;
            seen.push(shown.x);
            if (shown.x < cardBox.x || shown.x + shown.width > cardBox.x + cardBox.width || shown.y < cardBox.y || shown.y + shown.height > cardBox.y + cardBox.height)
                outside.push(shown.x + "," + shown.y + " " + shown.width + "x" + shown.height);
        };
        pill.xChanged.connect(look);
        Gallery.setLoading(true);
        tryVerify(() => pill.visible && Gallery.moving(root).length === 0, 5000, "the pill slides in");
        Gallery.setLoading(false);
        tryVerify(() => !pill.visible, 5000, "the pill slides out");
        pill.xChanged.disconnect(look);
        verify(seen.length > 0, "the pill was seen");
        compare(outside, [], "the pill beside the card " + JSON.stringify(cardBox));
        manager.state.cancelMessage(manager.state.messages[0].id);
        tryCompare(manager.state, "isShowing", false);
    }

    // Every message in every language, at the window's smallest size and at 320 wide, is shown
    // whole: nothing is cut off with an ellipsis.
    function test_every_message_whole_data() {
        const rows = [];
        for (const width of [375, 320])
            for (const lang of ["en", "zh_CN", "zh_TW", "ja", "ko", "ru"])
                rows.push({
                    "tag": width + "-" + lang,
                    "lang": lang,
                    "width": width
                });
        return rows;
    }

    function test_every_message_whole(data) {
        failOnWarning(Warnings.anyWarning);
        Gallery.setLanguage(data.lang);
        sizeWindow(data.width, 667);
        const manager = createTemporaryObject(managerComponent, screen);
        manager.state.show("first");
        const card = shownCard(manager, "first").parent;
        const text = findChild(card, "messageText");
        const cut = [];
        for (const message of Gallery.messageTexts()) {
            card.value = {
                "id": "whole",
                "text": message,
                "actionLabel": ""
            };
            if (text.truncated)
                cut.push(message);
        }
        compare(cut, [], "messages cut at " + data.width + " wide");
    }

    // A core lost again and again, then stopped: each word on the proxy's state replaces the one
    // before at once, and while the power button is off the card never says the proxy is on.
    function test_state_words_follow_the_button() {
        failOnWarning(Warnings.anyWarning);
        const manager = createTemporaryObject(managerComponent, screen);
        const state = manager.state;
        const t = AppLocalizations;
        const onWhileOff = [];
        const watch = () => {
            if (state.messages.length > 0 && state.messages[0].text === t.core_restarted && !Gallery.running())
                onWhileOff.push(Date.now());
        };
        state.messagesChanged.connect(watch);
        Gallery.setRunning(1000);
        // Other messages: the state's word goes ahead of the one waiting, not over the one shown.
        state.show("other");
        state.show("waiting");
        for (let restart = 1; restart <= 3; ++restart) {
            state.showState(t.core_connectionLost, "state");
            state.showState(t.core_restarted, "on");
        }
        compare(state.messages[0].text, "other");
        compare(state.queueLength, 2, "the state's latest word and the other message wait");
        state.cancelMessage(state.messages[0].id);
        compare(state.messages[0].text, t.core_restarted);
        compare(state.queueLength, 1);
        state.showState(t.core_connectionLost, "state");
        compare(state.messages[0].text, t.core_connectionLost, "the loss replaces the restart at once");
        Gallery.setRunning(-1);
        const stopped = t.joinSentences(t.core_stoppedTooOften("4"), t.core_systemProxyRestored);
        state.showState(stopped, "off");
        compare(state.messages[0].text, stopped, "the stop replaces the loss at once");
        compare(state.queueLength, 1);
        state.cancelMessage(state.messages[0].id);
        compare(state.messages[0].text, "waiting");
        // A stop by the user while the restart is said: the card goes with the green.
        state.cancelMessage(state.messages[0].id);
        Gallery.setRunning(1000);
        state.showState(t.core_restarted, "on");
        compare(state.messages[0].text, t.core_restarted);
        Gallery.setRunning(-1);
        compare(state.messages.length, 0, "off: the restart is no longer said");
        // Nor is a failed start said once the proxy runs.
        state.showState(stopped, "off");
        Gallery.setRunning(1000);
        compare(state.messages.length, 0, "on: the stop is no longer said");
        compare(onWhileOff, [], "said on while off");
        // A new start: whatever was said of the attempts before it goes, waiting or shown.
        Gallery.setRunning(-1);
        state.showState(t.core_noConnection("15"), "state");
        state.showState(stopped, "off");
        Gallery.setStarting();
        compare(state.messages.length, 0, "a new start: the older words go");
        compare(state.queueLength, 0);
        // Once the proxy runs, no word that it did not start stays above the green.
        state.showState(t.core_noConnection("15"), "state");
        Gallery.setRunning(1000);
        compare(state.messages.length, 0, "on: the failed start is no longer said");
    }

    // A name the English text quotes (a profile too large, “demo@example.com”) sits close to its
    // marks, as in every language that sets them as wide as the letters; Chinese keeps its full
    // width marks.
    function test_quotes_sit_close_data() {
        return [
            {
                "tag": "en",
                "full": false
            },
            {
                "tag": "ru",
                "full": false
            },
            {
                "tag": "ko",
                "full": false
            },
            {
                "tag": "ja",
                "full": false
            },
            {
                "tag": "zh_CN",
                "full": true
            }
        ];
    }
    function test_quotes_sit_close(data) {
        failOnWarning(Warnings.anyWarning);
        Gallery.setLanguage(data.tag);
        const metrics = createTemporaryObject(quoteMetrics, screen, {
            "font": Theme.textStyle(15, Font.DemiBold)
        });
        const width = metrics.advanceWidth / metrics.font.pixelSize;
        verify(data.full ? width > 0.9 : width < 0.6, Theme.fontFamily + ": “ is " + width + " em wide");
    }

    // The delay test's bar lies over the selector's lowest rows: a press on it picks no node and
    // leaves the sheet open.
    function test_bar_takes_its_presses() {
        failOnWarning(Warnings.anyWarning);
        Gallery.setGroups(true);
        Gallery.setMode("rule");
        const dash = createTemporaryObject(dashboardComponent, screen);
        dash._showNodeSelector();
        const selector = findChild(screen.Window.window.contentItem, "nodeSelector");
        verify(selector);
        const sheet = selector.sheet;
        tryVerify(() => sheet.opacity === 1 && findChild(sheet, "trailingButton") !== null);
        Rest.settle(test, Gallery, "the node selector", screen.Window.window.contentItem);
        const ended = Gallery.delayTestsEnded();
        // The bar stays until the press on it, however long the machine takes to get there.
        dash.testingNoticeDuration = 0;
        mouseClick(findChild(sheet, "trailingButton"));
        const bar = dash.snackBar;
        tryCompare(bar, "opened", true);
        const barItem = bar.background.parent;
        const list = findChild(selector, "nodeList");
        const middle = barItem.mapToItem(list, barItem.width / 2, barItem.height / 2);
        verify(list.itemAt(middle.x, middle.y + list.contentY) !== null, "a row lies under the bar");
        const picked = [];
        selector.pickHandler = name => picked.push(name);
        // A row picks on its click, delivered with the press and the release here: a pick would
        // be in the list by now.
        mouseClick(barItem, barItem.width / 2, barItem.height / 2);
        compare(picked, [], "no node was picked");
        verify(findChild(screen.Window.window.contentItem, "nodeSelector") === selector && !sheet.done, "the sheet stays open");
        sheet.finish(undefined);
        tryVerify(() => findChild(screen.Window.window.contentItem, "nodeSelector") === null, 3000, "the sheet is gone");
        // The delay test goes to the shipped window's controller, which asks the core for the
        // groups anew once it ends (and finds none): it ends here, not under another test.
        tryVerify(() => Gallery.delayTestsEnded() > ended, 30000, "the delay test ends");
    }

    // The node selector may finish closing after the dashboard that opened it is gone: nothing
    // reads the gone dashboard.
    function test_selector_outlives_dashboard() {
        failOnWarning(Warnings.anyWarning);
        Gallery.setGroups(true);
        Gallery.setMode("rule");
        const dash = dashboardComponent.createObject(screen);
        dash._showNodeSelector();
        const root = screen.Window.window.contentItem;
        const selector = findChild(root, "nodeSelector");
        verify(selector);
        tryVerify(() => selector.sheet.opacity === 1);
        selector.sheet.finish(undefined);
        dash.destroy();
        tryVerify(() => findChild(root, "nodeSelector") === null, 5000, "the sheet is gone");
    }

    // Every kind of text the band shows reads 4.5:1 on what it stands on, as drawn, light and
    // dark, in Chinese and Russian, at 400 and at 320 wide: the loading pill's word, each message
    // (the longest set smaller to fit), a message with its action and the action; the pill's mark
    // reads 3:1.
    function test_band_texts_read_data() {
        const rows = [];
        for (const width of [400, 320])
            for (const lang of ["zh_CN", "ru"])
                for (const mode of ["light", "dark"])
                    rows.push({
                        "tag": width + "-" + lang + "-" + mode,
                        "width": width,
                        "lang": lang,
                        "mode": mode
                    });
        return rows;
    }
    function test_band_texts_read(data) {
        failOnWarning(Warnings.anyWarning);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        sizeWindow(data.width, 667);
        const manager = createTemporaryObject(managerComponent, screen);
        const low = [];
        // The lowest ratio of each kind, for the record.
        const kinds = {};
        const measure = (kind, what, item, minimum = 4.5) => {
            verify(item !== null && item.visible, what);
            const ratio = minimum < 4.5 ? Gallery.markContrast(item) : Gallery.textContrast(item);
            kinds[kind] = Math.min(kinds[kind] ?? 21, ratio);
            if (ratio < minimum)
                low.push(what + " " + ratio.toFixed(2));
        };
        // The pill first: a card, once it shows, lies over it. Its mark reads 3:1.
        Gallery.setLoading(true);
        const pillText = () => findChild(manager, "loadingPillText");
        tryVerify(() => pillText() !== null && pillText().visible, 3000, "the pill shows");
        Rest.settle(test, Gallery, "the pill", screen);
        measure("loading", "loading", pillText());
        measure("loading mark", "loading mark", findChild(manager, "loadingPillMark"), 3);
        Gallery.setLoading(false);
        // A message with its action, measured once it has faded in; then every message's text in
        // the card as it is set.
        manager.state.messageWithAction(AppLocalizations.core_connectionLost, AppLocalizations.update, () => {});
        const card = shownCard(manager, AppLocalizations.core_connectionLost);
        measure("action", "action", findChild(card, "messageAction").contentItem);
        measure("message with an action", "message with an action", findChild(card, "messageText"));
        Gallery.save(screen, "messages-band-texts-" + data.tag);
        const text = findChild(card, "messageText");
        for (const message of [AppLocalizations.core_connectionLost].concat(Gallery.messageTexts())) {
            card.parent.value = {
                "id": "measured",
                "text": message,
                "actionLabel": ""
            };
            verify(waitForRendering(screen), "drawn");
            measure("message", message.substring(0, 24) + " (" + text.fontInfo.pixelSize + " px)", text);
        }
        console.info(data.tag + ": " + Object.keys(kinds).map(kind => kind + " " + kinds[kind].toFixed(2)).join(", "));
        compare(low, [], "texts under 4.5:1");
    }

    // A card swiped away past its threshold takes its offset and its fade with it: the next
    // message comes in where a card stands, whole, and reads 4.5:1, light and dark, swiped to
    // either side.
    function test_next_card_after_a_swipe_data() {
        return [["light", 1], ["light", -1], ["dark", 1], ["dark", -1]].map(([mode, side]) => ({
                    "tag": mode + (side > 0 ? "-right" : "-left"),
                    "mode": mode,
                    "side": side
                }));
    }
    function test_next_card_after_a_swipe(data) {
        failOnWarning(Warnings.anyWarning);
        ThemeFacade.setThemeMode(data.mode);
        sizeWindow(400, 667);
        const manager = createTemporaryObject(managerComponent, screen);
        manager.state.show("first");
        manager.state.show(AppLocalizations.core_connectionLost);
        const first = shownCard(manager, "first");
        const restX = Gallery.shownBox(first).x;
        // Just past the threshold, as a short swipe goes.
        mouseDrag(first, first.width / 2, first.height / 2, data.side * first.width * 0.34, 0);
        const card = shownCard(manager, AppLocalizations.core_connectionLost);
        tryVerify(() => Gallery.moving(screen).length === 0, 3000, "the card comes to rest");
        const ratio = Gallery.textContrast(findChild(card, "messageText"));
        console.info(data.tag + ": the next message after a swipe " + ratio.toFixed(2));
        compare(Gallery.shownBox(card).x, restX, "the next card stands where a card stands");
        compare(card.opacity, 1, "the next card is not faded");
        verify(ratio >= 4.5, "the next message reads: " + ratio.toFixed(2));
    }

    // The busy spinner on the stopped and the running power button reads 3:1 on it, light and dark.
    function test_spinner_reads() {
        failOnWarning(Warnings.anyWarning);
        const ratios = [];
        for (const mode of ["light", "dark"]) {
            ThemeFacade.setThemeMode(mode);
            for (const running of [false, true]) {
                Gallery.setRunning(running ? 1000 : -1);
                const dash = createTemporaryObject(dashboardComponent, screen);
                const power = findChild(dash, "powerButton");
                power.busy = true;
                const spinner = findChild(power, "powerSpinner");
                tryVerify(() => spinner.visible);
                Rest.settle(test, Gallery, "the spinner", dash);
                const ratio = Gallery.markContrast(spinner);
                Gallery.save(test, "messages-spinner-" + (running ? "running-" : "stopped-") + mode);
                ratios.push(mode + (running ? " running " : " stopped ") + ratio.toFixed(2));
                verify(ratio >= 3, ratios.join(", "));
                dash.destroy();
            }
        }
        console.info("spinner contrast: " + ratios.join(", "));
    }
}
