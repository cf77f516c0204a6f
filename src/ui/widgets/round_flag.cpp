// SPDX-License-Identifier: GPL-3.0-or-later
#include "round_flag.h"

#include <QPainter>
#include <QPainterPath>

namespace ravik {

// Draws an SVG clipped to the ellipse that fills the item: setSource() loads it and asks for a
// repaint, and paint() draws nothing while the renderer holds no valid image.
RoundFlagImage::RoundFlagImage(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundFlagImage::setSource(const QString &source) {
    if (m_source == source)
        return;
    m_source = source;
    QString path = source;
    if (path.startsWith(QStringLiteral("qrc:")))
        path = path.mid(3);
    // An empty path is never loaded, so without the empty data the previous flag would stay.
    if (path.isEmpty() || !m_renderer.load(path))
        m_renderer.load(QByteArray());
    Q_EMIT sourceChanged();
    update();
}

void RoundFlagImage::paint(QPainter *painter) {
    if (!m_renderer.isValid())
        return;
    const QRectF box = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(box);
    painter->setClipPath(disc);
    m_renderer.render(painter, box);
}

} // namespace ravik
