// SPDX-License-Identifier: GPL-3.0-or-later
// The modal bottom sheet: the handle, the header (close disc, centred title, trailing disc or an
// empty space of its size), a divider, the optional search bar and the caller's content, then a
// 16-unit bottom gap. Its height is a fraction of the window between `minChildSize` and
// `maxChildSize`, opening at `initialChildSize`. A drag on the handle or header resizes it; a
// drag that ends below the minimum, or a quick downward fling, closes it. Content that hands its
// list to `attachScroll` drags the sheet down with an overscroll at the list's top. A tap outside,
// Esc and the close disc close it without a value; the content may call `finish(value)`.
// It belongs to the screen that opened it: when that screen goes, it closes at once, without its
// transition. Closing, it gives the keyboard's focus back to the control that had it when it
// opened. It opens on the control the content declares (`initialFocus`), else on its close disc;
// opened from the keyboard, that control shows its ring (see PopupTie). The content may take the
// focus where it belongs once the sheet has `opened` (`tie.fromKeyboard`).
import QtQuick
import Ravik.UI
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts

Popup {
    id: sheet

    property string title
    property Component builder
    // The content's initial properties.
    property var contentProperties: ({})
    property string trailingIcon
    property var trailingTapHandler: null
    property var searchChangedHandler: null
    property bool showSearch: false
    property string searchHint: "搜索..."
    property real initialChildSize: 0.65
    property real minChildSize: 0.4
    property real maxChildSize: 0.9
    // Downward speed, in window heights per second, of a fling that closes the sheet.
    property real closingFlingSpeed: 1.5

    readonly property var colors: Theme.panel
    readonly property real windowHeight: parent ? parent.height : 0
    // The height as a fraction of the window, and the downward offset of a drag in progress.
    property real fraction: initialChildSize
    property real dragOffset: 0
    readonly property Item content: contentHolder.children.length > 0 ? contentHolder.children[0] : null
    readonly property alias searchField: searchInput
    property bool done: false
    property var result
    // The control the sheet opens on (null: its close disc).
    property Item initialFocus: null
    readonly property PopupTie tie: PopupTie {
        popup: sheet
        initialFocus: sheet.initialFocus
        closeControl: closeDisc
    }

    signal finished(var value)

    function finish(value) {
        if (done)
            return;
        result = value;
        close();
    }

    // The end of a drag that moved the sheet `offset` pixels down from its height at the start,
    // at `speed` pixels per second downwards.
    function endDrag(offset, speed) {
        const h = windowHeight > 0 ? windowHeight : 1;
        const next = fraction - offset / h;
        dragOffset = 0;
        if (next < minChildSize || speed / h > closingFlingSpeed) {
            finish(undefined);
            return;
        }
        fraction = Math.min(maxChildSize, Math.max(minChildSize, next));
    }

    // Lets the content's list drag the sheet down when pulled at its top.
    function attachScroll(list: Flickable) {
        list.boundsBehavior = Flickable.DragOverBounds;
        list.verticalOvershootChanged.connect(() => {
            if (list.dragging && list.verticalOvershoot < 0)
                sheet.dragOffset = -list.verticalOvershoot;
        });
        list.draggingChanged.connect(() => {
            if (!list.dragging && sheet.dragOffset > 0)
                sheet.endDrag(sheet.dragOffset, -list.verticalVelocity);
        });
    }

    x: 0
    width: parent ? parent.width : 0
    height: Math.max(0, windowHeight * fraction - dragOffset)
    y: windowHeight - height
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.38)
        Accessible.name: "Dismiss"
    }
    background: Rectangle {
        color: sheet.colors.background
        radius: Dp.r(20)

        // Square bottom corners: only the top ones are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }
    enter: Transition {
        NumberAnimation {
            property: "dragOffset"
            from: sheet.windowHeight * sheet.initialChildSize
            to: 0
            duration: 220
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: 120
        }
    }

    // The body holds ids that the sheet reads, so it is made at once (not deferred as a content
    // item is) and shown as the content item.
    readonly property Item contentBody: ColumnLayout {
        spacing: 0

        // Handle and header: the drag area that resizes the sheet.
        Item {
            id: header

            objectName: "sheetHeader"
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight

            DragHandler {
                id: headerDrag

                target: null
                xAxis.enabled: false
                property real speed: 0
                onActiveChanged: {
                    if (active)
                        return;
                    sheet.endDrag(sheet.dragOffset, speed);
                }
                // In window coordinates: the header moves with the sheet while it is dragged.
                onCentroidChanged: {
                    if (!active)
                        return;
                    const t = centroid.scenePosition.y - centroid.scenePressPosition.y;
                    speed = centroid.velocity.y;
                    if (t >= 0) {
                        sheet.dragOffset = t;
                    } else {
                        // Upwards: grow, at most to the largest size.
                        const h = sheet.windowHeight > 0 ? sheet.windowHeight : 1;
                        sheet.dragOffset = -Math.min(-t, (sheet.maxChildSize - sheet.fraction) * h);
                    }
                }
            }

            ColumnLayout {
                id: headerColumn

                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                Rectangle {
                    objectName: "sheetHandle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: Dp.h(10)
                    implicitWidth: Dp.w(40)
                    implicitHeight: Dp.h(4)
                    radius: height / 2
                    color: sheet.colors.border
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Dp.w(16)
                    Layout.rightMargin: Dp.w(16)
                    Layout.topMargin: Dp.h(10)
                    Layout.bottomMargin: Dp.h(12)
                    spacing: Dp.w(8)

                    DoraRoundButton {
                        id: closeDisc

                        objectName: "closeButton"
                        iconName: "close"
                        colors: sheet.colors
                        Accessible.name: "Close"
                        onClicked: sheet.finish(undefined)
                    }
                    Text {
                        objectName: "sheetTitle"
                        Layout.fillWidth: true
                        text: sheet.title
                        color: sheet.colors.textPrimary
                        font: Theme.textStyle(17, Font.Bold)
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                    }
                    DoraRoundButton {
                        objectName: "trailingButton"
                        visible: sheet.trailingIcon.length > 0
                        iconName: sheet.trailingIcon
                        colors: sheet.colors
                        onClicked: {
                            if (typeof sheet.trailingTapHandler === "function")
                                sheet.trailingTapHandler(); // qmllint disable type
                        }
                    }
                    Item {
                        objectName: "trailingSpace"
                        visible: sheet.trailingIcon.length === 0
                        implicitWidth: Dp.r(36)
                        implicitHeight: Dp.r(36)
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: sheet.colors.divider
        }
        Rectangle {
            id: searchBar

            objectName: "searchBar"
            visible: sheet.showSearch
            Layout.fillWidth: true
            Layout.leftMargin: Dp.w(16)
            Layout.rightMargin: Dp.w(16)
            Layout.topMargin: Dp.h(12)
            Layout.bottomMargin: Dp.h(4)
            // The field's box: its outline is the field's focus ring.
            readonly property bool focused: searchInput.activeFocus

            implicitHeight: Dp.h(44)
            radius: Dp.r(12)
            color: sheet.colors.surface
            border.width: focused ? Dp.r(2) : 0
            border.color: sheet.colors.ringOn(color)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Dp.w(12)
                anchors.rightMargin: Dp.w(4)
                spacing: Dp.w(8)

                Text {
                    text: "search"
                    color: sheet.colors.textSecondary
                    font: Theme.icon(20)
                }
                DoraInput {
                    id: searchInput

                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    placeholderText: sheet.searchHint
                    placeholderTextColor: sheet.colors.textSecondary
                    onTextChanged: {
                        if (typeof sheet.searchChangedHandler === "function")
                            sheet.searchChangedHandler(text); // qmllint disable type
                    }
                }
                AbstractButton {
                    id: clearButton

                    objectName: "clearButton"
                    visible: searchInput.text.length > 0
                    implicitWidth: Dp.r(36)
                    implicitHeight: Dp.r(36)
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.name: "Clear"
                    onClicked: searchInput.clear()
                    Keys.onReturnPressed: clicked()

                    contentItem: Text {
                        text: "cancel"
                        color: sheet.colors.textSecondary
                        font: Theme.icon(18)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: clearButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                        border.width: clearButton.visualFocus ? 2 : 0
                        border.color: sheet.colors.focusRing
                    }

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }
        Item {
            id: contentHolder

            objectName: "sheetContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: Dp.h(16)
        }
    }
    contentItem: contentBody

    Component.onCompleted: {
        if (!builder)
            return;
        const item = builder.createObject(contentHolder, contentProperties);
        if (!item)
            return;
        item.anchors.fill = contentHolder;
        if ("sheet" in item)
            item.sheet = sheet;
    }

    onClosed: {
        if (done)
            return;
        done = true;
        // Before the callers hear of it: a dialog they open next finds the focus back in place.
        tie.giveBackFocus();
        finished(result);
        destroy();
    }
}
