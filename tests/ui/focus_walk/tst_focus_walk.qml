// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's walk over the home frame: Tab from the first control to the last and round
// again, on the welcome page (signed out), on the dashboard with the website directory open (and
// back with Shift+Tab), the shop and the user centre (signed in), at a laptop's window and at the
// narrowest one, light and dark, in Simplified Chinese and Russian, and over the window's title
// band. Each stop is listed with its name, whether it shows whole (inside the
// window, inside every view that clips it, clear of the floating navigation) and the contrast of
// its focus ring as drawn; the language button is among the stops and opens its sheet from the
// keyboard. The flag, a directory card's mark and the selected category chip with the focus are
// saved as pictures to look at. Each dialog and sheet the dashboard, the shop and the user centre
// open from the keyboard opens on the control it declares (its safe or expected choice, never one
// that cancels or signs out), with its ring, where Enter at once does only that; it shows the ring
// of every stop of its own, and gives the focus back to its opener, with its ring, when Esc or one
// of its buttons closes it: the next Tab goes on from there. The mode switch and the power button
// keep the focus with its ring through what Enter or Space does, and the payment waiting dialogs
// of the shop and of the recharge open on their check, which Enter presses without cancelling; the
// shop's fits the window at a laptop's and a phone's sizes. An order's cancel question opens on
// its safe choice, and the recharge sheet's chips take Tab, Enter and Space.
pragma ComponentBehavior: Bound

