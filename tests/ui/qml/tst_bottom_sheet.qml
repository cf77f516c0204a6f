// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtTest
import Ravik.UI
import Ravik.State
import "../quick_test_noise.js" as Warnings

TestCase {
    id: test

    name: "DoraBottomSheet"
    width: 400
    height: 800
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    Item {
        id: screen

        anchors.fill: parent
    }

    Component {
        id: listContent

        ListView {
            property var sheet

            model: 50
            delegate: Text {
                text: "row " + index
                height: 40
            }
            Component.onCompleted: Qt.callLater(() => {
                if (sheet)
                    sheet.attachScroll(this);
            })
        }
    }

    property var sheet: null
    property var closedWith: "open"

    function init() {
        failOnWarning(Warnings.anyWarning);
        closedWith = "open";
    }
    function cleanup() {
        // The next function's taps wait until the sheet's closing fade has ended.
        if (sheet && !sheet.done) {
            let closed = false;
            sheet.finished.connect(() => closed = true);
            sheet.finish(undefined);
            tryVerify(() => closed, 10000, "the sheet closes");
        }
        sheet = null;
    }

    function open(options) {
        const o = options || {};
        o.onClosed = value => test.closedWith = value;
        sheet = DoraBottomSheet.show(screen, "节点", listContent, o);
        tryVerify(() => sheet.opened, 10000);
        return sheet;
    }

    function test_defaults() {
        open();
        fuzzyCompare(sheet.height, 800 * 0.65, 1);
        verify(!findChild(sheet.contentItem, "searchBar").visible);
        verify(findChild(sheet.contentItem, "trailingSpace").visible);
        verify(!findChild(sheet.contentItem, "trailingButton").visible);
        compare(sheet.searchField.placeholderText, "搜索...");
        verify(sheet.content.sheet === sheet);
    }

    function test_closing_data() {
        return [
            {tag: "close disc", how: "close"},
            {tag: "tap outside", how: "outside"},
            {tag: "escape", how: "escape"},
            {tag: "drag down past the minimum", how: "drag"}
        ];
    }
    function test_closing(data) {
        open({"initialChildSize": 0.85, "minChildSize": 0.5});
        fuzzyCompare(sheet.height, 800 * 0.85, 1);
        if (data.how === "close")
            mouseClick(findChild(sheet.contentItem, "closeButton"));
        else if (data.how === "outside")
            mouseClick(screen, 200, 40);
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape);
        else
            dragHeader(320);
        tryVerify(() => closedWith !== "open", 10000);
        compare(closedWith, undefined);
    }

    function dragHeader(dy) {
        // In the test's own coordinates: the title moves with the sheet.
        const title = findChild(sheet.contentItem, "sheetTitle");
        const start = title.mapToItem(test, title.width / 2, 5);
        const steps = 16;
        mousePress(test, start.x, start.y);
        for (let i = 1; i <= steps; ++i)
            mouseMove(test, start.x, Math.max(1, start.y + dy * i / steps));
        mouseRelease(test, start.x, Math.max(1, start.y + dy));
    }

    function test_shortDragKeepsItOpenWithinItsSizes() {
        open({"initialChildSize": 0.85, "minChildSize": 0.5, "maxChildSize": 0.95});
        // Synthetic moves come 1 ms apart: every drag would count as a fling.
        sheet.closingFlingSpeed = 1e9;
        // Down by 0.2 of the window: still above the minimum.
        dragHeader(160);
        tryVerify(() => Math.abs(sheet.height - 800 * 0.65) < 2, 10000);
        compare(closedWith, "open");
        // Up far: stops at the largest size.
        dragHeader(-600);
        tryVerify(() => Math.abs(sheet.height - 800 * 0.95) < 2, 10000);
        compare(closedWith, "open");
    }

    function test_contentClosesWithAValue() {
        open();
        sheet.content.sheet.finish("chosen");
        tryVerify(() => closedWith !== "open", 10000);
        compare(closedWith, "chosen");
    }

    function test_search() {
        let seen = [];
        open({"showSearch": true, "searchHint": "搜索节点", "onSearchChanged": t => seen.push(t)});
        const clear = findChild(sheet.contentItem, "clearButton");
        compare(sheet.searchField.placeholderText, "搜索节点");
        verify(!clear.visible);
        sheet.searchField.forceActiveFocus();
        keyClick("a");
        verify(clear.visible);
        keyClick("b");
        compare(seen, ["a", "ab"]);
        mouseClick(clear);
        compare(seen, ["a", "ab", ""]);
        compare(sheet.searchField.text, "");
        verify(!clear.visible);
    }

    function test_trailingTapLeavesItOpen() {
        let taps = 0;
        open({"trailingIcon": "refresh", "onTrailingTap": () => taps++});
        const trailing = findChild(sheet.contentItem, "trailingButton");
        verify(trailing.visible);
        verify(!findChild(sheet.contentItem, "trailingSpace").visible);
        mouseClick(trailing);
        compare(taps, 1);
        verify(sheet.opened);
    }

    function test_themeSwitchRecoloursTheFrame() {
        const was = ThemeFacade.themeMode;
        ThemeFacade.setThemeMode("light");
        open();
        compare(sheet.background.color, Qt.color("#F5F5F5"));
        ThemeFacade.setThemeMode("dark");
        compare(sheet.background.color, Qt.color("#1A1A1A"));
        ThemeFacade.setThemeMode(was);
    }
}
