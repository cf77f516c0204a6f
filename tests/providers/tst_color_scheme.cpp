// SPDX-License-Identifier: GPL-3.0-or-later
// HCT and the colour scheme from a seed: checked against the definitions (CIE L* for tone, the
// requested hue and chroma, the tones the roles ask for, WCAG contrast), not against numbers
// taken from elsewhere.
#include "foundation/color/color_scheme.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>

using namespace ravik;
using namespace ravik::color;

namespace {

// CIE L* of an sRGB colour straight from the textbook formulas.
double referenceLstar(quint32 argb) {
    const auto linear = [](int c) {
        const double s = c / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(int((argb >> 16) & 0xFF)) + 0.7152 * linear(int((argb >> 8) & 0xFF)) +
                     0.0722 * linear(int(argb & 0xFF));
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
}

double hueDistance(double a, double b) {
    return std::abs(sanitizeDegrees(a - b + 180.0) - 180.0);
}

} // namespace

class TstColorScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toneIsLightness_data() {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<double>("lstar");
        // The CIELAB lightness of the sRGB primaries, white, black and a mid grey.
        QTest::newRow("red") << 0xFFFF0000u << 53.24;
        QTest::newRow("green") << 0xFF00FF00u << 87.73;
        QTest::newRow("blue") << 0xFF0000FFu << 32.30;
        QTest::newRow("white") << 0xFFFFFFFFu << 100.0;
        QTest::newRow("black") << 0xFF000000u << 0.0;
        QTest::newRow("grey 0x77") << 0xFF777777u << 50.03;
    }
    void toneIsLightness() {
        QFETCH(quint32, argb);
        QFETCH(double, lstar);
        const Hct hct = Hct::fromArgb(argb);
        QVERIFY2(std::abs(hct.tone() - lstar) < 0.01, qPrintable(QString::number(hct.tone())));
        // The sRGB matrix here comes from the primaries; the textbook's is rounded to 4 digits.
        QVERIFY(std::abs(hct.tone() - referenceLstar(argb)) < 0.01);
    }

    void roundTrip() {
        QRandomGenerator random(20240607);
        for (int i = 0; i < 300; ++i) {
            const quint32 argb = 0xFF000000u | (random.generate() & 0xFFFFFF);
            const Hct hct = Hct::fromArgb(argb);
            QVERIFY(std::abs(hct.tone() - referenceLstar(argb)) < 0.01);
            const quint32 back = Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb();
            for (int shift : {0, 8, 16}) {
                const int a = int((argb >> shift) & 0xFF), b = int((back >> shift) & 0xFF);
                QVERIFY2(std::abs(a - b) <= 1,
                         qPrintable(QStringLiteral("%1 -> %2").arg(argb, 8, 16).arg(back, 8, 16)));
            }
        }
    }

    // Any hue, chroma and tone gives a colour of that tone and hue, with the chroma asked for or
    // the most sRGB holds there (never more), rising with the chroma asked for.
    void solverReachesHueAndTone() {
        int checked = 0;
        for (int hue = 0; hue < 360; hue += 9) {
            for (int tone = 4; tone <= 96; tone += 6) {
                const double most = Hct::from(hue, 500.0, tone).chroma();
                double previous = 0.0;
                for (double chroma : {4.0, 16.0, 36.0, 48.0, 80.0, 120.0}) {
                    const Hct got = Hct::from(hue, chroma, tone);
                    const QString where = QStringLiteral("h %1 c %2 t %3 -> h %4 c %5 t %6")
                                              .arg(hue)
                                              .arg(chroma)
                                              .arg(tone)
                                              .arg(got.hue())
                                              .arg(got.chroma())
                                              .arg(got.tone());
                    QVERIFY2(std::abs(got.tone() - tone) < 0.6, qPrintable(where));
                    // 8-bit channels blur the chroma of very dark colours and the hue of dim or
                    // greyish ones.
                    if (tone < 10)
                        continue;
                    QVERIFY2(got.chroma() <= chroma + 1.0, qPrintable(where));
                    QVERIFY2(got.chroma() >= previous - 1.0, qPrintable(where));
                    QVERIFY2(got.chroma() <= most + 1.0, qPrintable(where));
                    if (chroma < most - 2.0)
                        QVERIFY2(std::abs(got.chroma() - chroma) < 1.0, qPrintable(where));
                    if (got.chroma() >= 30.0)
                        QVERIFY2(hueDistance(got.hue(), hue) < 1.5, qPrintable(where));
                    previous = got.chroma();
                    ++checked;
                }
            }
        }
        QVERIFY(checked > 3000);
    }

    void primaryAndOnPrimary_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<SchemeVariant>("variant");
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<double>("primaryTone");
        QTest::addColumn<double>("primaryChroma"); // -1: the seed's, as far as the tone allows
        QTest::addColumn<double>("onPrimaryTone");

