// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/color/hct.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace ravik::color {

namespace {

using Mat3 = std::array<Vec3, 3>;

// v is taken as a column, so each result component is one row of m times v, and column c of a
// matrix holds what input channel c contributes.
Vec3 mul(const Mat3 &m, const Vec3 &v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Cofactors over the determinant. m must be invertible, since det is not tested: a zero would fill
// the result with infinities or NaNs.
Mat3 inverse(const Mat3 &m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {Vec3{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
            Vec3{(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
            Vec3{(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
}

double hctDegToRad(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

struct Matrices {
    Mat3 srgbToXyz;
    Mat3 xyzToSrgb;
    Mat3 xyzToCone;
    Mat3 coneToXyz;
    Vec3 white; // XYZ of sRGB white, Y = 100
};

// The sRGB matrix is derived from its primaries and white chromaticity, so that sRGB white is
// exactly the white point every other conversion uses (and so has no chroma at all).
const Matrices &matrices() {
    // Built on the first call and shared from then on. C++ guards the start-up of a local static,
    // so several threads may make that first call at once.
    static const Matrices m = [] {
        const std::array<std::array<double, 2>, 3> primaries{{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
        const std::array<double, 2> whiteXy{0.3127, 0.3290};
        Mat3 p{};
        for (int k = 0; k < 3; ++k) {
            const double x = primaries[size_t(k)][0], y = primaries[size_t(k)][1];
            // Column k is the XYZ of primary k scaled to Y = 1. Red gives 0.64 / 0.33 = 1.939,
            // then 1, then 0.03 / 0.33 = 0.091.
            p[0][size_t(k)] = x / y;
            p[1][size_t(k)] = 1.0;
            p[2][size_t(k)] = (1.0 - x - y) / y;
        }
        const Vec3 w{whiteXy[0] / whiteXy[1], 1.0, (1.0 - whiteXy[0] - whiteXy[1]) / whiteXy[1]};
        // Solves p * s = w: s says how much of each primary adds up to white. As p's middle row is
        // all ones, s also becomes the Y row of srgbToXyz, about 0.2126, 0.7152 and 0.0722.
        const Vec3 s = mul(inverse(p), w);
        Matrices out{};
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 3; ++c)
                out.srgbToXyz[r][c] = p[r][c] * s[c];
        out.xyzToSrgb = inverse(out.srgbToXyz);
        // CAM16's chromatic-adaptation space.
        out.xyzToCone = {Vec3{0.401288, 0.650173, -0.051461}, Vec3{-0.250268, 1.204414, 0.045854},
                         Vec3{-0.002079, 0.048952, 0.953127}};
        out.coneToXyz = inverse(out.xyzToCone);
        // Linear channels run from 0 to 100 here, not to 1, so full white comes out at Y = 100,
        // with X about 95.05 and Z about 108.91.
        out.white = mul(out.srgbToXyz, Vec3{100.0, 100.0, 100.0});
        return out;
    }();
    return m;
}

// The point where labF changes branch. It equals (6/29) cubed, about 0.008856, and both branches
// give 6/29 there (kappa times epsilon is 8, and 24 / 116 = 6/29), so the curve has no jump at L*
// 8.
constexpr double labEpsilon = 216.0 / 24389.0;
constexpr double labKappa = 24389.0 / 27.0;

double labF(double t) {
    return t > labEpsilon ? std::cbrt(t) : (labKappa * t + 16.0) / 116.0;
}

// Post-adaptation cone response, including its constant offset of 0.1.
double compress(double adapted, double fl) {
    // Colours outside sRGB can have negative cone values, and pow of a negative base with this
    // exponent is NaN; so the size is compressed alone and the sign put back afterwards.
    const double f = std::pow(fl * std::abs(adapted) / 100.0, 0.42);
    return std::copysign(400.0 * f / (f + 27.13), adapted) + 0.1;
}

double expand(double response, double fl) {
    const double x = response - 0.1;
    // Solves compress for f. Its responses stay below 400 in size before the offset, so a larger
    // one has no source value: the quotient turns negative and is held at 0, which keeps pow from
    // returning NaN.
    const double base = std::max(0.0, 27.13 * std::abs(x) / (400.0 - std::abs(x)));
    return std::copysign(100.0 / fl * std::pow(base, 1.0 / 0.42), x);
}

// Used by both fromXyz and toXyz; the round trip holds only while the two share the same factor.
double chromaFactor(const ViewingConditions &vc) {
    return std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
}

// Eccentricity of the hue.
double eccentricity(double hueDegrees) {
    return 0.25 * (std::cos(hctDegToRad(hueDegrees) + 2.0) + 3.8);
}

double hueOfLinear(const Vec3 &linear) {
    return Cam16::fromXyz(mul(matrices().srgbToXyz, linear)).hue;
}

bool inGamut(const Vec3 &linear) {
    // Rounding in the search can push a channel that belongs at 0 or 100 slightly past it. Such a
    // colour still counts as inside, and delinearized clamps the rest away.
    constexpr double slack = 1e-7;
    return std::all_of(linear.begin(), linear.end(),
                       [](double v) { return v >= -slack && v <= 100.0 + slack; });
}

// The colour of luminance y and the given CAM16 hue and chroma, when sRGB holds it. J is found by
// searching outwards from the J of the grey of that luminance (the answer lies near it) and then
// halving the bracket; far below that grey the inverse model runs into colours of unbounded
// chroma, which this keeps away from.
std::optional<Vec3> byLightness(double hue, double chroma, double y) {
    const Matrices &m = matrices();
    const auto yOf = [&](double j) { return Cam16{j, chroma, hue}.toXyz()[1]; };
    // White scaled down to luminance y keeps white's chromaticity, so this is the neutral colour
    // from whose J the search sets out.
    const Vec3 grey{m.white[0] * y / 100.0, y, m.white[2] * y / 100.0};
    double lo = Cam16::fromXyz(grey).j;
    double hi = lo;
    const double atGrey = yOf(lo);
    // A NaN fails both comparisons below and would pass for a finished bracket of zero width.
    // Giving up here sends solveToArgb to its fallback.
    if (!std::isfinite(atGrey))
        return std::nullopt;
    if (atGrey < y) {
        double value = atGrey;
        // lo follows the last J that was too dark, so the answer ends up between lo and hi. From J
        // 50 the tries are 63 and 79.25; the added 0.5 keeps the steps moving when J starts near
        // 0.
        while (value < y) {
            lo = hi;
            hi = hi * 1.25 + 0.5;
            value = yOf(hi);
            if (!std::isfinite(value) || hi > 400.0)
                return std::nullopt;
        }
    } else {
        double value = atGrey;
        // The mirror case: hi keeps the last J that was too bright while lo falls by a fifth, as
        // in 50, 40, 32. If the grey's J already gives y, neither loop runs and lo equals hi.
        while (value > y) {
            hi = lo;
            lo *= 0.8;
            value = yOf(lo);
            if (!std::isfinite(value) || lo < 1e-6)
                return std::nullopt;
        }
    }
    // Each step halves the bracket, so 44 of them narrow it by a factor of about 1.8e13.
    for (int step = 0; step < 44; ++step) {
        const double mid = (lo + hi) / 2.0;
        (yOf(mid) < y ? lo : hi) = mid;
    }
    const Vec3 xyz = Cam16{(lo + hi) / 2.0, chroma, hue}.toXyz();
    // Halving finds y only where luminance rises steadily through the bracket. If it closed on
    // anything else, the Y reached is off by more than the tolerance and the result is dropped.
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) ||
        std::abs(xyz[1] - y) > 1e-4)
        return std::nullopt;
    const Vec3 linear = mul(m.xyzToSrgb, xyz);
    // Rejected, not clamped: clamping single channels would shift hue and luminance. The caller
    // looks for a colour on the gamut's edge instead.
    if (!inGamut(linear))
        return std::nullopt;
    return linear;
}

// The most chromatic sRGB colour of luminance y and the given hue: the place where the hue meets
// the outline of the slice of the RGB cube at that luminance. The outline's corners are where the
// slice crosses the cube's edges; sorted by hue they run round the outline, so the hue lies on
// the side between two neighbours, where it is found by halving.
Vec3 onGamutBoundary(double hue, double y) {
    // The weights of red, green and blue in Y. All colours of luminance y lie on the plane where
    // the weighted channels add up to y.
    const auto &row = matrices().srgbToXyz[1];
    QList<Vec3> corners;
    // The cube has 12 edges: three axes, each with four settings of the other two channels. For y
    // = 50, the green edge with red and blue at 0 gives 50 / 0.7152 = 69.9, a corner; the red edge
    // with green and blue at 0 gives about 235 and is skipped.
    for (size_t axis = 0; axis < 3; ++axis) {
        const size_t p = (axis + 1) % 3, q = (axis + 2) % 3;
        for (double fp : {0.0, 100.0}) {
            for (double fq : {0.0, 100.0}) {
                const double value = (y - row[p] * fp - row[q] * fq) / row[axis];
                if (value < 0.0 || value > 100.0)
                    continue;
                Vec3 corner{};
                corner[axis] = value;
                corner[p] = fp;
                corner[q] = fq;
                // A plane through a vertex of the cube meets several edges at that one point.
                // Repeats are dropped so that no side of the outline has zero length.
                const bool known = std::any_of(corners.begin(), corners.end(), [&](const Vec3 &c) {
                    return std::abs(c[0] - corner[0]) + std::abs(c[1] - corner[1]) +
                               std::abs(c[2] - corner[2]) <
                           1e-9;
                });
                if (!known)
                    corners.append(corner);
            }
        }
    }
    // At luminance 0 or 100 the slice shrinks to the black or white vertex, and no outline is left
    // to search. The grey of that luminance is then the same colour.
    if (corners.size() < 2)
        return Vec3{y, y, y};

    QList<std::pair<double, Vec3>> byHue;
    for (const Vec3 &c : corners)
        byHue.append({hueOfLinear(c), c});
    std::sort(byHue.begin(), byHue.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    const qsizetype n = byHue.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto &[startHue, start] = byHue[i];
        const auto &[endHue, end] = byHue[(i + 1) % n];
        // Angles are measured from startHue, modulo 360, so a side may span 0 degrees: from 350 to
        // 20 the arc is 30, and a hue of 5 lies 15 along it. The last corner pairs with the first
        // to close the outline.
        const double arc = sanitizeDegrees(endHue - startHue);
        const double wanted = sanitizeDegrees(hue - startHue);
        if (wanted > arc)
            continue;
        double lo = 0.0, hi = 1.0;
        for (int step = 0; step < 48; ++step) {
            const double mid = (lo + hi) / 2.0;
            // Y is linear in the channels, so each point between two corners of luminance y has
            // that luminance too; only the hue changes along the side.
            const Vec3 point{start[0] + (end[0] - start[0]) * mid, start[1] + (end[1] - start[1]) * mid,
                             start[2] + (end[2] - start[2]) * mid};
            (sanitizeDegrees(hueOfLinear(point) - startHue) < wanted ? lo : hi) = mid;
        }
        const double s = (lo + hi) / 2.0;
        return Vec3{start[0] + (end[0] - start[0]) * s, start[1] + (end[1] - start[1]) * s,
                    start[2] + (end[2] - start[2]) * s};
    }
    // Reached when no side claims the hue, as rounding close to a corner might cause. Any corner
    // at least has the right luminance.
    return byHue.first().second;
}

} // namespace

double sanitizeDegrees(double degrees) {
    // fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330.
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0)
        d += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0, which lies outside the promised
    // range and means 0.
    return d >= 360.0 ? 0.0 : d;
}

double linearized(int channel) {
    const double s = channel / 255.0;
    // The limit is 0.0031308 * 12.92, the image of the limit in delinearized, so both directions
    // change formula at the same colour.
    return (s <= 0.040449936 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4)) * 100.0;
}

int delinearized(double linear) {
    const double n = linear / 100.0;
    // Negative input takes the straight branch, so pow never sees it; the clamp below then makes
    // it 0.
    const double s = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(s * 255.0)), 0, 255);
}

double lstarFromY(double y) {
    return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar) {
    const double ft = (lstar + 16.0) / 116.0;
    const double ft3 = ft * ft * ft;
    // L* 50 gives ft = 0.569 and Y = 18.4 by the cube. L* 5 gives a cube of 0.0059, below the
    // limit, so the straight part is used: 5 / 903.3 * 100 = 0.55.
    return (ft3 > labEpsilon ? ft3 : (116.0 * ft - 16.0) / labKappa) * 100.0;
}

Vec3 xyzFromArgb(Argb argb) {
    // The alpha byte is left out, so a translucent colour is measured as if it were opaque.
    const Vec3 linear{linearized(int((argb >> 16) & 0xFF)), linearized(int((argb >> 8) & 0xFF)),
                      linearized(int(argb & 0xFF))};
    return mul(matrices().srgbToXyz, linear);
}

Argb argbFromLinear(const Vec3 &linear) {
    return 0xFF000000u | (Argb(delinearized(linear[0])) << 16) | (Argb(delinearized(linear[1])) << 8) |
           Argb(delinearized(linear[2]));
}

Argb argbFromXyz(const Vec3 &xyz) {
    return argbFromLinear(mul(matrices().xyzToSrgb, xyz));
}

Argb argbFromLstar(double lstar) {
    const double y = yFromLstar(lstar);
    return argbFromLinear(Vec3{y, y, y});
}

double lstarFromArgb(Argb argb) {
    return lstarFromY(xyzFromArgb(argb)[1]);
}

Vec3 labFromArgb(Argb argb) {
    const Vec3 xyz = xyzFromArgb(argb);
    const Vec3 &white = matrices().white;
    const double fx = labF(xyz[0] / white[0]), fy = labF(xyz[1] / white[1]), fz = labF(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

const ViewingConditions &ViewingConditions::standard() {
    // Nothing in here may call Cam16's conversions with their default argument: that argument is
    // standard() itself, and entering a static's initialiser again from within is undefined. Hence
    // the direct use of matrices() and compress.
    static const ViewingConditions vc = [] {
        ViewingConditions v;
        v.whitePoint = matrices().white;
        // Illuminance over pi is the luminance of a white surface, 63.7 for 200 lux; the L* 50
        // grey reflects 18.4% of it, about 11.7.
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        // Average surround.
        const double f = 1.0;
        v.c = 0.69;
        v.nc = f;
        const double d =
            std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        const Vec3 coneWhite = mul(matrices().xyzToCone, v.whitePoint);
        // With d = 1 the gain would bring white's cone value to exactly 100; with d = 0 it would
        // be 1 and change nothing.
        for (size_t i = 0; i < 3; ++i)
            v.rgbD[i] = d * (100.0 / coneWhite[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4f = 1.0 - k4;
        v.fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
        v.n = backgroundY / v.whitePoint[1];
        v.z = 1.48 + std::sqrt(v.n);
        v.nbb = 0.725 / std::pow(v.n, 0.2);
        v.ncb = v.nbb;
        Vec3 response{};
        for (size_t i = 0; i < 3; ++i)
            response[i] = compress(v.rgbD[i] * coneWhite[i], v.fl);
        // The same sum as achromatic in fromXyz, so that white gets J = 100; change both together.
        // It needs rgbD, fl and nbb, which must be set by now.
        v.aw = (2.0 * response[0] + response[1] + response[2] / 20.0 - 0.305) * v.nbb;
        return v;
    }();
    return vc;
}

Cam16 Cam16::fromXyz(const Vec3 &xyz, const ViewingConditions &vc) {
    const Vec3 cone = mul(matrices().xyzToCone, xyz);
    Vec3 r{};
    for (size_t i = 0; i < 3; ++i)
        r[i] = compress(vc.rgbD[i] * cone[i], vc.fl);
    // The 0.1 that compress adds to each response cancels out in a and b. In the achromatic sum it
    // leaves 0.2 + 0.1 + 0.005, which is the 0.305 taken off there.
    const double a = r[0] - 12.0 * r[1] / 11.0 + r[2] / 11.0;
    const double b = (r[0] + r[1] - 2.0 * r[2]) / 9.0;
    const double achromatic = (2.0 * r[0] + r[1] + r[2] / 20.0 - 0.305) * vc.nbb;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    // Black lands at about 0 and may fall just below it by rounding, where pow would give NaN.
    const double j = achromatic > 0.0 ? 100.0 * std::pow(achromatic / vc.aw, vc.c * vc.z) : 0.0;
    const double t = 50000.0 / 13.0 * vc.nc * vc.ncb * eccentricity(hue) * std::hypot(a, b) /
                     (r[0] + r[1] + 21.0 / 20.0 * r[2]);
    const double chroma = std::pow(std::max(t, 0.0), 0.9) * std::sqrt(j / 100.0) * chromaFactor(vc);
    return Cam16{j, chroma, hue};
}

Cam16 Cam16::fromArgb(Argb argb) {
    return fromXyz(xyzFromArgb(argb));
}

Vec3 Cam16::toXyz(const ViewingConditions &vc) const {
    // Black has no hue or chroma to restore, and the next line would divide by the root of 0.
    if (j <= 0.0)
        return {0.0, 0.0, 0.0};
    const double t = std::pow(chroma / (std::sqrt(j / 100.0) * chromaFactor(vc)), 1.0 / 0.9);
    const double h = hctDegToRad(hue);
    const double cosH = std::cos(h), sinH = std::sin(h);
    const double achromatic = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
    const double p1 = 50000.0 / 13.0 * vc.nc * vc.ncb * eccentricity(hue);
    const double p2 = achromatic / vc.nbb + 0.305;
    // From t = p1 * |(a, b)| / (R + G + 21/20 B), with R, G, B solved from p2, a and b.
    const double gamma = 23.0 * p2 * t / (23.0 * p1 + 11.0 * t * cosH + 108.0 * t * sinH);
    const double a = gamma * cosH, b = gamma * sinH;
    // For a grey, a and b are 0 and each response is 460 / 1403 * p2 = p2 / 3.05, which fits 2R +
    // G + B/20 = p2. The 0.1 offset is still included, and expand takes it off.
    const Vec3 response{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                        (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 cone{};
    for (size_t i = 0; i < 3; ++i)
        cone[i] = expand(response[i], vc.fl) / vc.rgbD[i];
    return mul(matrices().coneToXyz, cone);
}

Hct::Hct(Argb argb)
    : m_argb(argb) {
    const Cam16 cam = Cam16::fromArgb(argb);
    m_hue = cam.hue;
    m_chroma = cam.chroma;
    m_tone = lstarFromArgb(argb);
}

Hct Hct::fromArgb(Argb argb) {
    return Hct(argb);
}

Hct Hct::from(double hue, double chroma, double tone) {
    // The solved colour is rounded to 8 bits and measured afresh, so hue(), chroma() and tone()
    // describe the stored colour and can differ from the arguments.
    return Hct(solveToArgb(hue, chroma, tone));
}

Argb solveToArgb(double hue, double chroma, double tone) {
    // Without chroma the hue means nothing, and at either end of the tone scale only black or
    // white exists. Tones below 0 or above 100 also end here and are clamped to those two.
    if (chroma < 1e-4 || tone < 1e-4 || tone > 99.9999)
        return argbFromLstar(tone);
    hue = sanitizeDegrees(hue);
    const double y = yFromLstar(tone);
    if (const auto exact = byLightness(hue, chroma, y))
        return argbFromLinear(*exact);

    const Vec3 edge = onGamutBoundary(hue, y);
    const double edgeChroma = Cam16::fromXyz(mul(matrices().srgbToXyz, edge)).chroma;
    // More chroma than sRGB holds at this hue and tone: the edge is the most there is.
    if (chroma >= edgeChroma)
        return argbFromLinear(edge);
    // The chroma is within reach but the search missed it: take the point of that chroma on the
    // straight way from the grey of this luminance to the edge.
    const Vec3 grey{y, y, y};
    double lo = 0.0, hi = 1.0;
    for (int step = 0; step < 48; ++step) {
        // Both ends have luminance y, so the tone holds all along the line. The hue may drift a
        // little, because a straight line in linear light is not one of constant CAM16 hue.
        const double mid = (lo + hi) / 2.0;
        const Vec3 point{grey[0] + (edge[0] - grey[0]) * mid, grey[1] + (edge[1] - grey[1]) * mid,
                         grey[2] + (edge[2] - grey[2]) * mid};
        (Cam16::fromXyz(mul(matrices().srgbToXyz, point)).chroma < chroma ? lo : hi) = mid;
    }
    const double s = (lo + hi) / 2.0;
    return argbFromLinear(Vec3{grey[0] + (edge[0] - grey[0]) * s, grey[1] + (edge[1] - grey[1]) * s,
                               grey[2] + (edge[2] - grey[2]) * s});
}

} // namespace ravik::color
