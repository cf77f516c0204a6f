// SPDX-License-Identifier: GPL-3.0-or-later
// The accent button: dark-green label on the accent green in both looks. While `isLoading` the
// label gives way to a dark-green ring and a press does nothing (the button keeps the keyboard's
// focus); a loading or disabled button is drawn at 60 %. With `fullWidth` it takes the width
// offered to it.
import QtQuick
import QtQuick.Layouts

DoraButtonBase {
    id: control

    property bool isLoading: false
    property bool fullWidth: false

    busy: isLoading
    fillColor: colors.primary
    labelColor: colors.onPrimary
    opacity: enabled && !isLoading ? 1 : 0.6
    width: fullWidth && parent ? parent.width : implicitWidth
    Layout.fillWidth: fullWidth
}
