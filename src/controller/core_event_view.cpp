// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/core_event_view.h"

#include "common/debouncer.h"
#include "controller/app_controller.h"
#include "core/controller.h"
#include "state/global_state.h"

#include <QPointer>

namespace ravik {

namespace {

template<class T>
void detach(QCoro::Task<T> task) {
    Q_UNUSED(task)
}

} // namespace

CoreEventView::CoreEventView(GlobalState &state, CoreController &core, AppController &controller,
                             CoreEventManager &events, QObject *parent)
    : QObject(parent), m_state(state), m_core(core), m_controller(controller), m_events(events) {
    m_events.addListener(this);
    m_needSetup = needSetup();
    m_updateParams = AppController::updateParamsOf(m_state.config());
    m_openLogs = m_state.config().appSetting.openLogs;
    if (m_openLogs)
        m_core.startLog();
    else
        m_core.stopLog();
    connect(&m_state, &GlobalState::configChanged, this, &CoreEventView::followState);
}

CoreEventView::~CoreEventView() {
    m_events.removeListener(this);
}

CoreEventView::NeedSetup CoreEventView::needSetup() const {
    const Config &config = m_state.config();
    NeedSetup value;
    value.profileId = config.currentProfileId;
    if (config.overrideDns)
        value.dns = config.patchClashConfig.dns;
    value.appendSystemDns = config.networkProps.appendSystemDns;
    return value;
}

void CoreEventView::followState() {
    const NeedSetup setup = needSetup();
    if (setup != m_needSetup) {
        m_needSetup = setup;
        m_controller.handleChangeProfile();
    }
    const UpdateParams params = AppController::updateParamsOf(m_state.config());
    if (params != m_updateParams) {
        m_updateParams = params;
        m_controller.updateClashConfigDebounce();
    }
    const bool openLogs = m_state.config().appSetting.openLogs;
    if (openLogs != m_openLogs) {
        m_openLogs = openLogs;
        if (openLogs)
            m_core.startLog();
        else
            m_core.stopLog();
    }
}

void CoreEventView::onLog(const Log &log) {
    AppState state = m_state.appState();
    auto logs = state.logs ? state.logs->copy() : FixedList<Log>::create(1000);
    logs->add(log);
    state.logs = logs;
    m_state.setAppState(std::move(state));
    if (log.logLevel == LogLevel::error)
        m_state.showNotifier(log.payload);
}

void CoreEventView::onDelay(const Delay &delay) {
    m_controller.setDelay(delay);
    QPointer<AppController> controller(&m_controller);
    debouncer().call(
        FunctionTag::updateDelay,
        [controller] {
            if (controller)
                controller->updateGroupsDebounce();
        },
        std::chrono::seconds(5));
}

void CoreEventView::onRequest(const TrackerInfo &info) {
    AppState state = m_state.appState();
    auto requests = state.requests ? state.requests->copy() : FixedList<TrackerInfo>::create(1000);
    requests->add(info);
    state.requests = requests;
    m_state.setAppState(std::move(state));
}

void CoreEventView::onLoaded(const QString &providerName) {
    detach(loadProvider(providerName));
}

QCoro::Task<void> CoreEventView::loadProvider(QString name) {
    QPointer<CoreEventView> self(this);
    const Expected<std::optional<ExternalProvider>> provider = co_await m_core.getExternalProvider(name);
    if (!self)
        co_return;
    if (provider && *provider) {
        AppState state = m_state.appState();
        for (ExternalProvider &existing : state.providers) {
            if (existing.name == (*provider)->name) {
                existing = **provider;
                m_state.setAppState(std::move(state));
                break;
            }
        }
    }
    QPointer<AppController> controller(&m_controller);
    debouncer().call(
        FunctionTag::loadedProvider,
        [controller] {
            if (controller)
                controller->updateGroupsDebounce();
        },
        std::chrono::seconds(5));
}

void CoreEventView::onCrash(const QString &message) {
    detach(crash(message));
}

QCoro::Task<void> CoreEventView::crash(QString message) {
    if (!m_state.isDisconnectExpected && m_isForeground())
        m_state.showNotifier(message);
    m_state.isDisconnectExpected = false;
    if (m_state.appState().coreStatus != CoreStatus::connected)
        co_return;
    AppState state = m_state.appState();
    state.coreStatus = CoreStatus::disconnected;
    m_state.setAppState(std::move(state));
    co_await m_core.shutdown();
}

void CoreEventView::onStaleDisconnect() {
    // An older connection's end says nothing of the live core; it only answers an expected one.
    m_state.isDisconnectExpected = false;
}

} // namespace ravik
