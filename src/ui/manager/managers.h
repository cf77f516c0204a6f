// SPDX-License-Identifier: GPL-3.0-or-later
// The states of the manager chain that tie the window to the application's state: the theme
// limits and the view-size report, the lifecycle, brightness and provider listeners, and the
// network changes handed to the root.
#pragma once

#include "ui/services/view_services.h"

#include <QNetworkInterface>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <memory>

namespace ravik {

class CheckIpTrigger;

// Text scale and top inset limits, and the content area's size reported to the state.
class ThemeManagerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The theme setting's scale when enabled, else the platform's factor, within 0.8 to 1.4.
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)

public:
    explicit ThemeManagerState(QObject *parent = nullptr);

    [[nodiscard]] static double clampTextScale(bool enable, double scale, double platformFactor);
    // A top inset over 30 % of the view's height is taken as 20.
    Q_INVOKABLE [[nodiscard]] static double topPadding(double top, double viewHeight);

    [[nodiscard]] double textScale() const;
    // Stored as the application state's view size after the next frame.
    Q_INVOKABLE void reportViewSize(double width, double height);

Q_SIGNALS:
    void textScaleChanged();

private:
    const ViewServices m_services = ViewServices::registered();
};

// The in-window close shortcut: Ctrl+W, which does what the window's close button does.
class HotKeyManagerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString closeSequence READ closeSequence CONSTANT)

public:
    explicit HotKeyManagerState(QObject *parent = nullptr);

    [[nodiscard]] static QString closeSequence();
    // Back or exit, as the close button: nothing while back navigation is blocked, otherwise
    // hidden into the tray (minimise-on-exit) or the exit path.
    Q_INVOKABLE static void closeWindow();
};

// Lifecycle, brightness and pointer hooks, and the listeners that save the configuration,
// reload groups and start IP checks when their inputs change.
class AppStateManagerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppStateManagerState(QObject *parent = nullptr);
    ~AppStateManagerState() override;

    // A pointer moved over the window: drawing resumes.
    Q_INVOKABLE void hovered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lifecycleChanged(Qt::ApplicationState state);
    void updateBrightness();

    const ViewServices m_services = ViewServices::registered();
    std::unique_ptr<CheckIpTrigger> m_checkIp;
};

// Network changes: the connection kinds active after each change go to the root's callback.
class ConnectivityManagerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ConnectivityManagerState(QObject *parent = nullptr);

    // The kinds of the interfaces that are up: "wifi", "ethernet", "mobile", "vpn" (an up tun,
    // wg or ppp interface), "other"; "none" when no interface but loopback is up.
    [[nodiscard]] static QStringList connectionKinds(const QList<QNetworkInterface> &interfaces);
    // Kinds of one interface by its type and name, as connectionKinds counts it.
    [[nodiscard]] static QString kindOf(QNetworkInterface::InterfaceType type, const QString &name);

    // Reports the current kinds to the root (also what a network change does).
    Q_INVOKABLE void notifyChange();

Q_SIGNALS:
    void changed(const QStringList &kinds);
};

} // namespace ravik
