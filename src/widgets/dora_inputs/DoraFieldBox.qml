// SPDX-License-Identifier: GPL-3.0-or-later
// The text inputs' shared box: filled grey (0xFF333333 dark, 0xFFF5F5F5 light), no outline at
// rest, a 2-unit accent outline while focused.
import QtQuick

Rectangle {
    property bool focused: false
    readonly property var colors: Theme.panel

    implicitHeight: Dp.h(52)
    radius: Dp.r(12)
    color: colors.dark ? colors.surfaceVariant : colors.background
    border.width: focused ? Dp.r(2) : 0
    border.color: colors.primary
}
