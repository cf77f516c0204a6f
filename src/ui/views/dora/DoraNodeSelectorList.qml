// SPDX-License-Identifier: GPL-3.0-or-later
// The node selector's content: the rows of the proxies kept at opening, narrowed by the search,
// the current node marked until one is picked; only the first tap picks. Scrolls to the
// current row once, after the first frame. Opened from the keyboard, the current row (else the
// first) takes the focus, with its ring.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls.Basic

Item {
    id: content

    // Given by the bottom sheet.
    property var sheet: null
    property string groupName
    property var names: []
    property string currentName
    property string pickedName
    property int initialIndex: -1
    // Called with the picked name, once.
    property var pickHandler: null
    // The search text: the rows whose lower-cased name holds its lower-cased form stay.
    property string query
    readonly property alias list: list
    readonly property alias model: nodes
    readonly property real rowHeight: Dp.h(58)

    function pick(name: string) {
        if (pickedName.length > 0)
            return;
        pickedName = name;
        if (typeof pickHandler === "function")
            pickHandler(name); // qmllint disable type
    }

    // Scrolls to the initial row (none for 0 or none), within the list's extent.
    function scrollToInitial() {
        if (initialIndex <= 0)
            return;
        const extent = Math.max(0, list.contentHeight - list.height);
        scroll.to = Math.max(0, Math.min(initialIndex * rowHeight, extent));
        scroll.start();
    }

    // The current row (else the first), in view, takes the keyboard's focus.
    function takeKeyboardFocus() {
        if (nodes.count === 0)
            return;
        scroll.stop();
        const index = Math.max(0, initialIndex);
        list.positionViewAtIndex(index, ListView.Contain);
        list.forceLayout();
        const row = list.itemAtIndex(index) as DoraNodeListItem;
        if (row)
            row.takeFocus();
    }

    // The rows on screen, and as many again on either side, keep their delegates through a
    // search; the rest of the list changes in blocks.
    onQueryChanged: {
        const top = list.indexAt(list.width / 2, list.contentY);
        const bottom = list.indexAt(list.width / 2, list.contentY + list.height - 1);
        const first = top < 0 ? 0 : top;
        const last = bottom < 0 ? nodes.count - 1 : bottom;
        const margin = Math.ceil(list.height / rowHeight);
        nodes.search(query, first - margin, last + margin);
    }
    onSheetChanged: {
        if (sheet)
            sheet.attachScroll(list);
    }

    // Opened from the keyboard, the current row has the focus.
    Connections {
        target: content.sheet

        function onOpened() {
            if (content.sheet.tie.fromKeyboard)
                content.takeKeyboardFocus();
        }
    }
    NodeListModel {
        id: nodes

        names: content.names
    }
    NumberAnimation {
        id: scroll

        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }
    ListView {
        id: list

        objectName: "nodeList"
        anchors.fill: parent
        anchors.leftMargin: Dp.w(16)
        anchors.rightMargin: Dp.w(16)
        anchors.topMargin: Dp.h(8)
        clip: true
        model: nodes
        reuseItems: true
        // Only the rows on screen, made at once: a row made in the background for the buffer
        // could still be on its way when a search removes it.
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        delegate: DoraNodeListItem {
            required name
            required code
            required delay

            width: ListView.view.width
            isSelected: content.pickedName.length > 0 ? name === content.pickedName : name === content.currentName
            tapHandler: content.pickedName.length === 0 ? () => content.pick(name) : null
        }
    }
}
