// SPDX-License-Identifier: GPL-3.0-or-later
// The grey button: 0xFF333333 with a white label in the dark look, 0xFFF5F5F5 with a 0xFF1A1A1A
// label in the light look; on a surface of that same grey (`under`, the page's background unless
// told) it takes the look's surface colour and a thin outline, as the field boxes do.
import QtQuick

DoraButtonBase {
    // The colour of what the button is laid on.
    property color under: colors.background

    fillColor: colors.fieldFill(under)
    outlineColor: colors.border
    outlineWidth: Qt.colorEqual(fillColor, colors.dark ? colors.surfaceVariant : colors.background) ? 0 : 1
    labelColor: colors.textPrimary
    opacity: enabled ? 1 : 0.6
}
