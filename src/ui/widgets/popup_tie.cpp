// SPDX-License-Identifier: GPL-3.0-or-later
#include "popup_tie.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>

namespace ravik {

namespace {

// Every tie alive, for a popup that opens while another one closes.
QList<PopupTie *> &liveTies() {
    static QList<PopupTie *> ties;
    return ties;
}

bool isOverlay(const QQuickItem *item) {
    return item && item->inherits("QQuickOverlay");
}

// Inside a popup: the overlay of the window holds the popups' items.
bool insidePopup(const QQuickItem *item) {
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (isOverlay(at->parentItem()))
            return true;
    return false;
}

// Nothing of a page has the focus: none, the window's content item or the overlay.
bool resting(const QQuickItem *item, const QQuickWindow *window) {
    return !item || item == window->contentItem() || isOverlay(item);
}

// The item can take the focus back: still in `window`, shown and enabled.
bool usable(const QQuickItem *item, const QQuickWindow *window) {
    return item && item->window() == window && item->isVisible() && item->isEnabled();
}

QMetaMethod signalOf(const QObject *object, const char *signature) {
    const int index = object->metaObject()->indexOfSignal(signature);
    return index < 0 ? QMetaMethod() : object->metaObject()->method(index);
}

} // namespace

PopupTie::PopupTie(QObject *parent)
    : QObject(parent) {
    liveTies().append(this);
}

PopupTie::~PopupTie() {
    liveTies().removeOne(this);
}

void PopupTie::setPopup(QObject *popup) {
    if (m_popup == popup)
        return;
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    if (popup) {
        const QMetaMethod aboutToShow = signalOf(popup, "aboutToShow()");
        const QMetaMethod noted = metaObject()->method(metaObject()->indexOfMethod("onAboutToShow()"));
        if (aboutToShow.isValid() && noted.isValid())
            connect(popup, aboutToShow, this, noted);
    }
    Q_EMIT popupChanged();
}

void PopupTie::setInitialFocus(QQuickItem *item) {
    if (m_initialFocus == item)
        return;
    m_initialFocus = item;
    Q_EMIT initialFocusChanged();
}

void PopupTie::setCloseControl(QQuickItem *item) {
    if (m_closeControl == item)
        return;
    m_closeControl = item;
    Q_EMIT closeControlChanged();
}

void PopupTie::onAboutToShow() {
    noteFocus();
    // Once the popup has taken the focus.
    QMetaObject::invokeMethod(this, &PopupTie::markInitialFocus, Qt::QueuedConnection);
}

QQuickWindow *PopupTie::window() const {
    if (m_popup) {
        if (auto *parent = qobject_cast<QQuickItem *>(m_popup->property("parent").value<QObject *>()))
            if (parent->window())
                return parent->window();
    }
    if (m_owner && m_owner->window())
        return m_owner->window();
    return m_opener ? m_opener->window() : nullptr;
}

bool PopupTie::closing() const {
    return m_popup && m_popup->property("visible").toBool() && !m_popup->property("opened").toBool();
}

bool PopupTie::tie(QQuickItem *screen, QObject *component) {
    if (m_opener != screen) {
        m_opener = screen;
        Q_EMIT openerChanged();
    }
    watch(screen);
    // The item a component written inside a screen was made in: the popup's own handlers and
    // transitions belong to it.
    if (auto *made = qobject_cast<QQmlComponent *>(component)) {
        if (QQmlContext *context = made->creationContext())
            watch(qobject_cast<QQuickItem *>(context->contextObject()));
    }
    // A screen already gone (or none at all): nothing to show the popup over.
    bool gone = !screen;
    for (const QPointer<QQuickItem> &item : std::as_const(m_watched))
        gone = gone || !item || !item->window();
    if (gone)
        close();
    return !m_cut;
}

void PopupTie::watch(QQuickItem *item) {
    if (!item || m_watched.contains(item))
        return;
    m_watched.append(item);
    connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        if (!window)
            close();
    });
    connect(item, &QObject::destroyed, this, &PopupTie::close);
}

void PopupTie::close() {
    if (m_cut)
        return;
    m_cut = true;
    for (const QPointer<QQuickItem> &item : std::as_const(m_watched))
        if (item)
            disconnect(item, nullptr, this, nullptr);
    m_watched.clear();
    Q_EMIT cutChanged();
    const QPointer<QObject> popup = m_popup;
    if (!popup)
        return;
    // No transition: its animations would be made now from the popup's component, which may
    // belong to the screen that went.
    QQmlProperty::write(popup, QStringLiteral("enter"), QVariant::fromValue<QObject *>(nullptr));
    QQmlProperty::write(popup, QStringLiteral("exit"), QVariant::fromValue<QObject *>(nullptr));
    if (popup->property("visible").toBool())
        QMetaObject::invokeMethod(popup, "close");
    if (!popup)
        return;
    // A frame whose handlers went with the screen did not see its own close: it is finished here,
    // as a dismissal.
    const QVariant done = popup->property("done");
    if (done.isValid() && !done.toBool()) {
        popup->setProperty("done", true);
        if (signalOf(popup, "finished(QVariant)").isValid())
            QMetaObject::invokeMethod(popup, "finished", Q_ARG(QVariant, QVariant()));
        if (popup)
            popup->deleteLater();
    }
}

