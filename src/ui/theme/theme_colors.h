// SPDX-License-Identifier: GPL-3.0-or-later
// The colour objects of the theme: the roles of one of the state's seed colour schemes, and the
// panel screens' fixed colour set. (In C++ because QML cannot declare a property named like a
// signal handler, such as onPrimary.)
#pragma once

#include "foundation/color/color_scheme.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>

namespace ravik {

class StateHub;

// Contrast of colours as readers need it: the relative luminance of sRGB colours and the ratio of
// two of them, from 1 (the same) to 21 (black on white). Text wants 4.5, large text 3.
namespace contrast {

inline constexpr double textMinimum = 4.5;
inline constexpr double largeTextMinimum = 3.0;

[[nodiscard]] double luminance(const QColor &colour);
// `top`, with its alpha, laid over the opaque `bottom`.
[[nodiscard]] QColor over(const QColor &top, const QColor &bottom);
// The ratio of `text`, laid over `surface` with its own alpha, to `surface`.
[[nodiscard]] double ratio(const QColor &text, const QColor &surface);
// `preferred` if it reaches `minimum` on `surface`; else the same hue darkened (on a light
// surface) or lightened (on a dark one) just enough to reach it.
[[nodiscard]] QColor readable(const QColor &preferred, const QColor &surface, double minimum = textMinimum);
// Of `dark` and `light`, the label with the higher contrast on `fill`.
[[nodiscard]] QColor labelOn(const QColor &fill, const QColor &dark, const QColor &light);

} // namespace contrast

// The roles of one of the state's two seed colour schemes, followed as the theme changes.
class ColorRoles : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The dark scheme when set, else the light one.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY rolesChanged)
    // The scheme made pure black: a black surface, and the surface container darkened by 0.05 of
    // HSL lightness (kept within 0 to 1).
    Q_PROPERTY(bool pureBlack READ pureBlack WRITE setPureBlack NOTIFY rolesChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY rolesChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY rolesChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY rolesChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY rolesChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY rolesChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY rolesChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY rolesChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor error READ error NOTIFY rolesChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY rolesChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY rolesChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY rolesChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY rolesChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY rolesChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY rolesChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY rolesChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY rolesChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY rolesChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY rolesChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY rolesChanged)

