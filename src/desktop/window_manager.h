// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the window's events: writes the geometry after moves and resizes, saves and pauses
// drawing on minimise, resumes on restore and focus, turns the system's close and terminate
// requests into the controller's exit path, and keeps start at login in step with its setting.
#pragma once

#include "desktop/window_ext_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace ravik {

class AutoLaunch;
class Render;
class StateHub;
class WindowService;

class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    // The controller's operations the window's events lead to.
    struct Actions {
        std::function<void()> savePreferencesDebounce;
        std::function<QCoro::Task<>()> handleBackOrExit;
        std::function<QCoro::Task<>()> handleExit;
    };

    WindowManager(StateHub &hub, WindowService *window, Render *render, AutoLaunch *autoLaunch,
                  WindowExtManager &ext, Actions actions, QObject *parent = nullptr);
    ~WindowManager() override;

    void onWindowMoved();
    void onWindowResized();
    void onWindowMinimize();
    void onWindowRestore();
    void onWindowFocus();
    void onWindowClose();
    void onShouldTerminate() override;

private:
    // Start at login brought in line with a change of its setting.
    QCoro::Task<> followAutoLaunch(bool wanted);

    StateHub &m_hub;
    QPointer<WindowService> m_window;
    Render *m_render;
    AutoLaunch *m_autoLaunch;
    WindowExtManager &m_ext;
    Actions m_actions;
    bool m_autoLaunchSetting = false;
};

} // namespace ravik
