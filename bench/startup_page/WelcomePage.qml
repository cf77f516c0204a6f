// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick's window: the splash (the client's picture and a busy ring) while the sign-in is
// checked, then what the client's welcome page shows (the header's title, language flag, support
// and theme buttons, the artwork and the wordmark, the tagline, the Login and Register buttons, in
// the same sizes and weights), in plain controls, made when the check has ended.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

ApplicationWindow {
    id: root

    // Set by the program once the sign-in check has ended.
    property bool checking: true

    width: 400
    height: 844
    visible: true
    font.family: "Noto Sans CJK SC"

    Column {
        anchors.centerIn: parent
        spacing: 24
        visible: root.checking

        Image {
            width: 120
            height: 120
            fillMode: Image.PreserveAspectFit
            cache: false
            source: "qrc:/assets/images/login.png"
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            running: root.checking
        }
    }

    Loader {
        anchors.fill: parent
        active: !root.checking
        sourceComponent: page
    }

    Component {
        id: page

        Flickable {
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(column.implicitHeight + 48, height)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: column

                x: 24
                y: 24
                width: parent.width - 48
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        Layout.fillWidth: true
                        text: "raVIK"
                        font.pixelSize: 24
                        font.bold: true
                    }
                    ToolButton {
                        implicitWidth: 40
                        implicitHeight: 40
                        contentItem: Image {
                            source: "qrc:/flags/cn.svg"
                            sourceSize.width: 24
                            sourceSize.height: 24
                            fillMode: Image.PreserveAspectFit
                        }
                    }
                    ToolButton {
                        text: "\uf0e2"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                    }
                    ToolButton {
                        text: "\ue51c"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                    }
                }
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 32
                    Layout.preferredWidth: 200
                    Layout.preferredHeight: 200
                    source: "qrc:/assets/images/login.png"
                    cache: false
                    sourceSize.width: 400
                    sourceSize.height: 400
                    fillMode: Image.PreserveAspectFit
                }
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    Layout.preferredWidth: 260
                    Layout.preferredHeight: 260 * sourceSize.height / Math.max(1, sourceSize.width)
                    source: "qrc:/assets/images/loginzi.png"
                    cache: false
                    fillMode: Image.PreserveAspectFit
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: "探索全球网络的无限可能"
                    color: "#6B6B6B"
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    spacing: 16

                    Button {
                        objectName: "loginButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "登录"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Button {
                        objectName: "registerButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "注册"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
