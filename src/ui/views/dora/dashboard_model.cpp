// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/dora/dashboard_model.h"

#include "account/v2board.h"
#include "controller/app_controller.h"
#include "foundation/detach.h"
#include "foundation/future.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/services/view_services.h"
#include "ui/views/dora/dora_logic.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <algorithm>

namespace ravik {

namespace {

// The dashboards of each global state, and how many of them are seen. A dashboard that comes
// while an older one is still going counts on its own, whichever of them goes first.
struct DashboardViews {
    // Every living dashboard counts in `all`, and the ones not told they are hidden count in
    // `shown` too, so `shown` stays between 0 and `all`.
    int all = 0;
    int shown = 0;
};
// The key is the address of the state. The map is made at first use and is shared by every
// dashboard of the process without a lock, so dashboards have to be made, shown and destroyed on
// one thread.
QHash<const GlobalState *, DashboardViews> &dashboardViews() {
    static QHash<const GlobalState *, DashboardViews> views;
    return views;
}

// The tick rests while every dashboard there is stays unseen.
void watchTick(GlobalState &state) {
    // A copy, so that removing the entry below can't touch the counts being read. A state without
    // an entry gives 0 and 0.
    const DashboardViews views = dashboardViews().value(&state);
    // With two dashboards and one of them hidden, `all` is 2 and `shown` is 1: the tick goes on.
    // With one dashboard, hidden, it is 1 and 0: the tick rests. With no dashboard left, it goes
    // on again.
    state.setTickWatched(views.all == 0 || views.shown > 0);
    // An entry that has run down to nothing is dropped, so that the map keeps no address of a
    // state that may be gone by then.
    if (views.all == 0)
        dashboardViews().remove(&state);
}

// The newest sample stands last. Without a list, or with an empty one, a default Traffic stands
// in, so the speed texts need no check of their own.
Traffic lastTraffic(StateHub &hub) {
    const auto &traffics = hub.trafficsProvider().value();
    if (!traffics || traffics->size() == 0)
        return Traffic();
    return traffics->at(traffics->size() - 1);
}

} // namespace

namespace {
// The two pauses aren't set here and keep the defaults of Services.
DashboardModel::Services registeredDashboardServices() {
    const ViewServices &registered = ViewServices::registered();
    DashboardModel::Services services;
    services.hub = &registered.notifiers();
    services.board = &registered.signIn();
    services.state = &registered.globalState();
    // The lambda holds its own copy of the registered services and asks for the controller at each
    // call, so no controller pointer is kept from the time the dashboard was made.
    services.controller = [registered] { return registered.appController(); };
    return services;
}
} // namespace

// The work is done by the other constructor, so a dashboard made by QML and one made with given
// services are wired the same way.
DashboardModel::DashboardModel(QObject *parent)
    : DashboardModel(registeredDashboardServices(), parent) {}

// A null service is replaced by the process's own. The hub, board and state are kept as references
// and have to outlive the dashboard; the destructor still uses the state. The settle timer and the
// counts of dashboardViews() are set up before watchStarts() runs at the end.
DashboardModel::DashboardModel(Services services, QObject *parent)
    : QObject(parent)
    , m_hub(services.hub ? *services.hub : stateHub())
    , m_board(services.board ? *services.board : v2BoardProvider())
    , m_state(services.state ? *services.state : globalState())
    , m_controller(std::move(services.controller))
    , m_stopPause(services.stopPause)
    , m_settlePause(services.settlePause) {
    connect(&m_hub.isStartProvider(), &StateNode::changed, this, &DashboardModel::runningChanged);
    connect(&m_hub.runTimeProvider(), &StateNode::changed, this, &DashboardModel::runTimeChanged);
    // The value to compare with is taken before the connection is made, so that the first change
    // is measured against the real state.
    m_starting = starting();
    connect(&m_hub.connectionProvider(), &StateNode::changed, this, [this] {
        // The provider also changes between states other than `starting`. Only the steps into and
        // out of a start are passed on.
        const bool now = starting();
        if (now == m_starting)
            return;
        // Stored before the signals go out, so that a change coming back from one of their
        // handlers is compared with the new value.
        m_starting = now;
        // A start ended by a stop from any control: its download's dialog goes at once.
        if (!now)
            setDownloading(false);
        Q_EMIT startingChanged();
    });
    m_settle = new QTimer(this);
    // One shot per tap: holdTaps() starts it, and its end is what clears `busy`.
    m_settle->setSingleShot(true);
    m_settle->setInterval(m_settlePause);
    connect(m_settle, &QTimer::timeout, this, [this] { setBusy(false); });
    // A new dashboard counts as shown at once, in step with the initial value of m_shown. The
    // reference isn't used after watchTick(), which may change the map.
    auto &views = dashboardViews()[&m_state];
    ++views.all;
    ++views.shown;
    watchTick(m_state);
    // The texts shown first, so that the handler below has something to compare with.
    m_upText = upText();
    m_downText = downText();
    // A new sample comes every second; the figures shown change far less often.
    connect(&m_hub.trafficsProvider(), &StateNode::changed, this, [this] {
        // The texts are compared, not the samples: 1000 and 1100 bytes per second both read
        // "0.01", so going from one to the other signals nothing.
        QString up = upText();
        QString down = downText();
        if (up == m_upText && down == m_downText)
            return;
        m_upText = std::move(up);
        m_downText = std::move(down);
        Q_EMIT trafficChanged();
    });
    // This provider holds more uses than the mode: it feeds the node card too. Each change of it
    // signals both, and the getters read the values anew.
    connect(&m_hub.patchClashConfigProvider(), &StateNode::changed, this, &DashboardModel::modeChanged);
    for (StateNode *input : std::initializer_list<StateNode *>{
             &m_hub.groupsProvider(), &m_hub.patchClashConfigProvider(), &m_hub.selectedMapProvider()})
        connect(input, &StateNode::changed, this, &DashboardModel::nodeChanged);
    // There may be no controller yet. runToggleConnection() calls this again before it begins a
    // start.
    watchStarts();
}

void DashboardModel::watchStarts() {
    // Calling this again with the same controller does nothing, so its signals are never connected
    // twice. m_watched turns null by itself when the controller it points to is destroyed.
    AppController *target = controller();
    if (!target || target == m_watched)
        return;
    // The former controller is cut off whole, so that an end of one of its starts isn't taken for
    // an end of the new one's.
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = target;
    // A download may be going already, and its signal has passed; the present value is read once
    // to catch up.
    setDownloading(target->isDownloadingNodes());
    connect(target, &AppController::downloadingNodesChanged, this,
            [this, target] { setDownloading(target->isDownloadingNodes()); });
    connect(target, &AppController::nodesDownloaded, this, &DashboardModel::nodesDownloaded);
    connect(target, &AppController::startEnded, this, &DashboardModel::onStartEnded);
}

// Called for every start of the watched controller, not just those of the power button. It turns
// the end into a ConnectOutcome, keeps it with the number of the start, wakes the waiting taps
// and, where nodes were the trouble, tells the screen.
void DashboardModel::onStartEnded(quint64 start, StartEnd end, const QString &why) {
    ConnectOutcome outcome = ConnectOutcome::Requested;
    switch (end) {
    // Both of these resolve to Requested: whether the proxy runs is told by the running state, not
    // by the outcome.
    case StartEnd::running:
    case StartEnd::failed:
        outcome = ConnectOutcome::Requested;
        break;
    case StartEnd::ended:
        outcome = ConnectOutcome::Ended;
        break;
    case StartEnd::coreUnavailable:
        outcome = ConnectOutcome::CoreUnavailable;
        break;
    case StartEnd::downloadFailed:
        outcome = ConnectOutcome::DownloadFailed;
        break;
    case StartEnd::refused:
        outcome = ConnectOutcome::ProfileRefused;
        break;
    case StartEnd::nodesEmpty:
        outcome = ConnectOutcome::NodeConfigEmpty;
        break;
    }
    // Set before startFailed goes out, so that a handler finds the reason in `refusal`. Any end
    // other than a refusal clears an older reason.
    setRefusal(end == StartEnd::refused ? why : QString());
    // Number and outcome belong together and are both stored before a wait is completed, as the
    // loop in runToggleConnection() reads them when it wakes.
    m_endedStart = start;
    m_endedAs = outcome;
    // The power button's wait goes on once the controller is done.
    QTimer::singleShot(0, this, [waits = std::exchange(m_endWaits, {})]() mutable {
        // The waits were moved out of m_endWaits first. A tap that wakes and has to wait again
        // adds itself to the fresh list, not to the one walked here. All of them wake at each end,
        // and each checks the number of its own start.
        for (Completer<bool> &wait : waits)
            wait.complete(true);
    });
    // The other outcomes either show in the running state, were told by the controller or need no
    // word.
    if (outcome == ConnectOutcome::DownloadFailed || outcome == ConnectOutcome::ProfileRefused ||
        outcome == ConnectOutcome::NodeConfigEmpty)
        Q_EMIT startFailed(outcome);
}

DashboardModel::~DashboardModel() {
    auto &views = dashboardViews()[&m_state];
    // The counterpart of the constructor's counting. `shown` goes down only when this dashboard
    // still counts there, since setShown(false) has taken it off already.
    --views.all;
    if (m_shown)
        --views.shown;
    // A dashboard that goes leaves no tick resting behind it.
    watchTick(m_state);
}

void DashboardModel::setShown(bool shown) {
    // More than a saving: a second call with the same value would move the shared count twice and
    // leave the tick wrong for every dashboard of this state.
    if (m_shown == shown)
        return;
    m_shown = shown;
    dashboardViews()[&m_state].shown += shown ? 1 : -1;
    watchTick(m_state);
    Q_EMIT shownChanged();
}

// Asked anew at each use, and it may be null, so every caller checks the result.
AppController *DashboardModel::controller() const {
    return m_controller ? m_controller() : m_state.appController();
}

bool DashboardModel::running() const {
    return m_hub.isStartProvider().value();
}

bool DashboardModel::starting() const {
    return m_hub.connectionProvider().value() == ConnectionState::starting;
}

QString DashboardModel::runTimeText() const {
    return dora::formatConnectionTime(m_hub.runTimeProvider().value());
}

QString DashboardModel::upText() const {
    return dora::formatSpeed(qint64(lastTraffic(m_hub).up));
}

QString DashboardModel::downText() const {
    return dora::formatSpeed(qint64(lastTraffic(m_hub).down));
}

Mode DashboardModel::mode() const {
    return m_hub.patchClashConfigProvider().value().mode;
}

bool DashboardModel::hasGroups() const {
    return !m_hub.groupsProvider().value().isEmpty();
}

// chosenGroup() gives an index into this same list, or nothing when the list is empty; the name is
// then "".
QString DashboardModel::groupName() const {
    const QList<Group> &groups = m_hub.groupsProvider().value();
    const std::optional<qsizetype> at =
        dora::chosenGroup(groups, m_hub.patchClashConfigProvider().value().mode);
    return at ? groups.at(*at).name : QString();
}

QString DashboardModel::nodeName() const {
    const QList<Group> &groups = m_hub.groupsProvider().value();
    const std::optional<qsizetype> at =
        dora::chosenGroup(groups, m_hub.patchClashConfigProvider().value().mode);
    // Two cases of nothing: without groups the name is "", while a group with neither a selected
    // nor a current node gives "DIRECT".
    if (!at)
        return QString();
    return dora::chosenNode(groups.at(*at), m_hub.selectedMapProvider().value(), QStringLiteral("DIRECT"));
}

QString DashboardModel::countryCode() const {
    // The names of all groups go along because the chosen node can itself be a group. A group
    // called "Auto US" then gets no code instead of "us".
    QStringList groupNames;
    for (const Group &group : m_hub.groupsProvider().value())
        groupNames.append(group.name);
    return dora::countryCode(nodeName(), groupNames);
}

// The clock is read at each call, so a subscription that runs out while the dashboard is open
// fails the next check.
bool DashboardModel::hasValidSubscription() const {
    return dora::hasValidSubscription(m_board.state().subscribe, QDateTime::currentSecsSinceEpoch());
}

bool DashboardModel::hasAvailableNodes() const {
    return dora::hasAvailableNodes(m_hub.groupsProvider().value());
}

QStringList DashboardModel::proxyNames() const {
    const QList<Group> &groups = m_hub.groupsProvider().value();
    const std::optional<qsizetype> at =
        dora::chosenGroup(groups, m_hub.patchClashConfigProvider().value().mode);
    QStringList names;
    if (!at)
        return names;
    for (const Proxy &proxy : groups.at(*at).all)
        names.append(proxy.name);
    return names;
}

// The empty fallback keeps two answers apart: "" for a known group without a chosen node, null for
// a name that no group has. The first group of that name counts.
QVariant DashboardModel::currentNodeIn(const QString &groupName) const {
    for (const Group &group : m_hub.groupsProvider().value())
        if (group.name == groupName)
            return dora::chosenNode(group, m_hub.selectedMapProvider().value(), QString());
    return QVariant();
}

void DashboardModel::requestStatus(bool start) {
    if (AppController *target = controller())
        detach(target->updateStatus(start));
}

void DashboardModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// The timer holds the length in force; m_settlePause only gave it its first value.
int DashboardModel::settlePause() const {
    return m_settle->interval();
}

void DashboardModel::setSettlePause(int ms) {
    // Zero and negative lengths become 1 ms. The clamp comes before the comparison, so setting 0
    // while the pause is 1 signals nothing.
    ms = std::max(1, ms);
    if (ms == m_settle->interval())
        return;
    // A running pause starts again with the new length.
    m_settle->setInterval(ms);
    Q_EMIT settlePauseChanged();
}

void DashboardModel::setDownloading(bool downloading) {
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    Q_EMIT downloadingChanged();
}

void DashboardModel::setRefusal(const QString &refusal) {
    if (m_refusal == refusal)
        return;
    m_refusal = refusal;
    Q_EMIT refusalChanged();
}

// Covers the settle pause only, not the whole start. Once it is over, a tap can stop a start that
// is still under way.
void DashboardModel::holdTaps() {
    setBusy(true);
    m_settle->start();
}

QCoro::Task<DashboardModel::ConnectOutcome> DashboardModel::runToggleConnection(bool wasRunning) {
    // The dashboard may be destroyed while this coroutine waits. The pointer lives in the
    // coroutine and is looked at after the wait, before any member is touched.
    QPointer<DashboardModel> self(this);
    if (m_busy)
        co_return ConnectOutcome::Ignored;
    // Disconnecting never looks at the subscription: an expired account can always stop. A start
    // under way is stopped the same way, whichever control began it.
    if (wasRunning || starting()) {
        // `wasRunning` is what the button showed when it was tapped, so the tap does what the user
        // saw even if the state has changed since. The taps are held before the stop is asked for,
        // and its end isn't waited for.
        holdTaps();
        requestStatus(false);
        co_return ConnectOutcome::Requested;
    }
    // This and the check for a controller come before holdTaps(), so a tap that did nothing
    // doesn't make the next one wait.
    if (!hasValidSubscription())
        co_return ConnectOutcome::NoSubscription;
    QPointer<AppController> target(controller());
    if (!target)
        co_return ConnectOutcome::Ignored;
    holdTaps();
    // Has to come before the start begins: an end that was told before the signals are connected
    // would never reach the loop below.
    watchStarts();
    // The start is the controller's, as from every other control: this only waits for its end.
    const quint64 start = target->beginStart();
    detach(target->updateStatus(true));
    // An end of another start wakes this wait too. If this start is 7 and the end of 6 comes in,
    // m_endedStart is 6 and the loop goes round again; the end of 7 leaves it.
    while (m_endedStart != start) {
        // Looked at before each wait, the first one included. A start that the controller has
        // given up, or whose controller is gone, is not waited for.
        if (!target || (!target->isStartWanted(start) && m_endedStart < start))
            co_return ConnectOutcome::Ended;
        Completer<bool> ended;
        // The list gets its completer before the coroutine suspends, so that onStartEnded() finds
        // it there.
        m_endWaits.push_back(ended);
        auto ending = ended.wait();
        co_await ending;
        // The condition of the loop reads members, so a dashboard that has gone must be noticed
        // here.
        if (!self)
            co_return ConnectOutcome::Ignored;
    }
    // The loop ends only on the number of this start, so the stored outcome is its own.
    co_return m_endedAs;
}

QCoro::Task<QVariant> DashboardModel::runToggleConnectionForQml(bool wasRunning) {
    auto toggling = runToggleConnection(wasRunning);
    const ConnectOutcome outcome = co_await toggling;
    co_return QVariant::fromValue(outcome);
}

QCoro::QmlTask DashboardModel::toggleConnection(bool wasRunning) {
    return runToggleConnectionForQml(wasRunning);
}

void DashboardModel::selectNode(const QString &groupName, const QString &proxyName) {
    AppController *target = controller();
    if (!target)
        return;
    // The choice is recorded whether or not the proxy runs; only a running one is also told to
    // switch.
    target->updateCurrentSelectedMap(groupName, proxyName);
    if (m_hub.isStartProvider().value())
        target->changeProxyDebounce(groupName, proxyName);
}

// The arguments are taken by value, since the coroutine goes on after the caller's strings are
// gone.
QCoro::Task<QVariant> DashboardModel::runDelayTest(QString groupName, QStringList names) {
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(qint64(0));
    // A copy, so that a change of the hub's groups during the test doesn't reach the list in use.
    const QList<Group> groups = m_hub.groupsProvider().value();
    QList<Proxy> proxies;
    for (const Group &group : groups)
        if (group.name == groupName)
            for (const Proxy &proxy : group.all)
                if (names.contains(proxy.name))
                    proxies.append(proxy);
    // Counted before the list is moved into the test.
    const qint64 tested = proxies.size();
    auto testing = target->delayTest(std::move(proxies), groups, m_hub.selectedMapProvider().value(),
                                     m_hub.getRealTestUrlProvider().value());
    co_await testing;
    co_return QVariant(tested);
}

QCoro::QmlTask DashboardModel::delayTest(const QString &groupName, const QStringList &names) {
    return runDelayTest(groupName, names);
}

QCoro::Task<DashboardModel::UpdateOutcome> DashboardModel::runUpdateNodes() {
    QPointer<DashboardModel> self(this);
    UpdateOutcome outcome;
    // Remembered before the stop, which changes the very value that decides about the start at the
    // end.
    const bool wasRunning = m_hub.isStartProvider().value();
    if (wasRunning) {
        if (AppController *target = controller()) {
            auto stopping = target->updateStatus(false);
            co_await stopping;
            if (!self)
                co_return outcome;
            co_await QCoro::sleepFor(m_stopPause);
            if (!self)
                co_return outcome;
        }
    }
    auto downloading = downloadNodes();
    outcome.updated = co_await downloading;
    if (!self || !wasRunning)
        co_return outcome;
    // The user was connected before the update: the connection comes back on the new nodes (or
    // the old ones, when the download failed), and the caller says whether it did.
    if (AppController *target = controller()) {
        auto starting = target->updateStatus(true);
        co_await starting;
        if (!self)
            co_return outcome;
    }
    // Read after the start has been waited for, so it tells what came of it, not what was asked.
    outcome.connection = m_hub.isStartProvider().value() ? Reconnection::restored : Reconnection::lost;
    co_return outcome;
}

QCoro::Task<bool> DashboardModel::downloadNodes() {
    QPointer<DashboardModel> self(this);
    // The import updates the profile of the subscription's address in place, or adds it; what
    // else the user had stays until the new nodes are in.
    auto updating = m_board.updateSubscription();
    const bool updated = co_await updating;
    if (!self)
        co_return false;
    setRefusal(updated ? QString() : m_board.importRefusal());
    if (!updated)
        co_return false;
    // Read after the update, so that it is the address the subscription has now.
    const std::optional<QString> address =
        m_board.state().subscribe ? m_board.state().subscribe->subscribeUrl : std::nullopt;
    AppController *target = controller();
    // Without a controller or an address nothing can be matched or deleted, but the download
    // itself did succeed.
    if (!target || !address)
        co_return updated;
    QStringList others;
    bool kept = false;
    for (const Profile &profile : m_hub.profilesProvider().value()) {
        // Only the first profile with the address is kept. With addresses X, Y, X and the
        // subscription at X, the second and third are deleted. The ids are gathered first, so that
        // no deletion happens while the list is walked.
        if (!kept && profile.url == *address)
            kept = true;
        else
            others.append(profile.id);
    }
    // Nothing is deleted unless the subscription's profile is there to take their place.
    if (kept)
        for (const QString &id : std::as_const(others))
            target->deleteProfile(id);
    co_return true;
}

QCoro::Task<QVariant> DashboardModel::runUpdateNodesForQml() {
    auto running = runUpdateNodes();
    const UpdateOutcome outcome = co_await running;
    QString connection = QStringLiteral("none");
    if (outcome.connection == Reconnection::restored)
        connection = QStringLiteral("restored");
    else if (outcome.connection == Reconnection::lost)
        connection = QStringLiteral("lost");
    co_return QVariantMap{{QStringLiteral("updated"), outcome.updated},
                          {QStringLiteral("connection"), connection},
                          {QStringLiteral("refusal"), m_refusal}};
}

QCoro::QmlTask DashboardModel::updateNodes() {
    return runUpdateNodesForQml();
}

// ---- row rules ----------------------------------------------------------------------------------

namespace {
// An undefined value from QML, or one that can't be read as a number, gives no delay at all, which
// differs from 0. A number comes through unchanged, negative ones included, since delayTimedOut()
// needs the sign.
std::optional<qint64> delayOf(const QVariant &delay) {
    bool number = false;
    const qint64 value = delay.toLongLong(&number);
    return delay.isValid() && !delay.isNull() && number ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

QString DoraLogicFacade::countryCode(const QString &name) {
    return dora::countryCode(name);
}

QString DoraLogicFacade::delayText(const QVariant &delay) {
    return dora::delayText(delayOf(delay));
}

bool DoraLogicFacade::delayTimedOut(const QVariant &delay) {
    return dora::delayTimedOut(delayOf(delay));
}

QString DoraLogicFacade::delayColorRole(const QVariant &delay) {
    return dora::delayColorRole(delayOf(delay));
}

} // namespace ravik
