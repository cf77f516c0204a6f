// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Ravik.UI
import Ravik.State
import Ravik.L10n
import Ravik.UiTest
import Ravik.GalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

Item {
    id: top

    width: 400
    height: 844

    // Status managers deleted so far: a destroy() takes effect later, on the event loop.
    QtObject {
        id: deletions

        property int statusManagers: 0
    }

    Component {
        id: emptySheetContent

        Item {}
    }
    Component {
        id: statusManager

        StatusManager {
            width: 400
            height: 844
            Component.onDestruction: deletions.statusManagers += 1
        }
    }

    TestCase {
        name: "Messages"
        when: windowShown

        // A message stays until the test moves the messages' clock past its time.
        function init() {
            failOnWarning(Warnings.anyWarning);
            MessageClock.hold();
        }
        function cleanup() {
            MessageClock.release();
        }

        // Three messages sent at once come one after another, in order, each for its 3 s.
        function test_queue_order_and_timing() {
            const manager = createTemporaryObject(statusManager, top);
            const state = manager.state;
            state.show("first");
            state.show("second");
            state.show("third");
            for (const [text, waiting] of [["first", 2], ["second", 1], ["third", 0]]) {
                compare(state.messages.length, 1);
                compare(state.messages[0].text, text);
                compare(state.queueLength, waiting);
                MessageClock.advance(2999);
                compare(state.messages[0].text, text, text + " stays to the end of its time");
                MessageClock.advance(1);
            }
            compare(state.isShowing, false);
            compare(state.messages.length, 0);
        }

        // On the system's clock a message goes by itself, never before its 3 s.
        function test_goes_by_itself() {
            MessageClock.release();
            const manager = createTemporaryObject(statusManager, top);
            const state = manager.state;
            const shownAt = Date.now();
            state.show("alone");
            verify(state.isShowing);
            tryCompare(state, "isShowing", false, 15000);
            verify(Date.now() - shownAt >= 2900, "shown for " + (Date.now() - shownAt) + " ms");
        }

        // Swiping the card away shows the next message at once (the first one's time stands
        // still); a text too long for any size stays inside the card, cut.
        function test_swipe_cancels() {
            const manager = createTemporaryObject(statusManager, top);
            const state = manager.state;
            state.show("a text long enough to need more than three lines on a phone-sized card: " + "words ".repeat(60));
            state.show("next");
            const card = findChild(manager, "messageCardSurface");
            tryVerify(() => card && card.width > 0);
            const text = findChild(card, "messageText");
            verify(text.contentHeight <= card.height);
            verify(text.truncated);
            mousePress(card, 20, card.height / 2);
            for (let i = 1; i <= 10; ++i)
                mouseMove(card, 20 + i * 30, card.height / 2);
            mouseRelease(card, 320, card.height / 2);
            tryCompare(state, "queueLength", 0, 5000);
            compare(state.messages.length, 1);
            compare(state.messages[0].text, "next");
        }

        // The action button ends the message first, then runs its action.
        function test_action() {
            const manager = createTemporaryObject(statusManager, top);
            const state = manager.state;
            let ranWhileShown = null;
            state.messageWithAction("undo?", "Undo", () => {
                ranWhileShown = state.isShowing;
            });
            const button = findChild(manager, "messageAction");
            tryVerify(() => button && button.visible && button.width > 0);
            mouseClick(button);
            compare(ranWhileShown, false);
            compare(state.messages.length, 0);
        }

        // In a wide window the card is 500 wide and ends 12 from the window's right edge.
        function test_card_width() {
            const manager = createTemporaryObject(statusManager, top, {
                "width": 1000
            });
            manager.state.show("wide");
            const card = findChild(manager, "messageCardSurface");
            tryVerify(() => card && card.width > 0);
            compare(card.width, 500);
            const right = card.mapToItem(manager, card.width, 0).x;
            tryCompare(card, "opacity", 1);
            fuzzyCompare(right, 1000 - 12, 1);
        }
    }

    TestCase {
        name: "LoadingPill"
        when: windowShown

        // The pill shows only while loading in the narrow width, and at least 1 s once shown.
        function test_only_while_loading() {
            const manager = createTemporaryObject(statusManager, top);
            const pill = findChild(manager, "loadingPill");
            Driver.setViewWidth(400);
            compare(pill.visible, false);
            Driver.setLoading(true);
            tryCompare(pill, "visible", true);
            Driver.setLoading(false);
            // Held for the flag's own second, then slid out.
            verify(pill.visible);
            tryCompare(pill, "visible", false, 3000);
            Driver.setViewWidth(800);
            Driver.setLoading(true);
            // The pill follows these two at once: once both are in, it would show now.
            tryCompare(AppStateFacade, "loading", true);
            tryCompare(AppStateFacade, "isMobileView", false);
            compare(pill.visible, false);
            Driver.setLoading(false);
            Driver.setViewWidth(400);
        }
    }

    Component {
        id: languageButton

        LanguageSelectorButton {}
    }

    TestCase {
        name: "Language"
        when: windowShown

        function cleanup() {
            ConfigFacade.setLocale("zh_CN");
        }

        // The current flag follows the stored locale; one that matches no option shows "cn" and
        // the sheet then marks no row.
        function test_flag_and_mark_data() {
            return [
                {
                    "tag": "en",
                    "locale": "en",
                    "flag": "us",
                    "marked": "en"
                },
                {
                    "tag": "zh_TW",
                    "locale": "zh_TW",
                    "flag": "hk",
                    "marked": "zh_TW"
                },
                {
                    "tag": "unknown",
                    "locale": "zh_HK",
                    "flag": "cn",
                    "marked": ""
                }
            ];
        }
        function test_flag_and_mark(data) {
            ConfigFacade.setLocale(data.locale);
            const button = createTemporaryObject(languageButton, top);
            compare(findChild(button, "languageButtonFlag").code, data.flag);
            mouseClick(button);
            tryCompare(button.sheet, "opened", true);
            for (const code of ["zh_CN", "zh_TW", "en", "ru", "ja", "ko"]) {
                const row = findChild(button.sheet.contentItem, "languageRow_" + code);
                verify(row, code);
                compare(row.isMarked, code === data.marked, code);
            }
            button.sheet.close();
            tryCompare(button.sheet, "visible", false);
            compare(ConfigFacade.locale, data.locale);
        }

        // The language sheet has the colours of every other bottom sheet, in both looks.
        function test_sheet_like_the_others() {
            for (const mode of ["light", "dark"]) {
                ThemeFacade.setThemeMode(mode);
                const button = createTemporaryObject(languageButton, top);
                mouseClick(button);
                tryCompare(button.sheet, "opened", true);
                const other = DoraBottomSheet.show(top, "", emptySheetContent, {});
                tryVerify(() => other.opened, 2000);
                verify(Qt.colorEqual(button.sheet.background.color, other.background.color),
                       mode + ": " + button.sheet.background.color + " against " + other.background.color);
                other.finish(undefined);
                tryVerify(() => !other.visible, 3000);
                button.sheet.close();
                tryCompare(button.sheet, "visible", false);
            }
            ThemeFacade.setThemeMode("system");
        }

        // Choosing a language closes the sheet, stores the code and switches the visible texts in
        // the same turn, argument messages included.
        function test_switch_changes_texts_at_once() {
            ConfigFacade.setLocale("zh_CN");
            const button = createTemporaryObject(languageButton, top);
            mouseClick(button);
            tryCompare(button.sheet, "opened", true);
            const title = findChild(button.sheet.contentItem, "languageSheetTitle");
            compare(title.text, "语言");
            const builds = ApplicationState.shellBuilds;
            const row = findChild(button.sheet.contentItem, "languageRow_ja");
            mouseClick(row);
            compare(title.text, "言語");
            compare(AppLocalizations.loading, "読み込み中...");
            compare(Driver.storedLocale(), "ja");
            compare(ApplicationState.shellBuilds, builds + 1);
            tryCompare(button.sheet, "visible", false);
            compare(findChild(button, "languageButtonFlag").code, "jp");
        }
    }

    TestCase {
        name: "Shell"

        function cleanup() {
            ThemeFacade.setThemeMode("system");
            Driver.setPureBlack(false);
            Driver.setAutoLaunch(false);
        }

        // Only the language and the theme setting rebuild the shell.
        function test_builds_counted() {
            const builds = ApplicationState.shellBuilds;
            Driver.setAutoLaunch(true);
            Driver.setViewWidth(420);
            compare(ApplicationState.shellBuilds, builds);
            ThemeFacade.setThemeMode("dark");
            compare(ApplicationState.shellBuilds, builds + 1);
            ConfigFacade.setLocale("en");
            compare(ApplicationState.shellBuilds, builds + 2);
            compare(ApplicationState.localeName, "en");
            ConfigFacade.setLocale("zh_CN");
            compare(ApplicationState.localeName, "zh_CN");
        }

        // The theme mode switches both schemes; pure black changes only the dark one; both
        // follow the seed colour.
        function test_theme_mode() {
            ThemeFacade.setThemeMode("light");
            verify(!Theme.dark);
            compare(Theme.scheme, Theme.lightScheme);
            compare(Theme.panel.background, Qt.color("#F5F5F5"));
            ThemeFacade.setThemeMode("dark");
            verify(Theme.dark);
            compare(Theme.scheme, Theme.darkScheme);
            compare(Theme.panel.background, Qt.color("#1A1A1A"));
            const lightSurface = Theme.lightScheme.surface;
            const darkSurface = Theme.darkScheme.surface;
            verify(!Qt.colorEqual(darkSurface, "black"));
            Driver.setPureBlack(true);
            verify(Qt.colorEqual(Theme.darkScheme.surface, "black"));
            verify(Qt.colorEqual(Theme.lightScheme.surface, lightSurface));
            verify(Theme.darkScheme.surfaceContainer.hslLightness < plainDark.surfaceContainer.hslLightness);
            Driver.setPureBlack(false);
            verify(Qt.colorEqual(Theme.darkScheme.surfaceContainer, plainDark.surfaceContainer));

            // Copied as text: a colour read from a property follows the property.
            const lightPrimary = String(Theme.lightScheme.primary);
            const darkPrimary = String(Theme.darkScheme.primary);
            Driver.setPrimaryColor(0xFF2196F3);
            verify(String(Theme.lightScheme.primary) !== lightPrimary);
            verify(String(Theme.darkScheme.primary) !== darkPrimary);
            Driver.setPrimaryColor(-1);
            compare(String(Theme.lightScheme.primary), lightPrimary);
        }
    }

    // The dark scheme as the state makes it, never pure black.
    ColorRoles {
        id: plainDark

        dark: true
    }

    Component {
        id: startupPage

        StartupPage {
            width: 400
            height: 844
        }
    }

    TestCase {
        name: "StartupPage"
        when: windowShown

        function cleanup() {
            Driver.usePanel("none");
        }

        function test_outcomes_data() {
            return [
                {
                    "tag": "no token",
                    "panel": "none",
                    "page": "AuthPage",
                    "dialog": false
                },
                {
                    "tag": "token held",
                    "panel": "token",
                    "page": "DoraHomePage",
                    "dialog": false
                },
                {
                    "tag": "initialisation error",
                    "panel": "error",
                    "page": "DoraHomePage",
                    "dialog": true
                }
            ];
        }
        function test_outcomes(data) {
            Driver.usePanel(data.panel);
            const page = createTemporaryObject(startupPage, top);
            verify(page.gate.isLoading);
            compare(page.screen.objectName, "splash");
            tryCompare(page.gate, "isLoading", false, 5000);
            compare(page.screen.objectName, data.page);
            compare(page.initErrorDialog !== null && (page.initErrorDialog.opened || page.initErrorDialog.visible), data.dialog);
            if (data.dialog) {
                const body = findChild(page.initErrorDialog.contentItem, "dialogContent");
                verify(body.text.indexOf("API 初始化遇到问题：") === 0);
                verify(body.text.indexOf("remote configuration &lt;unreachable&gt; &amp; no cache") > 0);
                page.initErrorDialog.close();
            }
        }

        // A start that holds work for the window's first frame begins the check only then; the
        // screen the account kept points to is compiled from before it.
        function test_check_after_first_frame() {
            Driver.usePanel("token");
            Driver.holdForFirstFrame();
            const page = createTemporaryObject(startupPage, top);
            compare(Driver.tokenReads(), 0);
            compare(page.screen.objectName, "splash");
            verify(page.prepared.home !== null);
            compare(page.prepared.auth, null);
            Driver.releaseFirstFrame();
            compare(Driver.tokenReads(), 1);
            tryCompare(page.gate, "isLoading", false, 5000);
            compare(page.screen.objectName, "DoraHomePage");
        }

        // While the panel is asked, the screen the token points to is already compiled, and only
        // that one.
        function test_screen_prepared_during_check_data() {
            return [
                {
                    "tag": "no token",
                    "panel": "stalled",
                    "prepared": "auth",
                    "left": "home"
                },
                {
                    "tag": "token held",
                    "panel": "stalled token",
                    "prepared": "home",
                    "left": "auth"
                }
            ];
        }
        function test_screen_prepared_during_check(data) {
            Driver.usePanel(data.panel);
            const page = createTemporaryObject(startupPage, top);
            tryVerify(() => page.prepared[data.prepared] !== null && page.prepared[data.prepared].status === Component.Ready, 30000);
            verify(page.gate.isLoading);
            compare(page.screen.objectName, "splash");
            compare(page.prepared[data.left], null);
        }

        // With no token, the sign-in screens are made behind the splash while the panel is asked:
        // hidden, and asking the panel nothing of their own until they are shown, as they are,
        // once it has answered.
        function test_sign_in_made_ahead() {
            Driver.usePanel("held");
            const page = createTemporaryObject(startupPage, top);
            tryVerify(() => findChild(page, "AuthPage") !== null, 30000);
            const ahead = findChild(page, "AuthPage");
            verify(page.gate.isLoading);
            compare(page.screen.objectName, "splash");
            verify(!ahead.visible);
            verify(!ahead.life.started);
            Driver.answerPanel();
            tryCompare(page.gate, "isLoading", false, 30000);
            compare(page.screen, ahead);
            verify(ahead.visible);
            verify(ahead.life.started);
            compare(ahead.currentView, "welcome");
        }

        // A sign-in on the sign-in screens shows the home frame at once, without a new check.
        function test_sign_in() {
            Driver.usePanel("none");
            const page = createTemporaryObject(startupPage, top);
            tryCompare(page.gate, "isLoading", false, 5000);
            compare(page.screen.objectName, "AuthPage");
            page.screen.loginSuccess();
            compare(page.screen.objectName, "DoraHomePage");
        }
    }

    Component {
        id: themeManager

        ThemeManager {
            width: 400
            height: 900
        }
    }

    TestCase {
        name: "ThemeManager"
        when: windowShown

        // The pages see the limited inset: more than 30 % of the height counts as 20.
        function test_top_inset_applied() {
            const manager = createTemporaryObject(themeManager, top);
            manager.topInset = 300;
            compare(Dp.topPadding, 20);
            manager.topInset = 24;
            compare(Dp.topPadding, 24);
            manager.height = 60;
            compare(Dp.topPadding, 20);
        }
    }

    // On the window's colour, as the client draws it.
    Component {
        id: headerContainer

        Rectangle {
            width: 400
            height: 844
            color: Theme.scheme.surface

            WindowHeaderContainer {
                anchors.fill: parent

                Rectangle {
                    objectName: "page"
                    anchors.fill: parent
                    color: Theme.panel.background
                }
            }
        }
    }

    // The window as the client builds it: on the window's colour, the title band, the messages'
    // and the loading pill's band under it, and below both the home frame, which shows the sign-in
    // frame while signed out.
    Component {
        id: realWindow

        Rectangle {
            width: 400
            height: 844
            color: Theme.scheme.surface

            WindowFrame {
                anchors.fill: parent

                DoraHomePage {
                    anchors.fill: parent
                }
            }
        }
    }

    TestCase {
        name: "Header"
        when: windowShown

        // The page starts below the 40 px band; a double click maximises and restores, pin keeps
        // the window on top and back, each icon following; minimise goes to the window.
        function test_header_actions() {
            Driver.useRecordingWindow();
            const container = createTemporaryObject(headerContainer, top);
            const page = findChild(container, "page");
            compare(page.mapToItem(container, 0, 0).y, 40);
            compare(page.height, 844 - 40);
            const band = findChild(container, "windowHeaderBand");
            const maximize = findChild(container, "windowMaximizeButton");
            compare(maximize.icon, "crop_square");
            mouseDoubleClickSequence(band, 100, 20);
            verify(Driver.windowMaximized());
            compare(maximize.icon, "filter_none");
            mouseDoubleClickSequence(band, 100, 20);
            verify(!Driver.windowMaximized());
            compare(maximize.icon, "crop_square");
            const pin = findChild(container, "windowPinButton");
            const unpinnedOpacity = pin.glyphOpacity;
            mouseClick(pin);
            verify(Driver.windowOnTop());
            verify(pin.glyphOpacity > unpinnedOpacity);
            mouseClick(pin);
            verify(!Driver.windowOnTop());
            mouseClick(findChild(container, "windowMinimizeButton"));
            compare(Driver.windowMinimized(), 1);
        }

        // A looping animation stops while drawing is paused or its mark is hidden, and runs
        // again after.
        function test_animations_follow_pause() {
            const loading = createTemporaryObject(circleLoading, top);
            const moving = [findChild(loading, "loadingRotation"), findChild(loading, "loadingPoints")];
            const running = wanted => moving.every(animation => animation.running === wanted);
            verify(running(true));
            Driver.setRenderPaused(true);
            verify(running(false));
            Driver.setRenderPaused(false);
            verify(running(true));
            loading.visible = false;
            verify(running(false));
            loading.visible = true;
            verify(running(true));
            // Inside a hidden view, as the shop's mark is while another tab shows.
            const hiddenView = createTemporaryObject(hiddenLoading, top);
            const inside = findChild(hiddenView, "loadingRotation");
            verify(!inside.running);
            verify(!findChild(hiddenView, "loadingPoints").running);
            hiddenView.visible = true;
            verify(inside.running);
        }
    }

    Component {
        id: circleLoading

        CommonCircleLoading {}
    }
    Component {
        id: hiddenLoading

        Item {
            visible: false

            CommonCircleLoading {}
        }
    }

    Component {
        id: screensBackground

        Rectangle {
            width: 400
            height: 844
            color: Theme.panel.background
        }
    }

    // Pictures of the root's views in both looks and two languages, under screens/ in the build
    // directory: the splash, the initialisation error, a message (and the one of settings that
    // could not be saved), the loading pill, the language sheet.
    TestCase {
        id: screensCase

        name: "Screens"
        when: windowShown

        function cleanup() {
            MessageClock.release();
            Driver.usePanel("none");
            Driver.setLoading(false);
            ThemeFacade.setThemeMode("system");
            ConfigFacade.setLocale("zh_CN");
        }

        function snap(name) {
            Rest.settle(screensCase, Gallery, name, top);
            verify(Gallery.save(top, name).length > 0, "saved " + name);
            verify(!Gallery.looksBlank(top), name + " is blank");
            const overflowing = Gallery.overflowingTexts(top);
            verify(overflowing.length === 0, name + ": texts wider than their box: " + overflowing.join(" | "));
            compare(Gallery.invisibleBoxes(top), [], name + ": boxes that melt into what is under them");
            compare(Gallery.contrastFaults(top), [], name);
        }

        function test_screens_data() {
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
        function test_screens(data) {
            failOnWarning(Warnings.anyWarning);
            // The messages stay for their pictures, however long these take.
            MessageClock.hold();
            ConfigFacade.setLocale(data.lang);
            ThemeFacade.setThemeMode(data.mode);
            const suffix = "-" + data.mode + "-" + data.lang;

            Driver.usePanel("slow");
            const splash = createTemporaryObject(startupPage, top);
            snap("root-splash" + suffix);
            tryCompare(splash.gate, "isLoading", false, 5000);
            splash.destroy();

            Driver.usePanel("error");
            const failed = createTemporaryObject(startupPage, top);
            tryVerify(() => failed.initErrorDialog !== null && failed.initErrorDialog.opened, 5000);
            snap("root-init-error" + suffix);
            failed.initErrorDialog.close();
            failed.destroy();

            const background = createTemporaryObject(screensBackground, top);
            const saving = createTemporaryObject(statusManager, top);
            saving.state.show(AppLocalizations.current.folderNotWritable("/home/user/.local/share/raVIK"));
            tryVerify(() => findChild(saving, "messageCardSurface").opacity === 1);
            snap("root-message-not-saved" + suffix);
            saving.destroy();
            const manager = createTemporaryObject(statusManager, top);
            manager.state.show(AppLocalizations.v2board_passwordChangeSuccess);
            tryVerify(() => findChild(manager, "messageCardSurface").opacity === 1);
            snap("root-message" + suffix);
            Driver.setViewWidth(400);
            Driver.setLoading(true);
            tryCompare(findChild(manager, "loadingPill"), "visible", true);
            snap("root-loading" + suffix);
            Driver.setLoading(false);
            // Gone before the button below is pressed where its band was.
            const gone = deletions.statusManagers;
            manager.destroy();
            tryVerify(() => deletions.statusManagers > gone, 5000, "the status manager is gone");

            const button = createTemporaryObject(languageButton, background, {
                "x": 340,
                "y": 20
            });
            mouseClick(button);
            tryCompare(button.sheet, "opened", true);
            snap("root-language-sheet" + suffix);
            button.sheet.close();
            tryCompare(button.sheet, "visible", false);
            background.destroy();

            Driver.useRecordingWindow();
            const framed = createTemporaryObject(headerContainer, top);
            snap("root-window-header" + suffix);
            mouseClick(findChild(framed, "windowPinButton"));
            snap("root-window-header-pinned" + suffix);
            framed.destroy();

            const real = createTemporaryObject(realWindow, top);
            snap("root-window-page" + suffix);
            Driver.setViewWidth(400);
            Driver.setLoading(true);
            const pill = findChild(real, "loadingPill");
            tryCompare(pill, "visible", true);
            tryVerify(() => pill.mapToItem(real, 0, 0).x + pill.width <= real.width - 14, 3000, "the pill in the window");
            snap("root-window-loading" + suffix);
            // In a window too narrow for its text the pill stays inside and cuts the text.
            real.width = 150;
            tryVerify(() => pill.mapToItem(real, 0, 0).x >= 0 && pill.mapToItem(real, 0, 0).x + pill.width <= real.width, 3000,
                      "the pill from " + pill.mapToItem(real, 0, 0).x + " to " + (pill.mapToItem(real, 0, 0).x + pill.width));
            verify(findChild(pill, "loadingPillText").truncated);
            Driver.setLoading(false);
            real.destroy();
        }
    }
}
