// SPDX-License-Identifier: GPL-3.0-or-later
// Every pair of text colour and surface colour the screens draw, in the light and the dark look
// and for the default seed colour's scheme, reads: 4.5:1, or 3:1 for large text (18 px and up,
// or bold from 14 px). A widget that takes a pair not listed here adds its row.
#include "foundation/color/color_scheme.h"
#include "state/global_state.h"
#include "ui/theme/theme_colors.h"

#include <QTest>

using namespace ravik;

namespace {

struct Pair {
    const char *name;
    QColor text;
    QColor surface;
    bool large = false;
};

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QList<Pair> panelPairs(const PanelColors &c) {
    const QList<QColor> pages{c.background(), c.surface(), c.surfaceVariant()};
    QList<Pair> out;
    for (const QColor &page : pages) {
        out << Pair{"textPrimary on a page", c.textPrimary(), page};
        out << Pair{"textSecondary on a page", c.textSecondary(), page};
        out << Pair{"textTertiary (hints, placeholders, small print) on a page", c.textTertiary(), page};
        // The coupon discount, the recharge bonus, the add pill, the delay figures, the update
        // dialog's action.
        out << Pair{"accent text on a page", c.accentText(), page};
        // The delay figures: fast, slow, failed.
        out << Pair{"warning text on a page", c.asText(c.warning()), page};
        out << Pair{"error text on a page", c.asText(c.error()), page};
        out << Pair{"success text on a page", c.asText(c.success()), page};
        // The balance deduction, the cancel-order actions, the confirm dialogs' red action.
        out << Pair{"red text: deduction, cancel order, confirm action", c.errorText(), page};
        // The waiting dialog's hint, on its light amber wash.
        out << Pair{"warning hint on its amber wash", c.warningText(),
                    contrast::over(withAlpha(c.warning(), 0.1), page)};
        // The field boxes and grey buttons: their label on the fill they take on that page.
        out << Pair{"label on a grey button", c.textPrimary(), c.fieldFill(page)};
        out << Pair{"placeholder in a field", c.textTertiary(), c.fieldFill(page)};
        // The transfer dialog's "all" link, the notices' links.
        out << Pair{"link text on a page", c.linkText(), page};
        // An input's or a checkbox's outline at rest, held to the 3:1 of a control's edge.
        out << Pair{"control outline on a page", c.controlOutline(), page, true};
        out << Pair{"control outline on a field's fill", c.controlOutline(), c.fieldFill(page), true};
    }
    // Accent buttons, the selected mode, chip and tab, the payment dialogs' buttons.
    out << Pair{"label on the accent", c.labelOn(c.primary()), c.primary()};
    out << Pair{"onPrimary on the accent", c.onPrimary(), c.primary()};
    // The success snack bar and toast.
    out << Pair{"label on success", c.onSuccess(), c.success()};
    // The keyboard focus ring, held to the 3:1 of a graphic: on every page, on the accent fill
    // it lies on in the light look, and on the glow of the running power button.
    for (const QColor &page : {c.background(), c.surface(), c.surfaceVariant()})
        out << Pair{"focus ring on a page", c.focusRing(), page, true};
    if (!c.dark())
        out << Pair{"focus ring on the accent", c.focusRing(), c.primary(), true};
    const QColor glow = contrast::over(withAlpha(c.primary(), 0.28),
                                       contrast::over(withAlpha(c.primary(), 0.18), c.background()));
    out << Pair{"focus ring on the power button's glow", c.ringOn(glow), glow, true};
    return out;
}

QList<Pair> schemePairs(const ColorScheme &s) {
    const auto c = [](quint32 rgba) { return QColor::fromRgba(rgba); };
    return {
        {"onSurface on surface", c(s.onSurface), c(s.surface)},
        {"onSurfaceVariant on surfaceContainer (loading pill)", c(s.onSurfaceVariant), c(s.surfaceContainer)},
        {"onSurfaceVariant on surfaceContainerHigh (message card)", c(s.onSurfaceVariant),
         c(s.surfaceContainerHigh)},
        {"onSurface on surfaceContainerHigh (dialogs)", c(s.onSurface), c(s.surfaceContainerHigh)},
        {"onPrimary on primary", c(s.onPrimary), c(s.primary)},
        {"primary on surface (text buttons)", c(s.primary), c(s.surface)},
        {"onPrimaryContainer on primaryContainer", c(s.onPrimaryContainer), c(s.primaryContainer)},
        {"onSecondaryContainer on secondaryContainer", c(s.onSecondaryContainer), c(s.secondaryContainer)},
        {"onError on error", c(s.onError), c(s.error)},
    };
}

} // namespace

