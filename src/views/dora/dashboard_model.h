// SPDX-License-Identifier: GPL-3.0-or-later
// What the dashboard shows of the core side and the account, and the actions it starts: the
// running state with its run time and speeds, the mode, the group and node of the node card,
// the subscription and node checks of the power button, the start and stop, the node choice,
// the delay test and the node update. One per dashboard; QML holds the layout.
#pragma once

#include "enum/enum.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <chrono>
#include <functional>

namespace ravik {

class AppController;
class GlobalState;
class StateHub;
class V2Board;

class DashboardModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DoraDashboardModel)

    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString runTimeText READ runTimeText NOTIFY runTimeChanged)
    // Whether the dashboard is seen. Nothing else shows the run time and the speeds: while the
    // dashboard is not seen, the tick that brings them rests, and it brings them anew at once
    // when the dashboard shows again.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The last traffic sample, as "_formatSpeed" texts (without the unit).
    Q_PROPERTY(QString upText READ upText NOTIFY trafficChanged)
    Q_PROPERTY(QString downText READ downText NOTIFY trafficChanged)
    // The outbound mode (Enums.Mode in QML).
    Q_PROPERTY(ravik::Mode mode READ mode NOTIFY modeChanged)
    // The node card: whether any group is loaded, the chosen group, its node ("DIRECT" when
    // nothing is chosen) and that node's country code ("" for none).
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY nodeChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY nodeChanged)
    Q_PROPERTY(QString nodeName READ nodeName NOTIFY nodeChanged)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY nodeChanged)

public:
    struct Dependencies {
        StateHub *hub = nullptr;                     // the process's when null
        V2Board *board = nullptr;                    // the process's when null
        GlobalState *state = nullptr;                // the process's when null
        std::function<AppController *()> controller; // the global state's when empty
        // The pause after stopping the proxy before the nodes are downloaded again.
        std::chrono::milliseconds stopPause{500};
    };

    explicit DashboardModel(QObject *parent = nullptr);
    DashboardModel(Dependencies dependencies, QObject *parent = nullptr);
    ~DashboardModel() override;

    [[nodiscard]] bool running() const;
    [[nodiscard]] QString runTimeText() const;
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    [[nodiscard]] QString upText() const;
    [[nodiscard]] QString downText() const;
    [[nodiscard]] Mode mode() const;
    [[nodiscard]] bool hasGroups() const;
    [[nodiscard]] QString groupName() const;
    [[nodiscard]] QString nodeName() const;
    [[nodiscard]] QString countryCode() const;

    // The power button's checks, on the state at this moment.
    Q_INVOKABLE bool hasValidSubscription() const;
    Q_INVOKABLE bool hasAvailableNodes() const;
    // The selector's group at this moment and its members' names, in order.
    Q_INVOKABLE QStringList proxyNames() const;
    // The node of the group with that name as the selector marks it ("" for none); null when no
    // group has that name.
    Q_INVOKABLE QVariant currentNodeIn(const QString &groupName) const;

    // Asks the controller to start or stop the proxy; does not wait.
    Q_INVOKABLE void requestStatus(bool start);
    // Records the choice in the current profile and, while the proxy runs, switches the core to
    // it after the controller's pause (the last choice wins).
    Q_INVOKABLE void selectNode(const QString &groupName, const QString &proxyName);
    // Tests the delay of the named members of the group; resolves to the number tested.
    Q_INVOKABLE QCoro::QmlTask delayTest(const QString &groupName, const QStringList &names);
    // Stops a running proxy, downloads the subscription again and, only when it came through,
    // deletes every other profile; a proxy that ran before is started again, whether or not the
    // download came through. Resolves to {updated: bool, connection: "none" | "restored" |
    // "lost"}: "none" when the proxy was not running, "lost" when it ran and would not start
    // again. On failure every profile stays.
    Q_INVOKABLE QCoro::QmlTask updateNodes();

    enum class Reconnection { none, restored, lost };
    struct UpdateOutcome {
        bool updated = false;
        Reconnection connection = Reconnection::none;
    };
    QCoro::Task<UpdateOutcome> runUpdateNodes();

Q_SIGNALS:
    void runningChanged();
    void runTimeChanged();
    void shownChanged();
    void trafficChanged();
    void modeChanged();
    void nodeChanged();

private:
    [[nodiscard]] AppController *controller() const;
    QCoro::Task<QVariant> runDelayTest(QString groupName, QStringList names);
    QCoro::Task<QVariant> runUpdateNodesForQml();
    QCoro::Task<bool> downloadNodes();

    StateHub &m_hub;
    V2Board &m_board;
    GlobalState &m_state;
    std::function<AppController *()> m_controller;
    std::chrono::milliseconds m_stopPause;
    bool m_shown = true;
    // The speeds last told, so that a sample with the same figures tells nothing.
    QString m_upText;
    QString m_downText;
};

// The row rules of the node selector for QML: `DoraLogic.delayText(delay)` and friends.
class DoraLogicFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DoraLogic)
    QML_SINGLETON

public:
    using QObject::QObject;

    // "" for no code.
    Q_INVOKABLE static QString countryCode(const QString &name);
    // `delay` is a number or undefined.
    Q_INVOKABLE static QString delayText(const QVariant &delay);
    // Whether the delay is a finished test that got no answer in time.
    Q_INVOKABLE static bool delayTimedOut(const QVariant &delay);
    // "primary", "warning" or "error": a colour of the panel set.
    Q_INVOKABLE static QString delayColorRole(const QVariant &delay);
};

} // namespace ravik
