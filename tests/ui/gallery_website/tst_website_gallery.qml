// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard scrolled to its website directory: closed with the demo list's tags, open on the
// "搜索" and "游戏" pages with a site added from the page, and the add-tag dialog, light and
// dark, in Simplified Chinese and Russian, saved as pictures to look at.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.State
import Ravik.WebsiteTest
import Ravik.GalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "WebsiteGallery"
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

    function snap(name, checked) {
        Rest.settle(test, Gallery, name);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        compare(Gallery.overflowingTexts(checked), []);
        compare(Gallery.invisibleBoxes(test), [], name + ": boxes that melt into what is under them");
        compare(Gallery.contrastFaults(test), [], name);
    }
    function toBottom(dash) {
        const scroll = findChild(dash, "dashboardScroll");
        scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height);
    }

    function cleanupTestCase() {
        // The last dashboard's deferred deletion (and its favicon's texture) runs.
        Rest.settle(test, Gallery, "the window");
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
        verify(Fixture.ready);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;

        const dash = createTemporaryObject(dashboardComponent, screen);
        const nav = findChild(dash, "websiteDirectoryPlaceholder");
        verify(nav);
        tryVerify(() => nav.directory.loaded, 15000);
        toBottom(dash);
        snap("website-collapsed" + suffix, nav);

        mouseClick(findChild(nav, "navigationTitle"));
        nav.directory.addBuiltIn("bing");
        Rest.settle(test, Gallery, "the window");
        toBottom(dash);
        snap("website-open-search" + suffix, nav);
        nav.selectCategory("game");
        snap("website-open-game" + suffix, nav);
        nav.directory.remove(nav.directory.tagIdForUrl("https://www.bing.com"));

        const dialog = nav._showAddTagDialog();
        dialog.nameField.text = "Ravik";
        snap("website-add-tag" + suffix, dialog.contentItem);
        dialog.finish(false);
        Rest.settle(test, Gallery, "the window");
        ThemeFacade.setThemeMode(was);
    }
}