class TstThemeContrast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ratioOfKnownPairs_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("white on the accent") << QColor(Qt::white) << QColor(0xFF9FE870) << 1.47;
        QTest::newRow("half-transparent black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }
    void ratioOfKnownPairs() {
        QFETCH(QColor, text);
        QFETCH(QColor, surface);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(contrast::ratio(text, surface) - ratio) < 0.02,
                 qPrintable(QString::number(contrast::ratio(text, surface))));
    }

    // A colour that does not read is moved only as far as it must, keeping its hue.
    void readableKeepsHueAndReaches() {
        const QColor lime(0xFF9FE870);
        const QColor onWhite = contrast::readable(lime, Qt::white);
        QVERIFY(contrast::ratio(onWhite, Qt::white) >= contrast::textMinimum);
        QVERIFY(contrast::ratio(onWhite, Qt::white) < contrast::textMinimum + 0.3);
        QVERIFY(qAbs(onWhite.hslHue() - lime.hslHue()) <= 2);
        QCOMPARE(contrast::readable(lime, QColor(0xFF1A1A1A)), lime);
        const QColor onBlack = contrast::readable(QColor(0xFF163300), Qt::black);
        QVERIFY(contrast::ratio(onBlack, Qt::black) >= contrast::textMinimum);
    }

    void everyPairReads_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<bool>("large");
        for (const bool dark : {false, true}) {
            PanelColors panel;
            panel.setDark(dark);
            const char *look = dark ? "dark" : "light";
            int row = 0;
            for (const Pair &pair : panelPairs(panel))
                QTest::addRow("%s panel %d: %s", look, row++, pair.name)
                    << pair.text << pair.surface << pair.large;
            const ColorScheme scheme = colorSchemeFromSeed(GlobalState::defaultAccentColor,
                                                           dark ? Brightness::dark : Brightness::light);
            for (const Pair &pair : schemePairs(scheme))
                QTest::addRow("%s scheme: %s", look, pair.name) << pair.text << pair.surface << pair.large;
        }
    }
    void everyPairReads() {
        QFETCH(QColor, text);
        QFETCH(QColor, surface);
        QFETCH(bool, large);
        const double ratio = contrast::ratio(text, surface);
        QVERIFY2(ratio >= (large ? contrast::largeTextMinimum : contrast::textMinimum),
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(text.name(QColor::HexArgb), surface.name(QColor::HexArgb))
                                .arg(ratio, 0, 'f', 2)));
    }

    // The field boxes and grey buttons stand out from whatever they are laid on.
    void fieldFillDiffersFromWhatIsUnder() {
        for (const bool dark : {false, true}) {
            PanelColors panel;
            panel.setDark(dark);
            for (const QColor &under : {panel.background(), panel.surface(), panel.surfaceVariant(),
                                        panel.border(), QColor(0xFFF5F5F5), QColor(0xFF333333)}) {
                const QColor fill = panel.fieldFill(under);
                QVERIFY2(contrast::ratio(fill, under) >= 1.04,
                         qPrintable(fill.name() + u" on " + under.name()));
            }
        }
    }

    // The outline drawn round a field or button that has the page's own fill is seen on the
    // page and on a card.
    void outlineDiffersFromThePage() {
        for (const bool dark : {false, true}) {
            PanelColors panel;
            panel.setDark(dark);
            for (const QColor &page : {panel.background(), panel.surface()})
                QVERIFY2(contrast::ratio(panel.border(), page) >= 1.1,
                         qPrintable(panel.border().name() + u" on " + page.name()));
        }
    }
};

QTEST_GUILESS_MAIN(TstThemeContrast)
#include "tst_theme_contrast.moc"
