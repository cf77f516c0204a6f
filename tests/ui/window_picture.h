// SPDX-License-Identifier: GPL-3.0-or-later
// The galleries' pictures: the window that shows an item, written as <dir>/<name>.png.
#pragma once

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace ravik::tests {

// The path written, or "" on failure.
inline QString saveWindowPicture(QQuickItem *item, const QString &dir, const QString &name) {
    if (!item || !item->window())
        return {};
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    const QImage image = item->window()->grabWindow();
    return !image.isNull() && image.save(path) ? path : QString();
}

} // namespace ravik::tests
