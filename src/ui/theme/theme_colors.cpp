// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/theme/theme_colors.h"

#include "state/providers/state_hub.h"
#include "ui/services/view_services.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace ravik {

namespace contrast {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : qPow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

QColor over(const QColor &top, const QColor &bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double luminance(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor &text, const QColor &surface) {
    const double a = luminance(over(text, surface));
    const double b = luminance(surface);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor &preferred, const QColor &surface, double minimum) {
    if (ratio(preferred, surface) >= minimum)
        return preferred;
    const QColor hsl = preferred.toHsl();
    const bool darken = luminance(surface) > 0.18;
    const float hue = std::max(0.0F, hsl.hslHueF());
    // Lightness moves in steps of 1/200 towards black or white; at the end one of them reads.
    for (int step = 1; step <= 200; ++step) {
        const float lightness = darken ? std::max(0.0F, hsl.lightnessF() - float(step) / 200)
                                       : std::min(1.0F, hsl.lightnessF() + float(step) / 200);
        // Rounded to 8 bits a channel, as every other colour of the theme.
        const QColor candidate =
            QColor::fromRgba(QColor::fromHslF(hue, hsl.hslSaturationF(), lightness, hsl.alphaF()).rgba());
        if (ratio(candidate, surface) >= minimum)
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor labelOn(const QColor &fill, const QColor &dark, const QColor &light) {
    return ratio(dark, fill) >= ratio(light, fill) ? dark : light;
}

} // namespace contrast

ColorRoles::ColorRoles(QObject *parent)
    : ColorRoles(ViewServices::registered().notifiers(), parent) {}

ColorRoles::ColorRoles(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    for (Brightness brightness : {Brightness::light, Brightness::dark})
        connect(&hub.genColorSchemeProvider(brightness), &StateNode::changed, this, [this, brightness] {
            if ((brightness == Brightness::dark) == m_dark)
                Q_EMIT rolesChanged();
        });
}

const ColorScheme &ColorRoles::scheme() const {
    return m_hub.genColorSchemeProvider(m_dark ? Brightness::dark : Brightness::light).value();
}

void ColorRoles::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT rolesChanged();
}

void ColorRoles::setPureBlack(bool pureBlack) {
    if (m_pureBlack == pureBlack)
        return;
    m_pureBlack = pureBlack;
    Q_EMIT rolesChanged();
}

QColor ColorRoles::surface() const {
    return m_pureBlack ? QColor(Qt::black) : QColor::fromRgba(scheme().surface);
}

QColor ColorRoles::surfaceContainer() const {
    const QColor container = QColor::fromRgba(scheme().surfaceContainer);
    if (!m_pureBlack)
        return container;
    return QColor::fromHslF(std::max(0.0F, container.hslHueF()), container.hslSaturationF(),
                            std::clamp(container.lightnessF() - 0.05F, 0.0F, 1.0F), container.alphaF());
}

QColor PanelColors::textTertiary() const {
    return asText(QColor::fromRgba(0xFF999999));
}

QColor PanelColors::accentText() const {
    return asText(primary());
}

QColor PanelColors::errorText() const {
    return asText(error());
}

QColor PanelColors::warningText() const {
    // Hints in amber sit on a wash of their own amber (a tenth of it), which takes away contrast
    // on every page: readable on that wash over the page of least contrast.
    QColor wash = warning();
    wash.setAlphaF(0.1F);
    return readableOnWash(warning(), wash, m_dark ? surfaceVariant() : background());
}

QColor PanelColors::controlOutline() const {
    // Against the look's page colour of least contrast to it, as asText.
    return contrast::readable(border(), m_dark ? surfaceVariant() : background(), contrast::largeTextMinimum);
}

QColor PanelColors::focusRing() const {
    const QColor page = m_dark ? surfaceVariant() : background();
    if (m_dark)
        return contrast::readable(info(), page, contrast::largeTextMinimum);
    // Darkened far enough for the accent, it stands out on the paler pages as well.
    return contrast::readable(contrast::readable(info(), primary(), contrast::largeTextMinimum), page,
                              contrast::largeTextMinimum);
}

QColor PanelColors::ringOn(const QColor &under) const {
    // What lies under it is itself blended (a glow over the page), drawn up to a step or two
    // from the exact blend: a little beyond 3:1.
    constexpr double margin = 0.2;
    return contrast::readable(focusRing(), under, contrast::largeTextMinimum + margin);
}

QColor PanelColors::readableOnWash(const QColor &preferred, const QColor &wash, const QColor &under) const {
    const QColor exact = contrast::over(wash, under);
    const bool lightWash = contrast::luminance(exact) > 0.18;
    const auto drawn = [lightWash](float channel) {
        const float scaled = channel * 255;
        return std::clamp(lightWash ? int(std::floor(scaled)) - 1 : int(std::ceil(scaled)) + 1, 0, 255);
    };
    return contrast::readable(preferred,
                              QColor(drawn(exact.redF()), drawn(exact.greenF()), drawn(exact.blueF())));
}

QColor PanelColors::asText(const QColor &preferred) const {
    // Readable on the look's page colour of least contrast to text (the darkest light one, the
    // lightest dark one), so on every one of them.
    return contrast::readable(preferred, m_dark ? surfaceVariant() : background());
}

QColor PanelColors::labelOn(const QColor &fill) const {
    const QColor label = contrast::labelOn(fill, onPrimary(), QColor(Qt::white));
    // On mid-tone fills (the red of errors) neither reaches text contrast: the near-black ink
    // goes further than the dark green.
    if (contrast::ratio(label, fill) >= contrast::textMinimum)
        return label;
    return contrast::labelOn(fill, QColor::fromRgba(0xFF1A1A1A), label);
}

QColor PanelColors::readableOn(const QColor &preferred, const QColor &surface) const {
    return contrast::readable(preferred, surface);
}

QColor PanelColors::fieldFill(const QColor &under) const {
    const QColor grey = m_dark ? surfaceVariant() : background();
    // Closer than this, two fills read as one.
    constexpr double apart = 1.04;
    if (contrast::ratio(grey, under) >= apart)
        return grey;
    const QColor other = surface();
    return contrast::ratio(other, under) >= apart ? other : (m_dark ? divider() : border());
}

void PanelColors::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace ravik
