// SPDX-License-Identifier: GPL-3.0-or-later
// What the dashboard shows of the core side and the account, and the actions it starts: the
// running state with its run time and speeds, the mode, the group and node of the node card,
// the power button's connect and disconnect (with its subscription and node checks and the node
// download), the node choice, the delay test and the node update. One per dashboard; QML holds
// the layout and the messages.
#pragma once

#include "controller/app_controller.h"
#include "foundation/enum/enum.h"
#include "foundation/future.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

namespace ravik {

class GlobalState;
class StateHub;
class V2Board;

class DashboardModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DoraDashboardModel)
    // The mode's type brings the data model's enumerations along, several of which share value
    // names: every value is reached through its enumeration (DoraDashboardModel.ConnectOutcome.
    // Requested).
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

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
    // A start is under way, whichever control began it (the power button, the tray, the hot key,
    // the start-up): the power button shows its spinner, and a tap on it stops the start.
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    // The power button was just tapped: it takes no other tap for the settle pause, which keeps a
    // double tap from undoing the first.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The settle pause in milliseconds; set while busy, it counts again from then.
    Q_PROPERTY(int settlePause READ settlePause WRITE setSettlePause NOTIFY settlePauseChanged)
    // The nodes are being downloaded on the way to a connect, whichever control began it (the
    // loading dialog shows).
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    // Why the last download of the nodes came whole but could not be used, in the user's words;
    // "" when it could.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)

public:
    struct Services {
        StateHub *hub = nullptr;                     // the process's when null
        V2Board *board = nullptr;                    // the process's when null
        GlobalState *state = nullptr;                // the process's when null
        std::function<AppController *()> controller; // the global state's when empty
        // The pause after stopping the proxy before the nodes are downloaded again.
        std::chrono::milliseconds stopPause{500};
        // How long the power button takes no tap after one.
        std::chrono::milliseconds settlePause{500};
    };

    // What a tap on the power button came to; the screen tells the user what is not shown by
    // the running state itself.
    enum class ConnectOutcome {
        Ignored,         // busy with an earlier tap: nothing done
        NoSubscription,  // no valid subscription: nothing done
        Requested,       // the start or stop was asked for
        DownloadFailed,  // there were no nodes and their download failed
        ProfileRefused,  // the download came whole but cannot be used (too large, refused by the
                         // core, not written): `refusal` says why
        NodeConfigEmpty, // the download came through but brought no nodes in time
        CoreUnavailable, // no core runs and none could be started; the controller has said why
        Ended,           // a stop (from any control) ended the start meanwhile: nothing to say
    };
    Q_ENUM(ConnectOutcome)

    // QML's: the notifiers, sign-in state, global state and controller of the registered services.
    explicit DashboardModel(QObject *parent = nullptr);
    explicit DashboardModel(Services services, QObject *parent = nullptr);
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
    [[nodiscard]] bool starting() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int settlePause() const;
    void setSettlePause(int ms);
    [[nodiscard]] bool downloading() const { return m_downloading; }
    [[nodiscard]] const QString &refusal() const { return m_refusal; }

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
    // The power button's tap; `wasRunning` is the running state the button showed. A stop, of a
    // running proxy or of a start under way, is asked for at once. A start first needs a valid
    // subscription; then the controller starts, as it does for every control (it connects a core,
    // downloads the nodes when none are loaded, sets the core up). Busy for the settle pause
    // after the tap. Resolves to a ConnectOutcome once the start has ended.
    Q_INVOKABLE QCoro::QmlTask toggleConnection(bool wasRunning);
    QCoro::Task<ConnectOutcome> runToggleConnection(bool wasRunning);
    // Records the choice in the current profile and, while the proxy runs, switches the core to
    // it after the controller's pause (the last choice wins).
    Q_INVOKABLE void selectNode(const QString &groupName, const QString &proxyName);
    // Tests the delay of the named members of the group; resolves to the number tested.
    Q_INVOKABLE QCoro::QmlTask delayTest(const QString &groupName, const QStringList &names);
    // Stops a running proxy, downloads the subscription again and, only when it came through,
    // deletes every other profile; a proxy that ran before is started again, whether or not the
    // download came through. Resolves to {updated: bool, connection: "none" | "restored" |
    // "lost", refusal: text}: "none" when the proxy was not running, "lost" when it ran and would
    // not start again; `refusal` as the property. On failure every profile stays.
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
    void startingChanged();
    void busyChanged();
    void settlePauseChanged();
    void downloadingChanged();
    void refusalChanged();
    // The download on the way to a connect brought nodes; the start follows after the pause.
    void nodesDownloaded();
    // A start, whichever control began it, ended without the proxy for want of nodes:
    // DownloadFailed, ProfileRefused (`refusal` says why) or NodeConfigEmpty.
    void startFailed(ravik::DashboardModel::ConnectOutcome outcome);

private:
    [[nodiscard]] AppController *controller() const;
    QCoro::Task<QVariant> runDelayTest(QString groupName, QStringList names);
    QCoro::Task<QVariant> runUpdateNodesForQml();
    QCoro::Task<bool> downloadNodes();
    // Follows the controller's start: its node download and how it ended.
    void watchStarts();
    void onStartEnded(quint64 start, StartEnd end, const QString &why);
    // Takes no tap for the settle pause.
    void holdTaps();
    QCoro::Task<QVariant> runToggleConnectionForQml(bool wasRunning);
    void setBusy(bool busy);
    void setDownloading(bool downloading);
    void setRefusal(const QString &refusal);

    StateHub &m_hub;
    V2Board &m_board;
    GlobalState &m_state;
    std::function<AppController *()> m_controller;
    std::chrono::milliseconds m_stopPause;
    std::chrono::milliseconds m_settlePause;
    bool m_shown = true;
    bool m_busy = false;
    QTimer *m_settle = nullptr;
    bool m_starting = false;
    bool m_downloading = false;
    QString m_refusal;
    // The last start that ended, and what it came to.
    quint64 m_endedStart = 0;
    // The power button's waits for the end of its start.
    std::vector<Completer<bool>> m_endWaits;
    // The controller whose starts are followed.
    QPointer<AppController> m_watched;
    ConnectOutcome m_endedAs = ConnectOutcome::Ended;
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
