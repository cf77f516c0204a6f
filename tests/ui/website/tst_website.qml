// SPDX-License-Identifier: GPL-3.0-or-later
// The website directory against the demo panel's "/domain.json": the remote tags appear with
// their favicons or fallbacks, a removed remote tag stays away after a restart, a tag of the
// user's own survives one, a tag added while the list is held back survives the load and a
// restart, the search field's two roads, the "搜索" page and its chips, the URL guard for remote
// addresses, and the fetch through the core's mixed port while the proxy runs.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Ravik.UI
import Ravik.Account
import Ravik.WebsiteTest
import "../quick_test_noise.js" as Warnings

Item {
    id: root

    width: 400
    height: 800

    // The items the test functions made that have not been deleted yet.
    property int living: 0

    Component {
        id: navComponent

        WebsiteNavigation {
            width: root.width - 40
            x: 20
            Component.onCompleted: ++root.living
            Component.onDestruction: --root.living
        }
    }

    Component {
        id: dashboardComponent

        DoraDashboardView {
            anchors.fill: parent
            Component.onCompleted: ++root.living
            Component.onDestruction: --root.living
        }
    }

    Component {
        id: faviconComponent

        WebsiteFavicon {
            width: 18
            height: 18
            Component.onCompleted: ++root.living
            Component.onDestruction: --root.living
        }
    }

    TestCase {
        id: testCase

        name: "WebsiteNavigation"
        when: windowShown

        function contentRoot() {
            return root.Window.window.contentItem;
        }
        // A new directory, as the dashboard makes it at each start; waits for its first load.
        function made() {
            const nav = createTemporaryObject(navComponent, root);
            verify(nav);
            tryVerify(() => nav.directory.loaded, 15000, "the load ends");
            // The row is laid out before anything in it is clicked (a directory already drawn
            // renders no further frame: the wait for one is short).
            waitForRendering(nav, 1000);
            return nav;
        }
        function restarted() {
            Fixture.restart();
            return made();
        }
        function names(nav) {
            const model = nav.directory.quickTags;
            const out = [];
            for (let i = 0; i < model.count; ++i)
                out.push(model.data(model.index(i, 0), 257 + 1));
            return out;
        }
        function tag(nav, name) {
            const ids = nav.directory.quickTags.ids();
            const found = names(nav).indexOf(name);
            return found < 0 ? null : findChild(nav, "quickTag_" + ids[found]);
        }
        function addThroughDialog(nav, name, url) {
            // The row scrolls: the pill is at its end.
            waitForRendering(nav, 1000);
            const row = findChild(nav, "quickTagRow");
            row.contentX = Math.max(0, row.contentWidth - row.width);
            mouseClick(findChild(nav, "addTagButton"));
            const dialog = nav.addTagDialog;
            verify(dialog);
            tryVerify(() => dialog.opened);
            dialog.nameField.text = name;
            dialog.urlField.text = url;
            mouseClick(findChild(dialog, "addButton"));
            return dialog;
        }

        // The stand-in core started and the demo account signed in, once in the run.
        property bool signedIn: false
        function signIn() {
            if (signedIn)
                return;
            verify(Fixture.startCore(), "the stand-in core runs");
            // The sign-in's import brings the demo nodes and the profile the core runs.
            let done = null;
            V2Board.login(Fixture.email, Fixture.password).then(ok => done = ok);
            tryVerify(() => done !== null, 30000, "the sign-in ends");
            verify(done, "signed in");
            tryVerify(() => Fixture.hasDemoNodes(), 30000, "the nodes are loaded");
            signedIn = true;
        }

        function initTestCase() {
            verify(Fixture.ready, "the demo panel runs");
        }
        // The last function's directory is deleted late (destroy() defers it), and the window
        // lets go of its favicon's texture at the frame after: both before the program ends.
        function cleanupTestCase() {
            tryVerify(() => root.living === 0, 10000, "the last directory is deleted");
            const window = root.Window.window;
            let frames = 0;
            const counter = () => ++frames;
            window.frameSwapped.connect(counter);
            window.update();
            tryVerify(() => frames > 0, 10000, "a frame follows");
            window.frameSwapped.disconnect(counter);
        }
        // The popups on the window's overlay (dialogs and their barriers), closing ones included.
        function popupsShown() {
            const overlay = root.Overlay.overlay;
            let shown = 0;
            for (let i = 0; i < overlay.children.length; ++i) {
                if (overlay.children[i].visible)
                    ++shown;
            }
            return shown;
        }
        // Each function starts as a first start: no tag of the user's, none removed, and nothing
        // over the window. A dialog an earlier function left (a fail dialog still in its closing
        // fade, one that closes itself later) takes the taps meant for the directory until it has
        // gone; the add-tag dialog went with its directory.
        function init() {
            failOnWarning(Warnings.anyWarning);
            Fixture.clearOpened();
            verify(Fixture.forgetTags());
            tryVerify(() => DoraDialogs.openDialogs === 0 && popupsShown() === 0, 10000, "the dialogs left over the window have gone");
        }
        function cleanup() {
            Fixture.setScenario("hold-domains", false);
        }

        function test_1_remoteTags() {
            const nav = made();
            compare(names(nav), ["Demo panel", "Status", "Help"]);
            // The favicon service answers for the panel's host only; the others keep their
            // fallback while their requests hang, and the row works meanwhile.
            // Within two load limits: a request the image loader lost is sent again after one.
            const panelTag = tag(nav, "Demo panel");
            tryVerify(() => findChild(panelTag, "favicon").ready, 25000, "the panel's favicon shows");
            tryVerify(() => Fixture.faviconAsks("example.com") > 0, 25000);
            verify(!findChild(tag(nav, "Status"), "favicon").ready);
            // The row scrolls beside its add pill: the last tag is at its end.
            const row = findChild(nav, "quickTagRow");
            row.contentX = Math.max(0, row.contentWidth - row.width);
            waitForRendering(nav, 1000);
            mouseClick(tag(nav, "Help"), 20, tag(nav, "Help").height / 2);
            compare(Fixture.opened(), ["https://example.org/help"]);
            // The remote entries' ids are those the cache holds.
            compare(Fixture.stored("website_remote_tags_cache").length, 3);
            verify(Fixture.stored("website_remote_tags_cache")[1].indexOf(nav.directory.quickTags.ids()[1]) > 0);
        }

        // A favicon whose service never answers is given up after two load limits: the fallback
        // stays and nothing more is asked. (It is asked at most twice; a loaded machine may cancel
        // a load before its request went out.)
        function test_1b_unansweredFaviconIsGivenUp() {
            const favicon = createTemporaryObject(faviconComponent, root, {
                loadLimit: 1500,
                source: Fixture.faviconUrl("https://unanswered.example/")
            });
            tryVerify(() => favicon.givenUp, 15000);
            verify(!favicon.ready);
            const asks = Fixture.faviconAsks("unanswered.example");
            verify(asks <= 2, "asked " + asks + " times");
            // Had its timer gone on, it would have asked again one load limit later: a favicon
            // started now with the same limit gives up a load limit after that.
            const later = createTemporaryObject(faviconComponent, root, {
                loadLimit: favicon.loadLimit,
                source: Fixture.faviconUrl("https://unanswered-later.example/")
            });
            tryVerify(() => later.givenUp, 15000);
            compare(Fixture.faviconAsks("unanswered.example"), asks);
        }

        function test_2_removedRemoteTagStaysAway() {
            let nav = made();
            mouseClick(findChild(tag(nav, "Status"), "removeMark"));
            compare(names(nav), ["Demo panel", "Help"]);
            compare(Fixture.stored("website_hidden_tags"), ["https://example.com/status"]);
            nav.destroy();
            nav = restarted();
            compare(names(nav), ["Demo panel", "Help"]);
        }

        function test_3_customTagSurvivesRestart() {
            let nav = made();
            // A blank line is refused over the dialog, which keeps what was typed.
            const dialog = addThroughDialog(nav, "Mine", "  ");
            verify(dialog.refusal);
            compare(dialog.refusal.message, "请填写完整信息");
            verify(dialog.opened);
            compare(dialog.nameField.text, "Mine");
            const refusal = dialog.refusal;
            refusal.finish(undefined);
            tryVerify(() => !refusal.visible);
            dialog.urlField.text = "mine.example";
            mouseClick(findChild(dialog, "addButton"));
            tryVerify(() => !dialog.visible);
            compare(names(nav), ["Demo panel", "Status", "Help", "Mine"]);
            // The same address again adds nothing and closes without a word.
            const again = addThroughDialog(nav, "Other", "https://mine.example");
            tryVerify(() => !again.visible);
            compare(names(nav), ["Demo panel", "Status", "Help", "Mine"]);
            nav.destroy();
            nav = restarted();
            compare(names(nav), ["Demo panel", "Status", "Help", "Mine"]);
            // The row scrolls: the new tag is at its end.
            const row = findChild(nav, "quickTagRow");
            row.contentX = Math.max(0, row.contentWidth - row.width);
            waitForRendering(nav, 1000);
            mouseClick(tag(nav, "Mine"), 20, tag(nav, "Mine").height / 2);
            compare(Fixture.opened(), ["https://mine.example"]);
        }

        function test_4_tagAddedWhileTheListIsHeld() {
            let nav = made();
            verify(nav.directory.addCustom("Mine", "mine.example"));
            nav.destroy();
            verify(Fixture.setScenario("hold-domains", true));
            Fixture.restart();
            nav = createTemporaryObject(navComponent, root);
            verify(!nav.directory.loaded);
            compare(names(nav), []);
            const dialog = addThroughDialog(nav, "Held", "held.example");
            tryVerify(() => !dialog.visible);
            // The dialog came and went while the list was held: it did not load meanwhile.
            verify(!nav.directory.loaded);
            compare(names(nav), ["Held"]);
            // The stored tag the load has not shown yet is kept.
            compare(Fixture.stored("website_user_tags").length, 2);
            verify(Fixture.setScenario("hold-domains", false));
            tryVerify(() => nav.directory.loaded, 15000);
            compare(names(nav), ["Demo panel", "Status", "Help", "Mine", "Held"]);
            nav.destroy();
            nav = restarted();
            compare(names(nav), ["Demo panel", "Status", "Help", "Mine", "Held"]);
        }

        function test_5_search() {
            const nav = made();
            verify(!findChild(nav, "navigationContent").visible);
            mouseClick(findChild(nav, "navigationTitle"));
            verify(findChild(nav, "navigationContent").visible);
            const field = findChild(nav, "websiteSearchField");
            field.forceActiveFocus();
            field.text = "a b";
            keyClick(Qt.Key_Return);
            compare(Fixture.opened(), [Fixture.searchBase + "/search?q=a%20b"]);
            compare(field.text, "");
            field.text = "   ";
            keyClick(Qt.Key_Return);
            compare(Fixture.opened().length, 1);
            field.text = "https://x.example";
            keyClick(Qt.Key_Return);
            compare(Fixture.opened()[1], "https://x.example");
        }

        function test_6_pages() {
            const nav = made();
            mouseClick(findChild(nav, "navigationTitle"));
            waitForRendering(nav, 1000);
            const page = findChild(nav, "categoryPage_search");
            verify(page);
            compare(page.model.ids(), ["google", "bing", "duckduckgo", "yahoo", "brave_search", "ecosia",
                                       "startpage", "yandex", "wolframalpha", "google_scholar"]);
            const google = findChild(page, "websiteCard_google");
            compare(findChild(google, "cardDescription").text, "谷歌搜索");
            // A card without a description centres its name; short names are whole.
            const ecosia = findChild(page, "websiteCard_ecosia");
            const ecosiaName = findChild(ecosia, "cardName");
            verify(!findChild(ecosia, "cardDescription").visible);
            fuzzyCompare(ecosiaName.mapToItem(ecosia, 0, ecosiaName.height / 2).y, ecosia.height / 2, 1);
            for (const id of ["duckduckgo", "brave_search", "startpage"])
                verify(!findChild(findChild(page, "websiteCard_" + id), "cardName").truncated, id + " is cut");
            // No favicon service answers for these hosts: the first letter stands in.
            verify(findChild(google, "fallbackLetter").visible);

            // The mark adds the site to the row and then removes it again.
            mouseClick(findChild(google, "cardMark"));
            compare(names(nav)[names(nav).length - 1], "Google");
            verify(findChild(google, "cardMark").contentItem.text === "remove_circle");
            mouseClick(findChild(google, "cardMark"));
            verify(names(nav).indexOf("Google") < 0);
            mouseClick(google, 60, google.height / 2);
            compare(Fixture.opened(), ["https://www.google.com"]);

            // A chip moves the pager at once; the chips follow a swipe.
            mouseClick(findChild(nav, "categoryChip_ai"));
            const pager = findChild(nav, "categoryPager");
            compare(nav._selectedCategory, "ai");
            compare(pager.currentIndex, 1);
            nav.selectCategory("game");
            compare(pager.currentIndex, 8);
            const game = findChild(nav, "categoryPage_game");
            compare(game.model.count, 14);
            compare(game.model.ids()[13], "ign");
            for (const id of ["epicgames", "steam"])
                verify(!findChild(findChild(game, "websiteCard_" + id), "cardName").truncated, id + " is cut");
            mouseDrag(pager, 20, 100, pager.width - 40, 0);
            tryCompare(nav, "_selectedCategory", "shop", 5000);
        }

        function test_6b_remoteAddressesAreGuarded() {
            const nav = made();
            const fail = nav._openUrl("javascript:alert(1)", true);
            compare(Fixture.opened(), []);
            verify(fail);
            compare(fail.message, "无法打开链接");
            fail.finish(undefined);
            // The same address from the user's own tag goes to the opener as typed.
            compare(nav._openUrl("https://mine.example/a", false), null);
            compare(Fixture.opened(), ["https://mine.example/a"]);
        }

        // The add-tag dialog goes with its directory (a sign-out while it is open); a tap where
        // its barrier was then reaches nothing of it.
        function test_7_dialogGoesWithTheDirectory() {
            const nav = createTemporaryObject(navComponent, root);
            const dialog = nav._showAddTagDialog();
            tryVerify(() => dialog.opened);
            let dialogGone = false;
            dialog.Component.destruction.connect(() => dialogGone = true);
            nav.destroy();
            tryVerify(() => !dialog || !dialog.visible);
            mouseClick(root, 5, 5);
            // Its deletion (deferred) runs while the test still holds the window.
            tryVerify(() => dialogGone && root.living === 0, 10000, "the dialog and its directory are deleted");
        }

        // More tags than the row holds: the tags scroll, the add pill stays in view and opens the
        // dialog.
        function test_7b_addPillPastAFullRow() {
            const nav = made();
            const before = nav.directory.quickTags.ids();
            const added = ["google", "bing", "duckduckgo", "yahoo", "brave_search", "ecosia", "startpage"];
            for (const id of added)
                verify(nav.directory.addBuiltIn(id));
            waitForRendering(nav, 1000);
            const row = findChild(nav, "quickTagRow");
            verify(row.contentWidth > row.width, "the row is full");
            const pill = findChild(nav, "addTagButton");
            const at = pill.mapToItem(nav, 0, 0);
            verify(at.x >= row.mapToItem(nav, 0, 0).x + row.width && at.x + pill.width <= nav.width,
                   "the pill at " + at.x + " in a row of " + nav.width);
            mouseClick(pill);
            const dialog = nav.addTagDialog;
            verify(dialog);
            tryVerify(() => dialog.opened);
            dialog.finish(false);
            for (const id of nav.directory.quickTags.ids())
                if (before.indexOf(id) < 0)
                    nav.directory.remove(id);
        }

        function test_8_fetchThroughTheMixedPort() {
            signIn();
            verify(Fixture.startProxy(), "the proxy runs");
            const nav = made();
            compare(names(nav).slice(0, 2), ["Demo panel", "Status"]);
            tryVerify(() => Fixture.coreLoggedListFetch(), 10000, "the core saw the fetch:\n" + Fixture.coreLog());
        }

        // The dashboard of a signed-in start (signed in first: a dashboard made earlier would set
        // up the process's panel before this fixture does), scaled to a 400-wide
        // window, which puts its column at fractional positions, with the tags loaded: the column
        // lays out without giving up (a "polish loop" warning fails the test), every row takes
        // the column's width, the notice banner has its row below the header, and the opened
        // directory is reached with the wheel down to the end of its panel.
        function test_9_dashboardLaysOutTheDirectory() {
            signIn();
            const viewWidth = Dp.viewWidth;
            Dp.viewWidth = root.width;
            try {
                const dash = createTemporaryObject(dashboardComponent, root);
                const nav = findChild(dash, "websiteDirectoryPlaceholder");
                tryVerify(() => nav.directory.loaded && nav.directory.quickTags.count > 0, 15000, "the load ends");
                waitForRendering(dash, 2000);
                const column = nav.parent;
                for (const name of ["dashboardNoticePlaceholder", "subscriptionCardPlaceholder", "actionRowPlaceholder", "websiteDirectoryPlaceholder"])
                    fuzzyCompare(findChild(dash, name).width, column.width, 1, name);
                const banner = findChild(dash, "noticeBanner");
                tryVerify(() => findChild(dash, "dashboardNoticePlaceholder").height > 0, 5000, "the banner's row has a height");
                const header = findChild(dash, "dashboardHeader");
                verify(banner.mapToItem(dash, 0, 0).y >= header.mapToItem(dash, 0, header.height).y, "the banner is below the header");
                // The popup notice opens by itself; closed, the dashboard takes the clicks again.
                const notices = findChild(dash, "dashboardNoticePlaceholder");
                tryVerify(() => dash.popupChecked, 5000);
                const popup = notices.noticeDialog;
                if (popup) {
                    tryVerify(() => popup.opened, 5000);
                    popup.finish(undefined);
                    tryVerify(() => !notices.noticeDialog || popup.done !== false, 10000, "the popup notice closes");
                }
                tryVerify(() => !popup || !popup.visible, 10000);
                const scroll = findChild(dash, "dashboardScroll");
                const panel = findChild(nav, "navigationPanel");
                const panelEnd = () => panel.mapToItem(scroll, 0, panel.height).y;
                const wheelToPanelEnd = () => {
                    // Each turn moves the view (on its next frame) before the next is given.
                    for (let turn = 0; turn < 80 && panelEnd() > scroll.height; ++turn) {
                        const before = scroll.contentY;
                        mouseWheel(scroll, scroll.width / 2, 40, 0, -120);
                        tryVerify(() => scroll.contentY !== before || scroll.atYEnd, 5000, "the wheel moves the view");
                    }
                    tryVerify(() => !scroll.moving, 20000, "the view comes to rest");
                    verify(panelEnd() <= scroll.height + 1, "the panel's end comes into view: " + panelEnd() + " > " + scroll.height);
                };
                wheelToPanelEnd();
                mouseClick(findChild(nav, "navigationTitle"));
                verify(findChild(nav, "navigationContent").visible);
                waitForRendering(dash, 2000);
                wheelToPanelEnd();
            } finally {
                Dp.viewWidth = viewWidth;
            }
        }
    }
}
