// SPDX-License-Identifier: GPL-3.0-or-later
// The user centre, the home frame's third tab: the header, the account's e-mail, the recharge and
// redeem actions, the balance card with the auto-renewal switch, the account menu (orders, traffic
// log, invitations, password, the operator's website) and sign-out, in one column that can always
// be pulled down to refresh the account. Everything shown comes from the sign-in state.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.Account
import Ravik.L10n

Item {
    id: view

    objectName: "V2BoardUserView"

    readonly property bool isDark: Theme.dark
    readonly property var colors: isDark ? Theme.panelDark : Theme.panelLight
    // How long sign-out may take before it is finished locally (milliseconds).
    property alias logoutLimit: account.logoutLimit
    // A pull-to-refresh is running.
    property bool refreshing: false
    // How far the column must be pulled down to refresh.
    readonly property real pullDistance: Dp.h(70)
    // What floats over the view's bottom (the home frame's navigation), 8 above it included: a
    // control the keyboard moves to is scrolled above it.
    property real floatingInset: 0
    // The last sheet, question and snack bar this screen opened (the tests read them).
    property var lastSheet: null
    property var lastQuestion: null
    property var lastSnackBar: null
    // Outlives the screen's own properties: continuations test it before they act.
    readonly property var life: ({
            "alive": true
        })
    readonly property alias scroller: scroller
    readonly property alias account: account

    // The first step: the panel client made ready and the extension configuration loaded.
    function _initApi() {
        const life = view.life;
        if (!life.alive)
            return;
        V2Board.init().then(() => {
            if (life.alive && Object.keys(V2Board.brenvoConfig).length === 0)
                V2Board.fetchSiteConfig();
        });
    }

    function _refresh() {
        if (refreshing)
            return;
        refreshing = true;
        const life = view.life;
        V2Board.refreshUserData().then(() => {
            if (life.alive)
                view.refreshing = false;
        });
    }

    function _showSnackBar(message: string): var {
        lastSnackBar = snackBarComponent.createObject(view, {
            "message": message
        });
        lastSnackBar.open();
        return lastSnackBar;
    }

    // Waits for `task` behind `loading`; see V2BoardUserSheets.afterTask.
    function _afterTask(task: var, loading: var, done: var) {
        V2BoardUserSheets.afterTask(task, loading, view.life, done);
    }

    function _showRechargeDialog(dark: bool) {
        const life = view.life;
        const recharge = rechargeModelComponent.createObject(view);
        recharge.loadPaymentMethods().then(error => {
            if (!life.alive)
                return;
            if (error !== null && error !== undefined) {
                recharge.destroy();
                DoraDialogs.showFail(view, AppLocalizations.current.v2board_settingFailed(error));
                return;
            }
            view.pendingRecharge = recharge;
            view.lastSheet = DoraBottomSheet.show(view, AppLocalizations.v2board_recharge, rechargeContent, {
                "initialChildSize": 0.85,
                "minChildSize": 0.5,
                "onClosed": value => {
                    // The model is the screen's child: it goes with the screen.
                    if (!life.alive)
                        return;
                    if (value === true)
                        view._submitRecharge(recharge, dark);
                    else
                        recharge.destroy();
                }
            });
            view.pendingRecharge = null;
        });
    }
    property var pendingRecharge: null

    function _submitRecharge(recharge: var, dark: bool) {
        if (!view.life.alive)
            return;
        const loading = DoraDialogs.showLoading(view, AppLocalizations.v2board_processing);
        _afterTask(recharge.submit(), loading, result => {
            recharge.destroy();
            switch (result.kind) {
            case PaymentResult.Paid:
                view._showRechargeSuccessDialog(result.amountText);
                V2Board.refreshUserData();
                break;
            case PaymentResult.Waiting:
            case PaymentResult.UrlRefused:
                // A page the browser was not given is waited for all the same: the order can
                // still be paid at the panel.
                view._showRechargeWaitingDialog(result.tradeNo, result.amountText, dark);
                break;
            case PaymentResult.Failed:
                DoraDialogs.showFail(view, AppLocalizations.current.v2board_rechargeFailed(result.message));
                break;
            }
        });
    }

    function _showRechargeWaitingDialog(tradeNo: string, amountText: string, dark: bool): var {
        return ShopDialogs.showRechargeWaiting(view, tradeNo, amountText, () => V2Board.refreshUserData(), dark);
    }

    function _showRechargeSuccessDialog(amountText: string): var {
        return DoraDialogs.open(rechargeSuccessComponent, view, {
            "amountText": amountText
        });
    }

    function _showRedeemDialog(dark: bool) {
        lastSheet = DoraBottomSheet.show(view, AppLocalizations.v2board_redeem, redeemContent, {
            "onClosed": code => {
                // Closed with the code once the panel has redeemed it.
                if (typeof code === "string" && view.life.alive)
                    DoraDialogs.showSuccess(view, AppLocalizations.v2board_rechargeSuccess);
            }
        });
    }

    function _handleChangePassword() {
        lastSheet = DoraBottomSheet.show(view, AppLocalizations.v2board_changePassword, passwordContent, {
            "onClosed": entered => {
                if (entered && typeof entered === "object")
                    view._changePassword(entered.current, entered.fresh);
            }
        });
    }

    function _changePassword(current: string, fresh: string) {
        if (!view.life.alive)
            return;
        const loading = DoraDialogs.showLoading(view, AppLocalizations.v2board_loading);
        _afterTask(account.changePassword(current, fresh), loading, error => {
            if (error === null || error === undefined)
                DoraDialogs.showSuccess(view, AppLocalizations.v2board_passwordChangeSuccess);
            else
                DoraDialogs.showFail(view, AppLocalizations.current.v2board_passwordChangeFailed(error));
        });
    }

    function _toggleAutoRenewal(value: bool) {
        const loading = DoraDialogs.showLoading(view, AppLocalizations.v2board_setting);
        _afterTask(account.setAutoRenewal(value), loading, error => {
            if (error !== null && error !== undefined)
                DoraDialogs.showFail(view, AppLocalizations.current.v2board_settingFailed(error));
            else
                DoraDialogs.showSuccess(view, value ? AppLocalizations.v2board_autoRenewalEnabled
                                                    : AppLocalizations.v2board_autoRenewalDisabled);
        });
    }

    function _handleLogout() {
        const life = view.life;
        lastQuestion = DoraDialogs.showConfirm(view, AppLocalizations.v2board_logout, AppLocalizations.v2board_logoutConfirm,
                                               AppLocalizations.v2board_logout, ok => {
            if (!ok || !life.alive)
                return;
            const loading = DoraDialogs.showLoading(view, AppLocalizations.v2board_loading);
            // The screen goes with the signed-in frame: the end is told over the window.
            V2BoardUserSheets.afterLogout(account.logout(), loading, DoraDialogs.hostOf(view));
        });
    }

    function _handleOpenWebsite() {
        const life = view.life;
        account.findWebsite().then(found => {
            if (!life.alive)
                return;
            if (found.url !== undefined) {
                if (!UrlOpener.openServerUrl(found.url))
                    view._showSnackBar("Error: " + found.url);
            } else if (found.error !== undefined) {
                view._showSnackBar("Error: " + found.error);
            } else {
                view._showSnackBar(AppLocalizations.v2board_noService);
            }
        });
    }

    // The account menu, read from the catalogue at each change of language.
    function _menuItems(): var {
        return [
            {
                "name": "ordersRow",
                "icon": "receipt_long",
                "title": AppLocalizations.v2board_orders,
                "subtitle": AppLocalizations.v2board_orderHistory,
                "action": () => {
                    view.lastSheet = V2BoardUserSheets.openOrders(view);
                }
            },
            {
                "name": "trafficRow",
                "icon": "data_usage",
                "title": AppLocalizations.v2board_trafficUsed,
                "subtitle": AppLocalizations.v2board_orderHistory,
                "action": () => {
                    view.lastSheet = V2BoardUserSheets.openTrafficLog(view);
                }
            },
            {
                "name": "inviteRow",
                "icon": "group_add",
                "title": AppLocalizations.v2board_inviteFriends,
                "subtitle": AppLocalizations.v2board_inviteFriends,
                "action": () => {
                    view.lastSheet = V2BoardUserSheets.openInvite(view, "group_add", () => {});
                }
            },
            {
                "name": "passwordRow",
                "icon": "lock_reset",
                "title": AppLocalizations.v2board_changePassword,
                "subtitle": AppLocalizations.v2board_changePassword,
                "action": () => view._handleChangePassword()
            },
            {
                "name": "websiteRow",
                "icon": "language",
                "title": "Website",
                "subtitle": "Website",
                "action": () => view._handleOpenWebsite()
            }
        ];
    }

    Component.onCompleted: Qt.callLater(_initApi) // qmllint disable type
    Component.onDestruction: life.alive = false

    UserCentreModel {
        id: account
    }
    Component {
        id: rechargeModelComponent

        RechargeModel {}
    }
    Component {
        id: passwordContent

        V2BoardPasswordSheet {
            objectName: "passwordSheet"
        }
    }
    Component {
        id: redeemContent

        V2BoardRedeemSheet {
            objectName: "redeemSheet"
            redeemHandler: code => account.redeemGiftCard(code)
        }
    }
    Component {
        id: rechargeContent

        V2BoardRechargeSheet {
            objectName: "rechargeSheet"
            Component.onCompleted: recharge = view.pendingRecharge
        }
    }
    Component {
        id: rechargeSuccessComponent

        V2BoardRechargeSuccessDialog {
            objectName: "rechargeSuccessDialog"
        }
    }
    Component {
        id: snackBarComponent

        DoraSnackBar {}
    }

    Rectangle {
        anchors.fill: parent
        color: view.colors.background
    }

    // The refresh indicator, above the column.
    DoraSpinner {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Dp.h(16)
        z: 1
        size: Dp.r(28)
        color: Theme.accent
        visible: view.refreshing || scroller.verticalOvershoot < -Dp.h(20)
        opacity: view.refreshing ? 1 : Math.min(1, -scroller.verticalOvershoot / view.pullDistance)
    }

    Flickable {
        id: scroller

        objectName: "userScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        // Always vertical, also when the column is shorter than the window, so it can be pulled.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Let go, the column springs back to rest and stays there while the refresh runs, its
        // spinner over the page's top: the end of the refresh moves nothing under a press.
        clip: true
        ScrollBar.vertical: CommonScrollBar {}
        onDraggingChanged: {
            if (!dragging && verticalOvershoot < -view.pullDistance)
                view._refresh();
        }
        FocusReveal {
            flickable: scroller
            bottomInset: view.floatingInset
        }

        ColumnLayout {
            id: column

            x: Dp.w(20)
            width: scroller.width - Dp.w(40)
            spacing: Dp.h(16)

            DoraHeaderRow {
                objectName: "userHeader"
                Layout.fillWidth: true
                // The dashboard's and the shop's header stand as far down: titles do not jump
                // between the tabs.
                Layout.topMargin: Dp.h(12)
                title: AppLocalizations.v2board_mine
            }
            Text {
                objectName: "userEmail"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(4)
                text: V2Board.userInfo && V2Board.userInfo.email ? V2Board.userInfo.email : AppLocalizations.v2board_notLoggedIn
                color: view.colors.textPrimary
                font: Theme.textStyle(24, Font.Bold)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // The account shown is the one kept from before: the panel did not answer. Its room is
            // kept while the account is fresh: a refresh that fails moves no control.
            RowLayout {
                readonly property bool shown: V2Board.isLoggedIn && V2Board.refreshFailed

                objectName: "refreshFailedLine"
                Layout.fillWidth: true
                opacity: shown ? 1 : 0
                Accessible.ignored: !shown
                spacing: Dp.w(6)

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "cloud_off"
                    font: Theme.icon(16)
                    color: view.colors.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: AppLocalizations.v2board_accountNotRefreshed
                    color: view.colors.textSecondary
                    font: Theme.textStyle(13, Font.Normal)
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Dp.w(12)

                V2BoardUserPill {
                    objectName: "rechargeAction"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    outlined: true
                    outlineColor: view.colors.border
                    labelColor: view.colors.textPrimary
                    icon: "account_balance_wallet"
                    text: AppLocalizations.v2board_recharge
                    onClicked: view._showRechargeDialog(view.isDark)
                }
                V2BoardUserPill {
                    objectName: "redeemAction"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    outlined: true
                    outlineColor: view.colors.border
                    labelColor: view.colors.textPrimary
                    icon: "redeem"
                    text: AppLocalizations.v2board_redeem
                    onClicked: view._showRedeemDialog(view.isDark)
                }
            }
            // The balance and auto-renewal card.
            Rectangle {
                objectName: "balanceCard"
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + Dp.r(36)
                radius: Dp.r(16)
                color: view.colors.surface
                border.width: 1
                border.color: view.colors.border

                ColumnLayout {
                    id: cardColumn

                    anchors.fill: parent
                    anchors.margins: Dp.r(18)
                    spacing: Dp.h(12)

                    Text {
                        objectName: "balanceLine"
                        Layout.fillWidth: true
                        text: AppLocalizations.current.v2board_currentBalance(UserCentreLogic.balanceText(V2Board.userInfo))
                        color: view.colors.textPrimary
                        font: Theme.textStyle(17, Font.Bold)
                        wrapMode: Text.Wrap
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: view.colors.divider
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Dp.w(10)

                        Text {
                            text: "autorenew"
                            color: view.colors.textPrimary
                            font: Theme.icon(20)
                        }
                        Text {
                            Layout.fillWidth: true
                            text: AppLocalizations.v2board_autoRenewal
                            color: view.colors.textPrimary
                            font: Theme.textStyle(15, Font.DemiBold)
                            elide: Text.ElideRight
                        }
                        // The switch shows the panel's value; a tap asks for the other one.
                        Rectangle {
                            id: renewalSwitch

                            objectName: "autoRenewalSwitch"
                            readonly property bool checked: UserCentreLogic.autoRenewalOn(V2Board.userInfo)

                            implicitWidth: Dp.r(48)
                            implicitHeight: Dp.r(28)
                            radius: height / 2
                            color: checked ? Theme.accent : view.colors.border
                            activeFocusOnTab: true
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: AppLocalizations.v2board_autoRenewal
                            Accessible.checked: checked
                            Keys.onSpacePressed: view._toggleAutoRenewal(!checked)

                            Rectangle {
                                width: parent.height - Dp.r(6)
                                height: width
                                radius: width / 2
                                y: Dp.r(3)
                                x: renewalSwitch.checked ? parent.width - width - Dp.r(3) : Dp.r(3)
                                color: "white"

                                Behavior on x {
                                    NumberAnimation {
                                        duration: 150
                                    }
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: view._toggleAutoRenewal(!renewalSwitch.checked)
                            }
                            // Keyboard focus (a press gives none): a ring just outside the switch.
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -Dp.r(4)
                                radius: height / 2
                                color: "transparent"
                                visible: renewalSwitch.activeFocus
                                border.width: 2
                                border.color: view.colors.focusRing
                            }
                        }
                    }
                    Text {
                        objectName: "autoRenewalTip"
                        Layout.fillWidth: true
                        text: AppLocalizations.v2board_autoRenewalTip
                        color: view.colors.textTertiary
                        font: Theme.textStyle(12, Font.Normal)
                        wrapMode: Text.Wrap
                    }
                }
            }
            Repeater {
                model: view._menuItems()

                V2BoardUserMenuRow {
                    required property var modelData

                    objectName: modelData.name
                    Layout.fillWidth: true
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    onClicked: modelData.action()
                }
            }
            V2BoardUserPill {
                objectName: "logoutButton"
                Layout.fillWidth: true
                Layout.topMargin: Dp.h(8)
                fill: "#FF4757"
                // White on this red reads 3.3:1 only.
                labelColor: Theme.panel.labelOn(fill)
                icon: "logout"
                text: AppLocalizations.v2board_logout
                onClicked: view._handleLogout()
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: Dp.h(100)
            }
        }
    }
}