bool PopupTie::showsKeyboardFocus(QQuickItem *item) {
    if (!item || !item->hasActiveFocus())
        return false;
    const QVariant visual = item->property("visualFocus");
    if (visual.isValid())
        return visual.toBool();
    const QVariant reason = item->property("focusReason");
    if (reason.isValid()) {
        const int why = reason.toInt();
        return why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::ShortcutFocusReason;
    }
    // A Tab stop of its own draws its ring whenever it has the focus. Anything else that holds it
    // (a loader or a scope whose child was hidden or disabled) was given it by no key.
    return item->activeFocusOnTab();
}

void PopupTie::noteFocus() {
    m_handedOn = false;
    m_owner = nullptr;
    m_keyboard = false;
    m_ownerContainers.clear();
    QQuickWindow *window = this->window();
    if (!window) {
        Q_EMIT focusOwnerChanged();
        return;
    }
    QQuickItem *active = window->activeFocusItem();
    if (!resting(active, window)) {
        m_owner = active;
        m_keyboard = showsKeyboardFocus(active);
    } else {
        // Opened as another popup closes (the closing one has let the focus go): its owner is
        // this one's.
        for (PopupTie *other : std::as_const(liveTies())) {
            if (other == this || other->m_handedOn || other->m_cut || !other->m_owner ||
                other->window() != window || !other->closing())
                continue;
            m_owner = other->m_owner;
            m_keyboard = other->m_keyboard;
            m_ownerContainers = other->m_ownerContainers;
            other->m_handedOn = true;
            break;
        }
    }
    if (m_owner && m_ownerContainers.isEmpty())
        for (QQuickItem *at = m_owner->parentItem(); at; at = at->parentItem())
            m_ownerContainers.append(at);
    Q_EMIT focusOwnerChanged();
}

QQuickItem *PopupTie::declaredFocus(const QQuickWindow *window) const {
    for (QQuickItem *item : {m_initialFocus.data(), m_closeControl.data()})
        if (usable(item, window) && insidePopup(item))
            return item;
    return nullptr;
}

void PopupTie::markInitialFocus() {
    if (m_cut || !m_popup || !m_popup->property("visible").toBool())
        return;
    QQuickWindow *window = this->window();
    QQuickItem *active = window ? window->activeFocusItem() : nullptr;
    // A popup opened over this one has the keyboard.
    if (!active || !insidePopup(active))
        return;
    // Nothing declared: the popup keeps the focus, and Enter presses nothing.
    QQuickItem *first = declaredFocus(window);
    if (!first)
        return;
    // Opened by the pointer, a control that would draw its ring for any focus is left without it.
    const bool ringForAnyFocus =
        !first->property("visualFocus").isValid() && !first->property("focusReason").isValid();
    if (!m_keyboard && ringForAnyFocus)
        return;
    if (active != first && !first->isAncestorOf(active))
        first->forceActiveFocus(m_keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    if (!m_keyboard)
        return;
    // A control that had kept the focus in the popup's scope took it back with the popup, not
    // from the keyboard: it shows it now.
    QQuickItem *now = window->activeFocusItem();
    const QVariant reason = now ? now->property("focusReason") : QVariant();
    if (reason.isValid() && reason.toInt() != Qt::TabFocusReason)
        now->setProperty("focusReason", int(Qt::TabFocusReason));
}

void PopupTie::giveBackFocus() {
    if (m_cut || m_handedOn)
        return;
    QQuickWindow *window = this->window();
    if (!window)
        return;
    QQuickItem *active = window->activeFocusItem();
    // The popup under this one gave it back to its own focus item, the owner: the ring shows.
    if (active && active == m_owner) {
        if (m_keyboard && active->property("focusReason").isValid() &&
            active->property("focusReason").toInt() != Qt::TabFocusReason)
            active->setProperty("focusReason", int(Qt::TabFocusReason));
        return;
    }
    // Another popup took the focus, or something of the page did: it keeps it.
    if (!resting(active, window))
        return;
    QQuickItem *target = nullptr;
    bool ring = false;
    if (usable(m_owner, window)) {
        target = m_owner;
        ring = m_keyboard;
    } else {
        for (const QPointer<QQuickItem> &container : std::as_const(m_ownerContainers))
            if (!resting(container, window) && usable(container, window)) {
                target = container;
                break;
            }
    }
    if (!target && usable(m_opener, window))
        target = m_opener;
    if (!target)
        return;
    target->forceActiveFocus(ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
    // An item that had kept the focus in its scope takes it back with the reason it had then.
    if (ring) {
        const QVariant reason = target->property("focusReason");
        if (reason.isValid() && reason.toInt() != Qt::TabFocusReason)
            target->setProperty("focusReason", int(Qt::TabFocusReason));
    }
}

} // namespace ravik
