// SPDX-License-Identifier: GPL-3.0-or-later
// The text inputs' shared box: filled grey (0xFF333333 dark, 0xFFF5F5F5 light), no outline at
// rest, a 2-unit accent outline while focused. Where that grey is the colour of what the box lies
// on (`under`, the page's background unless told), the box takes the look's surface colour and a
// thin outline instead, so that it never melts into the page.
import QtQuick

Rectangle {
    property bool focused: false
    readonly property var colors: Theme.panel
    // The colour of what the box is laid on.
    property color under: colors.background
    readonly property bool ownGrey: Qt.colorEqual(color, colors.dark ? colors.surfaceVariant : colors.background)

    implicitHeight: Dp.h(52)
    radius: Dp.r(12)
    color: colors.fieldFill(under)
    border.width: focused ? Dp.r(2) : ownGrey ? 0 : 1
    border.color: focused ? colors.primary : colors.border
}
