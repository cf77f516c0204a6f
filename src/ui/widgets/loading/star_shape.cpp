// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/loading/star_shape.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace ravik {

// Paints a filled star whose outline is computed for each paint from the point count and the
// item's size. The setters store a changed value, emit its signal and call update(), which
// schedules the repaint. outline() is static and needs nothing but its arguments.
StarShape::StarShape(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void StarShape::setPoints(double points) {
    // Clamped before the comparison, so setting 12 twice stores 9 once and signals once.
    points = std::clamp(points, 3.0, 9.0);
    if (qFuzzyCompare(m_points, points))
        return;
    m_points = points;
    Q_EMIT pointsChanged();
    update();
}

void StarShape::setColor(const QColor &color) {
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QPainterPath StarShape::outline(double points, QSizeF size) {
    constexpr double innerRatio = 0.8;
    constexpr double pointRounding = 0.5;
    constexpr double valleyRounding = 0.1;
    constexpr double squash = 0.5;
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double outer = std::min(size.width(), size.height()) / 2;
    const double inner = outer * innerRatio;
    // Whole points are spread evenly; the fractional part blends the step between an even spread
    // of the next whole count and this one, squashed towards the even spread.
    const int whole = int(std::ceil(points - 1e-9));
    // For 3.5 points, whole is 4 and the step is 360 / 3.75 = 96 degrees: three full steps reach
    // 288, and the last point gets the remaining 72.
    const double step = 2 * M_PI / (points + (whole - points) * squash);
    QList<QPointF> vertices;
    QList<bool> isPoint;
    for (int i = 0; i < whole; ++i) {
        // Starts at the top, as y grows downwards.
        const double a = -M_PI / 2 + i * step;
        // The valley lies halfway to the next point; for a narrowed last point that is half of
        // what remains of the circle, 36 degrees in the example above.
        const double b = a + std::min(step, (2 * M_PI - i * step)) / 2;
        vertices.append(centre + QPointF(std::cos(a), std::sin(a)) * outer);
        isPoint.append(true);
        vertices.append(centre + QPointF(std::cos(b), std::sin(b)) * inner);
        isPoint.append(false);
    }
    QPainterPath path;
    const qsizetype n = vertices.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Adding n keeps the index from going negative at the first vertex.
        const QPointF prev = vertices[(i + n - 1) % n];
        const QPointF here = vertices[i];
        const QPointF next = vertices[(i + 1) % n];
        // Halved so that the curves at both ends of an edge cannot meet: a point takes 0.25 of the
        // edge and a valley 0.05, which leaves 0.7 straight.
        const double rounding = (isPoint[i] ? pointRounding : valleyRounding) / 2;
        const QPointF from = here + (prev - here) * rounding;
        const QPointF to = here + (next - here) * rounding;
        if (i == 0)
            path.moveTo(from);
        else
            path.lineTo(from);
        path.quadTo(here, to);
    }
    path.closeSubpath();
    return path;
}

void StarShape::paint(QPainter *painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outline(m_points, size()), m_color);
}

} // namespace ravik
