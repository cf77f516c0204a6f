// SPDX-License-Identifier: GPL-3.0-or-later
// The bare one-line input inside a field box: no background of its own, the hint in the tertiary
// grey, the text in the primary text colour.
import QtQuick
import QtQuick.Controls.Basic

TextField {
    id: input

    readonly property var colors: Theme.panel

    color: colors.textPrimary
    placeholderTextColor: colors.textTertiary
    selectionColor: colors.primary
    selectedTextColor: colors.onPrimary
    font: Theme.textStyle(15, Font.Normal)
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    selectByMouse: true
    background: null
}
