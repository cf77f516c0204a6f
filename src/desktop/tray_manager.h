// SPDX-License-Identifier: GPL-3.0-or-later
// Hears the tray icon's clicks and the menu's choices, and has the tray rebuilt whenever the
// tray state changes.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>

namespace ravik {

class DesktopTray;
class Render;
class StateHub;

class TrayManager : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> show;
        std::function<void()> updateTray;
    };

    TrayManager(StateHub &hub, DesktopTray &tray, Render *render, Actions actions, QObject *parent = nullptr);

    void onTrayIconMouseDown();
    void onTrayIconRightMouseDown();
    void onTrayMenuItemClick(const QString &id);

private:
    DesktopTray &m_tray;
    Render *m_render;
    Actions m_actions;
};

} // namespace ravik
