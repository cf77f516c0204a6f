// SPDX-License-Identifier: GPL-3.0-or-later
// The tray service over Qt's system-tray icon (the desktop's status notifier or XEmbed tray).
#pragma once

#include "desktop/tray/tray.h"

#include <QHash>
#include <QIcon>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

namespace ravik {

class QtTrayService : public TrayService {
    Q_OBJECT
public:
    explicit QtTrayService(QObject *parent = nullptr);
    ~QtTrayService() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;

    // None until the window's first frame when the start holds work back for it.
    [[nodiscard]] QSystemTrayIcon *icon() const { return m_icon; }
    [[nodiscard]] QMenu *menu() const { return m_menu; }

    // A notification from the icon (the desktop's notifications, or a balloon at the icon); none
    // before the icon exists.
    void showMessage(const QString &title, const QString &text);
    // How many notifications were handed to the icon.
    [[nodiscard]] int messagesShown() const { return m_messagesShown; }

    // Brings the application to the front before the menu pops up.
    void setRaiseApplication(std::function<void()> raise) { m_raise = std::move(raise); }

private:
    void createIcon();
    // One icon per picture for the life of the service: the tray draws the icon it is given at its
    // size and keeps that drawing in the process's picture cache under the icon's own key, so a
    // new icon for each change of state left two more drawings there at every connect.
    QIcon iconFor(const QString &path);

    QSystemTrayIcon *m_icon = nullptr;
    QHash<QString, QIcon> m_icons;
    QMenu *m_menu = nullptr;
    QString m_iconPath;
    QString m_toolTip;
    std::function<void()> m_raise;
    int m_messagesShown = 0;
};

} // namespace ravik
