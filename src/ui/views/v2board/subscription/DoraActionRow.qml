// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's account actions: check-in, node update, renewal and traffic reset, four buttons
// of equal width. Each action reports through the panel dialogs, and only while the row is still
// shown. `update` is the dashboard's node update, asked for with `updateRequested`.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Layouts
import Ravik.Account
import Ravik.L10n

Item {
    id: row

    property DoraSubscriptionModel model: DoraSubscriptionModel {}
    // The last dialogs opened here: the fail dialog, the reset's question and the purchase sheet.
    property var failDialog: null
    property var confirmDialog: null
    property var purchaseSheet: null
    // Outlives the row's own properties: continuations test it before they act.
    readonly property var life: ({
            "alive": true
        })

    signal updateRequested

    implicitHeight: buttons.implicitHeight
    Component.onDestruction: life.alive = false

    function _switchToShop() {
        const home = DoraHomeKey.currentState as DoraHomePage;
        if (home)
            home.switchToPage();
    }

    function _handleCheckIn() {
        const life = row.life;
        const loading = DoraDialogs.showLoading(row, "签到中...");
        row.model.checkIn().then(result => {
            if (!life.alive)
                return;
            DoraDialogs.dismiss(loading);
            if (result.ok)
                DoraDialogs.showSuccess(row, result.message);
            else
                row.failDialog = DoraDialogs.showFail(row, result.message);
        });
    }

    function _handleResetTrafficPeriod() {
        const refusal = row.model.resetRefusal();
        if (refusal.length > 0) {
            row.failDialog = DoraDialogs.showFail(row, refusal);
            return;
        }
        confirmDialog = DoraDialogs.showConfirm(row, "重置流量周期", "您的流量已用完，确定要开启新的流量周期吗？", "确定", yes => {
            if (!yes || !row.life.alive)
                return;
            const life = row.life;
            const loading = DoraDialogs.showLoading(row, "处理中...");
            row.model.resetTrafficPeriod().then(result => {
                if (!life.alive)
                    return;
                DoraDialogs.dismiss(loading);
                if (result.ok)
                    DoraDialogs.showSuccess(row, result.message);
                else
                    row.failDialog = DoraDialogs.showFail(row, result.message);
            });
        });
    }

    function _handleRenewPlan() {
        const planId = row.model.renewPlanId();
        if (planId === null || planId === undefined) {
            _switchToShop();
            return;
        }
        const life = row.life;
        const loading = DoraDialogs.showLoading(row, "加载中...");
        row.model.loadRenewal(planId).then(result => {
            if (!life.alive)
                return;
            DoraDialogs.dismiss(loading);
            if (!result.ok) {
                row._switchToShop();
                return;
            }
            row.purchaseSheet = ShopDialogs.showPurchaseSheet(row, result.plan, result.paymentMethods, row.model.balance,
                null, () => V2Board.refreshUserData());
        });
    }

    RowLayout {
        id: buttons

        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Dp.w(8)

        Repeater {
            model: [
                {
                    "name": "checkInButton",
                    "icon": "event_available",
                    "tint": "#10B981",
                    "label": AppLocalizations.v2board_checkin,
                    "action": () => row._handleCheckIn()
                },
                {
                    "name": "updateButton",
                    "icon": "sync",
                    "tint": "#2196F3",
                    "label": AppLocalizations.update,
                    "action": () => row.updateRequested()
                },
                {
                    "name": "renewButton",
                    "icon": "autorenew",
                    "tint": "#F59E0B",
                    "label": AppLocalizations.v2board_renew,
                    "action": () => row._handleRenewPlan()
                },
                {
                    "name": "resetButton",
                    "icon": "restart_alt",
                    "tint": "#8B5CF6",
                    "label": AppLocalizations.v2board_reset,
                    "action": () => row._handleResetTrafficPeriod()
                }
            ]

            DoraActionButton {
                required property var modelData

                objectName: modelData.name
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                glyph: modelData.icon
                tint: modelData.tint
                text: modelData.label
                onClicked: modelData.action()
            }
        }
    }
}