import QtQuick
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.State
import Ravik.WebsiteTest
import Ravik.GalleryTest
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "FocusWalk"
    width: 400
    height: 844
    visible: true
    when: windowShown

    property var home: null
    // Home frames deleted so far: a destroy() takes effect later, on the event loop.
    property int homesGone: 0
    // Every warning fails a walk but Qt's animation timer line (as everywhere) and the image
    // loader's for a favicon the fixture's service never answers (on purpose, for every host but
    // the panel's): a walk on a busy machine outlasts the client's 10 s wait for an answer.
    readonly property var walkWarnings: /^(?!QUnifiedTimer::stopAnimationDriver: driver is not running$)(?!.*WebsiteFavicon\.qml:\d+:\d+: QML QQuickImage: HttpError \[receive timeout\])/

    Rectangle {
        anchors.fill: parent
        color: Theme.panel.background
    }
    // Takes the focus while a control's picture without its ring is taken; Tab never stops here.
    Item {
        id: parking

        width: 1
        height: 1
    }
    Component {
        id: homeComponent

        DoraHomePage {
            anchors.fill: parent
            Component.onDestruction: test.homesGone += 1
        }
    }

    Component {
        id: headerComponent

        WindowHeaderContainer {
            anchors.fill: parent
        }
    }

    function sizeWindow(width, height) {
        const window = test.Window.window;
        test.width = width;
        test.height = height;
        window.width = width;
        window.height = height;
        tryVerify(() => window.width === width && window.height === height, 5000, "the window is " + width + "x" + height);
        Dp.viewWidth = width;
        Dp.viewHeight = height;
    }

    function dashboard() {
        return home ? findChild(home, "DoraDashboardView") : null;
    }

    function signIn() {
        let done = null;
        V2Board.login(Fixture.email, Fixture.password).then(ok => done = ok);
        tryVerify(() => done !== null, 30000, "the sign-in ends");
        verify(done, "signed in");
        tryVerify(() => dashboard() !== null, 5000, "the tabs come");
        const dash = dashboard();
        // The demo panel's popup notice opens on a dashboard: closed here.
        tryVerify(() => dash.popupChecked, 10000, "the notices come");
        const notices = findChild(dash, "dashboardNoticePlaceholder");
        if (notices.noticeDialog) {
            notices.noticeDialog.finish(undefined);
            tryVerify(() => !notices.noticeDialog || notices.noticeDialog.done, 3000);
        }
        return dash;
    }

    function signOut() {
        if (!V2Board.isLoggedIn)
            return;
        let out = false;
        V2Board.logout().then(() => out = true);
        tryVerify(() => out, 20000, "signed out");
        tryVerify(() => findChild(home, "welcomeView") !== null, 5000, "the welcome page comes");
    }

    function sceneRect(item) {
        const at = item.mapToItem(null, 0, 0);
        return Qt.rect(at.x, at.y, item.width, item.height);
    }
    function inside(inner, outer) {
        const slack = 0.5;
        return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.width <= outer.x + outer.width + slack && inner.y + inner.height <= outer.y + outer.height + slack;
    }
    function overlaps(a, b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }
    function isAncestor(ancestor, item) {
        for (let at = item; at; at = at.parent)
            if (at === ancestor)
                return true;
        return false;
    }
    function typeName(item) {
        return String(item).replace(/\(.*$/, "").replace(/_QML(TYPE)?_\d+$/, "");
    }
    // The stop's name: its own (a card's or a tag's mark after the card's or the tag's), its
    // text, or the nearest named item above it with its type.
    function nameOf(item) {
        if (item.objectName === "cardMark" || item.objectName === "removeMark")
            for (let at = item.parent; at; at = at.parent)
                if (at.objectName)
                    return at.objectName + "/" + item.objectName;
        if (item.objectName)
            return item.objectName;
        if (typeof item.text === "string" && item.text.length > 0)
            return item.text;
        for (let at = item.parent; at; at = at.parent)
            if (at.objectName)
                return at.objectName + "/" + typeName(item);
        return typeName(item);
    }
    // What draws the ring of a stop: an input's box for the input inside it, else the stop.
    function ringOwner(item) {
        if (item.cursorPosition === undefined)
            return item;
        for (let at = item, depth = 0; at && depth < 4; at = at.parent, ++depth)
            if (typeof at.focused === "boolean")
                return at;
        return item;
    }
    // Why `item` does not show whole, or "".
    function hiddenBy(item, nav) {
        const rect = sceneRect(item);
        const window = test.Window.window;
        if (!inside(rect, Qt.rect(0, 0, window.width, window.height)))
            return "outside the window";
        for (let at = item.parent; at; at = at.parent)
            if (at.clip && !inside(rect, sceneRect(at)))
                return "scrolled out of " + nameOf(at);
        if (nav && nav.visible && !isAncestor(nav, item) && overlaps(rect, sceneRect(nav)))
            return "under the navigation";
        return "";
    }

    // Tabs (Shift+Tab when `backwards`) from nothing round to the first stop again; each stop as
    // {item, name, hidden, ring}, listed in the test's output under `label`. Pictures of the
    // stops `pictures` names ({stop name: picture name}) go to the screens folder.
    function walk(label, nav, pictures, backwards) {
        const power = home ? findChild(home, "powerButton") : null;
        if (power)
            power.pulsing = false; // at rest, not half-way through its pulse
        parking.forceActiveFocus();
        const window = test.Window.window;
        const stops = [];
        for (let i = 0; i < 150; ++i) {
            if (backwards)
                keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            else
                keyClick(Qt.Key_Tab);
            // The focus moves with the key; whether the stop shows whole is read once the window
            // has come to rest with the focus on it (a view scrolls the stop into sight).
            const item = window.activeFocusItem;
            if (!item || (stops.length > 0 && item === stops[0].item))
                break;
            const stop = {
                "item": item,
                "name": nameOf(item),
                "hidden": "",
                "ring": 0
            };
            // The ring: the picture with the focus against the one without.
            parking.forceActiveFocus();
            Rest.settle(test, Gallery, "without the focus", test.Window.window.contentItem);
            Gallery.keepPicture(test);
            item.forceActiveFocus(Qt.TabFocusReason);
            Rest.settle(test, Gallery, stop.name, test.Window.window.contentItem);
            stop.hidden = hiddenBy(item, nav);
            stop.ring = Gallery.ringContrast(ringOwner(item));
            if (pictures[stop.name] && !pictures.done[stop.name]) {
                pictures.done[stop.name] = true;
                Gallery.save(test, pictures[stop.name]);
            }
            stops.push(stop);
        }
        console.info(label + ": " + stops.length + " stops");
        for (let i = 0; i < stops.length; ++i)
            console.info("  " + (i + 1) + ". " + stops[i].name + " | " + (stops[i].hidden || "on screen") + " | ring " + stops[i].ring.toFixed(2) + ":1");
        return stops;
    }
    // The stops that do not show whole or whose ring is under 3:1, as lines.
    function faults(stops) {
        const out = [];
        for (const stop of stops) {
            if (stop.hidden)
                out.push(stop.name + ": " + stop.hidden);
            if (!(stop.ring >= 3))
                out.push(stop.name + ": ring " + stop.ring.toFixed(2) + ":1");
        }
        return out;
    }
    function names(stops) {
        return stops.map(stop => stop.name);
    }

    // From the keyboard, the language button opens its sheet with the focus on the language in
    // effect; the arrows move it, Enter chooses, and the focus comes back to the button.
    function chooseLanguageByKeyboard(selector, lang, picture) {
        compare(test.Window.window.activeFocusItem, selector, "the language button has the focus");
        keyClick(Qt.Key_Space);
        tryVerify(() => selector.sheet.opened, 3000, "Space opens the language sheet");
        const marked = findChild(selector.sheet.contentItem, "languageRow_" + lang);
        tryVerify(() => marked.visualFocus, 3000, "the sheet shows the focus on the language in effect");
        // Each row's flag stays within its row, however wide the window.
        for (const code of ["zh_CN", "zh_TW", "en", "ru", "ja", "ko"]) {
            const row = findChild(selector.sheet.contentItem, "languageRow_" + code);
            const flag = findChild(row, "languageRowFlag");
            verify(flag.height <= row.height, code + ": a flag " + flag.height + " high in a row " + row.height + " high");
        }
        if (picture) {
            Rest.settle(test, Gallery, "the language sheet", test.Window.window.contentItem);
            Gallery.save(test, picture);
        }
        keyClick(Qt.Key_Escape);
        tryVerify(() => !selector.sheet.visible, 3000, "Escape closes the sheet");
        tryVerify(() => selector.visualFocus, 3000, "the focus comes back to the button");
        keyClick(Qt.Key_Return);
        tryVerify(() => selector.sheet.opened, 3000, "Enter opens the language sheet");
        tryVerify(() => marked.visualFocus, 3000, "opened again, the sheet shows the focus on the language in effect");
        const other = lang === "ru" ? "ja" : "ru";
        const steps = selector.options.findIndex(o => o.code === other) - selector.options.findIndex(o => o.code === lang);
        for (let i = 0; i < Math.abs(steps); ++i)
            keyClick(steps > 0 ? Qt.Key_Down : Qt.Key_Up);
        verify(findChild(selector.sheet.contentItem, "languageRow_" + other).visualFocus, "the arrows move the focus");
        keyClick(Qt.Key_Return);
        tryCompare(ConfigFacade, "locale", other, 3000, "Enter chooses the language");
        tryVerify(() => !selector.sheet.visible, 3000);
        tryVerify(() => selector.visualFocus, 3000, "the focus comes back to the button");
        Gallery.setLanguage(lang);
    }

    function popupNames(popups) {
        return popups.map(p => p.objectName || typeName(p)).join(", ");
    }
    // The dialog or sheet of ours that opened after `before` (a list of Gallery.shownPopups), once
    // it is open and at rest; the loading dialog on the way to one is passed by.
    function popupOpened(before, what) {
        let found = null;
        tryVerify(() => {
            const shown = Gallery.shownPopups(test).filter(p => before.indexOf(p) < 0 && p.opened && p.objectName !== "loadingDialog");
            found = shown.length > 0 ? shown[shown.length - 1] : null;
            return found !== null;
        }, 15000, what + " opens");
        Rest.settle(test, Gallery, what, test.Window.window.contentItem);
        return found;
    }
    function insidePopup(popup, item) {
        return item !== null && isAncestor(popup.contentItem.parent, item);
    }
    // Tabs round the popup from the stop that has the focus back to it, measuring each stop's ring
    // as the page's walk does.
    function popupStops(popup, label) {
        const window = test.Window.window;
        const stops = [];
        for (let i = 0; i < 60; ++i) {
            const item = window.activeFocusItem;
            if (!insidePopup(popup, item) || (stops.length > 0 && item === stops[0].item))
                break;
            const stop = {
                "item": item,
                "name": nameOf(item),
                "hidden": "",
                "ring": 0
            };
            parking.forceActiveFocus();
            Rest.settle(test, Gallery, "without the focus", window.contentItem);
            Gallery.keepPicture(test);
            item.forceActiveFocus(Qt.TabFocusReason);
            Rest.settle(test, Gallery, stop.name, window.contentItem);
            stop.ring = Gallery.ringContrast(ringOwner(item));
            stops.push(stop);
            keyClick(Qt.Key_Tab);
        }
        console.info(label + ": " + stops.length + " stops");
        for (let i = 0; i < stops.length; ++i)
            console.info("  " + (i + 1) + ". " + stops[i].name + " | ring " + stops[i].ring.toFixed(2) + ":1");
        return stops;
    }
    // Moves the focus by Tab to the popup's stop named `name`.
    function tabTo(popup, name) {
        const window = test.Window.window;
        for (let i = 0; i < 60 && nameOf(window.activeFocusItem) !== name; ++i)
            keyClick(Qt.Key_Tab);
        compare(nameOf(window.activeFocusItem), name, "Tab reaches " + name);
        verify(insidePopup(popup, window.activeFocusItem), name + " is the popup's");
    }

    // From the keyboard on `opener` (Enter), the popup `what` opens and is closed each way of
    // `ways` ("escape", "enter" or a button's name, reached by Tab and pressed with Space): every
    // time the focus inside shows its ring (`initial`, when given, has it), and once the popup has
    // closed the focus is back on the opener with its ring as drawn, and the next Tab goes on after
    // it. Then, opened once more, every stop of the popup shows its ring. The faults, as lines.
    // `openBy`, when given, opens the popup in place of Enter, as the screen's code does while the
    // opener has the keyboard.
    function keyboardRounds(opener, what, ways, initial, suffix, openBy) {
        const window = test.Window.window;
        const faultsSeen = [];
        const openFromKeyboard = () => {
            const before = Gallery.shownPopups(test);
            if (openBy)
                openBy();
            else
                keyClick(Qt.Key_Return);
            const popup = popupOpened(before, what);
            const inside = window.activeFocusItem;
            verify(insidePopup(popup, inside), what + " has the keyboard: " + (inside ? nameOf(inside) : "nothing"));
            // It opens on a control it declares, never on nothing that Enter could press.
            verify(inside !== popup.contentItem.parent, what + " opens on no control of its own");
            if (initial)
                compare(nameOf(inside), initial, what + " opens with the focus on " + initial);
            if (inside.visualFocus !== undefined)
                verify(inside.visualFocus, what + ": " + nameOf(inside) + " shows that it has the focus");
            return popup;
        };
        const closeBy = (popup, way) => {
            let closed = false;
            popup.visibleChanged.connect(() => closed = !popup.visible);
            if (way === "escape") {
                keyClick(Qt.Key_Escape);
            } else if (way === "enter") {
                keyClick(Qt.Key_Return);
            } else {
                tabTo(popup, way);
                keyClick(Qt.Key_Space);
            }
            tryVerify(() => closed, 5000, what + " closes by " + way);
            Rest.settle(test, Gallery, what + " closed", window.contentItem);
        };
        for (const way of ways) {
            // As a Tab reaches it: in view, with its ring; the picture without it for the ring.
            opener.forceActiveFocus(Qt.TabFocusReason);
            Rest.settle(test, Gallery, what + ": the opener", window.contentItem);
            parking.forceActiveFocus();
            Rest.settle(test, Gallery, what + ": without the focus", window.contentItem);
            Gallery.keepPicture(test);
            opener.forceActiveFocus(Qt.TabFocusReason);
            Rest.settle(test, Gallery, what + ": the opener's ring", window.contentItem);
            const next = opener.nextItemInFocusChain(true);
            closeBy(openFromKeyboard(), way);
            compare(window.activeFocusItem ? nameOf(window.activeFocusItem) : "nothing", nameOf(opener), what + " closed by " + way + " gives the focus back");
            if (opener.visualFocus !== undefined)
                verify(opener.visualFocus, what + " closed by " + way + ": the opener shows its ring");
            const ring = Gallery.ringContrast(ringOwner(opener));
            if (!(ring >= 3))
                faultsSeen.push(what + " closed by " + way + ": the opener's ring " + ring.toFixed(2) + ":1");
            keyClick(Qt.Key_Tab);
            compare(window.activeFocusItem, next, what + " closed by " + way + ": the next Tab goes on after the opener");
            keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            compare(window.activeFocusItem, opener, what + ": Shift+Tab comes back");
        }
        opener.forceActiveFocus(Qt.TabFocusReason);
        Rest.settle(test, Gallery, what + ": the opener", window.contentItem);
        const popup = openFromKeyboard();
        const inside = window.activeFocusItem;
        const stops = popupStops(popup, what + " " + suffix);
        for (const fault of faults(stops))
            faultsSeen.push(what + ": " + fault);
        inside.forceActiveFocus(Qt.TabFocusReason);
        closeBy(popup, "escape");
        compare(window.activeFocusItem, opener, what + ": the focus back after the walk");
        return faultsSeen;
    }

    // A function that failed half-way leaves no dialog or sheet open for the next one.
    function cleanup() {
        const dash = dashboard();
        if (dash)
            dash.model.settlePause = 500;
        // An order left waiting is cancelled: the panel takes no other while one waits.
        const waiting = ShopDialogs.waitingDialog;
        if (waiting && waiting.visible && waiting.done === false) {
            let ended = false;
            waiting.finished.connect(() => ended = true);
            waiting.waiter.cancelOrder();
            tryVerify(() => ended, 15000, "the order left waiting is cancelled");
        }
        for (const popup of Gallery.shownPopups(test)) {
            if (typeof popup.finish === "function")
                popup.finish(undefined);
            else
                popup.close();
        }
        tryVerify(() => Gallery.shownPopups(test).length === 0, 5000, "the popups left open close");
    }

    function initTestCase() {
        verify(Fixture.ready, "the demo panel runs");
        verify(Fixture.startCore(), "the stand-in core runs");
    }
    function cleanupTestCase() {
        signOut();
        if (!home)
            return;
        // The last dashboard goes with the frame, and its favicons' textures with the next frame.
        const gone = homesGone;
        home.destroy();
        tryVerify(() => homesGone > gone, 10000, "the home frame is gone");
        waitForRendering(test, 10000);
    }

    function test_walk_data() {
        return [
            {
                "tag": "1366x768-light-zh_CN",
                "width": 1366,
                "height": 768,
                "mode": "light",
                "lang": "zh_CN"
            },
            {
                "tag": "1366x768-dark-ru",
                "width": 1366,
                "height": 768,
                "mode": "dark",
                "lang": "ru"
            },
            {
                "tag": "375x667-dark-zh_CN",
                "width": 375,
                "height": 667,
                "mode": "dark",
                "lang": "zh_CN",
                "backwards": true
            },
            {
                "tag": "375x667-light-ru",
                "width": 375,
                "height": 667,
                "mode": "light",
                "lang": "ru"
            }
        ];
    }

    function test_walk(data) {
        failOnWarning(test.walkWarnings);
        const was = ThemeFacade.themeMode;
        // The last row's focus leaves its stop before the new size lays the pages out anew.
        parking.forceActiveFocus();
        sizeWindow(data.width, data.height);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.width + "x" + data.height + "-" + data.mode + "-" + data.lang;
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        signOut();

        // The welcome page.
        tryVerify(() => findChild(home, "welcomeView") !== null, 5000);
        const welcomeStops = walk("welcome " + data.tag, null, {
            "languageSelector": "focus-walk-welcome-flag" + suffix,
            "done": {}
        });
        verify(names(welcomeStops).indexOf("languageSelector") >= 0, "Tab reaches the language button: " + names(welcomeStops).join(", "));
        verify(names(welcomeStops).indexOf("loginButton") >= 0, names(welcomeStops).join(", "));
        compare(faults(welcomeStops), [], "the welcome page's stops");
        const welcomeFlag = welcomeStops.find(stop => stop.name === "languageSelector").item;
        welcomeFlag.forceActiveFocus(Qt.TabFocusReason);
        chooseLanguageByKeyboard(welcomeFlag, data.lang, "focus-walk-language-sheet" + suffix);

        // The dashboard with the directory open.
        const dash = signIn();
        const directory = findChild(dash, "websiteDirectoryPlaceholder");
        tryVerify(() => directory.directory.loaded, 15000, "the directory loads");
        tryVerify(() => directory.directory.quickTags.count > 0, 15000, "the quick tags come");
        directory._isExpanded = true;
        Rest.settle(test, Gallery, "the directory", test.Window.window.contentItem);
        const nav = findChild(home, "bottomNav");
        const stops = walk("dashboard " + data.tag, nav, {
            "languageSelector": "focus-walk-dashboard-flag" + suffix,
            "websiteCard_google/cardMark": "focus-walk-card-mark" + suffix,
            "categoryChip_search": "focus-walk-selected-chip" + suffix,
            "done": {}
        });
        const stopNames = names(stops);
        for (const wanted of ["languageSelector", "powerButton", "navigationTitle", "categoryChip_search", "websiteCard_google", "navEntry0"])
            verify(stopNames.indexOf(wanted) >= 0, "Tab reaches " + wanted + ": " + stopNames.join(", "));
        verify(stopNames.some(name => name.endsWith("/cardMark")), "Tab reaches a card's mark");
        const banner = findChild(dash, "noticeBanner");
        if (banner.visible)
            verify(stopNames.indexOf("noticeBanner") >= 0, "Tab reaches the notice banner");
        compare(faults(stops), [], "the dashboard's stops");
        // Shift+Tab from the top: the way back up reaches the same stops, each in view.
        if (data.backwards) {
            findChild(dash, "dashboardScroll").contentY = 0;
            const back = walk("dashboard backwards " + data.tag, nav, {
                "done": {}
            }, true);
            compare(back.length, stops.length, "as many stops backwards");
            compare(faults(back), [], "the dashboard's stops backwards");
        }
        const flag = stops.find(stop => stop.name === "languageSelector").item;
        flag.forceActiveFocus(Qt.TabFocusReason);
        chooseLanguageByKeyboard(flag, data.lang);

        // The shop's and the user centre's tabs lie under the same navigation.
        for (const tab of [1, 2]) {
            home.currentIndex = tab;
            Rest.settle(test, Gallery, "tab " + tab, test.Window.window.contentItem);
            const tabStops = walk("tab " + tab + " " + data.tag, nav, {
                "done": {}
            });
            verify(tabStops.length > 4, "tab " + tab + ": " + names(tabStops).join(", "));
            compare(faults(tabStops), [], "tab " + tab + "'s stops");
        }
        home.currentIndex = 0;

        ThemeFacade.setThemeMode(was);
    }

    // The dialogs and sheets from the keyboard, at a laptop's window and the narrowest one.
    function test_dialog_focus_data() {
        return [
            {
                "tag": "1366x768-light-zh_CN",
                "width": 1366,
                "height": 768,
                "mode": "light",
                "lang": "zh_CN"
            },
            {
                "tag": "375x667-dark-ru",
                "width": 375,
                "height": 667,
                "mode": "dark",
                "lang": "ru"
            }
        ];
    }

    function test_dialog_focus(data) {
        failOnWarning(test.walkWarnings);
        const was = ThemeFacade.themeMode;
        parking.forceActiveFocus();
        sizeWindow(data.width, data.height);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        if (!V2Board.isLoggedIn)
            signIn();
        const dash = dashboard();
        tryVerify(() => dash.model.hasGroups, 30000, "the demo nodes are loaded");
        const seen = [];
        const add = list => {
            for (const fault of list)
                seen.push(fault);
        };

        // The dashboard.
        Rest.settle(test, Gallery, "the dashboard", test.Window.window.contentItem);
        add(keyboardRounds(findChild(dash, "nodeCard"), "the node selector", ["escape", "closeButton", "enter"], null, data.tag));
        const banner = findChild(dash, "noticeBanner");
        if (banner.visible)
            add(keyboardRounds(banner, "the notice", ["enter", "escape", "noticeCloseButton", "noticeOkButton"], "noticeOkButton", data.tag));
        add(keyboardRounds(findChild(dash, "addTagButton"), "the add-tag dialog", ["escape", "cancelButton"], null, data.tag));
        add(keyboardRounds(findChild(dash, "renewButton"), "the renewal", ["enter", "escape", "closeButton"], "closeButton", data.tag));
        // The dialogs the dashboard opens by itself, or after a press, while the node card has
        // the keyboard.
        const card = findChild(dash, "nodeCard");
        const notices = findChild(dash, "dashboardNoticePlaceholder");
        add(keyboardRounds(card, "the plan reminder", ["enter", "escape", "laterButton"], "laterButton", data.tag, () => notices._showExpiryDialog(false, "2", "3")));
        add(keyboardRounds(card, "the no-subscription dialog", ["enter", "escape", "laterButton"], "laterButton", data.tag, () => dash._showNoSubscriptionDialog()));
        const offer = findChild(dash, "dashboardHeaderPlaceholder").updateOffer;
        add(keyboardRounds(card, "the update offer", ["escape", "laterButton"], "updateButton", data.tag, () => offer.show("0.1.0", "https://example.com/download", "9.9.9")));

        // The shop.
        home.currentIndex = 1;
        tryVerify(() => findChild(home, "buyButton") !== null, 15000, "the plans load");
        Rest.settle(test, Gallery, "the shop", test.Window.window.contentItem);
        add(keyboardRounds(findChild(home, "buyButton"), "the purchase sheet", ["enter", "escape", "closeButton"], "closeButton", data.tag));
        // The payment's success dialog, as the purchase opens it: the focus on its button, which
        // Enter and Esc close.
        const buy = findChild(home, "buyButton");
        add(keyboardRounds(buy, "the payment success", ["enter", "escape", "successButton"], "successButton", data.tag, () => ShopDialogs.showPaymentSuccess(buy, Theme.dark, false, "")));

        // The user centre.
        home.currentIndex = 2;
        const user = findChild(home, "V2BoardUserView");
        Rest.settle(test, Gallery, "the user centre", test.Window.window.contentItem);
        add(keyboardRounds(findChild(user, "rechargeAction"), "the recharge sheet", ["enter", "escape", "closeButton"], "closeButton", data.tag));
        add(keyboardRounds(findChild(user, "redeemAction"), "the redeem sheet", ["enter", "escape", "closeButton"], "closeButton", data.tag));
        for (const row of ["ordersRow", "trafficRow", "inviteRow", "passwordRow"])
            add(keyboardRounds(findChild(user, row), row + "'s sheet", ["enter", "escape", "closeButton"], "closeButton", data.tag));
        add(keyboardRounds(findChild(user, "rechargeAction"), "the recharge's success", ["enter", "escape", "rechargeSuccessOk"], "rechargeSuccessOk", data.tag, () => user._showRechargeSuccessDialog("¥3")));
        // A dialog over a sheet gives the focus back inside the sheet.
        const inviteRow = findChild(user, "inviteRow");
        inviteRow.forceActiveFocus(Qt.TabFocusReason);
        const beforeInvite = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        const invite = popupOpened(beforeInvite, "the invitations");
        const transfer = findChild(invite.contentItem, "transferButton");
        tryVerify(() => transfer.visible, 10000, "the invitations load");
        add(keyboardRounds(transfer, "the transfer dialog", ["escape", "cancelButton"], "amountInput", data.tag));
        let inviteClosed = false;
        invite.visibleChanged.connect(() => inviteClosed = !invite.visible);
        keyClick(Qt.Key_Escape);
        tryVerify(() => inviteClosed, 5000, "Esc closes the invitations");
        compare(test.Window.window.activeFocusItem, inviteRow, "the invitations give the focus back");
        // The question opens on its safe choice: Enter there keeps the user signed in.
        add(keyboardRounds(findChild(user, "logoutButton"), "the sign-out question", ["escape", "enter", "cancelButton"], "cancelButton", data.tag));
        verify(V2Board.isLoggedIn, "still signed in");

        home.currentIndex = 0;
        compare(seen, [], "the dialogs' rings and the focus given back");
        ThemeFacade.setThemeMode(was);
    }

    // `control` has the keyboard, shows its ring (3:1 at least, as drawn) and the next Tab goes on
    // to `next`; Shift+Tab comes back.
    function keepsRing(control, next, what) {
        const window = test.Window.window;
        compare(window.activeFocusItem, control, what + ": the focus stays on " + nameOf(control));
        verify(control.visualFocus, what + ": " + nameOf(control) + " shows its ring");
        // Measured against the control as it is now, without the focus.
        tabbedTo(control, what + ": the ring");
        const ring = Gallery.ringContrast(ringOwner(control));
        verify(ring >= 3, what + ": the ring " + ring.toFixed(2) + ":1");
        keyClick(Qt.Key_Tab);
        compare(window.activeFocusItem, next, what + ": the next Tab goes on after " + nameOf(control));
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        compare(window.activeFocusItem, control, what + ": Shift+Tab comes back");
    }
    // As a Tab reaches `control`, its picture without the focus kept for the ring's contrast.
    function tabbedTo(control, what) {
        const window = test.Window.window;
        parking.forceActiveFocus();
        Rest.settle(test, Gallery, what + ": without the focus", window.contentItem);
        Gallery.keepPicture(test);
        control.forceActiveFocus(Qt.TabFocusReason);
        Rest.settle(test, Gallery, what, window.contentItem);
    }

    // A payment's waiting dialog, as `openIt` opens it from the keyboard: it opens on its check
    // ("已完成支付", the recharge's "OK") with the ring, Enter at once asks the panel again and
    // cancels nothing, the button keeps its ring; then Tab and Space on "Cancel Order" end it and
    // the focus goes back to `opener`.
    function waitingRound(opener, what, openIt, notPaid, picture) {
        const window = test.Window.window;
        ShopDialogs.waitingDialog = null;
        openIt();
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 15000, what + " opens");
        const waiting = ShopDialogs.waitingDialog;
        Rest.settle(test, Gallery, what, window.contentItem);
        const first = window.activeFocusItem;
        compare(nameOf(first), "checkPaymentButton", what + " opens on its check");
        verify(first.visualFocus, what + ": the check shows its ring");
        Gallery.save(test, picture);
        keyClick(Qt.Key_Return);
        tryCompare(waiting, "snackText", notPaid, 15000, what + ": Enter asks the panel, which has not been paid");
        verify(waiting.visible && !waiting.done && !waiting.waiter.isCancelling, what + ": Enter cancelled nothing");
        tryVerify(() => !waiting.waiter.isChecking, 10000);
        compare(window.activeFocusItem, first, what + ": the check keeps the focus");
        verify(first.visualFocus, what + ": and its ring");
        let closed = false;
        waiting.finished.connect(() => closed = true);
        tabTo(waiting, "cancelOrderButton");
        keyClick(Qt.Key_Space);
        tryVerify(() => closed, 15000, what + ": Cancel Order ends it");
        tryVerify(() => Gallery.shownPopups(test).length === 0, 5000, what + ": nothing is left open");
        compare(window.activeFocusItem, opener, what + ": the focus back on " + nameOf(opener));
        verify(opener.visualFocus !== false, what + ": with its ring");
    }

    // What a control does by the keyboard leaves the focus on it with its ring: the mode switch by
    // Enter and by Space, the power button by Enter (a start and a stop, through the tap's guard),
    // and the payment waiting dialogs of the shop and of the recharge open on their check, which
    // Enter presses without cancelling anything. The pointer's road shows no ring. Pictures of
    // the mode switch after Enter and of each waiting dialog as it opens.
    function test_focus_kept_data() {
        return [
            {
                "tag": "1366x768-light-zh_CN",
                "width": 1366,
                "height": 768,
                "mode": "light",
                "lang": "zh_CN"
            },
            {
                "tag": "1366x768-dark-zh_CN",
                "width": 1366,
                "height": 768,
                "mode": "dark",
                "lang": "zh_CN"
            },
            {
                "tag": "375x667-light-ru",
                "width": 375,
                "height": 667,
                "mode": "light",
                "lang": "ru"
            },
            {
                "tag": "375x667-dark-ru",
                "width": 375,
                "height": 667,
                "mode": "dark",
                "lang": "ru"
            }
        ];
    }

    function test_focus_kept(data) {
        failOnWarning(test.walkWarnings);
        const was = ThemeFacade.themeMode;
        const window = test.Window.window;
        parking.forceActiveFocus();
        sizeWindow(data.width, data.height);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.width + "x" + data.height + "-" + data.mode + "-" + data.lang;
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        if (!V2Board.isLoggedIn)
            signIn();
        const dash = dashboard();
        tryVerify(() => dash.model.hasAvailableNodes(), 30000, "the demo nodes are loaded");
        ConfigFacade.setMode(Enums.Mode.rule);
        tryVerify(() => dash.model.mode === Enums.Mode.rule, 5000);

        // The mode switch: Enter on Global, Space on Smart.
        const smart = findChild(dash, "smartOption");
        const global = findChild(dash, "globalOption");
        for (const step of [
                { "option": global, "key": Qt.Key_Return, "mode": Enums.Mode.global, "how": "Enter" },
                { "option": smart, "key": Qt.Key_Space, "mode": Enums.Mode.rule, "how": "Space" }
            ]) {
            const what = "the mode switch by " + step.how;
            tabbedTo(step.option, what);
            const next = step.option.nextItemInFocusChain(true);
            keyClick(step.key);
            tryVerify(() => dash.model.mode === step.mode, 10000, what + " switches the mode");
            Rest.settle(test, Gallery, what, window.contentItem);
            if (step.how === "Enter")
                Gallery.save(test, "focus-walk-mode-switch-after-enter" + suffix);
            keepsRing(step.option, next, what);
        }
        // By the pointer: no ring.
        mouseClick(global);
        tryVerify(() => dash.model.mode === Enums.Mode.global, 10000, "a press switches the mode");
        verify(!global.visualFocus, "a press shows no ring");
        mouseClick(smart);
        tryVerify(() => dash.model.mode === Enums.Mode.rule, 10000);
        verify(!smart.visualFocus, "a press shows no ring");

        // The power button by Enter: a start, then a stop, each through the tap's guard.
        const power = findChild(dash, "powerButton");
        for (const running of [true, false]) {
            const what = running ? "the power button's start by Enter" : "the power button's stop by Enter";
            tryVerify(() => !dash.busy, 10000, "the last tap's guard is over");
            tabbedTo(power, what);
            const next = power.nextItemInFocusChain(true);
            // The guard holds until it is seen, whatever the machine's speed.
            const settlePause = dash.model.settlePause;
            dash.model.settlePause = 3600000;
            keyClick(Qt.Key_Return);
            verify(dash.busy, what + ": the guard is on");
            compare(window.activeFocusItem, power, what + ": the guard keeps the focus on the button");
            verify(power.visualFocus, what + ": and its ring");
            dash.model.settlePause = settlePause;
            tryVerify(() => dash.model.running === running && !dash.model.starting, 30000, what + " ends");
            tryVerify(() => !dash.busy, 10000, what + ": the guard ends");
            tryVerify(() => Gallery.shownPopups(test).length === 0, 10000, what + ": nothing shows over the button");
            power.pulsing = false;
            Rest.settle(test, Gallery, what, window.contentItem);
            keepsRing(power, next, what);
        }

        // The shop's waiting dialog, from its purchase sheet's Buy Now.
        home.currentIndex = 1;
        tryVerify(() => findChild(home, "buyButton") !== null, 15000, "the plans load");
        const buy = findChild(home, "buyButton");
        tabbedTo(buy, "the shop's buy button");
        waitingRound(buy, "the shop's waiting dialog", () => {
            const before = Gallery.shownPopups(test);
            keyClick(Qt.Key_Return);
            const sheet = popupOpened(before, "the purchase sheet");
            tabTo(sheet, "buyNowButton");
            keyClick(Qt.Key_Space);
        }, AppLocalizations.v2board_paymentNotCompleted, "focus-walk-payment-waiting" + suffix);

        // The recharge's waiting dialog, from its sheet's button.
        home.currentIndex = 2;
        const user = findChild(home, "V2BoardUserView");
        const recharge = findChild(user, "rechargeAction");
        tabbedTo(recharge, "the recharge button");
        waitingRound(recharge, "the recharge's waiting dialog", () => {
            const before = Gallery.shownPopups(test);
            keyClick(Qt.Key_Return);
            const sheet = popupOpened(before, "the recharge sheet");
            tryVerify(() => sheet.content.recharge !== null && sheet.content.recharge.paymentMethods.length > 0, 15000, "the payment methods load");
            tabTo(sheet, "rechargeAmount");
            keyClick(Qt.Key_5);
            keyClick(Qt.Key_0);
            tabTo(sheet, "rechargeButton");
            keyClick(Qt.Key_Space);
        }, AppLocalizations.v2board_processing, "focus-walk-recharge-waiting" + suffix);

        home.currentIndex = 0;
        ThemeFacade.setThemeMode(was);
    }

    // The shop's waiting dialog, opened from the keyboard as a buyer opens it, fits the window as
    // the other dialogs do: no wider than a dialog reads, whole inside the window, and the page's
    // header still shows above it; at a laptop's and a phone's window sizes.
    function test_waiting_dialog_fits_data() {
        return [[1440, 900], [1366, 768], [400, 736], [320, 667]].map(([width, height]) => ({
                    "tag": width + "x" + height,
                    "width": width,
                    "height": height
                }));
    }
    function test_waiting_dialog_fits(data) {
        failOnWarning(test.walkWarnings);
        const window = test.Window.window;
        parking.forceActiveFocus();
        sizeWindow(data.width, data.height);
        Gallery.setLanguage("zh_CN");
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        if (!V2Board.isLoggedIn)
            signIn();
        home.currentIndex = 1;
        tryVerify(() => findChild(home, "buyButton") !== null, 15000, "the plans load");
        const list = findChild(home, "planList");
        list.positionViewAtBeginning();
        Rest.settle(test, Gallery, "the shop", window.contentItem);
        const buy = findChild(home, "buyButton");
        tabbedTo(buy, "the shop's buy button");
        ShopDialogs.waitingDialog = null;
        const before = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        const sheet = popupOpened(before, "the purchase sheet");
        tabTo(sheet, "buyNowButton");
        keyClick(Qt.Key_Space);
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 15000, "the waiting dialog opens");
        const waiting = ShopDialogs.waitingDialog;
        Rest.settle(test, Gallery, "the waiting dialog", window.contentItem);
        Gallery.save(test, "focus-walk-waiting-fits-" + data.tag);
        const box = Gallery.shownBox(waiting.contentItem.parent);
        const header = Gallery.shownBox(findChild(home, "shopHeader"));
        console.info(data.tag + ": the dialog " + JSON.stringify(box) + ", the header " + JSON.stringify(header) + ", the list at " + list.contentY + " of " + list.originY);
        verify(box.width <= 480, "the dialog is " + box.width + " wide");
        verify(box.x >= 8 && box.x + box.width <= data.width - 8 && box.y >= 8 && box.y + box.height <= data.height - 8, "inside the window: " + JSON.stringify(box));
        verify(header.height > 0 && header.y >= 0 && header.y + header.height <= box.y, "the header shows above the dialog: " + JSON.stringify(header));
        let closed = false;
        waiting.finished.connect(() => closed = true);
        tabTo(waiting, "cancelOrderButton");
        keyClick(Qt.Key_Space);
        tryVerify(() => closed, 15000, "Cancel Order ends it");
        tryVerify(() => Gallery.shownPopups(test).length === 0, 5000, "nothing is left open");
        home.currentIndex = 0;
    }

    // The recharge sheet by the keyboard: Tab goes over the amount chips in the order they stand,
    // then the amount, the payment methods and the button; each chip shows its ring (3:1 as
    // drawn), Enter and Space choose it and it keeps the focus with its ring.
    function test_recharge_chips_data() {
        return [
            {
                "tag": "1366x768-light-zh_CN",
                "width": 1366,
                "height": 768,
                "mode": "light",
                "lang": "zh_CN"
            },
            {
                "tag": "320x667-dark-ru",
                "width": 320,
                "height": 667,
                "mode": "dark",
                "lang": "ru"
            }
        ];
    }
    function test_recharge_chips(data) {
        failOnWarning(test.walkWarnings);
        const was = ThemeFacade.themeMode;
        const window = test.Window.window;
        parking.forceActiveFocus();
        sizeWindow(data.width, data.height);
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        if (!V2Board.isLoggedIn)
            signIn();
        home.currentIndex = 2;
        const user = findChild(home, "V2BoardUserView");
        Rest.settle(test, Gallery, "the user centre", window.contentItem);
        const opener = findChild(user, "rechargeAction");
        tabbedTo(opener, "the recharge button");
        const before = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        const sheet = popupOpened(before, "the recharge sheet");
        tryVerify(() => sheet.content.recharge !== null && sheet.content.recharge.paymentMethods.length > 0, 15000, "the payment methods load");
        const recharge = sheet.content.recharge;
        const presets = recharge.presets.map(preset => "preset-" + preset.amount);
        const methods = recharge.paymentMethods.map(method => "method-" + method.id);
        verify(presets.length > 1 && methods.length > 0, "chips: " + presets.concat(methods).join(", "));
        // The walk from the first preset to the button.
        tabTo(sheet, presets[0]);
        const walk = [presets[0]];
        while (walk[walk.length - 1] !== "rechargeButton" && walk.length < 40) {
            keyClick(Qt.Key_Tab);
            walk.push(nameOf(window.activeFocusItem));
        }
        compare(walk, presets.concat(["rechargeAmount"], methods, ["rechargeButton"]), "the walk over the sheet");
        const rings = [];
        const choose = (name, key, chosen) => {
            const chip = findChild(sheet.contentItem, name);
            keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            tabbedTo(chip, name);
            verify(chip.visualFocus, name + " shows its ring");
            const ring = Gallery.ringContrast(chip);
            rings.push(name + " " + ring.toFixed(2));
            verify(ring >= 3, name + ": the ring " + ring.toFixed(2) + ":1");
            keyClick(key);
            tryVerify(chosen, 5000, name + " is chosen by " + key);
            compare(window.activeFocusItem, chip, name + " keeps the focus");
            verify(chip.visualFocus, name + " keeps its ring");
        };
        const last = recharge.presets[recharge.presets.length - 1].amount;
        choose(presets[presets.length - 1], Qt.Key_Return, () => recharge.selectedPreset === last);
        Gallery.save(test, "focus-walk-recharge-chip-" + data.tag);
        choose(presets[0], Qt.Key_Space, () => recharge.selectedPreset === recharge.presets[0].amount);
        const method = recharge.paymentMethods[methods.length - 1].id;
        choose(methods[methods.length - 1], Qt.Key_Enter, () => recharge.selectedMethodId === method);
        console.info(data.tag + ": the chips' rings " + rings.join(", "));
        let closed = false;
        sheet.visibleChanged.connect(() => closed = !sheet.visible);
        keyClick(Qt.Key_Escape);
        tryVerify(() => closed, 5000, "Esc closes the sheet");
        home.currentIndex = 0;
        ThemeFacade.setThemeMode(was);
    }

    // The question an order's Cancel asks in the orders sheet, from the keyboard: it opens on its
    // safe choice with its ring, Enter or Esc at once keeps the order waiting, and the focus goes
    // back to the order's Cancel; only its confirm cancels the order.
    function test_cancel_question() {
        failOnWarning(test.walkWarnings);
        const window = test.Window.window;
        parking.forceActiveFocus();
        sizeWindow(375, 667);
        Gallery.setLanguage("ru");
        if (!home)
            home = homeComponent.createObject(test);
        home.currentIndex = 0;
        if (!V2Board.isLoggedIn)
            signIn();
        // An order left waiting, as the shop leaves one when its dialog goes.
        home.currentIndex = 1;
        tryVerify(() => findChild(home, "buyButton") !== null, 15000, "the plans load");
        const buy = findChild(home, "buyButton");
        tabbedTo(buy, "the shop's buy button");
        ShopDialogs.waitingDialog = null;
        const before = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        tabTo(popupOpened(before, "the purchase sheet"), "buyNowButton");
        keyClick(Qt.Key_Space);
        tryVerify(() => ShopDialogs.waitingDialog !== null && ShopDialogs.waitingDialog.opened, 15000, "the waiting dialog opens");
        const tradeNo = ShopDialogs.waitingDialog.tradeNo;
        ShopDialogs.waitingDialog.finish(undefined);
        tryVerify(() => Gallery.shownPopups(test).length === 0, 5000, "the waiting dialog goes");

        home.currentIndex = 2;
        const user = findChild(home, "V2BoardUserView");
        Rest.settle(test, Gallery, "the user centre", window.contentItem);
        const ordersRow = findChild(user, "ordersRow");
        tabbedTo(ordersRow, "the orders row");
        const beforeOrders = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        const orders = popupOpened(beforeOrders, "the orders");
        const order = () => findChild(orders.contentItem, "order-" + tradeNo);
        tryVerify(() => order() !== null && findChild(order(), "cancelOrderButton").visible, 15000, "the waiting order is listed with its Cancel");
        const cancel = findChild(order(), "cancelOrderButton");
        const faultsSeen = keyboardRounds(cancel, "the cancel question", ["enter", "escape", "cancelButton"], "cancelButton", "375x667-ru");
        compare(faultsSeen, [], "the question's rings and the focus given back");
        verify(order() !== null && findChild(order(), "cancelOrderButton").visible, "the order still waits");
        // Its confirm cancels it.
        cancel.forceActiveFocus(Qt.TabFocusReason);
        const beforeQuestion = Gallery.shownPopups(test);
        keyClick(Qt.Key_Return);
        tabTo(popupOpened(beforeQuestion, "the cancel question"), "confirmButton");
        keyClick(Qt.Key_Space);
        tryVerify(() => order() === null || !findChild(order(), "cancelOrderButton").visible, 15000, "the confirm cancels the order");
        home.currentIndex = 0;
    }

    // The window's own title band: Tab reaches its four buttons, each with a ring that stands out
    // on the band, in both looks.
    function test_header_walk_data() {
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

    function test_header_walk(data) {
        failOnWarning(test.walkWarnings);
        const was = ThemeFacade.themeMode;
        ThemeFacade.setThemeMode(data.mode);
        sizeWindow(400, 844);
        // Alone in the window: the home frame's controls are no stops of this walk.
        if (home)
            home.visible = false;
        createTemporaryObject(headerComponent, test);
        const stops = walk("header " + data.tag, null, {
            "windowPinButton": "focus-walk-window-pin-" + data.mode,
            "done": {}
        });
        compare(names(stops), ["windowPinButton", "windowMinimizeButton", "windowMaximizeButton", "windowCloseButton"]);
        compare(faults(stops), [], "the title band's stops");
        if (home)
            home.visible = true;
        ThemeFacade.setThemeMode(was);
    }
}
