// SPDX-License-Identifier: GPL-3.0-or-later
// The screenshot galleries' helper, `Gallery` in QML: switches the language, writes the window's
// picture to the screens folder, and checks a picture for what can be checked mechanically (not
// blank, no text running out of its box, no field or grey button melting into what is under it,
// every text, icon and input's outline readable on what is drawn behind it), a focus ring against
// what lies beside it, and the controls a message lies over. A picture is measured once it has
// come to rest: nothing of the window moves (`moving`). RAVIK_ANIMATION_SLOWDOWN of the
// environment (a factor, such as 10) slows every animation as a loaded machine stretches it.
// `GallerySetup` registers a program's Gallery for its Quick tests.
#pragma once

#include "l10n/app_localization_delegate.h"
#include "state/providers/state_hub.h"
#include "ui/theme/theme_colors.h"

#include <QDir>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace ravik::testing {

// The folder the pictures go to: RAVIK_SCREENS_DIR of the environment, set by ctest on the gallery
// runs of a screen's test program; empty on its plain test runs.
inline QString screensDir() {
    return qEnvironmentVariable("RAVIK_SCREENS_DIR");
}
inline bool isGalleryRun() {
    return !screensDir().isEmpty();
}

// RAVIK_ANIMATION_SLOWDOWN of the environment (a factor above 1): every animation of the program
// runs on a clock that much slower than the real one, from the start of the application.
// Returns the factor in force, 1 without one.
double animationSlowdown();

class Gallery : public QObject {
    Q_OBJECT

public:
    Gallery() { animationSlowdown(); }

    // How many times slower than the real clock the animations run (RAVIK_ANIMATION_SLOWDOWN), 1
    // at their own pace: what a gallery times on the real clock (a toast's stay) lasts as much
    // longer.
    Q_INVOKABLE double slowdown() const { return animationSlowdown(); }

    // What still moves in the window that shows `item`, each named: running animations (not the
    // endless ones, a spinner turns for as long as it shows), running transitions (a dialog's or
    // a sheet's entry, a page's push, a list's), behaviours whose property has not reached the
    // value it goes to, and views still scrolling. Empty once the picture is at rest.
    Q_INVOKABLE QStringList moving(QQuickItem *item) const {
        QStringList out;
        if (!item || !item->window())
            return out;
        QSet<const QObject *> seen;
        collectMoving(item->window()->contentItem(), seen, out);
        for (QObject *child : item->window()->children())
            collectMoving(child, seen, out);
        return out;
    }

    // The popups (dialogs, sheets, bars, toasts, the language sheet) shown in the window of
    // `item`, closing ones included: every Popup under the window that is visible.
    Q_INVOKABLE QVariantList shownPopups(QQuickItem *item) const {
        QVariantList out;
        if (!item || !item->window())
            return out;
        for (QObject *object : item->window()->findChildren<QObject *>())
            if (object->inherits("QQuickPopup") && object->property("visible").toBool())
                out << QVariant::fromValue(object);
        return out;
    }

    // The outbound mode: "rule" or "global".
    Q_INVOKABLE void setMode(const QString &name) {
        const Mode mode = name == u"global" ? Mode::global : Mode::rule;
        stateHub().patchClashConfigProvider().updateState([mode](const ClashConfig &config) {
            ClashConfig next = config;
            next.mode = mode;
            return std::optional<ClashConfig>(next);
        });
    }
    // The loading flag, as a user action that runs sets it.
    Q_INVOKABLE void setLoading(bool loading) {
        if (loading)
            stateHub().loadingProvider().start();
        else
            stateHub().loadingProvider().stop();
    }
    // The view's size, as the window reports it (the loading pill shows in the narrow width).
    Q_INVOKABLE void setViewSize(double width, double height) {
        stateHub().viewSizeProvider().setValue(QSizeF(width, height));
    }

    // Shows the texts in `name` ("zh_CN", "ru") and sets the language setting to it, so that the
    // language switch shows that language's flag.
    Q_INVOKABLE void setLanguage(const QString &name) {
        m_scope.setLocale(QLocale(name));
        stateHub().appSettingProvider().update([&](AppSettingProps settings) {
            settings.locale = name;
            return settings;
        });
    }