public:
    // Over the process's state.
    explicit ColorRoles(QObject *parent = nullptr);
    ColorRoles(StateHub &hub, QObject *parent = nullptr);

    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] bool pureBlack() const { return m_pureBlack; }
    void setPureBlack(bool pureBlack);

    [[nodiscard]] QColor primary() const { return QColor::fromRgba(scheme().primary); }
    [[nodiscard]] QColor onPrimary() const { return QColor::fromRgba(scheme().onPrimary); }
    [[nodiscard]] QColor primaryContainer() const { return QColor::fromRgba(scheme().primaryContainer); }
    [[nodiscard]] QColor onPrimaryContainer() const { return QColor::fromRgba(scheme().onPrimaryContainer); }
    [[nodiscard]] QColor inversePrimary() const { return QColor::fromRgba(scheme().inversePrimary); }
    [[nodiscard]] QColor secondary() const { return QColor::fromRgba(scheme().secondary); }
    [[nodiscard]] QColor onSecondary() const { return QColor::fromRgba(scheme().onSecondary); }
    [[nodiscard]] QColor secondaryContainer() const { return QColor::fromRgba(scheme().secondaryContainer); }
    [[nodiscard]] QColor onSecondaryContainer() const {
        return QColor::fromRgba(scheme().onSecondaryContainer);
    }
    [[nodiscard]] QColor tertiary() const { return QColor::fromRgba(scheme().tertiary); }
    [[nodiscard]] QColor onTertiary() const { return QColor::fromRgba(scheme().onTertiary); }
    [[nodiscard]] QColor tertiaryContainer() const { return QColor::fromRgba(scheme().tertiaryContainer); }
    [[nodiscard]] QColor onTertiaryContainer() const {
        return QColor::fromRgba(scheme().onTertiaryContainer);
    }
    [[nodiscard]] QColor error() const { return QColor::fromRgba(scheme().error); }
    [[nodiscard]] QColor onError() const { return QColor::fromRgba(scheme().onError); }
    [[nodiscard]] QColor errorContainer() const { return QColor::fromRgba(scheme().errorContainer); }
    [[nodiscard]] QColor onErrorContainer() const { return QColor::fromRgba(scheme().onErrorContainer); }
    [[nodiscard]] QColor surface() const;
    [[nodiscard]] QColor onSurface() const { return QColor::fromRgba(scheme().onSurface); }
    [[nodiscard]] QColor surfaceDim() const { return QColor::fromRgba(scheme().surfaceDim); }
    [[nodiscard]] QColor surfaceBright() const { return QColor::fromRgba(scheme().surfaceBright); }
    [[nodiscard]] QColor surfaceContainerLowest() const {
        return QColor::fromRgba(scheme().surfaceContainerLowest);
    }
    [[nodiscard]] QColor surfaceContainerLow() const {
        return QColor::fromRgba(scheme().surfaceContainerLow);
    }
    [[nodiscard]] QColor surfaceContainer() const;
    [[nodiscard]] QColor surfaceContainerHigh() const {
        return QColor::fromRgba(scheme().surfaceContainerHigh);
    }
    [[nodiscard]] QColor surfaceContainerHighest() const {
        return QColor::fromRgba(scheme().surfaceContainerHighest);
    }
    [[nodiscard]] QColor surfaceVariant() const { return QColor::fromRgba(scheme().surfaceVariant); }
    [[nodiscard]] QColor onSurfaceVariant() const { return QColor::fromRgba(scheme().onSurfaceVariant); }
    [[nodiscard]] QColor inverseSurface() const { return QColor::fromRgba(scheme().inverseSurface); }
    [[nodiscard]] QColor onInverseSurface() const { return QColor::fromRgba(scheme().onInverseSurface); }
    [[nodiscard]] QColor outline() const { return QColor::fromRgba(scheme().outline); }
    [[nodiscard]] QColor outlineVariant() const { return QColor::fromRgba(scheme().outlineVariant); }
    [[nodiscard]] QColor shadow() const { return QColor::fromRgba(scheme().shadow); }
    [[nodiscard]] QColor scrim() const { return QColor::fromRgba(scheme().scrim); }
    [[nodiscard]] QColor surfaceTint() const { return QColor::fromRgba(scheme().surfaceTint); }

Q_SIGNALS:
    void rolesChanged();

private:
    [[nodiscard]] const ColorScheme &scheme() const;

    StateHub &m_hub;
    bool m_dark = false;
    bool m_pureBlack = false;
};

