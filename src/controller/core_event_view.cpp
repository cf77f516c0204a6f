// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/core_event_view.h"

#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "foundation/debouncer.h"
#include "foundation/detach.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

#include <QPointer>

namespace ravik {

CoreEventView::CoreEventView(StateHub &hub, CoreController &core, AppController &controller,
                             CoreEventManager &events, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_state(hub.globalState())
    , m_core(core)
    , m_controller(controller)
    , m_events(events) {
    m_events.addListener(this);
    // A new profile set-up applies the profile again; new live settings go to the core as they
    // are. Both providers tell only of a change of their value.
    connect(&m_hub.needSetupProvider(), &StateNode::changed, this,
            [this] { m_controller.handleChangeProfile(); });
    connect(&m_hub.updateParamsProvider(), &StateNode::changed, this,
            [this] { m_controller.updateClashConfigDebounce(); });
    m_openLogs = m_hub.appSettingProvider().value().openLogs;
    if (m_openLogs)
        m_core.startLog();
    else
        m_core.stopLog();
    connect(&m_hub.appSettingProvider(), &StateNode::changed, this, &CoreEventView::followLogSetting);
}

CoreEventView::~CoreEventView() {
    m_events.removeListener(this);
}

void CoreEventView::followLogSetting() {
    const bool openLogs = m_hub.appSettingProvider().value().openLogs;
    if (openLogs == m_openLogs)
        return;
    m_openLogs = openLogs;
    if (openLogs)
        m_core.startLog();
    else
        m_core.stopLog();
}

void CoreEventView::onLog(const Log &log) {
    m_hub.logsProvider().addLog(log);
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
    m_hub.requestsProvider().addRequest(info);
}

void CoreEventView::onLoaded(const QString &providerName) {
    detach(loadProvider(providerName));
}

QCoro::Task<void> CoreEventView::loadProvider(QString name) {
    QPointer<CoreEventView> self(this);
    const Expected<std::optional<ExternalProvider>> provider = co_await m_core.getExternalProvider(name);
    if (!self)
        co_return;
    if (provider)
        m_hub.providersProvider().setProvider(*provider);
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
    const bool expected = m_state.isDisconnectExpected;
    // The link's own word for a lost connection is not the user's.
    if (message == QLatin1StringView(lostConnectionMessage))
        message = appLocalizations().core_connectionLost();
    else if (message == QLatin1StringView(hungCoreMessage))
        message = appLocalizations().core_notAnswering();
    // The core of a run the user stopped: its end is no news (a hang found by the stop's own call).
    if (!expected && m_isForeground() && !m_controller.isCoreLossTold())
        m_state.showStateNotifier(message, MessageTopic::proxyState);
    m_state.isDisconnectExpected = false;
    if (m_hub.coreStatusProvider().value() != CoreStatus::connected)
        co_return;
    m_hub.coreStatusProvider().connectionLost();
    QPointer<CoreEventView> self(this);
    QPointer<AppController> controller(&m_controller);
    co_await m_core.shutdown();
    // A loss nobody planned, while the proxy runs: the traffic of the whole desktop goes through
    // the mixed port, so the core is brought back, or the proxy stopped.
    if (!expected && self && controller)
        co_await controller->recoverCore();
}

void CoreEventView::onStaleDisconnect() {
    // An older connection's end says nothing of the live core; it only answers an expected one.
    m_state.isDisconnectExpected = false;
}

} // namespace ravik
