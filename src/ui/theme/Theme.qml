// SPDX-License-Identifier: GPL-3.0-or-later
// The UI's colours and text styles: the seed colour scheme of the state layer (light and dark,
// the dark one made pure black when the theme setting asks), the panel screens' fixed colour set,
// and the text styles scaled by Dp. Screens read `Theme.scheme` and `Theme.panel`, which follow
// the theme mode; `Theme.dark` says which brightness is in effect.
pragma Singleton

import QtQuick
import Ravik.L10n
import Ravik.State
import Ravik.UI

QtObject {
    id: theme

    // "system", "light" or "dark", as the theme setting holds it.
    readonly property string themeMode: ThemeFacade.themeMode
    // The desktop's brightness, for the "system" mode.
    readonly property bool systemDark: AppStateFacade.brightness === "dark"
    readonly property bool dark: themeMode === "dark" || (themeMode === "system" && systemDark)
    readonly property bool pureBlack: ThemeFacade.pureBlack

    // Length of the cross-fade between the light and the dark theme.
    readonly property int themeAnimationDuration: 200

    readonly property ColorRoles lightScheme: ColorRoles {}
    readonly property ColorRoles darkScheme: ColorRoles {
        dark: true
        pureBlack: theme.pureBlack
    }
    readonly property ColorRoles scheme: dark ? darkScheme : lightScheme

    readonly property PanelColors panelLight: PanelColors {
        dark: false
    }
    readonly property PanelColors panelDark: PanelColors {
        dark: true
    }
    readonly property PanelColors panel: dark ? panelDark : panelLight

    // The accent of the splash and the loading marks.
    readonly property color accent: "#9FE870"

    // Fonts: the CJK faces, which carry the Latin, Cyrillic and Hangul letters too, in the
    // variant of the language: the Simplified Chinese one for Chinese; the Japanese one for
    // Japanese; for the other languages the Korean one, whose quotation marks are as wide as the
    // letters beside them (the Chinese variants draw “ ” full width, a wide gap each side of a
    // quoted name in an English text). Icons from the Material font.
    readonly property string fontFamily: {
        const language = AppLocalizations.localeName;
        if (language.startsWith("zh"))
            return "Noto Sans CJK SC";
        return language.startsWith("ja") ? "Noto Sans CJK JP" : "Noto Sans CJK KR";
    }
    readonly property string iconFontFamily: "Material Icons"

    function textStyle(size: real, weight: int): font {
        return Qt.font({
            "family": fontFamily,
            "pixelSize": Math.max(1, Math.round(Dp.sp(size))),
            "weight": weight
        });
    }

    // Material 3 type scale, in design units.
    readonly property font displayLarge: textStyle(57, Font.Normal)
    readonly property font displayMedium: textStyle(45, Font.Normal)
    readonly property font displaySmall: textStyle(36, Font.Normal)
    readonly property font headlineLarge: textStyle(32, Font.Normal)
    readonly property font headlineMedium: textStyle(28, Font.Normal)
    readonly property font headlineSmall: textStyle(24, Font.Normal)
    readonly property font titleLarge: textStyle(22, Font.Normal)
    readonly property font titleMedium: textStyle(16, Font.Medium)
    readonly property font titleSmall: textStyle(14, Font.Medium)
    readonly property font bodyLarge: textStyle(16, Font.Normal)
    readonly property font bodyMedium: textStyle(14, Font.Normal)
    readonly property font bodySmall: textStyle(12, Font.Normal)
    readonly property font labelLarge: textStyle(14, Font.Medium)
    readonly property font labelMedium: textStyle(12, Font.Medium)
    readonly property font labelSmall: textStyle(11, Font.Medium)

    function icon(size: real): font {
        return Qt.font({
            "family": iconFontFamily,
            "pixelSize": Math.max(1, Math.round(Dp.sp(size)))
        });
    }
}
