// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's nodes, groups and mode: the profile's choices, the switch in the
// core, the group list, delays and the outbound mode.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "foundation/debouncer.h"
#include "foundation/detach.h"
#include "foundation/print.h"
#include "state/global_state.h"

namespace ravik {

// Records the user's choices of proxy, group and outbound mode, and refreshes what the app state
// shows of the core's groups, providers and delays. A proxy choice is written to the current
// profile first and then sent to the core; if the core refuses, the profile entry is rolled back.
// The refreshes run the other way: they await the core's answer and then replace the matching part
// of the app state. Coroutines that touch the controller after an await hold a QPointer to it,
// because it may be destroyed while they are suspended.
void AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) {
    auto profile = currentProfile();
    // The contains test matters because value() returns an empty string for a missing key, so an
    // empty proxyName without an entry would otherwise pass as already stored.
    if (!profile ||
        (profile->selectedMap.contains(groupName) && profile->selectedMap.value(groupName) == proxyName))
        return;
    profile->selectedMap.insert(groupName, proxyName);
    setProfile(*profile);
}

// Returns the core's error, empty on success. The names are taken by value so that they live in
// the coroutine's frame across the await.
QCoro::Task<QString> AppController::changeProxy(QString groupName, QString proxyName) {
    const auto before = currentProfile();
    // Kept optional so that a rollback can tell "no entry" from an entry holding an empty name:
    // the first is removed, the second put back.
    const std::optional<QString> previous = before && before->selectedMap.contains(groupName)
                                                ? std::optional(before->selectedMap.value(groupName))
                                                : std::nullopt;
    updateCurrentSelectedMap(groupName, proxyName);
    QPointer<AppController> self(this);
    ChangeProxyParams params{groupName, proxyName};
    const QString error = co_await m_core.changeProxy(std::move(params));
    if (!self)
        co_return error;
    if (!error.isEmpty()) {
        // The core kept its old choice: so does the profile, unless another choice came since.
        auto profile = currentProfile();
        // The id test covers a switch to another profile during the await, the value test a newer
        // choice. With A stored, B refused and C chosen meanwhile, the entry reads C, not B, and
        // stays.
        if (profile && before && profile->id == before->id &&
            profile->selectedMap.value(groupName) == proxyName) {
            if (previous)
                profile->selectedMap.insert(groupName, *previous);
            else
                profile->selectedMap.remove(groupName);
            setProfile(*profile);
        }
        m_state.showNotifier(error);
        co_return error;
    }
    if (m_state.config().appSetting.closeConnections)
        m_core.closeConnections();
    addCheckIpNumDebounce();
    co_return error;
}

void AppController::changeProxyDebounce(const QString &groupName, const QString &proxyName) {
    QPointer<AppController> self(this);
    debouncer().call(FunctionTag::changeProxy, [self, groupName, proxyName] {
        if (!self)
            return;
        // The inner coroutine captures nothing and takes its data as parameters: those are copied
        // into its frame, while captures would die with the temporary lambda at the first
        // suspension.
        detach([](QPointer<AppController> controller, QString group, QString proxy) -> QCoro::Task<void> {
            const QString error = co_await controller->changeProxy(group, proxy);
            // changeProxy has already shown the error, and the groups are refreshed whether it
            // succeeded or not.
            Q_UNUSED(error)
            if (controller)
                controller->updateGroupsDebounce();
        }(self, groupName, proxyName));
    });
}

void AppController::updateCurrentGroupName(const QString &name) {
    auto profile = currentProfile();
    if (!profile || profile->currentGroupName == name)
        return;
    profile->currentGroupName = name;
    setProfile(*profile);
}

QCoro::Task<void> AppController::updateGroups() {
    commonPrint().log(QStringLiteral("updateGroups"));
    QPointer<AppController> self(this);
    // A set-up begun meanwhile changes what the core holds and asks for the groups itself after
    // it: an answer about the configuration before it is dropped.
    const quint64 setups = m_setups;
    QList<Group> groups;
    // Only an empty answer is asked for again: empty, empty, then two groups takes three requests
    // and stores the two. Config and profile are read anew for each attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Config &config = m_state.config();
        const auto profile = currentProfile();
        const SelectedMap selected = profile ? SelectedMap(profile->selectedMap) : SelectedMap();
        auto request = m_core.getProxiesGroups(config.appSetting.testUrl, m_state.appState().delayMap,
                                               selected, config.proxiesStyle.sortType);
        const Expected<QList<Group>> result = co_await request;
        if (!self)
            co_return;
        if (setups != m_setups)
            co_return;
        // A failure ends the attempts with groups still empty, so the update below clears the
        // shown list, as three empty answers do.
        if (!result)
            break;
        if (!result->isEmpty()) {
            groups = *result;
            break;
        }
    }
    updateAppState([&groups](AppState &s) { s.groups = groups; });
}

void AppController::updateGroupsDebounce() {
    debounce(FunctionTag::updateGroups, [](AppController &c) { detach(c.updateGroups()); });
}

QCoro::Task<void> AppController::updateProviders() {
    QPointer<AppController> self(this);
    const Expected<QList<ExternalProvider>> providers = co_await m_core.getExternalProviders();
    if (!self)
        co_return;
    // A failed request counts as an empty list and replaces the providers shown before.
    const QList<ExternalProvider> list = providers.valueOr({});
    updateAppState([&list](AppState &s) { s.providers = list; });
}

void AppController::setDelay(const Delay &delay) {
    // Keyed by test URL first, then by name, so one proxy tested against two URLs keeps both
    // delays.
    updateAppState([&delay](AppState &s) { s.delayMap[delay.url][delay.name] = delay.value; });
}

void AppController::addSortNum() {
    updateAppState([](AppState &s) { ++s.sortNum; });
}

QCoro::Task<void> AppController::delayTest(QList<Proxy> proxies, QList<Group> groups,
                                           QMap<QString, QString> selectedMap, QString testUrl) {
    QPointer<AppController> self(this);
    DelayTestContext context;
    context.groups = std::move(groups);
    context.selectedMap = std::move(selectedMap);
    context.defaultTestUrl = std::move(testUrl);
    // The test may still report after the controller is gone, so both callbacks check the guarded
    // pointer first.
    context.setDelay = [self](const Delay &delay) {
        if (self)
            self->setDelay(delay);
    };
    context.addSortNum = [self] {
        if (self)
            self->addSortNum();
    };
    // The ravik:: prefix is needed, as the member of the same name would hide the free function
    // here.
    auto testing = ravik::delayTest(m_core, std::move(proxies), std::move(context));
    co_await testing;
}

QString AppController::getRealTestUrl() const {
    return m_state.config().appSetting.testUrl;
}

void AppController::addCheckIpNumDebounce() {
    debounce(FunctionTag::addCheckIpNum,
             [](AppController &c) { c.updateAppState([](AppState &s) { ++s.checkIpNum; }); });
}

void AppController::changeMode(Mode mode) {
    updateConfig([mode](Config &c) { c.patchClashConfig.mode = mode; });
    // Global mode also makes GLOBAL the current group; the other modes leave the group as it was.
    if (mode == Mode::global)
        updateCurrentGroupName(QStringLiteral("GLOBAL"));
    addCheckIpNumDebounce();
}

void AppController::updateMode() {
    updateConfig([](Config &c) {
        const Mode mode = c.patchClashConfig.mode;
        // Steps through rule, global, direct and back to rule.
        c.patchClashConfig.mode = mode == Mode::rule     ? Mode::global
                                  : mode == Mode::global ? Mode::direct
                                                         : Mode::rule;
    });
}

} // namespace ravik