    // Writes the picture of the window that shows `item` as <name>.png; the path, or "" on failure.
    Q_INVOKABLE QString save(QQuickItem *item, const QString &name) {
        const QString dir = screensDir();
        if (!item || !item->window() || dir.isEmpty())
            return {};
        QDir().mkpath(dir);
        const QString path = dir + u'/' + name + QStringLiteral(".png");
        const QImage image = item->window()->grabWindow();
        return !image.isNull() && image.save(path) ? path : QString();
    }

    // The visible texts under `root` whose text runs past their box (neither elided nor wrapped
    // into it), named by their text.
    Q_INVOKABLE QStringList overflowingTexts(QQuickItem *root) const {
        QStringList out;
        if (root)
            collectOverflowing(root, out);
        return out;
    }

    // True when the window that shows `item` is one flat colour (nothing drawn).
    Q_INVOKABLE bool looksBlank(QQuickItem *item) const {
        if (!item || !item->window())
            return true;
        const QImage image = item->window()->grabWindow();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        return colours.size() < 3;
    }

    // The input fields and grey buttons under `root` that cannot be told from what they lie on:
    // neither their fill nor their edge differs from the picture just beside them. Each is named
    // by its type and objectName.
    Q_INVOKABLE QStringList invisibleBoxes(QQuickItem *root) const {
        QStringList out;
        if (!root || !root->window())
            return out;
        const QImage image = root->window()->grabWindow();
        collectInvisible(root, image, out);
        return out;
    }

    // Every mechanical fault of the picture of `item`'s window, as readable lines.
    Q_INVOKABLE QStringList faults(QQuickItem *item) const {
        QStringList out;
        if (looksBlank(item))
            return {QStringLiteral("the picture is blank")};
        QQuickItem *root = item->window()->contentItem();
        const QStringList overflowing = overflowingTexts(root);
        if (!overflowing.isEmpty())
            out << QStringLiteral("texts wider than their box: ") + overflowing.join(QStringLiteral(" | "));
        const QStringList invisible = invisibleBoxes(root);
        if (!invisible.isEmpty())
            out << QStringLiteral("boxes that melt into what is under them: ") +
                       invisible.join(QStringLiteral(" | "));
        out << contrastFaults(item);
        return out;
    }

    // The texts of the window that shows `item` that do not read on what is drawn behind them
    // (4.5:1; 3:1 from 24 px, or bold from 18.66 px), its icons (glyphs of the icon font) under
    // 3:1, and its inputs and checkboxes whose outline does not stand out 3:1 from what lies
    // beside them, as readable lines. A text is measured in its own colour and opacity against
    // the colour most of its box shows in the window's picture, an icon against the colour most
    // of its box's edge shows (the glyph may fill the box), both as drawn: a wash blended into
    // the picture's 8 bits counts as it came out. Not measured: texts and icons of a disabled
    // button, icons marked as decoration (`Accessible.ignored`: a text beside them says what
    // they show), and those under something filled that is drawn after them (a dialog, its
    // shade, a sheet).
    Q_INVOKABLE QStringList contrastFaults(QQuickItem *item) const {
        QStringList out;
        if (!item || !item->window())
            return out;
        QQuickWindow *window = item->window();
        ContrastWalk walk{window->grabWindow(), {}, {}, {}, 0};
        walkPaintOrder(window->contentItem(), 1.0, QRectF(QPointF(0, 0), window->size()), false, walk);
        QStringList texts;
        for (const TextSpot &spot : std::as_const(walk.texts)) {
            const bool covered =
                std::any_of(walk.covers.cbegin(), walk.covers.cend(), [&](const Cover &cover) {
                    return cover.order > spot.order && cover.rect.intersects(spot.rect);
                });
            if (covered)
                continue;
            const QColor behind = mostCommonColour(walk.image, spot.rect, spot.icon);
            if (!behind.isValid())
                continue;
            const double minimum = spot.large ? contrast::largeTextMinimum : contrast::textMinimum;
            for (const auto &[what, colour] : spot.colours) {
                const double ratio = contrast::ratio(colour, behind);
                if (ratio < minimum)
                    texts << QStringLiteral("%1 \"%2\" %3 on %4: %5:1")
                                 .arg(what, spot.name.left(40), colour.name(QColor::HexArgb), behind.name())
                                 .arg(ratio, 0, 'f', 2);
            }
        }
        if (!texts.isEmpty())
            out << QStringLiteral("texts and icons that do not read: ") + texts.join(QStringLiteral(" | "));
        QStringList outlines;
        for (const Box &box : std::as_const(walk.boxes)) {
            const bool covered =
                std::any_of(walk.covers.cbegin(), walk.covers.cend(), [&](const Cover &cover) {
                    return cover.order > box.order && cover.rect.intersects(box.rect) &&
                           !box.item->isAncestorOf(cover.item);
                });
            if (!covered)
                measureOutline(box.item, walk.image, outlines);
        }
        if (!outlines.isEmpty())
            out << QStringLiteral("outlines under 3:1: ") + outlines.join(QStringLiteral(" | "));
        return out;
    }

