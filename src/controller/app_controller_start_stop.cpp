// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's start and stop: the core's connection and set-up, the proxy's
// start and stop one request at a time, applying the current profile, the live settings and
// the tick's run time and traffic.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "corelink/system/socket_owner.h"
#include "foundation/detach.h"
#include "foundation/http/http_error.h"
#include "foundation/memory_release.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QTimer>
#include <QtConcurrent>

namespace ravik {

namespace {

// Why a profile's missing file could not be brought back, in the user's words: the download's
// failure, or what became of what came (the profile's own operations say that in words already:
// too large, the core's refusal, a disk that is full).
QString restoreFailureText(const Expected<Profile> &failed) {
    const AppLocalizations &texts = appLocalizations();
    const std::optional<HttpError> http = failed.httpError();
    if (!http)
        return failed.error();
    QString reason;
    switch (http->kind()) {
    case HttpError::Kind::connectionTimeout:
    case HttpError::Kind::receiveTimeout:
        reason = texts.v2board_panelTimeout();
        break;
    case HttpError::Kind::connectionError:
        reason = texts.v2board_panelUnreachable();
        break;
    case HttpError::Kind::badCertificate:
    case HttpError::Kind::tlsFailure:
        reason = texts.v2board_panelInsecure();
        break;
    default:
        // An answer this machine could not hold is no failure of the server's.
        reason = http->cause() == HttpError::Cause::noMemory ? texts.noMemoryForAnswer()
                                                             : texts.v2board_panelFailed();
        break;
    }
    return texts.core_profileDownloadFailed(reason);
}

// A start that ended before the listener, with its cause.
QString notStartedBecause(const QString &cause) {
    return appLocalizations().joinSentences(appLocalizations().core_notStarted(), cause);
}

// Waits `wait`; true at its end.
QCoro::Task<bool> pauseFor(std::chrono::milliseconds wait) {
    co_await QCoro::sleepFor(wait);
    co_return true;
}

// Awaits `running`, puts its value into `into` and wakes `wake`.
template<class T, class Landing>
QCoro::Task<void> landValue(QCoro::Task<T> running, std::shared_ptr<Landing> into, Completer<bool> wake) {
    T value = co_await running;
    into->value = std::move(value);
    wake.complete(true);
}

} // namespace

QCoro::Task<void> AppController::_connectCore(bool quiet) {
    updateAppState([](AppState &s) { s.coreStatus = CoreStatus::connecting; });
    QPointer<AppController> self(this);
    const QString reason = co_await m_core.preload();
    if (!self)
        co_return;
    if (!reason.isEmpty()) {
        updateAppState([](AppState &s) { s.coreStatus = CoreStatus::disconnected; });
        if (quiet)
            m_coreFailure = reason;
        else
            m_state.showStateNotifier(reason, MessageTopic::proxyState);
        co_return;
    }
    updateAppState([](AppState &s) { s.coreStatus = CoreStatus::connected; });
}

QCoro::Task<void> AppController::_initCore(bool silence, bool forStart) {
    QPointer<AppController> self(this);
    const bool isInit = co_await m_core.isInit();
    if (!self)
        co_return;
    if (!isInit) {
        const bool done = co_await m_core.init(m_state.appState().version);
        Q_UNUSED(done)
        if (!self)
            co_return;
    }
    if (!silence) {
        co_await applyProfile();
        co_return;
    }
    auto applying = applyProfileQuietly(forStart);
    const Expected<bool> applied = co_await applying;
    if (!self)
        co_return;
    if (!applied)
        commonPrint().log(applied.error(), LogLevel::warning);
    releaseFreeMemory();
    addCheckIpNumDebounce();
}

QCoro::Task<void> AppController::_initStatus() {
    const bool run = m_state.isStart() || m_state.config().appSetting.autoRun;
    QPointer<AppController> self(this);
    co_await updateStatus(run);
    if (self && !run)
        addCheckIpNumDebounce();
}

QCoro::Task<bool> AppController::tryStartCore() {
    if (m_core.isCompleted())
        co_return true;
    QPointer<AppController> self(this);
    m_state.isDisconnectExpected = true;
    auto reconnecting = reconnect();
    const bool connected = co_await reconnecting;
    // There was no connection whose end the flag could stand for, so none consumed it: left set,
    // it would hide the next real loss of the core.
    if (self)
        m_state.isDisconnectExpected = false;
    co_return connected;
}

QCoro::Task<void> AppController::restartCore() {
    QPointer<AppController> self(this);
    m_state.isDisconnectExpected = true;
    co_await m_core.shutdown();
    if (self)
        co_await reconnect();
}

QCoro::Task<bool> AppController::connectAndInitCore(bool silence, bool quiet, bool forStart) {
    QPointer<AppController> self(this);
    co_await _connectCore(quiet);
    // A core that could not be started answers nothing: the set-up would only fail once more,
    // after its wait, with a second message for the same cause.
    if (!self || m_state.appState().coreStatus != CoreStatus::connected)
        co_return false;
    co_await _initCore(silence, forStart);
    co_return !self.isNull();
}

QCoro::Task<bool> AppController::reconnect() {
    QPointer<AppController> self(this);
    ++m_reconnects;
    // Only a proxy that ran when the connect began is brought back: a start under way meanwhile
    // is its own attempt's.
    const bool wasRunning = m_state.appState().runTime.has_value();
    // Every start and stop moves the number on: a restart that one of them ended leaves the proxy
    // to it.
    const quint64 number = m_startNumber;
    const auto restartStands = [this, wasRunning, number] {
        return wasRunning && m_state.appState().runTime.has_value() && m_startNumber == number;
    };
    m_coreFailure.clear();
    // A running proxy or a start under way says why the core or its set-up failed, once, with
    // its verdict.
    const bool quiet = wasRunning || m_starting;
    // A core brought up during a start is that start's, and so is its set-up, however long it
    // takes: the start may end before the set-up begins. So is a running proxy's restart's,
    // which a stop ends.
    const bool forStart = m_starting || wasRunning;
    auto starting = connectAndInitCore(quiet, quiet, forStart);
    const bool started = co_await starting;
    if (!self)
        co_return false;
    --m_reconnects;
    const bool running = restartStands();
    if (!started) {
        // A proxy that ran is off now, and the desktop's proxy with it: one message, with the cause.
        if (running)
            stopRunning(
                appLocalizations().joinSentences(appLocalizations().core_notRestarted(), m_coreFailure));
        co_return false;
    }
    updateAppState([](AppState &s) { s.isInit = true; });
    if (!running)
        co_return true;
    // The new core opens its listener only with the profile set up: a set-up that failed is the
    // cause the user reads, not the port. The initialisation tried it just now and said why.
    if (!isCoreSetUp()) {
        QString why;
        if (!m_setupFailure.isEmpty()) {
            why = notStartedBecause(m_setupFailure);
        } else {
            auto settingUp = setUpBeforeStart(false);
            why = co_await settingUp;
            if (!self)
                co_return false;
        }
        // A stop meanwhile left the proxy off and said what it had to.
        if (!restartStands())
            co_return false;
        if (!why.isEmpty()) {
            stopRunning(why);
            co_return false;
        }
    }
    // A running proxy gets the new core's listener and its tick back.
    const GlobalState::ListenerStart answer = co_await m_state.handleStart();
    if (!self)
        co_return false;
    if (answer == GlobalState::ListenerStart::started)
        co_return true;
    auto explaining = listenerFailure(answer);
    const QString why = co_await explaining;
    if (self && restartStands())
        stopRunning(why);
    co_return false;
}

QCoro::Task<void> AppController::recoverCore() {
    // A stopped proxy gets its core at the next start; a start or stop under way meets the lost
    // core itself (its calls end unanswered) and ends in the state it can reach.
    if (!m_state.appState().runTime || m_statusRunning || m_exiting)
        co_return;
    QPointer<AppController> self(this);
    m_statusRunning = true;
    const quint64 requests = m_statusRequests;
    // A core that keeps dying would only die once more: after a few in a short time the proxy
    // stops, and the user's next start tries again.
    const auto now = std::chrono::steady_clock::now();
    m_restarts.removeIf(
        [now](std::chrono::steady_clock::time_point up) { return now - up >= restartWindow; });
    if (m_restarts.size() >= maxRestarts) {
        stopRunning(appLocalizations().core_stoppedTooOften(QString::number(m_restarts.size() + 1)));
    } else {
        auto reconnecting = untilWoken(m_restartWaits, reconnect());
        const std::optional<bool> back = co_await reconnecting;
        if (self && back && *back) {
            m_restarts.append(std::chrono::steady_clock::now());
            // A stop meanwhile left the proxy off: nothing was brought back for the user.
            if (m_state.appState().runTime)
                m_state.showStateNotifier(appLocalizations().core_restarted(), MessageTopic::proxyOn);
        }
    }
    if (!self)
        co_return;
    m_statusRunning = false;
    // What the user asked for meanwhile comes now.
    if (m_statusRequests != requests)
        co_await updateStatus(m_wantedStart);
}

void AppController::stopRunning(QString why) {
    const bool wasRunning = m_state.appState().runTime.has_value();
    // The start time and the tick are cleared before the stop's request goes; its answer is not
    // waited for (a link without a core ends it at once).
    detach(stopListener());
    updateAppState([](AppState &s) {
        s.traffics = FixedList<Traffic>::create(30);
        s.totalTraffic = Traffic();
        s.runTime.reset();
    });
    showConnection();
    if (why.isEmpty())
        return;
    // Only a proxy that ran had the desktop's proxy set.
    if (wasRunning && m_state.config().networkProps.systemProxy)
        why = appLocalizations().joinSentences(why, appLocalizations().core_systemProxyRestored());
    commonPrint().log(why, LogLevel::warning);
    m_state.showStateNotifier(why, MessageTopic::proxyOff);
}

QCoro::Task<void> AppController::stopListener() {
    QPointer<AppController> self(this);
    ++m_stopping;
    auto stopping = m_state.handleStop();
    co_await stopping;
    if (!self)
        co_return;
    --m_stopping;
    showConnection();
}

ConnectionState AppController::connection() const {
    if (m_state.appState().runTime)
        return ConnectionState::running;
    if (m_starting)
        return ConnectionState::starting;
    if (m_stopping > 0)
        return ConnectionState::stopping;
    return ConnectionState::stopped;
}

void AppController::showConnection() {
    const ConnectionState now = connection();
    updateAppState([now](AppState &s) { s.connection = now; });
}

quint64 AppController::beginStart() {
    m_starting = true;
    m_stoppedConnection = 0;
    m_toldConnection = 0;
    ++m_startNumber;
    showConnection();
    return m_startNumber;
}

bool AppController::isCoreLossTold() const {
    const quint64 connected = m_core.service().connectionNumber();
    if (connected == 0)
        return false;
    const ConnectionState now = connection();
    if (now == ConnectionState::starting)
        return true;
    if (now != ConnectionState::stopped && now != ConnectionState::stopping)
        return false;
    return m_stoppedConnection == connected || m_toldConnection == connected;
}

void AppController::finishStart(StartEnd end, const QString &why) {
    if (!m_starting)
        return;
    const quint64 start = m_startNumber;
    const bool downloading = isDownloadingNodes();
    m_starting = false;
    // The number moves on: a wait of the ended start that comes back finds it gone.
    ++m_startNumber;
    showConnection();
    if (downloading)
        Q_EMIT downloadingNodesChanged();
    // The start's waits end once the caller is done: the road of the ended start then drops out,
    // and the change loop goes on with what was asked since.
    QTimer::singleShot(0, this, [waits = std::exchange(m_startWaits, {})]() mutable {
        for (Completer<bool> &wait : waits)
            wait.complete(false);
    });
    Q_EMIT startEnded(start, end, why);
}

void AppController::endAttempt(quint64 start, StartEnd end, const QString &why) {
    if (!isStartWanted(start))
        return;
    if (!why.isEmpty()) {
        // Said on this core: its loss that follows (a hang the start's call found) is no news.
        m_toldConnection = m_core.service().connectionNumber();
        commonPrint().log(why, LogLevel::warning);
        m_state.showStateNotifier(why, MessageTopic::proxyOff);
    }
    finishStart(end, why);
}

void AppController::setDownloadingNodes(quint64 start) {
    if (m_downloadingFor == start)
        return;
    m_downloadingFor = start;
    Q_EMIT downloadingNodesChanged();
}

QCoro::Task<QString> AppController::listenerFailure(GlobalState::ListenerStart answer) {
    const AppLocalizations &texts = appLocalizations();
    const qint64 port = m_state.config().patchClashConfig.mixedPort;
    const QString portText = QString::number(port);
    if (answer != GlobalState::ListenerStart::refused)
        co_return texts.core_listenerNoAnswer(portText);
    QString why = texts.core_portUnavailable(portText);
    if (port <= 0 || port > 65535)
        co_return texts.joinSentences(why, texts.core_portMaybeHeld());
    // The system's tables are read off the GUI thread.
    const std::optional<PortListener> holder =
        co_await QtConcurrent::run([port] { return findPortListener(quint16(port)); });
    if (!holder)
        co_return texts.joinSentences(why, texts.core_portMaybeHeld());
    if (holder->processId > 0)
        why = texts.joinSentences(
            why,
            texts.core_portHeldBy(QStringLiteral("%1 (PID %2)").arg(holder->program).arg(holder->processId)));
    else if (holder->userId != currentUserId())
        why = texts.joinSentences(why, texts.core_portHeldByOtherUser());
    else
        why = texts.joinSentences(why, texts.core_portMaybeHeld());
    co_return why;
}

template<class T>
QCoro::Task<std::optional<T>> AppController::untilWoken(std::vector<Completer<bool>> &waits,
                                                        QCoro::Task<T> task) {
    // The task runs on its own; its value lands here, and whichever comes first, the value or a
    // wake of the waits', wakes the wait.
    struct Landing {
        std::optional<T> value;
    };
    auto landing = std::make_shared<Landing>();
    Completer<bool> wake;
    waits.push_back(wake);
    QPointer<AppController> self(this);
    detach(landValue(std::move(task), landing, wake));
    auto waiting = wake.wait();
    co_await waiting;
    if (!self)
        co_return std::nullopt;
    std::erase_if(waits, [&wake](const Completer<bool> &other) { return other.sameAs(wake); });
    co_return std::move(landing->value);
}

template<class T>
QCoro::Task<std::optional<T>> AppController::whileStands(quint64 start, QCoro::Task<T> task) {
    if (!isStartWanted(start))
        co_return std::nullopt;
    QPointer<AppController> self(this);
    auto waiting = untilWoken(m_startWaits, std::move(task));
    std::optional<T> value = co_await waiting;
    if (!self || !value || !isStartWanted(start))
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<void> AppController::updateStatus(bool isStart) {
    // One change at a time, and the last request wins: a request made while a change runs only
    // records what is wanted; the running change applies it when it ends.
    m_wantedStart = isStart;
    ++m_statusRequests;
    // A start goes on with the attempt a control began; a stop ends whichever attempt there is,
    // at whatever it waits for.
    if (!isStart) {
        // A stop of a start or of the running proxy: the core they had is the stop's.
        if (m_starting || m_state.appState().runTime || m_state.startTime())
            m_stoppedConnection = m_core.service().connectionNumber();
        if (m_starting)
            finishStart(StartEnd::ended);
        else
            ++m_startNumber;
        showConnection();
    } else if (!m_starting) {
        beginStart();
    }
    if (m_statusRunning) {
        // The change under way (a start, a lost core brought back) can take many seconds: a stop
        // does not wait for it. The change finds the proxy off and leaves it so.
        if (!isStart && (m_state.startTime() || m_state.appState().runTime))
            stopRunning(QString());
        if (!isStart) {
            abandonCoreStart();
            // A restart of a lost core ends with the stop: its download or set-up may wait long
            // on a server or a core, and what it comes to is no longer the user's. Woken once
            // the caller is done, as a start's waits are.
            QTimer::singleShot(0, this, [waits = std::exchange(m_restartWaits, {})]() mutable {
                for (Completer<bool> &wait : waits)
                    wait.complete(false);
            });
        }
        co_return;
    }
    QPointer<AppController> self(this);
    // A connect of a start's own, outside any change, ends here too.
    if (!isStart)
        abandonCoreStart();
    m_statusRunning = true;
    quint64 applied = 0;
    do {
        applied = m_statusRequests;
        auto updating = _updateStatus(m_wantedStart, m_startNumber);
        co_await updating;
        if (!self)
            co_return;
    } while (applied != m_statusRequests);
    m_statusRunning = false;
    showConnection();
}

QCoro::Task<void> AppController::_updateStatus(bool isStart, quint64 start) {
    QPointer<AppController> self(this);
    if (isStart) {
        // An attempt that ended before its turn (it failed, or a stop came) has nothing to do.
        if (!isStartWanted(start))
            co_return;
        auto starting = runStart(start);
        co_await starting;
        co_return;
    }
    // The proxy shows off, and the desktop's proxy is put back, before the core is asked: a core
    // that hangs holds neither (its call is a light one, and a core that lets it run out is ended).
    auto stopping = stopListener();
    m_core.resetTraffic();
    updateAppState([](AppState &s) {
        s.traffics = FixedList<Traffic>::create(30);
        s.totalTraffic = Traffic();
        s.runTime.reset();
    });
    showConnection();
    co_await stopping;
    if (!self)
        co_return;
    addCheckIpNumDebounce();
}

QCoro::Task<bool> AppController::startCoreFor(quint64 start) {
    QPointer<AppController> self(this);
    auto connecting = whileStands(start, tryStartCore());
    const std::optional<bool> connected = co_await connecting;
    // A stop, or another start, ended this one: what it came to is not the user's concern.
    if (!self || !connected)
        co_return false;
    if (!*connected) {
        if (m_state.appState().runTime)
            stopRunning(QString());
        endAttempt(start, StartEnd::coreUnavailable,
                   m_coreFailure.isEmpty() ? QString() : notStartedBecause(m_coreFailure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> AppController::runStart(quint64 start) {
    QPointer<AppController> self(this);
    const AppLocalizations &texts = appLocalizations();
    // Without nodes, or without a profile to take them from, the account's download brings them,
    // after the core is there; without a way to download them, a start without a profile ends at
    // once, with its real cause (the core would be handed an empty configuration, which opens no
    // port).
    const bool needsNodes = m_nodes.fetch && (!currentProfile() || !(m_nodes.ready && m_nodes.ready()));
    if (!needsNodes && !currentProfile()) {
        if (m_state.appState().runTime) {
            stopRunning(texts.core_noProfile());
            if (isStartWanted(start))
                finishStart(StartEnd::failed, texts.core_noProfile());
        } else {
            endAttempt(start, StartEnd::failed, texts.core_noProfile());
        }
        co_return;
    }
    m_restarts.clear();
    auto connecting = startCoreFor(start);
    const bool connected = co_await connecting;
    if (!self || !connected)
        co_return;
    if (needsNodes) {
        setDownloadingNodes(start);
        auto fetching = whileStands(start, m_nodes.fetch());
        const std::optional<StartNodes> nodes = co_await fetching;
        if (!self || !nodes)
            co_return;
        setDownloadingNodes(0);
        switch (nodes->outcome) {
        case StartNodes::Outcome::ready:
            break;
        case StartNodes::Outcome::noSubscription:
            // Nothing to download them from: the start needs a profile of its own.
            break;
        case StartNodes::Outcome::downloadFailed:
            finishStart(StartEnd::downloadFailed);
            co_return;
        case StartNodes::Outcome::refused:
            finishStart(StartEnd::refused, nodes->refusal);
            co_return;
        case StartNodes::Outcome::empty:
            finishStart(StartEnd::nodesEmpty);
            co_return;
        }
        if (nodes->outcome == StartNodes::Outcome::ready) {
            Q_EMIT nodesDownloaded();
            auto pausing = whileStands(start, pauseFor(m_nodes.pause));
            const std::optional<bool> paused = co_await pausing;
            if (!self || !paused)
                co_return;
        }
        if (!currentProfile()) {
            endAttempt(start, StartEnd::failed, texts.core_noProfile());
            co_return;
        }
        // A core lost during the download, unsaid (the start would say it), is brought back.
        if (!m_core.isCompleted()) {
            auto again = startCoreFor(start);
            const bool back = co_await again;
            if (!self || !back)
                co_return;
        }
    }
    // After a failed set-up, or on a core that was never set up, the core holds no configuration
    // of this profile and opens no port: the set-up is tried first, and when it fails, its cause
    // is the one the user reads.
    if (!isCoreSetUp() && !m_state.appState().runTime) {
        auto settingUp = whileStands(start, setUpBeforeStart(true));
        const std::optional<QString> why = co_await settingUp;
        if (!self || !why)
            co_return;
        if (!why->isEmpty()) {
            endAttempt(start, StartEnd::failed, *why);
            co_return;
        }
    }
    QList<GlobalState::UpdateTask> tasks;
    tasks << [self]() -> QCoro::Task<void> {
        if (self)
            self->updateRunTime();
        co_return;
    };
    tasks << [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->updateTraffic();
    };
    const GlobalState::ListenerStart answer = co_await m_state.handleStart(std::move(tasks));
    // An ended start's answer is dropped: the stop that ended it put the proxy off after it.
    if (!self || !isStartWanted(start))
        co_return;
    // Nothing listens on the mixed port: the proxy stays off, and the desktop's proxy with it.
    if (answer != GlobalState::ListenerStart::started) {
        auto explaining = listenerFailure(answer);
        const QString why = co_await explaining;
        if (!self || !isStartWanted(start))
            co_return;
        if (m_state.appState().runTime)
            stopRunning(QString());
        endAttempt(start, StartEnd::failed, why);
        co_return;
    }
    // The run time shows the proxy running from now on, before the first tick.
    updateRunTime();
    finishStart(StartEnd::running);
    const SetupState current = setupStateOf(m_state.config().currentProfileId);
    if (current.needSetup(m_state.lastSetupState))
        applyProfileDebounce();
    else
        addCheckIpNumDebounce();
}

QCoro::Task<void> AppController::applyProfile(bool silence) {
    QPointer<AppController> self(this);
    if (silence) {
        const Expected<bool> applied = co_await _applyProfile();
        if (!applied)
            commonPrint().log(applied.error(), LogLevel::warning);
    } else {
        co_await guardedRun(&AppController::_applyProfile);
    }
    // The apply's worker threads freed the profile's copies into their own arenas, where the C
    // library keeps them: given back now, or the client grows with each apply.
    releaseFreeMemory();
    if (self)
        addCheckIpNumDebounce();
}

void AppController::applyProfileDebounce(bool silence) {
    debounce(FunctionTag::applyProfile, [silence](AppController &c) { detach(c.applyProfile(silence)); });
}

QCoro::Task<Expected<bool>> AppController::_applyProfile() {
    QPointer<AppController> self(this);
    co_await setupClashConfig();
    if (!self)
        co_return true;
    co_await updateGroups();
    if (!self)
        co_return true;
    co_await updateProviders();
    co_return true;
}

QCoro::Task<Expected<bool>> AppController::applyProfileQuietly(bool forStart) {
    QPointer<AppController> self(this);
    auto settingUp = _setupClashConfig(forStart);
    const Expected<bool> setUp = co_await settingUp;
    if (!self)
        co_return true;
    co_await updateGroups();
    if (!self)
        co_return true;
    co_await updateProviders();
    co_return setUp;
}

QCoro::Task<void> AppController::setupClashConfig() {
    co_await guardedRun(&AppController::_setupClashConfig);
}

QCoro::Task<Expected<bool>> AppController::_setupClashConfig(bool forStart) {
    QPointer<AppController> self(this);
    // A set-up that a later one overtook while it waited (an ended start's, its download held)
    // records nothing of what it came to: the later one's verdict stands.
    const quint64 setup = ++m_setups;
    if (const auto profile = currentProfile(); profile && m_profiles.checkAndUpdate) {
        auto checking = m_profiles.checkAndUpdate(*profile, forStart);
        const Expected<Profile> checked = co_await checking;
        if (!self)
            co_return true;
        if (!checked) {
            const QString why = restoreFailureText(checked);
            if (setup == m_setups)
                m_setupFailure = why;
            co_return unexpected(why);
        }
        if (*checked != *profile)
            setProfile(*checked);
    }
    const bool wished = m_state.config().patchClashConfig.tun.enable;
    const Result<bool> admin = co_await _requestAdmin(wished);
    if (!self || !admin.isSuccess())
        co_return true;
    ClashConfig config = m_state.config().patchClashConfig;
    config.tun.enable = m_state.appState().realTunEnable;
    const SetupState setupState = setupStateOf(m_state.config().currentProfileId.value_or(QString()));
    if (!m_profiles.setupConfig)
        co_return unexpected(QStringLiteral("no configuration set-up"));
    // Set-ups reach the core one at a time, in the order they began: one that a later set-up
    // overtook while it waited (its download, the one before it) sends nothing, so the core keeps
    // the configuration of the last, whatever order their waits end in.
    if (setup != m_setups)
        co_return true;
    Completer<bool> turn;
    const std::optional<Completer<bool>> before = std::exchange(m_setupSending, turn);
    if (before && !before->isCompleted()) {
        auto waiting = before->wait();
        co_await waiting;
        if (!self)
            co_return true;
    }
    if (setup != m_setups) {
        turn.complete(true);
        co_return true;
    }
    // The connection it goes out on: a core that connects after it never had it.
    const quint64 connection = m_core.service().connectionNumber();
    auto sending = m_profiles.setupConfig(config, setupState);
    const Expected<QString> sent = co_await sending;
    turn.complete(true);
    if (!self)
        co_return true;
    const QString failure = sent ? *sent : sent.error();
    if (setup != m_setups) {
        if (!failure.isEmpty())
            co_return unexpected(failure);
        co_return true;
    }
    m_setupFailure = failure;
    if (!m_setupFailure.isEmpty())
        co_return unexpected(m_setupFailure);
    // Recorded only once the core took it: after a failure the next start sets up again.
    m_state.lastSetupState = setupState;
    m_setUpConnection = connection;
    co_return true;
}

QCoro::Task<QString> AppController::setUpBeforeStart(bool forStart) {
    QPointer<AppController> self(this);
    // A core this client never set up may not be initialised either.
    if (m_setUpConnection != m_core.service().connectionNumber()) {
        const bool isInit = co_await m_core.isInit();
        if (!self)
            co_return QString();
        if (!isInit) {
            const bool done = co_await m_core.init(m_state.appState().version);
            Q_UNUSED(done)
            if (!self)
                co_return QString();
        }
    }
    auto settingUp = _setupClashConfig(forStart);
    const Expected<bool> setUp = co_await settingUp;
    if (!self)
        co_return QString();
    if (!setUp || !m_setupFailure.isEmpty())
        co_return notStartedBecause(setUp ? m_setupFailure : setUp.error());
    co_await updateGroups();
    if (!self)
        co_return QString();
    co_await updateProviders();
    co_return QString();
}

bool AppController::isCoreSetUp() const {
    return m_setupFailure.isEmpty() && m_core.isCompleted() &&
           m_setUpConnection == m_core.service().connectionNumber();
}

void AppController::abandonCoreStart() {
    // Only a connect for a start or a restart; the start-up's own is left to end.
    if (m_reconnects == 0 || m_core.isCompleted())
        return;
    m_core.service().abandonStart();
}

QCoro::Task<Result<bool>> AppController::_requestAdmin(bool enable) {
    QPointer<AppController> self(this);
    const bool realTun = m_state.appState().realTunEnable;
    if (enable != realTun && !realTun) {
        const Expected<AuthorizeCode> code = co_await m_system.authorizeCore();
        if (!self)
            co_return Result<bool>::error(QString());
        if (code && *code == AuthorizeCode::success) {
            co_await restartCore();
            co_return Result<bool>::error(QString());
        }
        if (!code || *code == AuthorizeCode::error)
            enable = false;
    }
    updateAppState([enable](AppState &s) { s.realTunEnable = enable; });
    co_return Result<bool>::success(enable);
}

UpdateParams AppController::updateParamsOf(const Config &config) {
    return ravik::updateParamsOf(config.patchClashConfig, config.networkProps.routeMode);
}

void AppController::updateClashConfigDebounce() {
    debounce(FunctionTag::updateClashConfig, [](AppController &c) { detach(c.updateClashConfig()); });
}

QCoro::Task<void> AppController::updateClashConfig() {
    co_await guardedRun(&AppController::_updateClashConfig);
}

QCoro::Task<Expected<bool>> AppController::_updateClashConfig() {
    UpdateParams params = updateParamsOf(m_state.config());
    QPointer<AppController> self(this);
    const Result<bool> admin = co_await _requestAdmin(params.tun.enable);
    if (!self || !admin.isSuccess())
        co_return true;
    params.tun.enable = m_state.appState().realTunEnable;
    const QString error = co_await m_core.updateConfig(std::move(params));
    if (!error.isEmpty())
        co_return unexpected(error);
    co_return true;
}

void AppController::updateRunTime() {
    const auto start = m_state.startTime();
    std::optional<qint64> runTime;
    if (start)
        runTime = QDateTime::currentMSecsSinceEpoch() - start->toMSecsSinceEpoch();
    updateAppState([runTime](AppState &s) { s.runTime = runTime; });
    showConnection();
}

QCoro::Task<void> AppController::updateTraffic() {
    const bool only = m_state.config().appSetting.onlyStatisticsProxy;
    QPointer<AppController> self(this);
    const Expected<Traffic> traffic = co_await m_core.getTraffic(only);
    // A sample that arrives after the stop must not bring back the cleared counters.
    if (!self || !m_state.startTime())
        co_return;
    if (traffic) {
        AppState state = m_state.appState();
        auto list = FixedList<Traffic>::create(30, std::make_shared<QList<Traffic>>(state.traffics->list()));
        list->add(*traffic);
        state.traffics = list;
        m_state.setAppState(std::move(state));
    }
    const Expected<Traffic> total = co_await m_core.getTotalTraffic(only);
    if (!self || !total || !m_state.startTime())
        co_return;
    const Traffic value = *total;
    updateAppState([&value](AppState &s) { s.totalTraffic = value; });
}

} // namespace ravik
