// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/color/color_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>

namespace ravik {

// Turns a seed colour, a brightness and a variant into a full set of role colours. The seed gives
// six palettes, a static table gives the roles their palette, starting tone and contrast demands,
// and a resolver settles the tones, following the references between roles recursively. Both
// brightnesses of a seed can be computed ahead on a worker; a later request takes that result if
// seed and variant match and computes directly otherwise. The prepared slot is guarded by a mutex,
// while the temperature wheel is cached per thread. The finished colours can be listed by name
// through the class's field table.
QList<std::pair<QString, quint32>> ColorScheme::roles() const {
    QList<std::pair<QString, quint32>> out;
    std::apply(
        [&](const auto &...f) {
            (
                [&] {
                    // The type is tested at compile time, so a field that is not a quint32
                    // produces no append at all and need not be convertible to a colour.
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(this->*(f.member))>, quint32>)
                        out.append({QString::fromLatin1(f.name.data(), qsizetype(f.name.size())),
                                    this->*(f.member)});
                }(),
                ...);
        },
        ravikFields());
    return out;
}

namespace color {

namespace {

double schemeDegToRad(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// ---- contrast ----------------------------------------------------------------------------------

double ratioOfYs(double y1, double y2) {
    // Sorting first makes the argument order irrelevant. The added 5.0 keeps the divisor above
    // zero for black: luminance 100 against 0 gives 105 / 5 = 21, and equal luminances give 1.
    const double lighter = std::max(y1, y2), darker = std::min(y1, y2);
    return (lighter + 5.0) / (darker + 5.0);
}

// The tone that reaches `ratio` against `tone` on the lighter (darker) side, a little past it so
// that rounding to 8-bit colours keeps the ratio; -1 when no tone does.
double lighter(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // This is the ratio formula solved for the lighter luminance. Tone 50 has a luminance of about
    // 18.4, so a ratio of 4.5 would need about 100.4, more than white has, and the result is -1;
    // tone 49 just manages it.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    if (lightY < 0.0 || lightY > 100.0)
        return -1.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    // The extra 0.4 can push a tone past 100, which also counts as not reachable.
    const double value = lstarFromY(lightY) + 0.4;
    return value < 0.0 || value > 100.0 ? -1.0 : value;
}

// Mirror of lighter(): the formula is solved for the darker luminance and the 0.4 is taken off.
// White at ratio 4.5 needs a luminance of 105 / 4.5 - 5, about 18.3, which gives a tone of about
// 49.5.
double darker(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    if (darkY < 0.0 || darkY > 100.0)
        return -1.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0.0 || value > 100.0 ? -1.0 : value;
}

// The fallback is the end of the scale and may miss the ratio, so a caller that depends on the
// ratio has to measure it again, as foregroundTone() does.
double lighterOrWhite(double tone, double ratio) {
    const double t = lighter(tone, ratio);
    return t < 0.0 ? 100.0 : t;
}

double darkerOrBlack(double tone, double ratio) {
    const double t = darker(tone, ratio);
    return t < 0.0 ? 0.0 : t;
}

// A tone for text on `background` with at least `ratio`, or the best there is: light text on
// darker backgrounds, dark text on lighter ones, unless only the other side reaches the ratio.
double foregroundTone(double background, double ratio) {
    // For background 30 and ratio 4.5 the light candidate is about 73.7. The dark one falls back
    // to 0 and reaches only about 2.2, so the light tone is returned.
    const double lightTone = lighterOrWhite(background, ratio);
    const double darkTone = darkerOrBlack(background, ratio);
    const double lightRatio = ratioOfTones(lightTone, background);
    const double darkRatio = ratioOfTones(darkTone, background);
    if (std::round(background) < 60.0) {
        // A near tie in which neither side reaches the ratio goes to light text. Background 49.6
        // at ratio 7 gives about 4.55 for white and 4.62 for black, and white is taken although
        // black is slightly ahead.
        const bool bothShort =
            std::abs(lightRatio - darkRatio) < 0.1 && lightRatio < ratio && darkRatio < ratio;
        return lightRatio >= ratio || lightRatio >= darkRatio || bothShort ? lightTone : darkTone;
    }
    return darkRatio >= ratio || darkRatio >= lightRatio ? darkTone : lightTone;
}

// ---- palettes ------------------------------------------------------------------------------------

// The hue turned by the amount listed for the range the source hue falls in.
double rotatedHue(double sourceHue, const std::array<double, 9> &hues,
                  const std::array<double, 9> &rotations) {
    // Both bounds are exclusive, so a hue exactly on a boundary comes back unturned. The loop
    // stops one short of the end because it reads hues[i + 1]; the ninth rotation is therefore not
    // used.
    for (size_t i = 0; i + 1 < hues.size(); ++i)
        if (hues[i] < sourceHue && sourceHue < hues[i + 1])
            return sanitizeDegrees(sourceHue + rotations[i]);
    return sourceHue;
}

// Nine ascending bounds make eight ranges. The rotation lists in schemePalettes() match them by
// position, so a bound cannot be added or moved without adjusting those lists.
constexpr std::array<double, 9> wheelHues{0, 41, 61, 101, 131, 181, 251, 301, 360};

// ---- temperature ----------------------------------------------------------------------------------

struct Temperatures {
    // Solves the input's chroma and tone at the whole hues 0 to 359, in order, so that an index
    // into byHue is the hue itself. The lookups in the functions below rely on this.
    explicit Temperatures(const Hct &in)
        : input(in) {
        QList<std::pair<double, Hct>> all;
        all.reserve(361);
        for (int hue = 0; hue < 360; ++hue) {
            byHue.append(Hct::from(hue, input.chroma(), input.tone()));
            all.append({rawTemperature(byHue.last()), byHue.last()});
        }
        // The input usually lies between two whole hues and may be slightly warmer or colder than
        // all of them. Counting it in keeps its relative temperature within 0 to 1.
        all.append({rawTemperature(input), input});
        const auto [cold, warm] = std::minmax_element(
            all.cbegin(), all.cend(), [](const auto &a, const auto &b) { return a.first < b.first; });
        coldest = cold->second;
        coldestTemp = cold->first;
        warmest = warm->second;
        warmestTemp = warm->first;
    }

    // Places a colour between the coldest (0) and the warmest (1) of the wheel. A wheel without
    // any spread, as for a grey, gives the middle value instead of a division by zero.
    [[nodiscard]] double relative(const Hct &hct) const {
        const double range = warmestTemp - coldestTemp;
        return range == 0.0 ? 0.5 : (rawTemperature(hct) - coldestTemp) / range;
    }
    [[nodiscard]] const Hct &at(double hue) const {
        // A hue such as 359.7 rounds to 360 and must land on index 0.
        return byHue[qsizetype(std::lround(sanitizeDegrees(std::round(hue)))) % 360];
    }

    Hct input;
    QList<Hct> byHue;
    Hct coldest = Hct::fromArgb(0xFF000000);
    Hct warmest = Hct::fromArgb(0xFF000000);
    double coldestTemp = 0.0;
    double warmestTemp = 0.0;
};

// The wheel of one colour costs 360 solves, and a seed's light and dark schemes ask for the same
// wheel: the last one made is kept.
const Temperatures &temperaturesOf(const Hct &input) {
    thread_local std::optional<Temperatures> last;
    // The returned reference points into the cache and is dead after the next call for another
    // colour on the same thread. Being thread_local, the cache needs no lock when the worker and a
    // direct caller compute at the same time.
    if (!last || last->input.toArgb() != input.toArgb())
        last.emplace(input);
    return *last;
}

// With a > b the range runs through 0: from 350 to 20 it holds 355 and 10 but not 180. Equal
// bounds cover the whole circle.
bool isBetween(double angle, double a, double b) {
    return a < b ? a <= angle && angle <= b : a <= angle || angle <= b;
}

// Tone near `tone` at which the palette comes closest to its own chroma, moving darker in light
// schemes and lighter in dark ones while chroma keeps rising.
double toneWithChroma(double hue, double chroma, double tone, bool byDecreasingTone) {
    double answer = tone;
    Hct closest = Hct::from(hue, chroma, tone);
    // If the starting tone already carries the chroma, it is returned untouched. Otherwise the
    // search moves one tone at a time, and the result is the last tone tried.
    if (closest.chroma() < chroma) {
        double peak = closest.chroma();
        while (closest.chroma() < chroma) {
            answer += byDecreasingTone ? -1.0 : 1.0;
            if (answer < 0.0 || answer > 100.0)
                break;
            const Hct candidate = Hct::from(hue, chroma, answer);
            // Chroma has begun to fall, so going further in this direction would only lead away
            // from the goal.
            if (peak > candidate.chroma())
                break;
            // Within 0.4 counts as reached; waiting for an exact match could overshoot it because
            // the tones move in whole steps.
            if (std::abs(candidate.chroma() - chroma) < 0.4)
                break;
            if (std::abs(candidate.chroma() - chroma) < std::abs(closest.chroma() - chroma))
                closest = candidate;
            peak = std::max(peak, candidate.chroma());
        }
    }
    return answer;
}

// ---- roles --------------------------------------------------------------------------------------

enum class Role {
    surface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    inverseSurface,
    onInverseSurface,
    outline,
    outlineVariant,
    shadow,
    scrim,
    surfaceTint,
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    inversePrimary,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    // Serves both as the size of the arrays indexed by role and as the mark for "no background",
    // so new roles belong before it.
    count
};

enum class Palette { primary, secondary, tertiary, neutral, neutralVariant, error };

struct Scheme {
    Hct source;
    SchemeVariant variant;
    bool dark;
    SchemePalettes palettes;

    // The error palette is returned after the switch rather than inside it, so that every path
    // through the function ends in a return.
    [[nodiscard]] const TonalPalette &palette(Palette p) const {
        switch (p) {
        case Palette::primary:
            return palettes.primary;
        case Palette::secondary:
            return palettes.secondary;
        case Palette::tertiary:
            return palettes.tertiary;
        case Palette::neutral:
            return palettes.neutral;
        case Palette::neutralVariant:
            return palettes.neutralVariant;
        case Palette::error:
            break;
        }
        return palettes.error;
    }
    [[nodiscard]] bool monochrome() const { return variant == SchemeVariant::monochrome; }
    // The variants whose containers follow the seed's own tone.
    [[nodiscard]] bool fidelity() const {
        return variant == SchemeVariant::fidelity || variant == SchemeVariant::content;
    }
    // The dark value comes first, here and in all the tone tables below: pick(80, 40) is 40 in a
    // light scheme.
    [[nodiscard]] double pick(double darkTone, double lightTone) const { return dark ? darkTone : lightTone; }
};

// A container and its main colour keep `delta` tones apart, the container nearer the surface.
struct TonePair {
    Role nearer;
    Role farther;
    double delta = 10.0;
};

// A row of the role table. The tone function also receives a callback that yields another role's
// settled tone; this runs the resolver again from inside, so rows must not refer to one another in
// a circle.
struct RoleDef {
    Palette palette = Palette::neutral;
    std::function<double(const Scheme &, const std::function<double(Role)> &)> tone;
    bool isBackground = false;
    // Whom the role is read against; none (Role::count) for the surfaces themselves.
    std::function<Role(const Scheme &)> background;
    // Takes effect only together with a background, since a role without one keeps its table tone.
    double contrast = 0.0; // minimum ratio against the background
    std::optional<TonePair> pair;
};

// The neutral surface that is hardest to stand out from: tone 24 is the lightest of the dark set
// and 87 the darkest of the light set. Lighter text in dark schemes and darker text in light ones
// that reaches its ratio here also reaches it on the other neutral surfaces.
Role highestSurface(const Scheme &s) {
    return s.dark ? Role::surfaceBright : Role::surfaceDim;
}

std::function<Role(const Scheme &)> against(Role role) {
    return [role](const Scheme &) { return role; };
}

using ToneFn = std::function<double(const Scheme &, const std::function<double(Role)> &)>;

ToneFn fixed(double darkTone, double lightTone) {
    return [=](const Scheme &s, const auto &) { return s.pick(darkTone, lightTone); };
}

const std::array<RoleDef, size_t(Role::count)> &roleDefs() {
    // Built once, on first use. The language makes this initialisation thread-safe, which matters
    // because the worker and a direct caller may both arrive here first.
    static const std::array<RoleDef, size_t(Role::count)> defs = [] {
        std::array<RoleDef, size_t(Role::count)> r;
        const auto set = [&r](Role role, RoleDef def) { r[size_t(role)] = std::move(def); };
        const auto surface = [](double darkTone, double lightTone) {
            // An empty background function and a contrast of 0 make the resolver return these
            // tones exactly as listed.
            return RoleDef{Palette::neutral, fixed(darkTone, lightTone), true, {}, 0.0, {}};
        };
        set(Role::surface, surface(6, 98));
        set(Role::surfaceDim, surface(6, 87));
        set(Role::surfaceBright, surface(24, 98));
        set(Role::surfaceContainerLowest, surface(4, 100));
        set(Role::surfaceContainerLow, surface(10, 96));
        set(Role::surfaceContainer, surface(12, 94));
        set(Role::surfaceContainerHigh, surface(17, 92));
        set(Role::surfaceContainerHighest, surface(22, 90));
        set(Role::onSurface, {Palette::neutral, fixed(90, 10), false, highestSurface, 7.0, {}});
        set(Role::surfaceVariant, {Palette::neutralVariant, fixed(30, 90), true, {}, 0.0, {}});
        set(Role::onSurfaceVariant, {Palette::neutralVariant, fixed(80, 30), false, highestSurface, 4.5, {}});
        set(Role::inverseSurface, {Palette::neutral, fixed(90, 20), false, {}, 0.0, {}});
        set(Role::onInverseSurface,
            {Palette::neutral, fixed(20, 95), false, against(Role::inverseSurface), 7.0, {}});
        set(Role::outline, {Palette::neutralVariant, fixed(60, 50), false, highestSurface, 3.0, {}});
        set(Role::outlineVariant, {Palette::neutralVariant, fixed(30, 80), false, highestSurface, 1.0, {}});
        set(Role::shadow, {Palette::neutral, fixed(0, 0), false, {}, 0.0, {}});
        set(Role::scrim, {Palette::neutral, fixed(0, 0), false, {}, 0.0, {}});
        set(Role::surfaceTint, {Palette::primary, fixed(80, 40), true, {}, 0.0, {}});

        // The three accent families share their shape; monochrome and the seed-following variants
        // differ in their tones.
        struct Family {
            Palette palette;
            Role main, onMain, container, onContainer;
            ToneFn mainTone, onMainTone, containerTone, onContainerTone;
        };
        const auto onContainerOf = [](Role container, double darkTone, double lightTone, double monoDark,
                                      double monoLight) -> ToneFn {
            // With a seed-following container no fixed text tone would suit, so the container is
            // settled first and the text is derived from it. The resolver still applies the row's
            // own contrast of 7.0 afterwards.
            return [=](const Scheme &s, const std::function<double(Role)> &tone) {
                if (s.monochrome())
                    return s.pick(monoDark, monoLight);
                if (s.fidelity())
                    return foregroundTone(tone(container), 4.5);
                return s.pick(darkTone, lightTone);
            };
        };
        const std::array<Family, 4> families{{
            {Palette::primary, Role::primary, Role::onPrimary, Role::primaryContainer,
             Role::onPrimaryContainer,
             [](const Scheme &s, const auto &) { return s.monochrome() ? s.pick(100, 0) : s.pick(80, 40); },
             [](const Scheme &s, const auto &) { return s.monochrome() ? s.pick(10, 90) : s.pick(20, 100); },
             [](const Scheme &s, const auto &) {
                 // This is only the starting tone: the pair rule in compute() may still move it,
                 // for instance out of the range 50 to 59.
                 if (s.fidelity())
                     return s.source.tone();
                 return s.monochrome() ? s.pick(85, 25) : s.pick(30, 90);
             },
             onContainerOf(Role::primaryContainer, 90, 10, 0, 100)},
            {Palette::secondary, Role::secondary, Role::onSecondary, Role::secondaryContainer,
             Role::onSecondaryContainer, fixed(80, 40),
             [](const Scheme &s, const auto &) { return s.monochrome() ? s.pick(10, 100) : s.pick(20, 100); },
             [](const Scheme &s, const auto &) {
                 if (s.monochrome())
                     return s.pick(30, 85);
                 const double initial = s.pick(30, 90);
                 if (!s.fidelity())
                     return initial;
                 // Starts at 90 in light schemes and goes darker, or at 30 in dark ones and goes
                 // lighter, because these tones may be unable to hold the palette's full chroma.
                 return toneWithChroma(s.palettes.secondary.hue(), s.palettes.secondary.chroma(), initial,
                                       !s.dark);
             },
             onContainerOf(Role::secondaryContainer, 90, 10, 90, 10)},
            {Palette::tertiary, Role::tertiary, Role::onTertiary, Role::tertiaryContainer,
             Role::onTertiaryContainer,
             [](const Scheme &s, const auto &) { return s.monochrome() ? s.pick(90, 25) : s.pick(80, 40); },
             [](const Scheme &s, const auto &) { return s.monochrome() ? s.pick(10, 90) : s.pick(20, 100); },
             [](const Scheme &s, const auto &) {
                 if (s.monochrome())
                     return s.pick(60, 49);
                 if (!s.fidelity())
                     return s.pick(30, 90);
                 // The seed's tone is used unless it makes a disliked colour with the tertiary
                 // hue, in which case the lifted tone of about 70 takes its place.
                 return fixIfDisliked(s.palettes.tertiary.hct(s.source.tone())).tone();
             },
             onContainerOf(Role::tertiaryContainer, 90, 10, 0, 100)},
            {Palette::error, Role::error, Role::onError, Role::errorContainer, Role::onErrorContainer,
             fixed(80, 40), fixed(20, 100), fixed(30, 90), fixed(90, 10)},
        }};
        for (const Family &f : families) {
            // The main colour and its container carry the same pair, so compute() goes through the
            // same steps for both and the two results fit together whichever is asked for first.
            // The container's ratio of 1.0 is met by any tone; its place is decided by its
            // starting tone and the pair rule.
            const TonePair pair{f.container, f.main, 10.0};
            set(f.main, {f.palette, f.mainTone, true, highestSurface, 4.5, pair});
            set(f.onMain, {f.palette, f.onMainTone, false, against(f.main), 7.0, {}});
            set(f.container, {f.palette, f.containerTone, true, highestSurface, 1.0, pair});
            set(f.onContainer, {f.palette, f.onContainerTone, false, against(f.container), 7.0, {}});
        }
        set(Role::inversePrimary,
            {Palette::primary, fixed(40, 80), false, against(Role::inverseSurface), 4.5, {}});
        return r;
    }();
    return defs;
}

// Works out the tone of every role once, each after the roles it is read against.
class Resolver {
public:
    explicit Resolver(const Scheme &scheme)
        : m_scheme(scheme) {
        // Zero is a real tone, used by shadow and scrim, so unsettled entries need a value below
        // the scale.
        m_tones.fill(-1.0);
    }

    Argb argb(Role role) { return m_scheme.palette(roleDefs()[size_t(role)].palette).tone(tone(role)); }

    double tone(Role role) {
        // The reference stays good while compute() settles other roles, because the array is fixed
        // in size and its elements do not move.
        double &known = m_tones[size_t(role)];
        if (known < 0.0)
            known = compute(role);
        return known;
    }

private:
    // The tone from the table, before any contrast or pair adjustment. Other roles that it reads
    // through the callback are already settled ones.
    double initialTone(Role role) {
        return roleDefs()[size_t(role)].tone(m_scheme, [this](Role r) { return tone(r); });
    }

    double compute(Role role) {
        const RoleDef &def = roleDefs()[size_t(role)];
        const Role background = def.background ? def.background(m_scheme) : Role::count;
        if (def.pair && background != Role::count) {
            const double bg = tone(background);
            const TonePair &pair = *def.pair;
            const double direction = m_scheme.dark ? 1.0 : -1.0; // the farther one moves this way
            // Both partners start from initialTone(), not tone(). Asking for the settled tone of a
            // partner would enter compute() with the same pair again and not come to an end.
            const auto reach = [&](Role r) {
                const double initial = initialTone(r);
                const double ratio = roleDefs()[size_t(r)].contrast;
                return ratioOfTones(bg, initial) >= ratio ? initial : foregroundTone(bg, ratio);
            };
            double nearTone = reach(pair.nearer);
            double farTone = reach(pair.farther);
            // In a dark scheme a container at 75 and a main colour at 80 are only 5 apart, so the
            // main colour goes to 85.
            if ((farTone - nearTone) * direction < pair.delta) {
                farTone = std::clamp(nearTone + pair.delta * direction, 0.0, 100.0);
                // The farther tone hit the end of the scale, so the nearer one gives way. A dark
                // container at 95 asks for 105, gets 100, and moves back to 90 itself.
                if ((farTone - nearTone) * direction < pair.delta)
                    nearTone = std::clamp(farTone - pair.delta * direction, 0.0, 100.0);
            }
            // Tones 50 to 59 read poorly with both light and dark text.
            if (nearTone >= 50.0 && nearTone < 60.0) {
                // The container leaves the range towards the farther tone, which may then have to
                // move on to keep the distance. In a dark scheme 55 and 80 become 60 and 80; in a
                // light one 55 and 40 become 49 and 39.
                if (direction > 0) {
                    nearTone = 60.0;
                    farTone = std::max(farTone, nearTone + pair.delta * direction);
                } else {
                    nearTone = 49.0;
                    farTone = std::min(farTone, nearTone + pair.delta * direction);
                }
            } else if (farTone >= 50.0 && farTone < 60.0) {
                // Both moves lead away from the nearer tone, so the distance already secured
                // cannot shrink.
                farTone = direction > 0 ? 60.0 : 49.0;
            }
            return role == pair.nearer ? nearTone : farTone;
        }

        double answer = initialTone(role);
        if (background == Role::count)
            return answer;
        const double bg = tone(background);
        // A starting tone that meets the ratio is kept. White on a main colour of tone 40 has
        // about 6.5 where 7 is asked, but foregroundTone() finds nothing better and returns 100
        // again.
        if (ratioOfTones(bg, answer) < def.contrast)
            answer = foregroundTone(bg, def.contrast);
        if (def.isBackground && answer >= 50.0 && answer < 60.0)
            answer = ratioOfTones(49.0, bg) >= def.contrast ? 49.0 : 60.0;
        return answer;
    }

    // Held by reference, so the scheme has to outlive the resolver.
    const Scheme &m_scheme;
    std::array<double, size_t(Role::count)> m_tones{};
};

} // namespace

double ratioOfTones(double a, double b) {
    // Clamping lets callers pass tones slightly off the scale without leaving the luminance range
    // that the formula expects.
    return ratioOfYs(yFromLstar(std::clamp(a, 0.0, 100.0)), yFromLstar(std::clamp(b, 0.0, 100.0)));
}

// Works on the Lab hue and chroma, not those of the Hct. The cosine peaks at hue 50 and is lowest
// at 230, and chroma strengthens the effect: a grey scores -0.5, while chroma 50 at hue 50 scores
// about 0.8.
double rawTemperature(const Hct &hct) {
    const Vec3 lab = labFromArgb(hct.toArgb());
    const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
    const double chroma = std::hypot(lab[1], lab[2]);
    return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(schemeDegToRad(sanitizeDegrees(hue - 50.0)));
}

Hct temperatureComplement(const Hct &input) {
    const Temperatures &t = temperaturesOf(input);
    const double coldestHue = t.coldest.hue(), warmestHue = t.warmest.hue();
    const double coldestTemp = t.coldestTemp;
    const double range = t.warmestTemp - coldestTemp;
    // The coldest and warmest hues cut the wheel into two arcs. The complement is sought on the
    // arc that does not hold the input, so the bounds are swapped when the input lies on the way
    // from cold to warm.
    const bool fromColdToWarm = isBetween(input.hue(), coldestHue, warmestHue);
    const double startHue = fromColdToWarm ? warmestHue : coldestHue;
    const double endHue = fromColdToWarm ? coldestHue : warmestHue;
    // The mirrored position on the scale: an input at 0.8 looks for the colour nearest to 0.2.
    const double wanted = 1.0 - t.relative(input);
    double smallestError = 1000.0;
    Hct answer = t.at(input.hue());
    // Walks the full circle from the start of the arc and skips hues outside it. Because a later
    // candidate must be strictly better, the first of equal matches wins.
    for (int step = 0; step <= 360; ++step) {
        const double hue = sanitizeDegrees(startHue + step);
        if (!isBetween(hue, startHue, endHue))
            continue;
        const Hct &candidate = t.at(hue);
        const double relative = range == 0.0 ? 0.5 : (rawTemperature(candidate) - coldestTemp) / range;
        const double error = std::abs(wanted - relative);
        if (error < smallestError) {
            smallestError = error;
            answer = candidate;
        }
    }
    return answer;
}

QList<Hct> temperatureAnalogous(const Hct &input, int count, int divisions) {
    const Temperatures &t = temperaturesOf(input);
    // Hue 359.6 rounds to 360, which would be past the end of the wheel without the remainder.
    const int startHue = int(std::lround(input.hue())) % 360;
    const Hct &start = t.byHue[startHue];

    // The temperature travelled once round the wheel, cut into `divisions` equal steps.
    double total = 0.0;
    double last = t.relative(start);
    for (int i = 0; i < 360; ++i) {
        const double temp = t.relative(t.byHue[(startHue + i) % 360]);
        total += std::abs(temp - last);
        last = temp;
    }
    // On a wheel without temperature differences this is 0, and the first pass of the loop below
    // then fills the whole list.
    const double step = total / divisions;

    QList<Hct> stops{start};
    double travelled = 0.0;
    last = t.relative(start);
    for (int offset = 1; stops.size() < divisions; ++offset) {
        const Hct &hct = t.byHue[(startHue + offset) % 360];
        const double temp = t.relative(hct);
        travelled += std::abs(temp - last);
        last = temp;
        // One hue may cover several steps when the temperature jumps.
        while (stops.size() < divisions && travelled >= stops.size() * step)
            stops.append(hct);
        // After a full turn there is nothing new to visit. Filling up with the current colour ends
        // the loop even if rounding left the travelled sum just short of the last step.
        if (offset >= 360) {
            while (stops.size() < divisions)
                stops.append(hct);
        }
    }

    QList<Hct> answers{input};
    // The input stands in the middle and an even count puts the extra colour after it. With count
    // 3 and 6 divisions the answer is stop 5, the input, stop 1, so last() in schemePalettes() is
    // stop 1.
    const int before = (count - 1) / 2;
    for (int i = 1; i <= before; ++i) {
        qsizetype index = -i;
        // Steps backwards wrap round the list: -1 becomes 5 with six stops. Prepending in this
        // order leaves the farthest colour first.
        while (index < 0)
            index += stops.size();
        answers.prepend(stops[index % stops.size()]);
    }
    const int after = count - before - 1;
    for (int i = 1; i <= after; ++i)
        answers.append(stops[i % stops.size()]);
    return answers;
}

// All three values are rounded before the test, so a tone of 64.6 counts as 65 and passes as
// acceptable.
bool isDisliked(const Hct &hct) {
    const double hue = std::round(hct.hue());
    return hue >= 90.0 && hue <= 111.0 && std::round(hct.chroma()) > 16.0 && std::round(hct.tone()) < 65.0;
}

// Hue and chroma are kept and the tone alone is raised, to a value clear of the limit of 65.
Hct fixIfDisliked(const Hct &hct) {
    return isDisliked(hct) ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct;
}

SchemePalettes schemePalettes(const Hct &source, SchemeVariant variant) {
    const double hue = source.hue(), chroma = source.chroma();
    SchemePalettes p;
    // Independent of seed and variant, so errors look alike in every scheme.
    p.error = TonalPalette(25.0, 84.0);
    switch (variant) {
    case SchemeVariant::tonalSpot:
        p.primary = {hue, 36.0};
        p.secondary = {hue, 16.0};
        p.tertiary = {sanitizeDegrees(hue + 60.0), 24.0};
        p.neutral = {hue, 6.0};
        p.neutralVariant = {hue, 8.0};
        break;
    case SchemeVariant::neutral:
        p.primary = {hue, 12.0};
        p.secondary = {hue, 8.0};
        p.tertiary = {hue, 16.0};
        p.neutral = {hue, 2.0};
        p.neutralVariant = {hue, 2.0};
        break;
    case SchemeVariant::monochrome:
        // Chroma 0 makes them all greys; the hue is passed along but has no visible effect.
        p.primary = p.secondary = p.tertiary = p.neutral = p.neutralVariant = {hue, 0.0};
        break;
    case SchemeVariant::vibrant:
        // No displayable colour has this much chroma, so the tones come out as strong as their hue
        // allows.
        p.primary = {hue, 200.0};
        // A source hue of 50 lies between 41 and 61 and is turned by 15 to 65.
        p.secondary = {rotatedHue(hue, wheelHues, {18, 15, 10, 12, 15, 18, 15, 12, 12}), 24.0};
        p.tertiary = {rotatedHue(hue, wheelHues, {35, 30, 20, 25, 30, 35, 30, 25, 25}), 32.0};
        p.neutral = {hue, 10.0};
        p.neutralVariant = {hue, 12.0};
        break;
    case SchemeVariant::expressive:
        p.primary = {sanitizeDegrees(hue + 240.0), 40.0};
        p.secondary = {rotatedHue(hue, wheelHues, {45, 95, 45, 20, 45, 90, 45, 45, 45}), 24.0};
        p.tertiary = {rotatedHue(hue, wheelHues, {120, 120, 20, 45, 20, 15, 20, 120, 120}), 32.0};
        p.neutral = {sanitizeDegrees(hue + 15.0), 8.0};
        p.neutralVariant = {sanitizeDegrees(hue + 15.0), 12.0};
        break;
    case SchemeVariant::fidelity:
    case SchemeVariant::content:
        p.primary = {hue, chroma};
        // Up to chroma 64 the half is larger, above it the difference: 40 gives 20, and 80 gives
        // 48. A weak seed thus keeps some colour here.
        p.secondary = {hue, std::max(chroma - 32.0, chroma * 0.5)};
        // The one place where these two variants part: fidelity takes the temperature complement,
        // content a neighbour by temperature.
        p.tertiary = TonalPalette::of(fixIfDisliked(variant == SchemeVariant::fidelity
                                                        ? temperatureComplement(source)
                                                        : temperatureAnalogous(source, 3, 6).last()));
        p.neutral = {hue, chroma / 8.0};
        p.neutralVariant = {hue, chroma / 8.0 + 4.0};
        break;
    case SchemeVariant::rainbow:
        p.primary = {hue, 48.0};
        p.secondary = {hue, 16.0};
        p.tertiary = {sanitizeDegrees(hue + 60.0), 24.0};
        p.neutral = {hue, 0.0};
        p.neutralVariant = {hue, 0.0};
        break;
    case SchemeVariant::fruitSalad:
        p.primary = {sanitizeDegrees(hue - 50.0), 48.0};
        p.secondary = {sanitizeDegrees(hue - 50.0), 36.0};
        p.tertiary = {hue, 36.0};
        p.neutral = {hue, 10.0};
        p.neutralVariant = {hue, 16.0};
        break;
    }
    return p;
}

} // namespace color

namespace {

ColorScheme computeScheme(quint32 seed, Brightness brightness, SchemeVariant variant);

// The schemes of one seed, computed ahead on a worker thread.
struct PreparedSchemes {
    // Guards the three fields below, which describe one request and must change together. The
    // worker must not take it, since prepareColorSchemes() can wait for a worker while holding it.
    std::mutex mutex;
    quint32 seed = 0;
    SchemeVariant variant = SchemeVariant::content;
    // Shared, so that several callers can read the same result, each through its own copy of the
    // future.
    std::shared_future<std::pair<ColorScheme, ColorScheme>> schemes; // light, dark
};

PreparedSchemes &preparedSchemes() {
    static PreparedSchemes prepared;
    return prepared;
}

} // namespace

void prepareColorSchemes(quint32 seed, SchemeVariant variant) {
    PreparedSchemes &prepared = preparedSchemes();
    const std::lock_guard lock(prepared.mutex);
    prepared.seed = seed;
    prepared.variant = variant;
    // The async policy forces a separate thread; the default could defer the work to the first
    // get(). Dropping the last future of an earlier task that is still running waits for that
    // task, as futures from std::async do.
    prepared.schemes = std::async(std::launch::async, [seed, variant] {
                           return std::pair{computeScheme(seed, Brightness::light, variant),
                                            computeScheme(seed, Brightness::dark, variant)};
                       }).share();
}

ColorScheme colorSchemeFromSeed(quint32 seed, Brightness brightness, SchemeVariant variant) {
    std::shared_future<std::pair<ColorScheme, ColorScheme>> schemes;
    {
        PreparedSchemes &prepared = preparedSchemes();
        const std::lock_guard lock(prepared.mutex);
        // The seed is compared as passed in, alpha included. A seed that differs only in alpha
        // misses the prepared pair and is computed directly, with the same colours as the result.
        if (prepared.schemes.valid() && prepared.seed == seed && prepared.variant == variant)
            schemes = prepared.schemes;
    }
    // The wait for an unfinished worker happens here on a local copy, after the lock is released,
    // so other callers are not held up by it.
    if (schemes.valid())
        return brightness == Brightness::dark ? schemes.get().second : schemes.get().first;
    return computeScheme(seed, brightness, variant);
}

namespace {

ColorScheme computeScheme(quint32 seed, Brightness brightness, SchemeVariant variant) {
    using color::Role;
    // A seed given without alpha is made opaque before it is taken apart.
    const color::Hct source = color::Hct::fromArgb(seed | 0xFF000000u);
    const color::Scheme scheme{source, variant, brightness == Brightness::dark,
                               color::schemePalettes(source, variant)};
    // One resolver serves all the roles below, so shared tones are worked out once. The order of
    // the assignments does not matter, because a role settles whatever it depends on by itself.
    color::Resolver r(scheme);
    ColorScheme c;
    c.brightness = brightness;
    c.primary = r.argb(Role::primary);
    c.onPrimary = r.argb(Role::onPrimary);
    c.primaryContainer = r.argb(Role::primaryContainer);
    c.onPrimaryContainer = r.argb(Role::onPrimaryContainer);
    c.inversePrimary = r.argb(Role::inversePrimary);
    c.secondary = r.argb(Role::secondary);
    c.onSecondary = r.argb(Role::onSecondary);
    c.secondaryContainer = r.argb(Role::secondaryContainer);
    c.onSecondaryContainer = r.argb(Role::onSecondaryContainer);
    c.tertiary = r.argb(Role::tertiary);
    c.onTertiary = r.argb(Role::onTertiary);
    c.tertiaryContainer = r.argb(Role::tertiaryContainer);
    c.onTertiaryContainer = r.argb(Role::onTertiaryContainer);
    c.error = r.argb(Role::error);
    c.onError = r.argb(Role::onError);
    c.errorContainer = r.argb(Role::errorContainer);
    c.onErrorContainer = r.argb(Role::onErrorContainer);
    c.surface = r.argb(Role::surface);
    c.onSurface = r.argb(Role::onSurface);
    c.surfaceDim = r.argb(Role::surfaceDim);
    c.surfaceBright = r.argb(Role::surfaceBright);
    c.surfaceContainerLowest = r.argb(Role::surfaceContainerLowest);
    c.surfaceContainerLow = r.argb(Role::surfaceContainerLow);
    c.surfaceContainer = r.argb(Role::surfaceContainer);
    c.surfaceContainerHigh = r.argb(Role::surfaceContainerHigh);
    c.surfaceContainerHighest = r.argb(Role::surfaceContainerHighest);
    c.surfaceVariant = r.argb(Role::surfaceVariant);
    c.onSurfaceVariant = r.argb(Role::onSurfaceVariant);
    c.inverseSurface = r.argb(Role::inverseSurface);
    c.onInverseSurface = r.argb(Role::onInverseSurface);
    c.outline = r.argb(Role::outline);
    c.outlineVariant = r.argb(Role::outlineVariant);
    c.shadow = r.argb(Role::shadow);
    c.scrim = r.argb(Role::scrim);
    c.surfaceTint = r.argb(Role::surfaceTint);
    return c;
}

} // namespace

} // namespace ravik
