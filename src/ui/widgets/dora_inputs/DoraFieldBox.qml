// SPDX-License-Identifier: GPL-3.0-or-later
// The text inputs' shared box: filled grey (0xFF333333 dark, 0xFFF5F5F5 light) with a thin outline
// that stands out from every page at rest, a 2-unit outline in the accent's text green while
// focused. Where that grey is the colour of what the box lies on (`under`, the page's background
// unless told), the box takes the look's surface colour, so that its fill never melts into the
// page either.
import QtQuick

Rectangle {
    property bool focused: false
    readonly property var colors: Theme.panel
    // The colour of what the box is laid on.
    property color under: colors.background

    implicitHeight: Dp.h(52)
    radius: Dp.r(12)
    color: colors.fieldFill(under)
    border.width: focused ? Dp.r(2) : 1
    border.color: focused ? colors.accentText : colors.controlOutline
}
