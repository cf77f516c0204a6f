// SPDX-License-Identifier: GPL-3.0-or-later
// What screens ask of the application controller: `import Ravik.Controller`, then
// `Controller.start().then(running => ...)`. Each operation that takes time returns a task QML
// can wait on with `.then(function (result) { ... })`; the result of each is written beside it.
// Quick operations return their result directly. What the screens show comes from Ravik.State
// and from the list models of this module, which follow the state the operations change.
#pragma once

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <functional>

namespace ravik {

class AppController;
class CoreController;
class StateHub;

class ControllerFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Controller)
    QML_SINGLETON

    // False until the application has made its controller; every operation then does nothing
    // (tasks resolve at once to false, or to an error text).
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    // What the facade drives; read at each call, since the controller is made after the
    // module's singletons may be.
    struct Targets {
        std::function<AppController *()> controller;
    };
    ControllerFacade(StateHub &hub, Targets targets, QObject *parent = nullptr);

    static ControllerFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool available() const;
    // Tells QML that the controller has been made (or is gone).
    void refresh();

    // ---- start and stop: each resolves to whether the proxy runs afterwards ------------------
    Q_INVOKABLE QCoro::QmlTask start();
    Q_INVOKABLE QCoro::QmlTask stop();
    Q_INVOKABLE QCoro::QmlTask toggleStart();

    // ---- mode and nodes -----------------------------------------------------------------------
    // "rule", "global" or "direct"; false for any other text.
    Q_INVOKABLE bool setMode(const QString &mode);
    // The node selector's tap: records the choice in the current profile and, while the proxy
    // runs, switches the core to it after the selector's pause (the last choice wins).
    Q_INVOKABLE void selectProxy(const QString &groupName, const QString &proxyName);
    // Switches at once; resolves to "" when the core took the choice, else the core's text (the
    // previous choice is back then).
    Q_INVOKABLE QCoro::QmlTask changeProxy(const QString &groupName, const QString &proxyName);
    Q_INVOKABLE void setCurrentGroup(const QString &groupName);
    // Tests the delay of every member of the group; resolves to the number of members tested
    // once all results are in. Each result reaches its row of ProxiesModel as it arrives.
    Q_INVOKABLE QCoro::QmlTask delayTest(const QString &groupName);

    // ---- profiles -----------------------------------------------------------------------------
    // Downloads a profile from an http or https address and makes it current; resolves to true
    // when a profile was added (a failure is shown to the user by the controller).
    Q_INVOKABLE QCoro::QmlTask addProfileFromUrl(const QString &url);
    // Downloads the profile again; resolves to "" or the error text.
    Q_INVOKABLE QCoro::QmlTask updateProfile(const QString &id);
    // Makes the profile current (it is applied at once); false for an unknown id.
    Q_INVOKABLE bool setCurrentProfile(const QString &id);
    Q_INVOKABLE void deleteProfile(const QString &id);

    // ---- toggles ------------------------------------------------------------------------------
    Q_INVOKABLE void setTunEnabled(bool enabled);
    Q_INVOKABLE void setSystemProxy(bool enabled);
    Q_INVOKABLE void setAutoLaunch(bool enabled);

    // ---- leaving ------------------------------------------------------------------------------
    // The window's close or back: hides when the settings say so, else leaves.
    Q_INVOKABLE QCoro::QmlTask backOrExit();
    // Saves, stops the proxy and the core and ends the process.
    Q_INVOKABLE QCoro::QmlTask exit();

Q_SIGNALS:
    void availableChanged();

private:
    // The controller, or null; tells QML when that changed since the last look.
    AppController *controller();
    [[nodiscard]] static QString unavailableText();
    QCoro::Task<QVariant> runStatus(bool start);
    QCoro::Task<QVariant> runChangeProxy(QString groupName, QString proxyName);
    QCoro::Task<QVariant> runDelayTest(QString groupName);
    QCoro::Task<QVariant> runAddProfile(QString url);
    QCoro::Task<QVariant> runUpdateProfile(QString id);
    QCoro::Task<QVariant> runLeave(bool exit);

    StateHub &m_hub;
    Targets m_targets;
    bool m_available = false;
};

} // namespace ravik
