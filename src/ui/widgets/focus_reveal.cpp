// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus_reveal.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <algorithm>

namespace ravik {

namespace {

// ListView.SnapOneItem, GridView.SnapOneRow.
constexpr int oneItemSnap = 2;

// Moves one axis of a scrolling view by what `from`..`to` (the item, in the view's own
// coordinates) lies outside `low`..`high`, within the view's scrolling range. An item taller than
// the room shows its start.
void scrollAxis(QQuickItem *view, const char *position, const char *origin, const char *startMargin,
                const char *endMargin, const char *extent, qreal size, qreal from, qreal to, qreal low,
                qreal high) {
    qreal move = 0;
    if (from < low || to - from > high - low)
        move = from - low;
    else if (to > high)
        move = to - high;
    if (move == 0)
        return;
    const qreal least = view->property(origin).toReal() - view->property(startMargin).toReal();
    const qreal most = std::max(least, view->property(origin).toReal() + view->property(extent).toReal() +
                                           view->property(endMargin).toReal() - size);
    const qreal now = view->property(position).toReal();
    const qreal next = std::clamp(now + move, least, most);
    if (next != now)
        view->setProperty(position, next);
}

} // namespace

FocusReveal::FocusReveal(QObject *parent)
    : QObject(parent) {
    // The reason of a focus change reaches only the item that takes it.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FocusReveal::~FocusReveal() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void FocusReveal::setFlickable(QQuickItem *flickable) {
    if (m_flickable == flickable)
        return;
    m_flickable = flickable;
    Q_EMIT flickableChanged();
}

void FocusReveal::setBottomInset(qreal inset) {
    if (qFuzzyCompare(m_bottomInset, inset))
        return;
    m_bottomInset = inset;
    Q_EMIT bottomInsetChanged();
}

void FocusReveal::setMargin(qreal margin) {
    if (qFuzzyCompare(m_margin, margin))
        return;
    m_margin = margin;
    Q_EMIT marginChanged();
}

bool FocusReveal::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::FocusIn || !m_flickable)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        return false;
    auto *item = qobject_cast<QQuickItem *>(watched);
    // The scopes on the way down are told too; the item that ends up with the focus is shown.
    if (item && item->window() && item->window()->activeFocusItem() == item &&
        m_flickable->isAncestorOf(item))
        reveal(item);
    return false;
}

void FocusReveal::reveal(QQuickItem *item) const {
    if (!item || !m_flickable || !m_flickable->isAncestorOf(item))
        return;
    // Innermost first: each view's move changes where the item lies in the views round it.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const bool outer = view == m_flickable;
        // A view that shows one page at a time keeps its page: its other pages are reached by
        // their own controls (tabs, chips).
        if (!outer && view->property("snapMode").toInt() == oneItemSnap)
            continue;
        const qreal edge = m_margin;
        const QRectF shown = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        scrollAxis(view, "contentY", "originY", "topMargin", "bottomMargin", "contentHeight", view->height(),
                   shown.top() - edge, shown.bottom() + edge, 0,
                   view->height() - (outer ? m_bottomInset : 0));
        scrollAxis(view, "contentX", "originX", "leftMargin", "rightMargin", "contentWidth", view->width(),
                   shown.left() - edge, shown.right() + edge, 0, view->width());
        if (outer)
            break;
    }
}

} // namespace ravik