    // Keeps the picture of the window that shows `item` as it is now: the one `ringContrast`
    // compares with, taken before a control has the focus.
    Q_INVOKABLE void keepPicture(QQuickItem *item) {
        m_kept = item && item->window() ? item->window()->grabWindow() : QImage();
    }

    // The contrast of the focus ring `control` shows now to what lies beside it. Across the
    // control's left edge at half its height, the pixels that changed since `keepPicture` are the
    // ring; its colour (the changed pixel that differs most from before) is measured against the
    // unchanged pixel just outside each end of that run, and the lower ratio is the result: 0
    // when no ring is seen.
    Q_INVOKABLE double ringContrast(QQuickItem *control) const {
        if (!control || !control->window() || m_kept.isNull())
            return 0;
        const QImage now = control->window()->grabWindow();
        if (now.size() != m_kept.size())
            return 0;
        const double dpr = now.devicePixelRatio();
        const QPointF edge = control->mapToScene(QPointF(0, control->height() / 2)) * dpr;
        const int y = int(edge.y());
        const int from = std::max(0, int(edge.x() - 12 * dpr));
        const int to = std::min(now.width() - 1, int(edge.x() + 12 * dpr));
        if (y < 0 || y >= now.height())
            return 0;
        int first = -1;
        int last = -1;
        QRgb ring = 0;
        double most = 1;
        for (int x = from; x <= to; ++x) {
            const double change =
                contrast::ratio(QColor::fromRgb(now.pixel(x, y)), QColor::fromRgb(m_kept.pixel(x, y)));
            if (change < 1.05)
                continue;
            if (first < 0)
                first = x;
            last = x;
            if (change > most) {
                most = change;
                ring = now.pixel(x, y);
            }
        }
        if (first <= from || last >= to)
            return 0;
        const QColor colour = QColor::fromRgb(ring);
        return std::min(contrast::ratio(colour, QColor::fromRgb(now.pixel(first - 1, y))),
                        contrast::ratio(colour, QColor::fromRgb(now.pixel(last + 1, y))));
    }

    // The controls under `root` (enabled buttons, mouse areas and inputs) that one of `covers` (a
    // message, a bar) lies over where they show, inside every item above them that clips, each
    // as "<name> under <cover>". What lies inside a cover is its own.
    Q_INVOKABLE QStringList coveredControls(QQuickItem *root, const QVariantList &covers) const {
        QList<std::pair<const QQuickItem *, QRectF>> shown;
        for (const QVariant &value : covers) {
            const auto *cover = qobject_cast<const QQuickItem *>(value.value<QObject *>());
            if (cover && cover->isVisible() && cover->opacity() > 0)
                shown.append({cover, shownRect(cover)});
        }
        QStringList out;
        if (root)
            collectCovered(root, shown, out);
        return out;
    }

    // The part of `item` that shows, in the window: its box inside every item above it that clips.
    Q_INVOKABLE QRectF shownBox(QQuickItem *item) const { return item ? shownRect(item) : QRectF(); }

    // The colours the window that shows `item` draws inside `rect` (in the window), each once as
    // "#rrggbb", the most common first.
    Q_INVOKABLE QStringList coloursIn(QQuickItem *item, const QRectF &rect) const {
        if (!item || !item->window())
            return {};
        const QImage image = item->window()->grabWindow();
        const double dpr = image.devicePixelRatio();
        const QRect pixels =
            QRectF(rect.topLeft() * dpr, rect.size() * dpr).toAlignedRect().intersected(image.rect());
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                ++counts[image.pixel(x, y) | 0xFF000000];
        QList<std::pair<int, QRgb>> sorted;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (const auto &[count, colour] : sorted)
            out.append(QColor::fromRgb(colour).name());
        return out;
    }

