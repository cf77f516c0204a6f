// SPDX-License-Identifier: GPL-3.0-or-later
// A flag drawn inside a circle: the SVG scaled to the item and clipped round, so a flag file that
// is square, or round only through an SVG mask the renderer does not apply, still shows as a disc.
#pragma once

#include <QQuickPaintedItem>
#include <QSvgRenderer>

namespace ravik {

class RoundFlagImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A "qrc:" or ":" path of an SVG file; nothing is drawn while it is empty or unreadable.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit RoundFlagImage(QQuickItem *parent = nullptr);

    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString &source);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();

private:
    QString m_source;
    QSvgRenderer m_renderer;
};

} // namespace ravik
