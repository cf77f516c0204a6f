// SPDX-License-Identifier: GPL-3.0-or-later
// Design units: every screen is drawn for a 375 x 812 view and scaled to the window.
//
// The one scale rule (the shell sets viewWidth and viewHeight to the window's content size):
//   sw = viewWidth / 375
//   sh = max(viewHeight, shortestHeight) / 812
//        shortestHeight = min(700, the height the window's screen leaves free of panels)
//                                         (split-screen mode: a short window counts as 700 high,
//                                         but no higher than its screen lets it be)
//   w(x) = x * sw        widths, horizontal gaps, flag and icon sizes
//   h(x) = x * sh        heights and vertical gaps
//   r(x) = x * min(sw, sh)                radii
//   sp(x) = x * min(sw, sh) * textScale   font sizes (minimum text adaptation, then the user's
//                                         clamped text scale that ThemeManager sets)
//   dialogW(x) = min(w(x), 1.25 * sp(x))  dialogs' widths
pragma Singleton

import QtQuick

QtObject {
    readonly property real designWidth: 375
    readonly property real designHeight: 812

    property real viewWidth: designWidth
    property real viewHeight: designHeight
    // The least height a window counts as; the shell lowers it to its screen's free height.
    property real shortestHeight: 700
    // The clamped text scale (0.8 to 1.4); ThemeManager keeps it in step with the setting.
    property real textScale: 1
    // The top inset the pages see, as ThemeManager limits it (at most 30 % of the height, else 20).
    property real topPadding: 0

    readonly property real sw: viewWidth / designWidth
    readonly property real sh: Math.max(viewHeight, shortestHeight) / designHeight
    readonly property real sr: Math.min(sw, sh)
    readonly property real ssp: sr * textScale

    function w(x: real): real {
        return x * sw;
    }
    function h(x: real): real {
        return x * sh;
    }
    function r(x: real): real {
        return x * sr;
    }
    function sp(x: real): real {
        return x * ssp;
    }
    // A dialog's width: as `w`, but in a wide window no wider than its text's scale makes room
    // for (a quarter more than its design width in text units), so that a dialog of a few lines
    // never stretches across a laptop's screen.
    function dialogW(x: real): real {
        return Math.min(x * sw, x * ssp * 1.25);
    }
}
