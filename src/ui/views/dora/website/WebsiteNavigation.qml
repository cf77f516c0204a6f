// SPDX-License-Identifier: GPL-3.0-or-later
// The website directory at the foot of the dashboard: the quick-tag row (the operator's remote
// sites, the user's own tags and sites added from the directory) ending in the add pill, and
// the collapsible "网站导航" panel with the web search field, the nine category chips and a
// pager with one grid of site cards per category. Its texts are the same in every language.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

ColumnLayout {
    id: nav

    property bool _isExpanded: false
    // The pages exist from the panel's first opening on.
    property bool pagesMade: false
    property string _selectedCategory: "search"
    readonly property alias directory: dir
    readonly property var colors: Theme.panel
    readonly property var categories: dir.categories
    // Outlives the directory's own properties: an opening that fails after it has gone shows
    // nothing.
    readonly property var life: ({
            "alive": true
        })
    // The open add-tag dialog, or null.
    property var addTagDialog: null
    property Component addTagComponent

    // Addresses from the operator's list pass the URL guard; the user's own and the built-in
    // ones open as they are. Returns the fail dialog when the address could not be opened.
    function _openUrl(url: string, fromOperator: bool): var {
        const opened = fromOperator ? UrlOpener.openServerUrl(url) : UrlOpener.openUrl(url);
        if (!opened && life.alive)
            return DoraDialogs.showFail(nav, "无法打开链接");
        return null;
    }
    function _performSearch() {
        const address = dir.searchAddress(searchField.text);
        if (address.length === 0)
            return;
        searchField.text = "";
        nav._openUrl(address, false);
    }
    function _showAddTagDialog(): var {
        addTagComponent = addTagComponent || Qt.createComponent("qrc:/qt/qml/Ravik/UI/WebsiteAddTagDialog.qml");
        const dialog = DoraDialogs.open(addTagComponent, nav, {
            "directory": dir
        });
        addTagDialog = dialog;
        const life = nav.life;
        dialog.finished.connect(() => {
            if (life.alive && nav.addTagDialog === dialog)
                nav.addTagDialog = null;
        });
        return dialog;
    }
    function categoryIndex(id: string): int {
        return Math.max(0, categories.findIndex(c => c.id === id));
    }
    // A chip's tap: the pager jumps to the page, then the chip is marked.
    function selectCategory(id: string) {
        pager.jumpTo(categoryIndex(id));
        _selectedCategory = id;
    }

    objectName: "WebsiteNavigation"
    spacing: Dp.h(12)
    Component.onCompleted: dir.load()
    // The chip of the page shown stays in view.
    on_SelectedCategoryChanged: chips.positionViewAtIndex(categoryIndex(_selectedCategory), ListView.Contain)
    on_IsExpandedChanged: {
        if (_isExpanded)
            pagesMade = true;
    }
    // The add-tag dialog belongs to the directory: it goes with it (DoraDialogs.open).
    Component.onDestruction: life.alive = false

    WebsiteDirectory {
        id: dir
    }

    // The quick-tag row: the tags scroll, the add pill ends the row and stays in view however
    // many tags there are. The tags take what the pill leaves, up to their own width, through the
    // layout's own sizes: a width bound to the row's would change while the row is being laid
    // out, and the dashboard's column would give up laying out.
    RowLayout {
        id: tagBar

        Layout.fillWidth: true
        Layout.preferredHeight: Dp.h(40)
        spacing: 0

        Flickable {
            id: tagRow

            objectName: "quickTagRow"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: tagLine.implicitWidth
            Layout.maximumWidth: tagLine.implicitWidth
            Layout.preferredHeight: Dp.h(40)
            contentWidth: tagLine.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: tagLine

                height: tagRow.height
                spacing: Dp.w(8)

                Repeater {
                    model: dir.quickTags

                    delegate: Item {
                        id: tagCell

                        required property string siteId
                        required property string name
                        required property string url

                        width: quickTag.implicitWidth
                        height: tagLine.height

                        WebsiteQuickTag {
                            id: quickTag

                            objectName: "quickTag_" + tagCell.siteId
                            anchors.verticalCenter: parent.verticalCenter
                            name: tagCell.name
                            faviconSource: dir.faviconUrl(tagCell.url, 32)
                            onClicked: nav._openUrl(tagCell.url, dir.isRemote(tagCell.siteId))
                            onRemoveRequested: dir.remove(tagCell.siteId)
                        }
                    }
                }
            }
        }

        AbstractButton {
            id: addPill

            objectName: "addTagButton"
            Layout.leftMargin: tagLine.implicitWidth > 0 ? Dp.w(8) : 0
            implicitHeight: Dp.h(34)
            leftPadding: Dp.w(12)
            rightPadding: Dp.w(14)
            focusPolicy: Qt.StrongFocus
            onClicked: nav._showAddTagDialog()
            Keys.onReturnPressed: clicked()

            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.width: addPill.visualFocus ? 2 : 1
                border.color: addPill.visualFocus ? nav.colors.focusRing : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
            }
            contentItem: Row {
                spacing: Dp.w(4)

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "add"
                    font: Theme.icon(18)
                    color: nav.colors.accentText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "添加"
                    font: Theme.textStyle(13, Font.Medium)
                    color: nav.colors.accentText
                }
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    // The panel.
    Rectangle {
        objectName: "navigationPanel"
        Layout.fillWidth: true
        implicitHeight: panelColumn.implicitHeight
        radius: Dp.r(16)
        color: nav.colors.surface
        border.width: 1
        border.color: nav.colors.border

        ColumnLayout {
            id: panelColumn

            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            AbstractButton {
                id: titleRow

                objectName: "navigationTitle"
                Layout.fillWidth: true
                implicitHeight: Dp.h(52)
                leftPadding: Dp.w(16)
                rightPadding: Dp.w(16)
                focusPolicy: Qt.StrongFocus
                onClicked: nav._isExpanded = !nav._isExpanded
                Keys.onReturnPressed: clicked()

                background: Item {
                    // Keyboard focus: a ring inside the panel's edge.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: Dp.r(4)
                        radius: Dp.r(12)
                        color: "transparent"
                        visible: titleRow.visualFocus
                        border.width: 2
                        border.color: nav.colors.focusRing
                    }
                }
                contentItem: RowLayout {
                    spacing: Dp.w(8)

                    // Beside the title, which says it.
                    Text {
                        text: "explore"
                        font: Theme.icon(20)
                        color: Theme.accent
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "网站导航"
                        font: Theme.textStyle(15, Font.Bold)
                        color: nav.colors.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "navigationChevron"
                        text: nav._isExpanded ? "expand_less" : "expand_more"
                        font: Theme.icon(22)
                        color: nav.colors.textSecondary
                    }
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            ColumnLayout {
                objectName: "navigationContent"
                visible: nav._isExpanded
                Layout.fillWidth: true
                Layout.leftMargin: Dp.w(12)
                Layout.rightMargin: Dp.w(12)
                Layout.bottomMargin: Dp.h(12)
                spacing: Dp.h(10)

                DoraTextField {
                    id: searchField

                    objectName: "websiteSearchField"
                    Layout.fillWidth: true
                    prefixIcon: "search"
                    hint: "使用谷歌搜索"
                    keyboardType: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                    onAccepted: nav._performSearch()
                }

                // The chips' row reaches a focus ring's width past the chips on every side, so
                // that the ring round a chip, outside its edge, is not cut off.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Dp.h(36)

                    ListView {
                        id: chips

                        readonly property real ringRoom: Dp.r(4) + 2

                        objectName: "categoryChips"
                        anchors.fill: parent
                        anchors.margins: -ringRoom
                        leftMargin: ringRoom
                        rightMargin: ringRoom
                        orientation: ListView.Horizontal
                        spacing: Dp.w(8)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: nav.categories

                        delegate: AbstractButton {
                            id: chip

                            required property var modelData
                            required property int index
                            readonly property bool selected: nav._selectedCategory === modelData.id

                            objectName: "categoryChip_" + modelData.id
                            y: chips.ringRoom
                            height: chips.height - 2 * chips.ringRoom
                            leftPadding: Dp.w(12)
                            rightPadding: Dp.w(12)
                            focusPolicy: Qt.StrongFocus
                            onClicked: nav.selectCategory(modelData.id)
                            Keys.onReturnPressed: clicked()

                            background: Rectangle {
                                radius: height / 2
                                color: chip.selected ? Theme.accent : "transparent"
                                border.width: chip.selected ? 0 : 1
                                border.color: nav.colors.border

                                // Keyboard focus: a ring just outside the chip, the panel's own
                                // fill between it and a selected chip's accent.
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: -Dp.r(4)
                                    radius: height / 2
                                    color: "transparent"
                                    visible: chip.visualFocus
                                    border.width: 2
                                    border.color: nav.colors.focusRing
                                }
                            }
                            contentItem: Row {
                                spacing: Dp.w(4)

                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.icon
                                    font: Theme.icon(16)
                                    color: chip.selected ? nav.colors.labelOn(Theme.accent) : nav.colors.textSecondary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.label
                                    font: Theme.textStyle(13, Font.Medium)
                                    color: chip.selected ? nav.colors.labelOn(Theme.accent) : nav.colors.textSecondary
                                }
                            }
                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                }

                // Its pages are made when the panel first opens, so a closed directory loads no
                // favicons.
                ListView {
                    id: pager

                    function jumpTo(page: int) {
                        currentIndex = page;
                        positionViewAtIndex(page, ListView.Beginning);
                    }

                    objectName: "categoryPager"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Dp.h(320)
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    highlightMoveDuration: 0
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    model: nav.pagesMade ? nav.categories : []
                    onCountChanged: jumpTo(nav.categoryIndex(nav._selectedCategory))
                    onCurrentIndexChanged: {
                        if (moving && currentIndex >= 0)
                            nav._selectedCategory = nav.categories[currentIndex].id;
                    }
                    onMovementEnded: {
                        if (currentIndex >= 0)
                            nav._selectedCategory = nav.categories[currentIndex].id;
                    }

                    delegate: GridView {
                        id: page

                        required property var modelData

                        objectName: "categoryPage_" + modelData.id
                        width: pager.width
                        height: pager.height
                        clip: true
                        cellWidth: width / 2
                        cellHeight: cellWidth / 2.2
                        boundsBehavior: Flickable.StopAtBounds
                        model: WebsiteCategoryModel {
                            category: page.modelData.id
                        }

                        delegate: Item {
                            id: cell

                            required property string siteId
                            required property string name
                            required property string url
                            required property string description

                            width: page.cellWidth
                            height: page.cellHeight

                            WebsiteCard {
                                objectName: "websiteCard_" + cell.siteId
                                anchors.fill: parent
                                anchors.margins: Dp.r(4)
                                // The chips lead to the other pages.
                                tabbable: page.ListView.isCurrentItem
                                name: cell.name
                                description: cell.description
                                faviconSource: dir.faviconUrl(cell.url, 64)
                                tagged: dir.tagUrls.indexOf(cell.url) >= 0 // qmllint disable type
                                onClicked: nav._openUrl(cell.url, false)
                                onMarkClicked: {
                                    if (tagged)
                                        dir.remove(dir.tagIdForUrl(cell.url));
                                    else
                                        dir.addBuiltIn(cell.siteId);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
