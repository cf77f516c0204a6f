// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon: its picture for the proxy's state, the tool tip, and the menu built from the
// tray state, rebuilt as a whole on every change. The tray service is the desktop's (a Qt
// system-tray icon) or a test's recorder.
#pragma once

#include "foundation/models/app.h"
#include "state/shell.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace ravik {

struct TrayMenuItem {
    // A radio item is one choice of the run of radio items it stands in.
    enum class Kind { normal, checkbox, radio, separator };
    QString id;
    Kind kind = Kind::normal;
    QString label;
    bool checked = false;
    bool disabled = false;
    std::function<void()> action;
};

// What the menu's items run.
struct TrayActions {
    std::function<void()> show;
    std::function<void()> updateStart;
    std::function<void(Mode)> changeMode;
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateAutoLaunch;
    std::function<void(qint64 port)> copyEnv;
    std::function<void()> exit;
};

// The 11 rows of a stopped proxy, the 14 of a running one, labels in the current language.
[[nodiscard]] QList<TrayMenuItem> buildTrayMenu(const TrayState &state, const TrayActions &actions);
// "assets/images/icon/status_<1|2|3>.ico" for stopped, running, running with TUN.
[[nodiscard]] QString trayIconPath(bool isStart, bool tunEnable);
// The shell command that points a terminal's programs at the mixed port.
[[nodiscard]] QString environmentCommand(qint64 port);

class TrayService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    // Brings the application to the front and pops the menu up at the pointer.
    virtual void popUpContextMenu() = 0;

Q_SIGNALS:
    void leftMouseDown();
    void rightMouseDown();
    void menuItemClicked(const QString &id);
};

class DesktopTray : public Tray {
public:
    // `assetDir`: the installed asset directory the icon paths are read from.
    DesktopTray(TrayService &service, TrayActions actions, QString assetDir);

    QCoro::Task<> update(TrayState state) override;

    [[nodiscard]] TrayService &service() const { return m_service; }
    [[nodiscard]] const QList<TrayMenuItem> &menu() const { return m_menu; }
    // Hands the current menu to the tray service again.
    void republish();

private:
    TrayService &m_service;
    TrayActions m_actions;
    QString m_assetDir;
    QList<TrayMenuItem> m_menu;
};

} // namespace ravik