    // The visible, enabled controls under `root` (buttons, mouse areas, inputs) and where they
    // show in the window, one "name#n x,y wxh" each, leaving out those inside `skip`.
    Q_INVOKABLE QStringList controlPlaces(QQuickItem *root, QQuickItem *skip) const {
        QStringList out;
        QHash<QString, int> seen;
        if (root)
            collectPlaces(root, skip, seen, out);
        return out;
    }

    // The controls `root` shows (as controlPlaces counts them), each with its name and its box in
    // the scene, by the item: what a frame shows, to be compared with the next one's.
    struct ControlBox {
        QString name;
        QRectF box;
    };
    static QHash<const QQuickItem *, ControlBox> controlBoxes(QQuickItem *root) {
        QHash<const QQuickItem *, ControlBox> out;
        if (root)
            collectBoxes(root, out);
        return out;
    }

private:
    QImage m_kept;

    static void collectBoxes(QQuickItem *item, QHash<const QQuickItem *, ControlBox> &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (isControl(item))
            out.insert(item,
                       {nameOf(item), item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))});
        for (QQuickItem *child : item->childItems())
            collectBoxes(child, out);
    }

    static QString nameOf(const QObject *object) {
        const QString name = object->objectName();
        const QString type = QString::fromLatin1(object->metaObject()->className()).section(u'_', 0, 0);
        return name.isEmpty() ? type : type + u' ' + name;
    }

    // Two values of a property alike, as an animation leaves it at its end.
    static bool sameValue(const QVariant &now, QVariant target) {
        if (!target.isValid() || !now.isValid())
            return true;
        if (now.metaType().id() == QMetaType::QColor) {
            const QColor a = now.value<QColor>();
            const QColor b = target.value<QColor>();
            return a.rgba64() == b.rgba64();
        }
        bool numeric = false;
        const double a = now.toDouble(&numeric);
        bool targetNumeric = false;
        const double b = target.toDouble(&targetNumeric);
        if (numeric && targetNumeric)
            return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
        if (target.metaType() != now.metaType() && !target.convert(now.metaType()))
            return true;
        return target == now;
    }

    static void collectMoving(QObject *object, QSet<const QObject *> &seen, QStringList &out) {
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        const auto is = [object](const char *type) { return object->inherits(type); };
        if (is("QQuickAbstractAnimation")) {
            // Animation.Infinite is -2.
            const int loops = object->property("loops").toInt();
            if (object->property("running").toBool() && !object->property("paused").toBool() && loops >= 0)
                out << QStringLiteral("animation ") + nameOf(object);
            return; // its parts run with it
        }
        if (is("QQuickTransition")) {
            if (object->property("running").toBool())
                out << QStringLiteral("transition ") + nameOf(object);
            return;
        }
        if (is("QQuickBehavior")) {
            const auto target = object->property("targetProperty").value<QQmlProperty>();
            if (object->property("enabled").toBool() && target.isValid() &&
                !sameValue(target.read(), object->property("targetValue")))
                out << QStringLiteral("behaviour on ") + target.name() + QStringLiteral(" of ") +
                           nameOf(target.object());
            return;
        }
        if (is("QQuickFlickable") &&
            (object->property("moving").toBool() || object->property("flicking").toBool()))
            out << QStringLiteral("scrolling ") + nameOf(object);
        if (is("QQuickStackView") && object->property("busy").toBool())
            out << QStringLiteral("page change ") + nameOf(object);
        for (QObject *child : object->children())
            collectMoving(child, seen, out);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                collectMoving(child, seen, out);
            // A popup's item lies in the window's overlay; the popup, its transitions with it,
            // belongs to whatever made it.
            if (item->parent() && item->parent()->inherits("QQuickPopup"))
                collectMoving(item->parent(), seen, out);
        }
    }

    // The part of `item` that shows: its box inside every item above it that clips, in the scene.
    static QRectF shownRect(const QQuickItem *item) {
        QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (const QQuickItem *above = item->parentItem(); above; above = above->parentItem())
            if (above->clip())
                rect = rect.intersected(above->mapRectToScene(QRectF(0, 0, above->width(), above->height())));
        return rect;
    }

    static bool isControl(const QQuickItem *item) {
        if (!item->isEnabled())
            return false;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return !item->property("readOnly").toBool();
        return item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea");
    }

    static void collectPlaces(QQuickItem *item, QQuickItem *skip, QHash<QString, int> &seen,
                              QStringList &out) {
        if (item == skip || !item->isVisible() || item->opacity() <= 0)
            return;
        if (isControl(item)) {
            const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QString name = item->objectName();
            if (name.isEmpty())
                name = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
            const int n = seen[name]++;
            out << QStringLiteral("%1#%2 %3,%4 %5x%6")
                       .arg(name)
                       .arg(n)
                       .arg(rect.x(), 0, 'f', 1)
                       .arg(rect.y(), 0, 'f', 1)
                       .arg(rect.width(), 0, 'f', 1)
                       .arg(rect.height(), 0, 'f', 1);
        }
        for (QQuickItem *child : item->childItems())
            collectPlaces(child, skip, seen, out);
    }

    static void collectCovered(QQuickItem *item, const QList<std::pair<const QQuickItem *, QRectF>> &covers,
                               QStringList &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        for (const auto &cover : covers)
            if (cover.first == item)
                return;
        if (isControl(item)) {
            const QRectF shown = shownRect(item);
            for (const auto &[cover, rect] : covers) {
                const QRectF both = rect.intersected(shown);
                if (both.width() > 0.5 && both.height() > 0.5) {
                    QString name = item->objectName();
                    if (name.isEmpty())
                        name = item->property("text").toString();
                    if (name.isEmpty())
                        name = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
                    QString coverName = cover->objectName();
                    if (coverName.isEmpty())
                        coverName = QString::fromLatin1(cover->metaObject()->className()).section(u'_', 0, 0);
                    out << name + QStringLiteral(" under ") + coverName;
                }
            }
        }
        for (QQuickItem *child : item->childItems())
            collectCovered(child, covers, out);
    }

    // The antialiased pixels beside an outline land a step away from the colours the theme
    // computed, which moves a ratio by up to a few hundredths.
    static constexpr double roundingSlack = 0.03;

    struct Cover {
        QRectF rect;
        int order;
        const QQuickItem *item;
    };
    struct Box {
        QQuickItem *item;
        QRectF rect;
        int order;
    };
    struct TextSpot {
        QString name;
        QList<std::pair<QString, QColor>> colours;
        QRectF rect;
        int order;
        bool large;
        bool icon;
    };
    struct ContrastWalk {
        QImage image;
        QList<Cover> covers;
        QList<TextSpot> texts;
        QList<Box> boxes;
        int order;
    };

    static bool isType(const QQuickItem *item, QLatin1StringView prefix) {
        for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass())
            if (QLatin1StringView(meta->className()).startsWith(prefix))
                return true;
        return false;
    }

    // Items in the order the scene graph draws them: a parent after its children of negative z,
    // before the others, siblings by z and then by their order.
    static void walkPaintOrder(QQuickItem *item, double opacity, QRectF clip, bool disabled,
                               ContrastWalk &walk) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        opacity *= item->opacity();
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // A button that cannot be pressed shows it by fading; a card or row that does not react
        // still has to read.
        disabled = disabled ||
                   (!item->isEnabled() && isType(item, QLatin1StringView("QQuickAbstractButton")) &&
                    QLatin1StringView(item->metaObject()->className()).contains(QLatin1StringView("Button")));
        QList<QQuickItem *> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        const QRectF childClip = item->clip() ? clip.intersected(scene) : clip;
        auto child = children.cbegin();
        for (; child != children.cend() && (*child)->z() < 0; ++child)
            walkPaintOrder(*child, opacity, childClip, disabled, walk);
        visitForContrast(item, opacity, clip, disabled, walk);
        for (; child != children.cend(); ++child)
            walkPaintOrder(*child, opacity, childClip, disabled, walk);
    }

    static void visitForContrast(QQuickItem *item, double opacity, const QRectF &clip, bool disabled,
                                 ContrastWalk &walk) {
        const int order = walk.order++;
        const double dpr = walk.image.devicePixelRatio();
        const auto toPixels = [&](const QRectF &rect) {
            const QRectF shown = rect.intersected(clip);
            return QRectF(shown.topLeft() * dpr, shown.size() * dpr).intersected(QRectF(walk.image.rect()));
        };
        if (isType(item, QLatin1StringView("QQuickRectangle"))) {
            const QRectF rect = toPixels(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
            const QColor fill = item->property("color").value<QColor>();
            if (!rect.isEmpty() && (fill.alphaF() * opacity >= 0.05 || item->property("gradient").isValid()))
                walk.covers.append({rect, order, item});
            if (!rect.isEmpty() && isOutlinedBox(item))
                walk.boxes.append({item, rect, order});
            return;
        }
        const bool text = item->inherits("QQuickText");
        if (disabled || !(text || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")))
            return;
        const QString shownText =
            item->property(item->inherits("QQuickTextInput") ? "displayText" : "text").toString();
        const QFont font = item->property("font").value<QFont>();
        if (shownText.trimmed().isEmpty())
            return;
        const QRectF rect = toPixels(item->mapRectToScene(item->boundingRect()));
        if (rect.width() < 2 || rect.height() < 4)
            return;
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
        // A glyph of the icon font is a graphic: 3:1, as large text.
        const bool icon = font.family().contains(QLatin1StringView("Material"));
        if (icon && isDecoration(item))
            return;
        const bool large = icon || pixels >= 24 || (font.weight() >= QFont::Bold && pixels >= 18.66);
        const auto withOpacity = [&](QColor colour) {
            colour.setAlphaF(float(colour.alphaF() * opacity));
            return colour;
        };
        TextSpot spot{shownText.simplified(), {}, rect, order, large, icon};
        spot.colours.append({icon ? QStringLiteral("icon") : QStringLiteral("text"),
                             withOpacity(item->property("color").value<QColor>())});
        if (item->property("textFormat").toInt() != Qt::PlainText) {
            if (text && shownText.contains(QLatin1StringView("<a "), Qt::CaseInsensitive))
                spot.colours.append(
                    {QStringLiteral("link"), withOpacity(item->property("linkColor").value<QColor>())});
            // The colours rich text names for its own runs (links, marked words), but not fills.
            static const QRegularExpression named(
                QStringLiteral("(?<![-\\w])color\\s*[:=]\\s*\"?(#[0-9a-fA-F]{6})\\b"));
            for (auto match = named.globalMatch(shownText); match.hasNext();)
                spot.colours.append({QStringLiteral("run"), withOpacity(QColor(match.next().captured(1)))});
        }
        walk.texts.append(spot);
    }

    // An item that assistive technology is told to pass over (`Accessible.ignored`).
    static bool isDecoration(const QQuickItem *item) {
        for (const QObject *child : item->children())
            if (QLatin1StringView(child->metaObject()->className()) ==
                QLatin1StringView("QQuickAccessibleAttached"))
                return child->property("ignored").toBool();
        return false;
    }

    // The colour most pixels of `rect` show, or of its edge alone: what a text is laid on, its
    // glyphs being the fewer; what lies round an icon.
    static QColor mostCommonColour(const QImage &image, const QRectF &rect, bool edgeOnly = false) {
        QHash<QRgb, int> counts;
        const QRect pixels = rect.toAlignedRect().intersected(image.rect());
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (!edgeOnly || y == pixels.top() || y == pixels.bottom() || x == pixels.left() ||
                    x == pixels.right())
                    ++counts[image.pixel(x, y) | 0xFF000000];
        QRgb best = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return most > 0 ? QColor::fromRgb(best) : QColor();
    }

    // An input's box or a checkbox's box, enabled.
    static bool isOutlinedBox(const QQuickItem *item) {
        if (!item->isEnabled() || item->width() <= 8 || item->height() <= 8)
            return false;
        if (isType(item, QLatin1StringView("DoraFieldBox_QMLTYPE")))
            return true;
        const QQuickItem *row = item->parentItem();
        return item->objectName() == QLatin1StringView("box") && row && row->parentItem() &&
               isType(row->parentItem(), QLatin1StringView("DoraCheckbox_QMLTYPE"));
    }

    // A box's edge, or its fill, stands out 3:1 from the picture just beside its left edge, at
    // half its height.
    static void measureOutline(const QQuickItem *item, const QImage &image, QStringList &out) {
        const double dpr = image.devicePixelRatio();
        const QPointF origin = item->mapToScene(QPointF(0, 0)) * dpr;
        const int midY = int(origin.y() + item->height() * dpr / 2);
        const QPoint beside(int(origin.x()) - 3, midY);
        if (!image.rect().contains(beside) || !image.rect().contains(QPoint(int(origin.x()) + 6, midY)))
            return;
        const QColor under = QColor::fromRgb(image.pixel(beside));
        double best = 1;
        for (int dx = 0; dx <= 6; ++dx)
            best = std::max(best,
                            contrast::ratio(QColor::fromRgb(image.pixel(int(origin.x()) + dx, midY)), under));
        if (best < contrast::largeTextMinimum - roundingSlack)
            out << QStringLiteral("%1 %2 on %3: %4:1")
                       .arg(QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0),
                            item->objectName(), under.name())
                       .arg(best, 0, 'f', 2);
    }

    static bool isBox(const QQuickItem *item) {
        for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass()) {
            const QLatin1StringView name(meta->className());
            if (name.startsWith(QLatin1StringView("DoraFieldBox_QMLTYPE")) ||
                name.startsWith(QLatin1StringView("DoraSecondaryButton_QMLTYPE")) ||
                name.startsWith(QLatin1StringView("DoraBackButton_QMLTYPE")))
                return true;
        }
        return false;
    }

    // Two pixels a reader tells apart.
    static bool differ(QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))}) >= 6;
    }

    static void collectInvisible(QQuickItem *item, const QImage &image, QStringList &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (isBox(item) && item->width() > 8 && item->height() > 8) {
            const double dpr = image.devicePixelRatio();
            const QPointF origin = item->mapToScene(QPointF(0, 0)) * dpr;
            const double w = item->width() * dpr;
            const double h = item->height() * dpr;
            const QPoint inside(int(origin.x() + w / 2), int(origin.y() + std::max(4.0, h * 0.15)));
            const int midY = int(origin.y() + h / 2);
            const QPoint edge(int(origin.x()), midY);
            const QPoint beside(int(origin.x()) - 3, midY);
            if (image.rect().contains(inside) && image.rect().contains(beside) &&
                image.rect().contains(edge + QPoint(1, 0))) {
                const QRgb under = image.pixel(beside);
                const bool seen = differ(image.pixel(inside), under) || differ(image.pixel(edge), under) ||
                                  differ(image.pixel(edge + QPoint(1, 0)), under);
                if (!seen)
                    out << QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0) + u' ' +
                               item->objectName();
            }
        }
        for (QQuickItem *child : item->childItems())
            collectInvisible(child, image, out);
    }

    static void collectOverflowing(QQuickItem *item, QStringList &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->inherits("QQuickText")) {
            const double width = item->width();
            const double contentWidth = item->property("contentWidth").toDouble();
            const bool elided = item->property("truncated").toBool();
            if (width > 0 && contentWidth > width + 1 && !elided)
                out << item->property("text").toString();
        }
        for (QQuickItem *child : item->childItems())
            collectOverflowing(child, out);
    }

    ravik::LocalizationScope m_scope;
};

// A gallery program's Quick test set-up: the UI module found in the resources, and the program's
// Gallery the QML singleton `Gallery` of the module `uri` (such as "Ravik.GalleryTest").
class GallerySetup : public QObject {
    Q_OBJECT

public:
    explicit GallerySetup(const char *uri)
        : m_uri(uri) {}

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerGallery();
    }

protected:
    [[nodiscard]] const char *uri() const { return m_uri; }
    virtual void registerGallery() = 0;

private:
    const char *m_uri;
};

// The set-up of a program whose Gallery is a `G` (the shared one, or one with the state setters of
// the program's screens).
template<class G = Gallery>
class GallerySetupOf : public GallerySetup {
public:
    explicit GallerySetupOf(const char *uri)
        : GallerySetup(uri) {}

protected:
    void registerGallery() override { qmlRegisterSingletonInstance(uri(), 1, 0, "Gallery", &m_gallery); }
    [[nodiscard]] G &gallery() { return m_gallery; }

private:
    G m_gallery;
};

} // namespace ravik::testing
