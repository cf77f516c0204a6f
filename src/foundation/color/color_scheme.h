// SPDX-License-Identifier: GPL-3.0-or-later
// The UI's colour scheme built from one seed colour: tonal palettes chosen by the scheme variant,
// and the colour roles taken from them at tones that keep each text colour readable on its
// background.
#pragma once

#include "foundation/color/hct.h"
#include "foundation/models/record.h"

namespace ravik {

// Every role is an opaque 0xAARRGGBB colour.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    quint32 primary = 0;
    quint32 onPrimary = 0;
    quint32 primaryContainer = 0;
    quint32 onPrimaryContainer = 0;
    quint32 inversePrimary = 0;
    quint32 secondary = 0;
    quint32 onSecondary = 0;
    quint32 secondaryContainer = 0;
    quint32 onSecondaryContainer = 0;
    quint32 tertiary = 0;
    quint32 onTertiary = 0;
    quint32 tertiaryContainer = 0;
    quint32 onTertiaryContainer = 0;
    quint32 error = 0;
    quint32 onError = 0;
    quint32 errorContainer = 0;
    quint32 onErrorContainer = 0;
    quint32 surface = 0;
    quint32 onSurface = 0;
    quint32 surfaceDim = 0;
    quint32 surfaceBright = 0;
    quint32 surfaceContainerLowest = 0;
    quint32 surfaceContainerLow = 0;
    quint32 surfaceContainer = 0;
    quint32 surfaceContainerHigh = 0;
    quint32 surfaceContainerHighest = 0;
    quint32 surfaceVariant = 0;
    quint32 onSurfaceVariant = 0;
    quint32 inverseSurface = 0;
    quint32 onInverseSurface = 0;
    quint32 outline = 0;
    quint32 outlineVariant = 0;
    quint32 shadow = 0;
    quint32 scrim = 0;
    quint32 surfaceTint = 0;

    RAVIK_RECORD(ColorScheme, RAVIK_FIELD(brightness).noJson(), RAVIK_FIELD(primary).noJson(),
                 RAVIK_FIELD(onPrimary).noJson(), RAVIK_FIELD(primaryContainer).noJson(),
                 RAVIK_FIELD(onPrimaryContainer).noJson(), RAVIK_FIELD(inversePrimary).noJson(),
                 RAVIK_FIELD(secondary).noJson(), RAVIK_FIELD(onSecondary).noJson(),
                 RAVIK_FIELD(secondaryContainer).noJson(), RAVIK_FIELD(onSecondaryContainer).noJson(),
                 RAVIK_FIELD(tertiary).noJson(), RAVIK_FIELD(onTertiary).noJson(),
                 RAVIK_FIELD(tertiaryContainer).noJson(), RAVIK_FIELD(onTertiaryContainer).noJson(),
                 RAVIK_FIELD(error).noJson(), RAVIK_FIELD(onError).noJson(),
                 RAVIK_FIELD(errorContainer).noJson(), RAVIK_FIELD(onErrorContainer).noJson(),
                 RAVIK_FIELD(surface).noJson(), RAVIK_FIELD(onSurface).noJson(),
                 RAVIK_FIELD(surfaceDim).noJson(), RAVIK_FIELD(surfaceBright).noJson(),
                 RAVIK_FIELD(surfaceContainerLowest).noJson(), RAVIK_FIELD(surfaceContainerLow).noJson(),
                 RAVIK_FIELD(surfaceContainer).noJson(), RAVIK_FIELD(surfaceContainerHigh).noJson(),
                 RAVIK_FIELD(surfaceContainerHighest).noJson(), RAVIK_FIELD(surfaceVariant).noJson(),
                 RAVIK_FIELD(onSurfaceVariant).noJson(), RAVIK_FIELD(inverseSurface).noJson(),
                 RAVIK_FIELD(onInverseSurface).noJson(), RAVIK_FIELD(outline).noJson(),
                 RAVIK_FIELD(outlineVariant).noJson(), RAVIK_FIELD(shadow).noJson(),
                 RAVIK_FIELD(scrim).noJson(), RAVIK_FIELD(surfaceTint).noJson())

    // Role name to colour, in declaration order (brightness left out).
    [[nodiscard]] QList<std::pair<QString, quint32>> roles() const;
};

namespace color {

// All tones of one hue and chroma.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma) {}
    static TonalPalette of(const Hct &hct) { return TonalPalette(hct.hue(), hct.chroma()); }

    [[nodiscard]] double hue() const { return m_hue; }
    [[nodiscard]] double chroma() const { return m_chroma; }
    [[nodiscard]] Argb tone(double tone) const { return solveToArgb(m_hue, m_chroma, tone); }
    [[nodiscard]] Hct hct(double tone) const { return Hct::from(m_hue, m_chroma, tone); }

private:
    double m_hue = 0;
    double m_chroma = 0;
};

// The six palettes a scheme variant makes of a seed colour.
struct SchemePalettes {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;
};

[[nodiscard]] SchemePalettes schemePalettes(const Hct &source, SchemeVariant variant);

// WCAG contrast ratio of two tones (1 to 21).
[[nodiscard]] double ratioOfTones(double a, double b);

// Warm-cool temperature of a colour (below 0 cool, above 0 warm).
[[nodiscard]] double rawTemperature(const Hct &hct);
// The colour on the far side of the colour wheel by temperature.
[[nodiscard]] Hct temperatureComplement(const Hct &input);
// `count` colours around the input, spread evenly by temperature over `divisions` steps.
[[nodiscard]] QList<Hct> temperatureAnalogous(const Hct &input, int count = 5, int divisions = 12);

// Dark yellow-greens read as unpleasant: such a colour is lifted to tone 70.
[[nodiscard]] bool isDisliked(const Hct &hct);
[[nodiscard]] Hct fixIfDisliked(const Hct &hct);

} // namespace color

// The scheme of a seed colour (alpha ignored) for one brightness and variant.
[[nodiscard]] ColorScheme colorSchemeFromSeed(quint32 seed, Brightness brightness,
                                              SchemeVariant variant = SchemeVariant::content);

// Starts computing the light and dark schemes of a seed on a worker thread. colorSchemeFromSeed
// for that seed and variant then takes them from there, waiting for the worker if need be; a
// later call replaces the seed prepared.
void prepareColorSchemes(quint32 seed, SchemeVariant variant);

} // namespace ravik
