// SPDX-License-Identifier: GPL-3.0-or-later
// The first view of the sign-in frame: the header row, the artwork, the tagline and the Login and
// Register buttons. Each welcome view asks the panel once whether a newer client exists.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

Flickable {
    id: view

    readonly property alias header: header
    readonly property alias updateOffer: updateOffer

    signal login
    signal register

    objectName: "welcomeView"
    contentWidth: width
    // At least the window's height: the rest stays empty below the buttons.
    contentHeight: Math.max(column.implicitHeight + 48, height)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Component.onCompleted: updateOffer.start()

    ScrollBar.vertical: CommonScrollBar {}

    FocusReveal {
        flickable: view
    }

    ColumnLayout {
        id: column

        x: 24
        y: 24
        width: view.width - 48
        spacing: 0

        DoraHeaderRow {
            id: header

            Layout.fillWidth: true
            scaled: false
        }
        Image {
            objectName: "artwork"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 32
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            // Decoded ahead while the start's splash shows.
            source: StartPictures.address("login")
            // Kept out of the shared pixmap cache, whose entries outlive every window.
            cache: false
            sourceSize.width: 400
            sourceSize.height: 400
            fillMode: Image.PreserveAspectFit

            // The artwork's orbit is a dark green drawn for a light page: on the dark page it
            // stands on a pale disc.
            Rectangle {
                objectName: "artworkDisc"
                visible: Theme.dark
                z: -1
                anchors.centerIn: parent
                width: parent.width + 16
                height: width
                radius: width / 2
                color: "#E8F5E0"
            }
        }
        Image {
            objectName: "wordmark"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.preferredWidth: 260
            Layout.preferredHeight: 260 * sourceSize.height / Math.max(1, sourceSize.width)
            source: StartPictures.address("wordmark")
            cache: false
            fillMode: Image.PreserveAspectFit
        }
        Text {
            objectName: "tagline"
            Layout.fillWidth: true
            Layout.topMargin: 24
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.auth_welcomeTitle
            color: Theme.panel.textSecondary
            font: Theme.textStyle(15, Font.Normal)
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 40
            spacing: 16

            DoraPrimaryButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: AppLocalizations.auth_login
                pressHandler: () => view.login()
            }
            DoraOutlineButton {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: AppLocalizations.auth_register
                outlineColor: Theme.accent
                pressHandler: () => view.register()
            }
        }
    }

    DoraUpdateOffer {
        id: updateOffer

        screen: view
    }
}
