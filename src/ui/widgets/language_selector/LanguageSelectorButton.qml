// SPDX-License-Identifier: GPL-3.0-or-later
// The language button: the round flag of the current language; a tap, Enter or Space opens the
// sheet of the six languages, and choosing one stores it in the app settings, which switches every
// text at once. Opened from the keyboard, the sheet puts the focus on the row of the language in
// effect, with its ring, every time; the arrows and Tab move it, Enter or Space chooses. The
// focus comes back to the button when the sheet closes, as to the opener of every sheet
// (PopupTie); the sheet goes with the button.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI
import QtQuick.Controls
import QtQuick.Controls.Basic
import Ravik.L10n
import Ravik.State

AbstractButton {
    id: root

    // In the order of the sheet's rows.
    readonly property var options: [
        {
            "code": "zh_CN",
            "nativeName": "简体中文",
            "flagCode": "cn"
        },
        {
            "code": "zh_TW",
            "nativeName": "繁體中文",
            "flagCode": "hk"
        },
        {
            "code": "en",
            "nativeName": "English",
            "flagCode": "us"
        },
        {
            "code": "ru",
            "nativeName": "Русский",
            "flagCode": "ru"
        },
        {
            "code": "ja",
            "nativeName": "日本語",
            "flagCode": "jp"
        },
        {
            "code": "ko",
            "nativeName": "한국어",
            "flagCode": "kr"
        }
    ]

    // The option whose code equals the stored locale exactly, else Simplified Chinese.
    readonly property var current: {
        const stored = ConfigFacade.locale;
        for (const option of options)
            if (option.code === stored)
                return option;
        return options[0];
    }
    // The sheet of the six languages, made when it first opens: the button is on the first screen,
    // the sheet seldom.
    property var sheet: null

    // The disc's size; a row of other round buttons gives its own scale.
    property real diameter: Dp.w(32)

    objectName: "languageSelector"
    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: AppLocalizations.language
    onClicked: {
        if (!sheet)
            sheet = sheetComponent.createObject(root);
        sheet.openSheet();
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        objectName: "languageButton"
        radius: width / 2
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.06)

        // Keyboard focus: a ring just outside the disc.
        Rectangle {
            objectName: "languageFocusRing"
            anchors.fill: parent
            anchors.margins: -Dp.r(4)
            radius: width / 2
            color: "transparent"
            visible: root.visualFocus
            border.width: 2
            border.color: Theme.panel.focusRing
        }
    }
    contentItem: Item {
        CircleFlag {
            objectName: "languageButtonFlag"
            anchors.centerIn: parent
            width: root.diameter * 0.75
            height: root.diameter * 0.75
            code: root.current.flagCode
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    Component {
        id: sheetComponent

        Popup {
            id: sheet

            // The locale read once when the sheet opened; it marks the row while the sheet is open.
            property string marked

            function openSheet() {
                marked = ConfigFacade.locale;
                // It opens on the language in effect.
                tie.initialFocus = null;
                for (let i = 0; i < rows.count; ++i) {
                    const row = rows.itemAt(i);
                    if (row && row.objectName === "languageRow_" + marked)
                        tie.initialFocus = row;
                }
                open();
            }
            function choose(code: string) {
                ConfigFacade.setLocale(code);
                close();
            }

            readonly property PopupTie tie: PopupTie {
                popup: sheet
            }

            parent: Overlay.overlay
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: tie.giveBackFocus()
            x: 0
            width: parent ? parent.width : 0
            height: Math.min(implicitHeight, (parent ? parent.height : 0) * 0.7)
            y: parent ? parent.height - height : 0
            padding: 0
            topPadding: Dp.h(8)
            bottomPadding: Dp.h(16)

            Overlay.modal: Rectangle {
                color: Qt.rgba(0, 0, 0, 0.38)
            }
            enter: Transition {
                NumberAnimation {
                    property: "y"
                    from: sheet.parent ? sheet.parent.height : 0
                    duration: 200
                    easing.type: Easing.OutCubic
                }
            }
            // The colours of every other bottom sheet.
            background: Rectangle {
                color: Theme.panel.background
                radius: Dp.r(20)

                // Only the top corners are rounded.
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.radius
                    color: parent.color
                }
            }
            // The list holds ids that the sheet reads, so it is made at once (not deferred as a content
            // item is) and shown as the content item.
            readonly property Item contentBody: Flickable {
                implicitHeight: column.implicitHeight
                contentHeight: column.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: CommonScrollBar {}

                Column {
                    id: column

                    width: parent.width

                    Item {
                        width: parent.width
                        height: Dp.h(20)

                        Rectangle {
                            anchors.centerIn: parent
                            width: Dp.w(40)
                            height: 4
                            radius: 2
                            color: Theme.panel.border
                        }
                    }
                    Text {
                        objectName: "languageSheetTitle"
                        x: Dp.w(20)
                        width: parent.width - Dp.w(40)
                        height: implicitHeight + Dp.h(12)
                        text: AppLocalizations.language
                        font.family: Theme.fontFamily
                        font.pixelSize: Dp.sp(18)
                        font.bold: true
                        color: Theme.panel.textPrimary
                        elide: Text.ElideRight
                    }
                    Repeater {
                        id: rows

                        model: root.options

                        delegate: ItemDelegate {
                            id: row

                            required property var modelData
                            required property int index
                            readonly property bool isMarked: modelData.code === sheet.marked
                        // Scaled with the width as every flag, but never taller than the row
                        // leaves room for: a wide window would make the flags overlap.
                        readonly property real flagSize: Math.min(Dp.w(32), Dp.h(40))

                            objectName: "languageRow_" + modelData.code
                            width: column.width
                            height: Dp.h(56)
                            leftPadding: Dp.w(20)
                            rightPadding: Dp.w(20)
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            onClicked: sheet.choose(modelData.code)
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            Keys.onUpPressed: {
                                const above = rows.itemAt(row.index - 1);
                                if (above)
                                    above.forceActiveFocus(Qt.TabFocusReason);
                            }
                            Keys.onDownPressed: {
                                const below = rows.itemAt(row.index + 1);
                                if (below)
                                    below.forceActiveFocus(Qt.TabFocusReason);
                            }

                            background: Rectangle {
                                color: row.hovered ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)) : "transparent"

                                // Keyboard focus: a ring inside the row's edges.
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.leftMargin: Dp.w(8)
                                    anchors.rightMargin: Dp.w(8)
                                    anchors.topMargin: 2
                                    anchors.bottomMargin: 2
                                    radius: Dp.r(10)
                                    color: "transparent"
                                    visible: row.visualFocus
                                    border.width: 2
                                    border.color: Theme.panel.focusRing
                                }
                            }
                            contentItem: Row {
                                spacing: Dp.w(14)

                                CircleFlag {
                                    objectName: "languageRowFlag"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: row.flagSize
                                    height: row.flagSize
                                    code: row.modelData.flagCode
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: row.availableWidth - row.flagSize - Dp.w(14) * 2 - Dp.sp(20)
                                    text: row.modelData.nativeName
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Dp.sp(16)
                                    font.bold: row.isMarked
                                    color: Theme.panel.textPrimary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "languageCheck"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: row.isMarked
                                    text: "check"
                                    font: Theme.icon(20)
                                    color: Theme.panel.textPrimary
                                }
                            }

                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                }
            }
            contentItem: contentBody
        }
    }
}
