// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's notices and reminders: the notice banner (shown while there are notices, its
// room kept while there are none), the notice dialog, the popup notice that opens by itself once
// per run, and the reminder of a plan whose traffic is used up, that has expired or that expires
// within three days. The checks run after a frame, once per dashboard, as soon as their data are
// there; their flags and the banner's position are the dashboard's too (noticeIndex, popupChecked,
// expiryChecked).
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import Ravik.Account
import Ravik.L10n

Item {
    id: section

    property int noticeIndex: 0
    property bool popupChecked: false
    property bool expiryChecked: false
    property DoraSubscriptionModel model: DoraSubscriptionModel {}
    // The last dialogs opened here.
    property var noticeDialog: null
    property var reminderDialog: null
    // Outlives the section's own properties: continuations test it before they act.
    readonly property var life: ({
            "alive": true
        })

    // The banner's room is kept from the first frame, notices or not: the notices come after the
    // dashboard shows, and their banner moves no control below it.
    implicitHeight: banner.implicitHeight

    Component.onCompleted: _schedule()
    Component.onDestruction: life.alive = false

    // After the next frame, unless the dashboard has gone by then.
    function _afterFrame(step) {
        const life = section.life;
        const timer = timerComponent.createObject(section);
        timer.triggered.connect(() => {
            timer.destroy();
            if (life.alive)
                step();
        });
        timer.start();
    }

    function _schedule() {
        const expiryDue = !section.expiryChecked;
        const popupDue = V2Board.notices.count > 0 && !section.popupChecked;
        if (!expiryDue && !popupDue)
            return;
        _afterFrame(() => {
            if (expiryDue)
                section._checkSubscriptionExpiry();
            if (popupDue)
                section._checkPopupNotices();
        });
    }

    function _switchToShop() {
        const home = DoraHomeKey.currentState as DoraHomePage;
        if (home)
            home.switchToPage();
    }

    function _showNoticeDialog(notice) {
        noticeDialog = DoraDialogs.open(noticeComponent, section, {
            "notice": notice
        });
        return noticeDialog;
    }

    function _checkPopupNotices() {
        if (section.popupChecked || V2Board.notices.count === 0)
            return;
        section.popupChecked = true;
        const notice = model.takePopupNotice();
        if (notice)
            _showNoticeDialog(notice);
    }

    function _showExpiryDialog(isExpired, message, title) {
        reminderDialog = DoraDialogs.open(reminderComponent, section, {
            "isExpired": isExpired,
            "message": message,
            "title": title
        });
        reminderDialog.finished.connect(value => {
            if (value === "renew")
                section._switchToShop();
        });
        return reminderDialog;
    }

    function _checkSubscriptionExpiry() {
        if (section.expiryChecked)
            return;
        const reminder = model.expiryReminder();
        if (!reminder)
            return;
        section.expiryChecked = true;
        // The texts of the language in effect now.
        const texts = AppLocalizations.current;
        let show = null;
        switch (reminder.kind) {
        case "trafficUsedUp":
            show = () => section._showExpiryDialog(true, texts.v2board_trafficUsedUpMsg, texts.v2board_trafficUsedUp);
            break;
        case "expired":
            show = () => section._showExpiryDialog(true, texts.v2board_packageExpiredMsg(reminder.date), texts.v2board_packageExpired);
            break;
        case "expiring":
            show = () => section._showExpiryDialog(false, texts.v2board_packageExpiringMsg(String(reminder.days)), texts.v2board_packageExpiring);
            break;
        }
        if (show)
            _afterFrame(show);
    }

    Connections {
        target: V2Board
        function onSubscribeChanged() {
            section._schedule();
        }
    }
    Connections {
        target: V2Board.notices
        function onCountChanged() {
            section._schedule();
        }
    }
    Component {
        id: timerComponent

        Timer {
            interval: 1
        }
    }
    Component {
        id: noticeComponent

        DoraNoticeDialog {
            objectName: "noticeDialog"
        }
    }
    Component {
        id: reminderComponent

        DoraExpiryDialog {
            objectName: "reminderDialog"
        }
    }

    DoraNoticeBanner {
        id: banner

        objectName: "noticeBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: count > 0
        notices: V2Board.notices
        index: section.noticeIndex
        model: section.model
        onTapped: notice => section._showNoticeDialog(notice)
        onSwiped: velocity => section.noticeIndex = section.model.swipeNoticeIndex(section.noticeIndex, banner.count, velocity)
    }
}
