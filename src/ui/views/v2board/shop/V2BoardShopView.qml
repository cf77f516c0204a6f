// SPDX-License-Identifier: GPL-3.0-or-later
// The shop tab: loads the plans and payment methods once when made (and on pull to refresh and
// Retry), filters the plans into all, recurring and one-time ones and shows a plan card for each.
// Exactly one of four views: the loading ring, the error with Retry, "No Plan", or the list.
// (Not a bound-components file: Qt 6.4 makes no header or footer of a ListView in one.)

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n
import Ravik.Account

Rectangle {
    id: shop

    readonly property bool isDark: Theme.dark
    readonly property var colors: isDark ? Theme.panelDark : Theme.panelLight
    // The balance handed to every card, in cents.
    readonly property real balance: V2Board.userInfo ? V2Board.userInfo.balance : 0
    readonly property alias viewModel: shopModel
    // The header's customer-chat button and theme switch (the header row's actions), set by the
    // home frame; nothing is shown in their place until then.
    property Component headerActions: null
    // Pull distance that starts a refresh.
    readonly property real pullThreshold: Dp.h(70)
    // What floats over the shop's bottom (the home frame's navigation), 8 above it included: a
    // control the keyboard moves to is scrolled above it.
    property real floatingInset: 0

    color: colors.background

    ShopViewModel {
        id: shopModel
    }
    Component.onCompleted: shopModel.loadData()

    CommonCircleLoading {
        objectName: "loadingView"
        visible: shopModel.isLoading
        anchors.centerIn: parent
        width: Dp.r(48)
        height: Dp.r(48)
    }

    ColumnLayout {
        objectName: "errorView"
        visible: !shopModel.isLoading && shopModel.error !== null && shopModel.error !== undefined
        anchors.centerIn: parent
        width: parent.width - Dp.w(48)
        spacing: Dp.h(16)

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: Dp.r(64)
            implicitHeight: Dp.r(64)
            radius: width / 2
            color: Qt.rgba(1, 0.278, 0.341, 0.12)

            Text {
                anchors.centerIn: parent
                text: "error_outline"
                // Decoration: the text beside it says it.
                Accessible.ignored: true
                color: shop.colors.error
                font: Theme.icon(32)
            }
        }
        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            text: shopModel.error ? shopModel.error : ""
            color: shop.colors.textSecondary
            font: Theme.textStyle(14, Font.Normal)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ShopActionButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.minimumWidth: Dp.w(140)
            text: AppLocalizations.v2board_retry
            iconName: "refresh"
            fillColor: shop.colors.primary
            labelColor: shop.colors.onPrimary
            onClicked: shopModel.loadData()
        }
    }

    Text {
        objectName: "emptyView"
        visible: !shopModel.isLoading && !shopModel.error && shopModel.planCount === 0
        anchors.centerIn: parent
        text: AppLocalizations.v2board_noPlan
        color: shop.colors.textSecondary
        font: Theme.textStyle(15, Font.Normal)
    }

    ListView {
        id: list

        objectName: "planList"
        visible: !shopModel.isLoading && !shopModel.error && shopModel.planCount > 0
        anchors.fill: parent
        // Pulled also when it is shorter than the view.
        boundsBehavior: Flickable.DragOverBounds
        boundsMovement: Flickable.FollowBoundsBehavior
        clip: true
        spacing: Dp.h(16)
        model: shopModel.plans
        ScrollBar.vertical: CommonScrollBar {}

        FocusReveal {
            flickable: list
            bottomInset: shop.floatingInset
        }

        // A pull far enough down the top refreshes.
        property bool pulled: false
        onVerticalOvershootChanged: if (dragging && verticalOvershoot < -shop.pullThreshold) pulled = true
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false;
                shopModel.loadData();
            }
        }

        // The header, rows and footer reach the view and the page by their ids: this file cannot
        // bind its components (see the top), and qmllint 6.4 asks for bound ones.
        // qmllint disable unqualified
        header: Column {
            width: list.width
            // The header row as far down as the dashboard's and the user centre's.
            topPadding: Dp.h(12)
            bottomPadding: Dp.h(16)
            spacing: Dp.h(16)

            Text {
                objectName: "pullHint"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: list.verticalOvershoot < 0
                text: "refresh"
                color: "#9FE870"
                font: Theme.icon(22)
                rotation: Math.min(360, -list.verticalOvershoot / shop.pullThreshold * 360)
            }
            RowLayout {
                objectName: "shopHeader"
                x: Dp.w(20)
                width: parent.width - Dp.w(40)
                spacing: Dp.w(8)

                Text {
                    Layout.fillWidth: true
                    text: AppLocalizations.v2board_shop
                    color: shop.colors.textPrimary
                    font: Theme.textStyle(24, Font.Bold)
                    elide: Text.ElideRight
                }
                LanguageSelectorButton {}
                Loader {
                    objectName: "headerActions"
                    sourceComponent: shop.headerActions
                    visible: status === Loader.Ready
                }
            }
            Rectangle {
                objectName: "filterTabs"
                x: Dp.w(20)
                width: parent.width - Dp.w(40)
                height: Dp.h(44)
                radius: Dp.r(12)
                color: shop.colors.surface
                border.width: 1
                border.color: shop.colors.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Dp.r(4)
                    spacing: Dp.w(4)

                    Repeater {
                        model: [
                            {
                                "key": "all",
                                "icon": "apps"
                            },
                            {
                                "key": "recurring",
                                "icon": "autorenew"
                            },
                            {
                                "key": "onetime",
                                "icon": "bolt"
                            }
                        ]

                        AbstractButton {
                            id: tab

                            required property var modelData
                            readonly property bool selected: shop.viewModel.filter === modelData.key
                            readonly property string label: modelData.key === "all" ? AppLocalizations.v2board_all
                                : modelData.key === "recurring" ? AppLocalizations.v2board_recurring
                                : AppLocalizations.v2board_onetime

                            objectName: "filterTab_" + modelData.key
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.fillHeight: true
                            text: label
                            focusPolicy: Qt.StrongFocus
                            hoverEnabled: true
                            Accessible.checked: selected
                            onClicked: shop.viewModel.filter = modelData.key
                            Keys.onReturnPressed: clicked()

                            // The icon and label hold ids that the tab reads, so it is made at once
                            // (not deferred as a content item is) and shown as the content item.
                            readonly property Item face: Item {
                                Row {
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, tab.width - Dp.w(8))
                                    spacing: Dp.w(4)

                                    Text {
                                        id: tabIcon

                                        visible: tab.selected
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tab.modelData.icon
                                        color: shop.colors.onPrimary
                                        font: Theme.icon(15)
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth,
                                            tab.width - Dp.w(8) - (tab.selected ? tabIcon.width + Dp.w(4) : 0))
                                        text: tab.label
                                        color: tab.selected ? shop.colors.onPrimary : shop.colors.textSecondary
                                        font: Theme.textStyle(13, tab.selected ? Font.Bold : Font.Normal)
                                        // Long labels (Russian) shrink to fit the tab.
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: Dp.sp(9)
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                            contentItem: face
                            background: Rectangle {
                                radius: Dp.r(9)
                                color: tab.selected ? shop.colors.primary
                                    : tab.hovered ? shop.colors.surfaceVariant : "transparent"
                                border.width: tab.visualFocus && !tab.selected ? 2 : 0
                                border.color: shop.colors.focusRing

                                // On the selected tab the ring lies inside its accent, in the
                                // label's colour (no room for a ring outside it in the switch).
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 3
                                    radius: Math.max(0, parent.radius - 3)
                                    color: "transparent"
                                    visible: tab.visualFocus && tab.selected
                                    border.width: 2
                                    border.color: shop.colors.onPrimary
                                }
                            }
                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                }
            }
        }

        delegate: Item {
            id: row

            // The row's roles; a new plan at this position changes them in place.
            required property var model

            width: list.width
            implicitHeight: planCard.implicitHeight

            PlanCard {
                id: planCard

                x: Dp.w(20)
                width: parent.width - Dp.w(40)
                plan: ({
                        "id": row.model.id,
                        "name": row.model.name,
                        "content": row.model.content,
                        "weekPrice": row.model.weekPrice,
                        "monthPrice": row.model.monthPrice,
                        "quarterPrice": row.model.quarterPrice,
                        "halfYearPrice": row.model.halfYearPrice,
                        "yearPrice": row.model.yearPrice,
                        "twoYearPrice": row.model.twoYearPrice,
                        "threeYearPrice": row.model.threeYearPrice,
                        "onetimePrice": row.model.onetimePrice
                    })
                paymentMethods: shop.viewModel.paymentMethods
                screen: shop
                isDark: shop.isDark
                balance: shop.balance
                purchasedHandler: () => V2Board.refreshUserData()
            }
        }

        // Room for the floating navigation under the last plan.
        footer: Item {
            width: list.width
            height: Dp.h(100)
        }
        // qmllint enable unqualified
    }
}
