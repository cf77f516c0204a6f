// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/tray_manager.h"

#include "desktop/render/render.h"
#include "desktop/tray/tray.h"
#include "state/providers/state_hub.h"

namespace ravik {

TrayManager::TrayManager(StateHub &hub, DesktopTray &tray, Render *render, Actions actions, QObject *parent)
    : QObject(parent)
    , m_tray(tray)
    , m_render(render)
    , m_actions(std::move(actions)) {
    TrayService &service = tray.service();
    connect(&service, &TrayService::leftMouseDown, this, &TrayManager::onTrayIconMouseDown);
    connect(&service, &TrayService::rightMouseDown, this, &TrayManager::onTrayIconRightMouseDown);
    connect(&service, &TrayService::menuItemClicked, this, &TrayManager::onTrayMenuItemClick);
    // The derived state tells only of a different value; the first menu comes from the
    // controller's start.
    connect(&hub.trayStateProvider(), &StateNode::changed, this, [this] {
        if (m_actions.updateTray)
            m_actions.updateTray();
    });
}

void TrayManager::onTrayIconMouseDown() {
    if (m_actions.show)
        m_actions.show();
}

void TrayManager::onTrayIconRightMouseDown() {
    m_tray.service().popUpContextMenu();
}

void TrayManager::onTrayMenuItemClick(const QString &id) {
    const QList<TrayMenuItem> menu = m_tray.menu();
    const auto item =
        std::find_if(menu.cbegin(), menu.cend(), [&id](const TrayMenuItem &i) { return i.id == id; });
    if (item == menu.cend())
        return;
    if (item->action)
        item->action();
    if (m_render)
        m_render->active();
    // The menu toggled its own check mark; until the state rebuilds it, it shows the state's.
    if ((item->kind == TrayMenuItem::Kind::checkbox || item->kind == TrayMenuItem::Kind::radio) &&
        m_tray.menu().size() == menu.size() &&
        m_tray.menu().at(item - menu.cbegin()).checked == item->checked)
        m_tray.republish();
}

} // namespace ravik
