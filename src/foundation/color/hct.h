// SPDX-License-Identifier: GPL-3.0-or-later
// The HCT colour space (hue and chroma of CAM16 under standard viewing conditions, tone = CIE L*)
// and its way back to sRGB, the ground the tonal palettes of the colour scheme are built on.
#pragma once

#include <QtGlobal>
#include <array>

namespace ravik::color {

// 0xAARRGGBB.
using Argb = quint32;

using Vec3 = std::array<double, 3>;

// Degrees in [0, 360).
[[nodiscard]] double sanitizeDegrees(double degrees);

// sRGB channel (0..255) to linear light (0..100), and back (rounded, clamped).
[[nodiscard]] double linearized(int channel);
[[nodiscard]] int delinearized(double linear);

// CIE L* from relative luminance Y (0..100), and back.
[[nodiscard]] double lstarFromY(double y);
[[nodiscard]] double yFromLstar(double lstar);

[[nodiscard]] Vec3 xyzFromArgb(Argb argb);
// Opaque colour from XYZ (D65, Y 0..100), channels clamped.
[[nodiscard]] Argb argbFromXyz(const Vec3 &xyz);
[[nodiscard]] Argb argbFromLinear(const Vec3 &linear);
// The grey of that L*.
[[nodiscard]] Argb argbFromLstar(double lstar);
[[nodiscard]] double lstarFromArgb(Argb argb);
// CIELAB under D65.
[[nodiscard]] Vec3 labFromArgb(Argb argb);

// The appearance model's fixed parameters for one set of viewing conditions.
struct ViewingConditions {
    Vec3 whitePoint;
    double n = 0;  // background to white luminance ratio
    double aw = 0; // achromatic response of white
    double nbb = 0;
    double ncb = 0;
    double c = 0; // impact of the surround
    double nc = 0;
    double fl = 0; // luminance-level adaptation factor
    double z = 0;
    Vec3 rgbD{}; // degree-of-adaptation gains per cone

    // D65, a mid-grey background (L* 50), average surround, adapting luminance of L* 50 at
    // 200 lux.
    static const ViewingConditions &standard();
};

// A colour in CAM16: lightness J, chroma C and hue h in degrees.
struct Cam16 {
    double j = 0;
    double chroma = 0;
    double hue = 0;

    static Cam16 fromXyz(const Vec3 &xyz, const ViewingConditions &vc = ViewingConditions::standard());
    static Cam16 fromArgb(Argb argb);
    [[nodiscard]] Vec3 toXyz(const ViewingConditions &vc = ViewingConditions::standard()) const;
};

// Hue, chroma, tone. Built from a colour it describes that colour exactly; built from three
// numbers it holds the sRGB colour closest to them: the tone and hue as asked, the chroma as asked
// or, when sRGB has no such colour, the most that sRGB holds at that hue and tone.
class Hct {
public:
    static Hct fromArgb(Argb argb);
    static Hct from(double hue, double chroma, double tone);

    [[nodiscard]] double hue() const { return m_hue; }
    [[nodiscard]] double chroma() const { return m_chroma; }
    [[nodiscard]] double tone() const { return m_tone; }
    [[nodiscard]] Argb toArgb() const { return m_argb; }

private:
    explicit Hct(Argb argb);

    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    Argb m_argb = 0;
};

// The sRGB colour for the given hue, chroma and tone (see Hct).
[[nodiscard]] Argb solveToArgb(double hue, double chroma, double tone);

} // namespace ravik::color
