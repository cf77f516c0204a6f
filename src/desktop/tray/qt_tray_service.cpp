// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/tray/qt_tray_service.h"

#include "foundation/first_frame.h"

#include <QActionGroup>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ravik {

QtTrayService::QtTrayService(QObject *parent)
    : TrayService(parent)
    , m_menu(new QMenu()) {
    // Qt's tray icon looks for the desktop's status notifier on the session bus as it is made: it
    // is made after the window's first frame.
    firstFrameGate().whenShown(this, [this] { createIcon(); });
}

void QtTrayService::createIcon() {
    // Not asked whether the desktop has a tray: the question is a round trip over the session bus
    // (and the X server) that holds the window's thread for tens of milliseconds just after the
    // first frame; the icon shows once a tray appears either way.
    m_icon = new QSystemTrayIcon(this);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT leftMouseDown();
        else if (reason == QSystemTrayIcon::Context)
            Q_EMIT rightMouseDown();
    });
    if (!m_toolTip.isNull())
        m_icon->setToolTip(m_toolTip);
    if (!m_iconPath.isNull()) {
        m_icon->setIcon(iconFor(m_iconPath));
        m_icon->show();
    }
}

QIcon QtTrayService::iconFor(const QString &path) {
    auto found = m_icons.constFind(path);
    if (found == m_icons.constEnd())
        found = m_icons.insert(path, QIcon(path));
    return *found;
}

void QtTrayService::showMessage(const QString &title, const QString &text) {
    if (!m_icon)
        return;
    m_icon->showMessage(title, text, QSystemTrayIcon::Information);
    ++m_messagesShown;
}

QtTrayService::~QtTrayService() {
    delete m_menu;
}

void QtTrayService::setIcon(const QString &path) {
    const bool changed = path != m_iconPath;
    m_iconPath = path;
    if (!m_icon)
        return;
    if (changed)
        m_icon->setIcon(iconFor(path));
    m_icon->show();
}

void QtTrayService::setToolTip(const QString &text) {
    m_toolTip = text;
    if (m_icon)
        m_icon->setToolTip(text);
}

void QtTrayService::setMenu(const QList<TrayMenuItem> &items) {
    m_menu->clear();
    // Each run of radio items is one exclusive group, owned by the menu's actions' lifetime.
    QActionGroup *group = nullptr;
    for (const TrayMenuItem &item : items) {
        if (item.kind != TrayMenuItem::Kind::radio)
            group = nullptr;
        if (item.kind == TrayMenuItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        action->setEnabled(!item.disabled);
        if (item.kind == TrayMenuItem::Kind::checkbox || item.kind == TrayMenuItem::Kind::radio) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        if (item.kind == TrayMenuItem::Kind::radio) {
            if (!group)
                group = new QActionGroup(action);
            action->setActionGroup(group);
        }
        const QString id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT menuItemClicked(id); });
    }
}

void QtTrayService::popUpContextMenu() {
    if (m_raise)
        m_raise();
    m_menu->popup(QCursor::pos());
}

} // namespace ravik
