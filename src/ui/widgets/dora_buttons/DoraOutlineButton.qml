// SPDX-License-Identifier: GPL-3.0-or-later
// The outlined button: no fill, a 1.5-unit accent outline, the label white (dark) or 0xFF1A1A1A
// (light).
import QtQuick

DoraButtonBase {
    outlineColor: colors.primary
    outlineWidth: Dp.r(1.5)
    labelColor: colors.textPrimary
    opacity: enabled ? 1 : 0.6
}