        // Tonal spot: a chroma-36 palette of the seed's hue; primary at 40 (light) or 80 (dark).
        QTest::newRow("tonal spot, purple, light")
            << 0xFF6750A4u << SchemeVariant::tonalSpot << Brightness::light << 40.0 << 36.0 << 100.0;
        QTest::newRow("tonal spot, purple, dark")
            << 0xFF6750A4u << SchemeVariant::tonalSpot << Brightness::dark << 80.0 << 36.0 << 20.0;
        QTest::newRow("tonal spot, blue, light")
            << 0xFF2196F3u << SchemeVariant::tonalSpot << Brightness::light << 40.0 << 36.0 << 100.0;
        // Content: the seed's own chroma. The container takes the seed's tone (85 for this green);
        // in dark schemes the primary keeps ten tones above it.
        QTest::newRow("content, accent green, light")
            << 0xFF9FE870u << SchemeVariant::content << Brightness::light << 40.0 << -1.0 << 100.0;
        QTest::newRow("content, accent green, dark")
            << 0xFF9FE870u << SchemeVariant::content << Brightness::dark
            << Hct::fromArgb(0xFF9FE870u).tone() + 10.0 << -1.0 << 20.0;
        QTest::newRow("content, purple, dark")
            << 0xFF6750A4u << SchemeVariant::content << Brightness::dark << 80.0 << -1.0 << 20.0;
        // Monochrome: black and white primaries, grey text on them.
        QTest::newRow("monochrome, light")
            << 0xFF2196F3u << SchemeVariant::monochrome << Brightness::light << 0.0 << 0.0 << 90.0;
        QTest::newRow("monochrome, dark")
            << 0xFF2196F3u << SchemeVariant::monochrome << Brightness::dark << 100.0 << 0.0 << 10.0;
    }
    void primaryAndOnPrimary() {
        QFETCH(quint32, seed);
        QFETCH(SchemeVariant, variant);
        QFETCH(Brightness, brightness);
        QFETCH(double, primaryTone);
        QFETCH(double, primaryChroma);
        QFETCH(double, onPrimaryTone);
        const Hct source = Hct::fromArgb(seed);
        const ColorScheme scheme = colorSchemeFromSeed(seed, brightness, variant);
        QCOMPARE(scheme.brightness, brightness);

        const Hct primary = Hct::fromArgb(scheme.primary);
        const Hct onPrimary = Hct::fromArgb(scheme.onPrimary);
        QVERIFY2(std::abs(primary.tone() - primaryTone) < 0.6, qPrintable(QString::number(primary.tone())));
        QVERIFY2(std::abs(onPrimary.tone() - onPrimaryTone) < 0.6,
                 qPrintable(QString::number(onPrimary.tone())));
        if (primaryChroma < 0) {
            // As much of the seed's chroma as its hue holds at that tone.
            const double most = Hct::from(source.hue(), 500.0, primaryTone).chroma();
            primaryChroma = std::min(source.chroma(), most);
        }
        // (White and black are at the ends of the tone range, where any chroma is lost.)
        if (primaryTone > 0.0 && primaryTone < 100.0)
            QVERIFY2(std::abs(primary.chroma() - primaryChroma) < 1.5,
                     qPrintable(QString::number(primary.chroma())));
        if (primaryChroma >= 10.0)
            QVERIFY2(hueDistance(primary.hue(), source.hue()) < 2.0,
                     qPrintable(QString::number(primary.hue())));
        if (onPrimaryTone == 100.0)
            QCOMPARE(scheme.onPrimary, 0xFFFFFFFFu);
        if (primaryTone == 0.0)
            QCOMPARE(scheme.primary, 0xFF000000u);
        if (primaryTone == 100.0)
            QCOMPARE(scheme.primary, 0xFFFFFFFFu);
    }

    // Text roles stay readable on their backgrounds in every variant.
    void contrastHolds() {
        const auto tone = [](quint32 argb) { return lstarFromArgb(argb); };
        for (quint32 seed : {0xFF9FE870u, 0xFF6750A4u, 0xFFFFEB3Bu, 0xFF000000u}) {
            for (int v = 0; v <= int(SchemeVariant::fruitSalad); ++v) {
                for (Brightness b : {Brightness::light, Brightness::dark}) {
                    const ColorScheme s = colorSchemeFromSeed(seed, b, SchemeVariant(v));
                    const QString where =
                        QStringLiteral("seed %1 variant %2 %3").arg(seed, 8, 16).arg(v).arg(int(b));
                    const std::array<std::pair<quint32, quint32>, 6> pairs{
                        {{s.onPrimary, s.primary},
                         {s.onSecondary, s.secondary},
                         {s.onTertiary, s.tertiary},
                         {s.onError, s.error},
                         {s.onSurface, s.surface},
                         {s.onPrimaryContainer, s.primaryContainer}}};
                    for (const auto &[text, background] : pairs)
                        QVERIFY2(ratioOfTones(tone(text), tone(background)) >= 4.5, qPrintable(where));
                    // Surfaces are light in light schemes and dark in dark ones.
                    QCOMPARE(tone(s.surface) > 50.0, b == Brightness::light);
                }
            }
        }
    }

    // Schemes computed ahead on a worker thread are the ones computed on the spot, for the seed
    // prepared; another seed is still computed on the spot.
    void preparedSchemes() {
        const quint32 seed = 0xFF3F51B5u, other = 0xFFE91E63u;
        const ColorScheme light = colorSchemeFromSeed(seed, Brightness::light, SchemeVariant::content);
        const ColorScheme dark = colorSchemeFromSeed(seed, Brightness::dark, SchemeVariant::content);
        const ColorScheme otherLight = colorSchemeFromSeed(other, Brightness::light, SchemeVariant::content);
        prepareColorSchemes(seed, SchemeVariant::content);
        QCOMPARE(colorSchemeFromSeed(seed, Brightness::dark, SchemeVariant::content), dark);
        QCOMPARE(colorSchemeFromSeed(seed, Brightness::light, SchemeVariant::content), light);
        QCOMPARE(colorSchemeFromSeed(other, Brightness::light, SchemeVariant::content), otherLight);
        QVERIFY(colorSchemeFromSeed(seed, Brightness::light, SchemeVariant::vibrant) != light);
    }

    void variantPalettes_data() {
        QTest::addColumn<SchemeVariant>("variant");
        QTest::addColumn<double>("primaryTurn");
        QTest::addColumn<double>("primaryChroma");
        QTest::addColumn<double>("tertiaryTurn");
        QTest::addColumn<double>("neutralChroma");
        QTest::newRow("tonal spot") << SchemeVariant::tonalSpot << 0.0 << 36.0 << 60.0 << 6.0;
        QTest::newRow("neutral") << SchemeVariant::neutral << 0.0 << 12.0 << 0.0 << 2.0;
        QTest::newRow("monochrome") << SchemeVariant::monochrome << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("vibrant") << SchemeVariant::vibrant << 0.0 << 200.0 << 30.0 << 10.0;
        QTest::newRow("expressive") << SchemeVariant::expressive << 240.0 << 40.0 << 20.0 << 8.0;
        QTest::newRow("rainbow") << SchemeVariant::rainbow << 0.0 << 48.0 << 60.0 << 0.0;
        QTest::newRow("fruit salad") << SchemeVariant::fruitSalad << -50.0 << 48.0 << 0.0 << 10.0;
    }
    void variantPalettes() {
        QFETCH(SchemeVariant, variant);
        QFETCH(double, primaryTurn);
        QFETCH(double, primaryChroma);
        QFETCH(double, tertiaryTurn);
        QFETCH(double, neutralChroma);
        const Hct source = Hct::fromArgb(0xFF6750A4u); // hue near 299
        const SchemePalettes p = schemePalettes(source, variant);
        QVERIFY(hueDistance(p.primary.hue(), source.hue() + primaryTurn) < 1e-9);
        QCOMPARE(p.primary.chroma(), primaryChroma);
        QVERIFY(hueDistance(p.tertiary.hue(), source.hue() + tertiaryTurn) < 1e-9);
        QCOMPARE(p.neutral.chroma(), neutralChroma);
        QCOMPARE(p.error.hue(), 25.0);
        QCOMPARE(p.error.chroma(), 84.0);
    }

    void seedFollowingPalettes() {
        const Hct source = Hct::fromArgb(0xFF9FE870u);
        for (SchemeVariant v : {SchemeVariant::content, SchemeVariant::fidelity}) {
            const SchemePalettes p = schemePalettes(source, v);
            QCOMPARE(p.primary.chroma(), source.chroma());
            QCOMPARE(p.secondary.chroma(), std::max(source.chroma() - 32.0, source.chroma() / 2.0));
            QCOMPARE(p.neutral.chroma(), source.chroma() / 8.0);
            QCOMPARE(p.neutralVariant.chroma(), source.chroma() / 8.0 + 4.0);
            QVERIFY(hueDistance(p.tertiary.hue(), source.hue()) > 10.0);
        }
        // The complement of a warm colour is cool, and the other way round.
        const Hct orange = Hct::fromArgb(0xFFFF8A00u);
        const Hct blue = Hct::fromArgb(0xFF1565C0u);
        QVERIFY(rawTemperature(orange) > rawTemperature(blue));
        QVERIFY(rawTemperature(temperatureComplement(orange)) < rawTemperature(orange));
        QVERIFY(rawTemperature(temperatureComplement(blue)) > rawTemperature(blue));
        const QList<Hct> analogous = temperatureAnalogous(orange, 3, 6);
        QCOMPARE(analogous.size(), 3);
        QCOMPARE(analogous[1].toArgb(), orange.toArgb());
    }

    void dislikedColours() {
        const Hct olive = Hct::from(100.0, 40.0, 40.0);
        QVERIFY(isDisliked(olive));
        const Hct fixed = fixIfDisliked(olive);
        QVERIFY(std::abs(fixed.tone() - 70.0) < 0.6);
        QVERIFY(!isDisliked(fixed));
        const Hct light = Hct::from(100.0, 40.0, 80.0);
        QCOMPARE(fixIfDisliked(light).toArgb(), light.toArgb());
    }
};

QTEST_GUILESS_MAIN(TstColorScheme)
#include "tst_color_scheme.moc"
