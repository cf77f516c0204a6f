// SPDX-License-Identifier: GPL-3.0-or-later
// The grey button: 0xFF333333 with a white label in the dark look, 0xFFF5F5F5 with a 0xFF1A1A1A
// label in the light look.
import QtQuick

DoraButtonBase {
    fillColor: colors.dark ? colors.surfaceVariant : colors.background
    labelColor: colors.textPrimary
    opacity: enabled ? 1 : 0.6
}