// The fixed colours the panel screens name, dark or light.
class PanelColors : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY darkChanged)
    Q_PROPERTY(QColor border READ border NOTIFY darkChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY darkChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY darkChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor textDisabled READ textDisabled NOTIFY darkChanged)
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor error READ error NOTIFY darkChanged)
    Q_PROPERTY(QColor info READ info NOTIFY darkChanged)
    // The accent as text on this look's pages, cards and sheets: the accent itself on dark ones,
    // a deeper green of its hue on light ones, where the accent itself is too pale to read.
    Q_PROPERTY(QColor accentText READ accentText NOTIFY darkChanged)
    // The red of errors and the amber of warnings as text (an amount taken off, a cancel
    // action, a hint): deepened on light looks as the accent is.
    Q_PROPERTY(QColor errorText READ errorText NOTIFY darkChanged)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY darkChanged)
    // The label on the accent fill and on the green of success: the dark green of onPrimary.
    Q_PROPERTY(QColor onSuccess READ onSuccess NOTIFY darkChanged)
    // The outline of an input or a checkbox at rest: the border grey deepened just enough to
    // stand out 3:1 on every page, card and sheet of the look.
    Q_PROPERTY(QColor controlOutline READ controlOutline NOTIFY darkChanged)
    // Link blue (the information colour) as text on the look's pages, cards and sheets.
    Q_PROPERTY(QColor linkText READ linkText NOTIFY darkChanged)
    // The keyboard focus ring: the information blue made to stand out 3:1 from the look's pages,
    // cards and sheets, and on the light look from the accent fill too (on the dark look a ring
    // round an accent fill keeps a gap of the page between them).
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY darkChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);

    [[nodiscard]] QColor primary() const { return QColor::fromRgba(0xFF9FE870); }
    [[nodiscard]] QColor onPrimary() const { return QColor::fromRgba(0xFF163300); }
    [[nodiscard]] QColor background() const { return QColor(m_dark ? 0xFF1A1A1A : 0xFFF5F5F5); }
    [[nodiscard]] QColor surface() const { return QColor(m_dark ? 0xFF2A2A2A : 0xFFFFFFFF); }
    [[nodiscard]] QColor surfaceVariant() const { return QColor(m_dark ? 0xFF333333 : 0xFFFAFAFA); }
    [[nodiscard]] QColor border() const { return QColor(m_dark ? 0xFF3A3A3A : 0xFFE8E8E8); }
    [[nodiscard]] QColor divider() const { return QColor(m_dark ? 0xFF404040 : 0xFFEEEEEE); }
    [[nodiscard]] QColor textPrimary() const { return QColor(m_dark ? 0xFFFFFFFF : 0xFF1A1A1A); }
    [[nodiscard]] QColor textSecondary() const { return QColor(m_dark ? 0xFFCCCCCC : 0xFF666666); }
    // The grey of hints and small print (0xFF999999), deepened just enough to read on the
    // look's palest background.
    [[nodiscard]] QColor textTertiary() const;
    [[nodiscard]] QColor textDisabled() const { return QColor(m_dark ? 0xFF666666 : 0xFFBBBBBB); }
    [[nodiscard]] QColor success() const { return QColor::fromRgba(0xFF4CAF50); }
    [[nodiscard]] QColor warning() const { return QColor::fromRgba(0xFFFFA502); }
    [[nodiscard]] QColor error() const { return QColor::fromRgba(0xFFFF4757); }
    [[nodiscard]] QColor info() const { return QColor::fromRgba(0xFF2196F3); }
    [[nodiscard]] QColor accentText() const;
    [[nodiscard]] QColor errorText() const;
    [[nodiscard]] QColor warningText() const;
    [[nodiscard]] QColor onSuccess() const { return labelOn(success()); }
    [[nodiscard]] QColor controlOutline() const;
    [[nodiscard]] QColor linkText() const { return asText(info()); }
    [[nodiscard]] QColor focusRing() const;

    // The label for a button, chip or bar filled with `fill`: the dark green of onPrimary or
    // white, whichever reads better on it (near-black where neither reads).
    Q_INVOKABLE QColor labelOn(const QColor &fill) const;
    // `preferred` as text on `surface`, made readable when it is not (hue kept).
    Q_INVOKABLE QColor readableOn(const QColor &preferred, const QColor &surface) const;
    // `preferred` as text on a wash of `wash` (a colour with its alpha) laid over `under`. The
    // renderer blends the wash into 8 bits a channel and lands up to a step from the exact blend:
    // the text reads on the blend a step nearer to it.
    Q_INVOKABLE QColor readableOnWash(const QColor &preferred, const QColor &wash, const QColor &under) const;
    // `preferred` as text on any of this look's pages, cards and sheets (hue kept).
    Q_INVOKABLE QColor asText(const QColor &preferred) const;
    // The focus ring where it lies on `under` (a glow, a wash): made to stand out 3:1 from it as
    // drawn.
    Q_INVOKABLE QColor ringOn(const QColor &under) const;
    // The fill of an input field or grey button laid on `under`: the look's grey
    // (surfaceVariant dark, background light) unless that is the colour under it, then the
    // look's surface colour, so that the box always stands out.
    Q_INVOKABLE QColor fieldFill(const QColor &under) const;

Q_SIGNALS:
    void darkChanged();

private:
    bool m_dark = false;
};

} // namespace ravik
