// SPDX-License-Identifier: GPL-3.0-or-later
// The screenshot galleries' helper, `Gallery` in QML: switches the language, writes the window's
// picture to the screens folder, and checks a picture for what can be checked mechanically (not
// blank, no text running out of its box).
#pragma once

#include "l10n/app_localization_delegate.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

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
    Q_INVOKABLE void setLanguage(const QString &name) { m_scope.setLocale(QLocale(name)); }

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

private:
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
