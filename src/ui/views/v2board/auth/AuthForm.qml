// SPDX-License-Identifier: GPL-3.0-or-later
// What the three forms share: a scrollable column padded by 24 under a back button, the title
// and subtitle, the inline error (`error`, null when none) and a life token that the forms'
// answers test, so that an answer arriving after the form has gone changes nothing. The field
// named `firstField` takes the keyboard focus when the form is shown.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ravik.UI

Flickable {
    id: form

    property string title
    property string subtitle
    property var error: null
    property Item firstField: null
    default property alias fields: fieldColumn.data
    readonly property var life: ({
            "alive": true
        })

    signal back

    Component.onDestruction: life.alive = false
    // The stack hands its focus to the form shown: the form passes it on to its first field.
    StackView.onActivated: {
        if (firstField)
            firstField.forceActiveFocus();
    }
    onActiveFocusChanged: {
        if (activeFocus && firstField)
            firstField.forceActiveFocus();
    }
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.vertical: CommonScrollBar {}

    ColumnLayout {
        id: column

        x: 24
        y: 24
        width: form.width - 48
        spacing: 0

        DoraBackButton {
            objectName: "backButton"
            pressHandler: () => form.back()
        }
        Text {
            objectName: "formTitle"
            Layout.fillWidth: true
            Layout.topMargin: 24
            text: form.title
            color: Theme.panel.textPrimary
            font: Theme.textStyle(28, Font.Bold)
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: form.subtitle
            color: Theme.panel.textSecondary
            font: Theme.textStyle(15, Font.Normal)
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: fieldColumn

            Layout.fillWidth: true
            Layout.topMargin: 32
            spacing: 16
        }
    }
}
