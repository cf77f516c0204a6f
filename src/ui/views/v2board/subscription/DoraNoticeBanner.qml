// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line notice banner: the notice at `index` (clamped into the list) with an information
// mark and a chevron, in the information colour. A tap opens it; a horizontal swipe asks for the
// next (to the left) or the previous notice (to the right). Nothing pages by itself. From the
// keyboard, Tab reaches it, Enter or Space opens it and the arrows page as the swipes do.
import QtQuick
import Ravik.UI
import QtQuick.Layouts

Rectangle {
    id: banner

    // Rows with `title` (V2Board.notices).
    property var notices: null
    property int index: 0
    property DoraSubscriptionModel model: null
    readonly property int count: notices ? notices.count : 0
    readonly property int shownIndex: model ? model.clampNoticeIndex(index, count) : 0
    readonly property var shown: count > 0 ? notices.get(shownIndex) : null
    readonly property var colors: Theme.panel
    // The information blue made readable on the banner's wash of it, over the dashboard's page.
    readonly property color ink: colors.readableOnWash(colors.info, color, colors.background)

    // The banner asks: `velocity` is along the drag, in pixels per second.
    signal swiped(real velocity)
    signal tapped(var notice)

    // Opens the notice shown, as a tap does.
    function open() {
        if (shown)
            tapped(shown);
    }

    implicitHeight: Dp.h(40)
    radius: Dp.r(12)
    color: Qt.alpha(colors.info, 0.1)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: shown ? shown.title : ""
    Keys.onReturnPressed: open()
    Keys.onEnterPressed: open()
    Keys.onSpacePressed: open()
    Keys.onLeftPressed: swiped(1)
    Keys.onRightPressed: swiped(-1)

    // Keyboard focus: a ring just outside the banner (a press gives it no focus).
    Rectangle {
        objectName: "noticeFocusRing"
        anchors.fill: parent
        anchors.margins: -Dp.r(4)
        radius: banner.radius + Dp.r(4)
        color: "transparent"
        visible: banner.activeFocus
        border.width: 2
        border.color: banner.colors.focusRing
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Dp.w(12)
        anchors.rightMargin: Dp.w(8)
        spacing: Dp.w(8)

        Text {
            text: "info"
            font: Theme.icon(18)
            color: banner.ink
        }
        Text {
            objectName: "noticeBannerTitle"
            Layout.fillWidth: true
            text: banner.shown ? banner.shown.title : ""
            color: banner.ink
            font: Theme.textStyle(13, Font.Medium)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            text: "chevron_right"
            font: Theme.icon(18)
            color: banner.ink
        }
    }

    MouseArea {
        id: touch

        property real startX: 0
        property double startTime: 0

        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        preventStealing: true
        onPressed: mouse => {
            startX = mouse.x;
            startTime = Date.now();
        }
        onReleased: mouse => {
            const moved = mouse.x - startX;
            if (Math.abs(moved) < Dp.w(12)) {
                banner.open();
                return;
            }
            const seconds = Math.max(1, Date.now() - startTime) / 1000;
            banner.swiped(moved / seconds);
        }
    }
}
