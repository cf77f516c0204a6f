// SPDX-License-Identifier: GPL-3.0-or-later
// The screenshot galleries' helper, `Gallery` in QML: switches the language, writes the window's
// picture to the screens folder, and checks a picture for what can be checked mechanically (not
// blank, no text running out of its box, no field or grey button melting into what is under it).
#pragma once

#include "l10n/app_localization_delegate.h"
#include "state/providers/state_hub.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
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

class Gallery : public QObject {
    Q_OBJECT

public:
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
        return out;
    }

private:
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

} // namespace ravik::testing
