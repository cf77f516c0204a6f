// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the control the keyboard moves to in view: when an item inside `flickable` takes the
// focus from Tab or Backtab, every scrolling view between it and `flickable` (that one included)
// scrolls just far enough to show it whole, `margin` clear of its edges (room for the focus ring
// round it), and `flickable` keeps it `bottomInset` above its bottom edge (what floats over the
// view there). A focus a press gives moves nothing: the control is where the pointer is.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace ravik {

class FocusReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(qreal bottomInset READ bottomInset WRITE setBottomInset NOTIFY bottomInsetChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit FocusReveal(QObject *parent = nullptr);
    ~FocusReveal() override;
    FocusReveal(const FocusReveal &) = delete;
    FocusReveal &operator=(const FocusReveal &) = delete;

    [[nodiscard]] QQuickItem *flickable() const { return m_flickable; }
    void setFlickable(QQuickItem *flickable);
    [[nodiscard]] qreal bottomInset() const { return m_bottomInset; }
    void setBottomInset(qreal inset);
    [[nodiscard]] qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    // Scrolls the views round `item` to show it, as a Tab to it does.
    Q_INVOKABLE void reveal(QQuickItem *item) const;

Q_SIGNALS:
    void flickableChanged();
    void bottomInsetChanged();
    void marginChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickItem> m_flickable;
    qreal m_bottomInset = 0;
    qreal m_margin = 8;
};

} // namespace ravik
