// SPDX-License-Identifier: GPL-3.0-or-later
// The loading mark's rounded star: a star of a real number of points (3 to 9), its points and
// valleys rounded, filled with one colour. Repaints only when the points or the colour change.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace ravik {

class StarShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit StarShape(QQuickItem *parent = nullptr);

    [[nodiscard]] double points() const { return m_points; }
    void setPoints(double points);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The outline within `size`: inner radius 0.8 of the outer, point rounding 0.5, valley
    // rounding 0.1, no rotation, squash 0.5 (the fractional last point is narrowed, not cut).
    [[nodiscard]] static QPainterPath outline(double points, QSizeF size);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void pointsChanged();
    void colorChanged();

private:
    double m_points = 3;
    QColor m_color;
};

} // namespace ravik
