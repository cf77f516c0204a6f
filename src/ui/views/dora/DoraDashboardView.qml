// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard: header, notices, the mode switch, the power button with run time and speeds,
// the node card, the subscription card, the action row and the website directory, in one
// scrolling column. The power button checks the subscription and the nodes before it connects
// and downloads the nodes when none are loaded; the node card opens the node selector.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.L10n
import Ravik.State

Item {
    id: dashboard

    objectName: "DoraDashboardView"

    // The power button was just tapped and takes no other tap yet.
    readonly property alias busy: dashModel.busy
    property alias noticeIndex: notices.noticeIndex
    property alias popupChecked: notices.popupChecked
    property alias expiryChecked: notices.expiryChecked
    property bool updateChecked: false
    readonly property alias model: dashModel
    readonly property var colors: Theme.panel
    // The open selector's sheet, or null.
    property var selectorSheet: null
    // The loading dialog of the node download on the way to a connect, or null.
    property var downloadDialog: null
    // The last failure the power button showed, or null.
    property var failDialog: null
    // The last snack bar shown here, or null.
    property var snackBar: null
    // How long the bar that says the delay test runs stays, in milliseconds (0: until dismissed).
    property int testingNoticeDuration: 1500
    // What floats over the dashboard's bottom (the home frame's navigation), 8 above it included:
    // a control the keyboard moves to is scrolled above it.
    property real floatingInset: 0
    // On a page too short for the design (a short window, less the title and the messages'
    // bands), the column's gaps and the power button close up, to half at the most, so that the
    // subscription card's figures show at rest above what floats over the bottom. Summed from the
    // parts' own heights, the run time and the speeds counted as while the proxy runs, so that
    // neither a start nor a snack bar changes it.
    readonly property real fit: {
        const gaps = Dp.h(12) + 5 * Dp.h(16) + Dp.h(12) + 2 * Dp.h(14);
        const power = Dp.r(140);
        const running = runningMetrics.height + Math.max(speedMetrics.height, speedIconMetrics.height);
        const fixed = headerPlaceholder.implicitHeight + notices.implicitHeight + modeToggle.implicitHeight + 2 * Dp.h(14) + running + nodeCard.implicitHeight + subscriptionCard.figuresBottom;
        return Math.max(0.5, Math.min(1, (height - floatingInset - fixed) / (gaps + power)));
    }
    // What the shown snack bar takes of the dashboard's bottom, 8 above it included: the
    // scrolling column ends above it, so that the bar covers none of its controls.
    readonly property real snackRoom: snackBar && snackBar.visible && snackBar.parent ? Math.max(0, height - mapFromItem(snackBar.parent, 0, snackBar.y).y + Dp.h(8)) : 0
    // Outlives the dashboard's own properties: continuations test it before they act.
    readonly property var life: ({
            "alive": true
        })

    // Runs `step` after `ms` milliseconds unless the dashboard has gone by then.
    function later(ms: int, step: var) {
        const timer = timerComponent.createObject(dashboard, {
            "interval": Math.max(1, ms)
        });
        timer.triggered.connect(() => {
            timer.destroy();
            step();
        });
        timer.start();
    }

    function _formatConnectionTime(): string {
        return dashModel.runTimeText;
    }

    // The power button's action; `isRunning` is the state the button showed. The model asks the
    // controller; a missing subscription is said here, and how a start of any control ended
    // for want of nodes by `onStartFailed`.
    function _toggleVpn(isRunning: bool) {
        const life = dashboard.life;
        dashModel.toggleConnection(isRunning).then(outcome => {
            if (!life.alive)
                return;
            if (outcome === DoraDashboardModel.ConnectOutcome.NoSubscription)
                dashboard._showNoSubscriptionDialog();
        });
    }

    function _showNoSubscriptionDialog() {
        const dialog = DoraDialogs.open(noSubscriptionDialog, dashboard, {});
        dialog.finished.connect(value => {
            if (value !== "shop")
                return;
            // After the next frame, on the home frame when there is one.
            Qt.callLater(() => {
                const home = DoraHomeKey.currentState as DoraHomePage;
                if (home)
                    home.switchToPage();
            });
        });
        return dialog;
    }

    function _setMode(mode: int) {
        ConfigFacade.setMode(mode);
    }

    function _showNoNodesSnackBar() {
        snackBar = snackBarComponent.createObject(dashboard, {
            "message": AppLocalizations.v2board_noNodes,
            "fill": "#F59E0B",
            "textColor": Theme.panel.labelOn("#F59E0B"),
            // Above the floating bottom navigation (20 above the window's bottom, 56 high).
            "clearance": Dp.h(20 + 56 + 12),
            "actionText": AppLocalizations.update,
            "actionHandler": () => dashboard._handleUpdateNodes(),
            "duration": 0
        });
        return snackBar;
    }

    function _showNodeSelector() {
        if (!dashModel.hasGroups) {
            const bar = _showNoNodesSnackBar();
            bar.open();
            return;
        }
        const groupName = dashModel.groupName;
        const names = dashModel.proxyNames();
        const current = dashModel.currentNodeIn(groupName) || "";
        const title = dashModel.mode === Enums.Mode.global ? AppLocalizations.v2board_globalProxyTitle : AppLocalizations.v2board_selectNodeTitle;
        // The sheet can finish closing after the dashboard is gone: its handler asks the life it
        // was given, not the dashboard.
        const life = dashboard.life;
        let sheet = null;
        sheet = DoraBottomSheet.show(dashboard, title, selectorContent, {
            "trailingIcon": "bolt",
            "onTrailingTap": () => {
                dashModel.delayTest(groupName, names);
                dashboard.snackBar = snackBarComponent.createObject(dashboard, {
                    "message": AppLocalizations.v2board_testing,
                    "duration": dashboard.testingNoticeDuration
                });
                dashboard.snackBar.open();
            },
            "showSearch": true,
            "searchHint": AppLocalizations.v2board_searchNode,
            "onSearchChanged": text => {
                if (sheet && sheet.content)
                    sheet.content.query = text.toLowerCase();
            },
            "onClosed": () => {
                if (life.alive)
                    dashboard.selectorSheet = null;
            }
        });
        const content = sheet.content;
        content.groupName = groupName;
        content.currentName = current;
        content.names = names;
        // Looked up by the list's model: a lookup in the script array would make a script string
        // of every name.
        content.initialIndex = content.model.indexOfName(current);
        content.pickHandler = name => {
            dashModel.selectNode(groupName, name);
            dashboard.later(150, () => {
                if (!sheet.done)
                    sheet.finish(undefined);
            });
        };
        selectorSheet = sheet;
        Qt.callLater(() => {
            if (!sheet.done)
                content.scrollToInitial();
        });
    }

    function _handleUpdateNodes() {
        const life = dashboard.life;
        const loading = DoraDialogs.showLoading(dashboard, AppLocalizations.v2board_nodeDownloadingWait);
        dashModel.updateNodes().then(outcome => {
            if (!life.alive)
                return;
            DoraDialogs.dismiss(loading);
            // A proxy that ran before is started again: say whether it came back.
            if (!outcome.updated)
                DoraDialogs.showFail(dashboard, outcome.refusal.length > 0 ? outcome.refusal : AppLocalizations.v2board_nodeUpdateFailed, outcome.refusal.length > 0 ? 6000 : undefined);
            else if (outcome.connection === "lost")
                DoraDialogs.showFail(dashboard, AppLocalizations.v2board_nodeUpdateDisconnected);
            else if (outcome.connection === "restored")
                DoraDialogs.showSuccess(dashboard, AppLocalizations.v2board_nodeUpdateReconnected);
            else
                DoraDialogs.showSuccess(dashboard, AppLocalizations.v2board_nodeDownloadSuccess);
        });
    }

    Component.onDestruction: life.alive = false

    DoraDashboardModel {
        id: dashModel
        shown: dashboard.visible && !RenderState.paused
    }
    Connections {
        target: dashModel
        function onDownloadingChanged() {
            if (dashModel.downloading) {
                dashboard.downloadDialog = DoraDialogs.showLoading(dashboard, AppLocalizations.v2board_nodeDownloadingWait);
            } else if (dashboard.downloadDialog) {
                DoraDialogs.dismiss(dashboard.downloadDialog);
                dashboard.downloadDialog = null;
            }
        }
        function onNodesDownloaded() {
            DoraDialogs.showSuccess(dashboard, AppLocalizations.v2board_nodeDownloadSuccess);
        }
        function onStartFailed(outcome) {
            if (outcome === DoraDashboardModel.ConnectOutcome.DownloadFailed)
                dashboard.failDialog = DoraDialogs.showFail(dashboard, AppLocalizations.v2board_nodeDownloadFailed);
            else if (outcome === DoraDashboardModel.ConnectOutcome.ProfileRefused)
                dashboard.failDialog = DoraDialogs.showFail(dashboard, dashModel.refusal, 6000);
            else if (outcome === DoraDashboardModel.ConnectOutcome.NodeConfigEmpty)
                dashboard.failDialog = DoraDialogs.showFail(dashboard, AppLocalizations.v2board_nodeConfigEmpty);
        }
        function onNodeChanged() {
            const sheet = dashboard.selectorSheet;
            if (!sheet || sheet.done || !sheet.content)
                return;
            const current = dashModel.currentNodeIn(sheet.content.groupName);
            // A group gone since the opening keeps the name it had.
            if (current !== undefined && current !== null)
                sheet.content.currentName = current;
        }
    }
    Component {
        id: timerComponent

        Timer {
            repeat: false
        }
    }
    Component {
        id: noSubscriptionDialog

        DoraNoSubscriptionDialog {
            objectName: "noSubscriptionDialog"
        }
    }
    Component {
        id: snackBarComponent

        DoraSnackBar {}
    }
    Component {
        id: selectorContent

        DoraNodeSelectorList {
            objectName: "nodeSelector"
        }
    }

    FontMetrics {
        id: runningMetrics

        font: Theme.textStyle(22, Font.Bold)
    }
    FontMetrics {
        id: speedMetrics

        font: Theme.textStyle(13, Font.Medium)
    }
    FontMetrics {
        id: speedIconMetrics

        font: Theme.icon(16)
    }

    Flickable {
        id: scroller

        objectName: "dashboardScroll"
        anchors.fill: parent
        anchors.bottomMargin: dashboard.snackRoom
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        ScrollBar.vertical: CommonScrollBar {}

        FocusReveal {
            flickable: scroller
            bottomInset: Math.max(0, dashboard.floatingInset - dashboard.snackRoom)
        }

        ColumnLayout {
            id: column

            x: Dp.w(20)
            width: scroller.width - Dp.w(40)
            spacing: Dp.h(16) * dashboard.fit

            // The header row (brand, language, chat, theme) and the update offer, asked of the
            // panel once for this dashboard.
            Item {
                id: headerPlaceholder

                objectName: "dashboardHeaderPlaceholder"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(12) * dashboard.fit
                implicitHeight: header.implicitHeight

                readonly property alias header: header
                readonly property alias updateOffer: updateOffer

                DoraHeaderRow {
                    id: header

                    objectName: "dashboardHeader"
                    width: parent.width
                }
                DoraUpdateOffer {
                    id: updateOffer

                    screen: dashboard
                    Component.onCompleted: {
                        dashboard.updateChecked = true;
                        start();
                    }
                }
            }
            // The notice banner, while there are notices; its room always.
            DoraDashboardNotices {
                id: notices

                objectName: "dashboardNoticePlaceholder"
                Layout.fillWidth: true
            }
            DoraModeToggle {
                id: modeToggle

                objectName: "modeToggle"
                Layout.alignment: Qt.AlignHCenter
                mode: dashModel.mode
                onModeRequested: mode => dashboard._setMode(mode)
            }
            // The connection section.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(12) * dashboard.fit
                spacing: Dp.h(14) * dashboard.fit

                // Its margins hold its glow, which keeps its size.
                DoraPowerButton {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Dp.r(140) * dashboard.fit
                    Layout.preferredHeight: Dp.r(140) * dashboard.fit
                    Layout.topMargin: Dp.h(14)
                    Layout.bottomMargin: Dp.h(14)
                    running: dashModel.running
                    // A start under way, whichever control began it; a tap stops it.
                    busy: dashModel.starting
                    held: dashboard.busy
                    onClicked: dashboard._toggleVpn(dashModel.running)
                }
                Text {
                    objectName: "statusText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    // The run time ticks every second: behind another tab it waits, so that a
                    // hidden clock draws no frames.
                    Binding on text {
                        when: dashboard.visible
                        restoreMode: Binding.RestoreNone
                        value: dashModel.running ? dashboard._formatConnectionTime() : AppLocalizations.v2board_disconnected
                    }
                    color: dashModel.running ? dashboard.colors.textPrimary : dashboard.colors.textSecondary
                    font: Theme.textStyle(dashModel.running ? 22 : 16, dashModel.running ? Font.Bold : Font.Medium)
                }
                RowLayout {
                    objectName: "speedRow"
                    Layout.alignment: Qt.AlignHCenter
                    visible: dashModel.running
                    spacing: Dp.w(24)

                    Repeater {
                        // The figures are read by each row, not held in the model: a new
                        // sample changes two texts and makes no rows anew.
                        model: [
                            {
                                "name": "upSpeed",
                                "icon": "arrow_upward",
                                "tint": "#10B981"
                            },
                            {
                                "name": "downSpeed",
                                "icon": "arrow_downward",
                                "tint": "#F59E0B"
                            }
                        ]

                        Row {
                            id: figure

                            required property var modelData

                            spacing: Dp.w(4)

                            // It tells the two figures apart: deepened on the light look as
                            // the other coloured texts are.
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: figure.modelData.icon
                                font: Theme.icon(16)
                                color: dashboard.colors.asText(figure.modelData.tint)
                            }
                            Text {
                                objectName: figure.modelData.name
                                anchors.verticalCenter: parent.verticalCenter
                                text: (figure.modelData.name === "upSpeed" ? dashModel.upText : dashModel.downText) + " mb/s"
                                color: dashboard.colors.textSecondary
                                font: Theme.textStyle(13, Font.Medium)
                            }
                        }
                    }
                }
            }
            DoraNodeCard {
                id: nodeCard

                Layout.fillWidth: true
                hasGroups: dashModel.hasGroups
                nodeName: dashModel.nodeName
                code: dashModel.countryCode
                onClicked: dashboard._showNodeSelector()
            }
            // The subscription card, the action row (check-in, update, renew, reset) and the
            // website directory have their own components.
            DoraSubscriptionCard {
                id: subscriptionCard

                objectName: "subscriptionCardPlaceholder"
                Layout.fillWidth: true
            }
            DoraActionRow {
                objectName: "actionRowPlaceholder"
                Layout.fillWidth: true
                onUpdateRequested: dashboard._handleUpdateNodes()
            }
            WebsiteNavigation {
                objectName: "websiteDirectoryPlaceholder"
                Layout.fillWidth: true
            }
            // Room for the floating navigation.
            Item {
                Layout.fillWidth: true
                implicitHeight: Dp.h(100)
            }
        }
    }
}
