// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in home frame. Until its screens arrive, a plain page that says where the user is.
import QtQuick
import Ravik.UI
import QtQuick.Controls
import Ravik.L10n

Page {
    objectName: "DoraHomePage"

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

    Text {
        objectName: "pageTitle"
        anchors.centerIn: parent
        width: parent.width - Dp.w(40)
        horizontalAlignment: Text.AlignHCenter
        text: AppLocalizations.v2board_home
        font: Theme.headlineSmall
        color: Theme.panel.textPrimary
        elide: Text.ElideRight
    }
}
