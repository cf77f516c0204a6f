// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in frame, opened on its "welcome" view. Until its screens arrive, a plain page with
// the language button; `loginSuccess()` runs `loginCallback` as a successful sign-in does.
import QtQuick
import Ravik.UI
import QtQuick.Controls
import Ravik.L10n

Page {
    id: page

    objectName: "AuthPage"
    property string initialView: "welcome"
    // Called after a successful sign-in or registration.
    property var loginCallback: null

    function loginSuccess() {
        if (loginCallback)
            loginCallback();
    }

    background: Rectangle {
        color: Theme.panel.background
    }
    header: Item {
        implicitHeight: Dp.h(56)

        LanguageSelectorButton {
            anchors.right: parent.right
            anchors.rightMargin: Dp.w(16)
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - Dp.w(40)
        spacing: Dp.h(12)

        Text {
            objectName: "pageTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "raVIK"
            font: Theme.headlineMedium
            color: Theme.panel.textPrimary
        }
        Text {
            objectName: "pageSubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.language
            font: Theme.bodyLarge
            color: Theme.panel.textSecondary
            elide: Text.ElideRight
        }
    }
}
