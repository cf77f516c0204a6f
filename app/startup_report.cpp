// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup_report.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

namespace ravik {

namespace {

// Turns what a window shows into lines on stdout, driven by the window's signals. Each swapped
// frame repeats a search of the item tree until both buttons are ready; the search then drops its
// own connection and listens to the buttons instead. Focus changes are reported independently from
// construction on. Lines are flushed one by one, since a piped stdout would otherwise hold them
// back in its buffer.
void printLine(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The first of `item`'s items (itself included) named `name`.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

// The window is also the parent, so it deletes this object and m_window needs no null check.
StartupReport::StartupReport(QQuickWindow *window)
    : QObject(window)
    , m_window(window) {
    connect(
        window, &QQuickWindow::frameSwapped, this, [] { printLine("first-frame"); },
        Qt::SingleShotConnection);
    // Looked at once the frame's turn of the event loop has ended, not while it is drawn.
    m_frames = connect(window, &QQuickWindow::frameSwapped, this, &StartupReport::lookForButtons,
                       Qt::QueuedConnection);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &StartupReport::reportFocus);
}

// All or nothing: if either button is missing, hidden, disabled or has no size yet, nothing is
// printed and the next frame tries again.
void StartupReport::lookForButtons() {
    // Frames queued before the buttons were found still arrive here.
    if (!m_frames)
        return;
    QByteArray line("welcome-buttons");
    QList<QQuickItem *> buttons;
    for (const QString &name : {QStringLiteral("loginButton"), QStringLiteral("registerButton")}) {
        QQuickItem *button = findItem(m_window->contentItem(), name);
        if (!button || !button->isVisible() || !button->isEnabled() || button->width() <= 0 ||
            button->height() <= 0)
            return;
        // A 200 by 48 button whose corner is at (100, 300) on screen gives "200 324".
        const QPointF centre = button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2));
        line += ' ' + QByteArray::number(qRound(centre.x())) + ' ' + QByteArray::number(qRound(centre.y()));
        buttons << button;
    }
    // This also makes m_frames test false, which the check at the top relies on.
    disconnect(m_frames);
    const QMetaMethod report = metaObject()->method(metaObject()->indexOfSlot("reportPress()"));
    for (QQuickItem *button : std::as_const(buttons)) {
        const QMetaObject *type = button->metaObject();
        // The property and its notify signal are found by name, so no button type is needed here;
        // reportPress must stay a slot for its lookup to succeed.
        const QMetaProperty pressed = type->property(type->indexOfProperty("pressed"));
        connect(button, pressed.notifySignal(), this, report);
    }
    // Printed last, so a press made in answer to this line is already listened for.
    printLine(line);
}

// The signal comes on release too, hence the check of the property's current value.
void StartupReport::reportPress() {
    const QObject *button = sender();
    if (button && button->property("pressed").toBool())
        printLine("pressed " + button->objectName().toLatin1());
}

void StartupReport::reportFocus() {
    const QQuickItem *item = m_window->activeFocusItem();
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    printLine("focus " + (item ? item->objectName().toLatin1() : QByteArray()));
}

} // namespace ravik
