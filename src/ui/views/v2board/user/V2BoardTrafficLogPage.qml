// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in user's daily traffic, as the content of a bottom sheet titled "Used Traffic";
// open it with `V2BoardUserSheets.openTrafficLog(screen)`. It loads once when made. Its texts are
// fixed Chinese texts, shown in every language.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

Item {
    id: page

    // Set by the sheet that shows the page.
    property var sheet
    readonly property var colors: Theme.panel
    readonly property V2BoardTrafficLogModel records: V2BoardTrafficLogModel {}

    Component.onCompleted: records.loadData()

    DoraSpinner {
        objectName: "trafficLoading"
        anchors.centerIn: parent
        visible: page.records.loading
        size: Dp.r(32)
        color: Theme.accent
    }

    Text {
        objectName: "trafficEmpty"
        anchors.centerIn: parent
        visible: !page.records.loading && page.records.count === 0
        text: "暂无流量记录"
        color: page.colors.textSecondary
        font: Theme.textStyle(14, Font.Normal)
    }

    ListView {
        id: list

        objectName: "trafficList"
        anchors.fill: parent
        anchors.leftMargin: Dp.w(16)
        anchors.rightMargin: Dp.w(16)
        visible: !page.records.loading && page.records.count > 0
        model: page.records
        spacing: Dp.h(10)
        topMargin: Dp.h(8)
        bottomMargin: Dp.h(8)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}
        Component.onCompleted: Qt.callLater(() => { // qmllint disable type
            if (page.sheet)
                page.sheet.attachScroll(list);
        })

        delegate: Rectangle {
            id: card

            required property int index
            required property string dateText
            required property string totalText
            required property string upText
            required property string downText

            objectName: "day-" + index
            width: ListView.view.width
            implicitHeight: row.implicitHeight + Dp.r(28)
            radius: Dp.r(12)
            color: page.colors.surface
            border.color: page.colors.border
            border.width: 1

            RowLayout {
                id: row

                anchors.fill: parent
                anchors.margins: Dp.r(14)
                spacing: Dp.w(12)

                Rectangle {
                    implicitWidth: Dp.r(40)
                    implicitHeight: Dp.r(40)
                    radius: width / 2
                    color: Qt.rgba(0.62, 0.91, 0.44, 0.15)

                    Text {
                        anchors.centerIn: parent
                        text: "data_usage"
                        color: Theme.accent
                        font: Theme.icon(20)
                        // Decoration: the date beside it says what the row is.
                        Accessible.ignored: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Dp.h(4)

                    Text {
                        objectName: "date"
                        text: card.dateText
                        color: page.colors.textPrimary
                        font: Theme.textStyle(15, Font.DemiBold)
                    }
                    Text {
                        objectName: "total"
                        Layout.fillWidth: true
                        text: "合计: " + card.totalText
                        color: page.colors.textSecondary
                        font: Theme.textStyle(12, Font.Bold)
                        elide: Text.ElideRight
                    }
                }
                ColumnLayout {
                    spacing: Dp.h(4)

                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        spacing: Dp.w(4)

                        Text {
                            text: "arrow_upward"
                            // It tells the two figures apart: readable on the card.
                            color: page.colors.warningText
                            font: Theme.icon(14)
                        }
                        Text {
                            objectName: "up"
                            text: card.upText
                            color: page.colors.textPrimary
                            font: Theme.textStyle(12, Font.Medium)
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        spacing: Dp.w(4)

                        Text {
                            text: "arrow_downward"
                            color: page.colors.accentText
                            font: Theme.icon(14)
                        }
                        Text {
                            objectName: "down"
                            text: card.downText
                            color: page.colors.textPrimary
                            font: Theme.textStyle(12, Font.Medium)
                        }
                    }
                }
            }
        }
    }
}
