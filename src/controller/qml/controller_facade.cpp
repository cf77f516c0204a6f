// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/qml/controller_facade.h"

#include "controller/app_controller.h"
#include "core/controller.h"
#include "providers/state_hub.h"
#include "state/global_state.h"

#include <QCoro/QCoroQml>
#include <QPointer>

namespace ravik {

namespace {

// Matches the spelling that json::enumName gives, case included, so "Rule" finds nothing. A mode
// missing from this list is refused even when the enum has it.
std::optional<Mode> modeNamed(const QString &text) {
    for (Mode mode : {Mode::rule, Mode::global, Mode::direct})
        if (json::enumName(mode) == text)
            return mode;
    return std::nullopt;
}

} // namespace

ControllerFacade::ControllerFacade(StateHub &hub, Targets targets, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_targets(std::move(targets)) {
    // Asks the target directly instead of through controller(), so the first value is set without
    // a signal. An empty function counts as no controller.
    m_available = m_targets.controller && m_targets.controller() != nullptr;
}

ControllerFacade *ControllerFacade::create(QQmlEngine *, QJSEngine *) {
    // The static local makes each call return the same object, whichever engine asks. The task
    // types are registered before QML can get a task from it.
    static auto *instance = [] {
        QCoro::Qml::registerTypes();
        Targets targets;
        targets.controller = [] { return globalState().appController(); };
        auto *facade = new ControllerFacade(stateHub(), std::move(targets));
        // Lives as long as the process's state; QML must never delete it.
        QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
        return facade;
    }();
    // The block above runs once, so a later call needs this look to notice a controller made or
    // lost since.
    instance->refresh();
    return instance;
}

AppController *ControllerFacade::controller() {
    AppController *target = m_targets.controller ? m_targets.controller() : nullptr;
    // The application makes its controller after QML may have read `available`.
    if ((target != nullptr) != m_available) {
        // Stored before the signal: a handler that reads `available` sees the new value, and one
        // that calls back into the facade finds no change and does not emit again.
        m_available = target != nullptr;
        Q_EMIT availableChanged();
    }
    return target;
}

// Gives the value of the last look and makes no new one, so reading the property never emits.
// controller() brings it up to date.
bool ControllerFacade::available() const {
    return m_available;
}

void ControllerFacade::refresh() {
    controller();
}

// ---- start and stop ---------------------------------------------------------------------------

QCoro::Task<QVariant> ControllerFacade::runStatus(bool start) {
    // Both objects may be destroyed while the coroutine waits, hence the guarded pointers.
    QPointer<ControllerFacade> self(this);
    QPointer<AppController> target(controller());
    if (target) {
        auto updating = target->updateStatus(start);
        co_await updating;
    }
    // The answer is read from the provider after the wait and does not echo `start`: a start that
    // leaves the proxy stopped resolves to false.
    co_return self ? QVariant(self->m_hub.isStartProvider().value()) : QVariant(false);
}

// A QCoro task begins at the call and runs to its first wait, so the work goes on even when QML
// attaches no `then`.
QCoro::QmlTask ControllerFacade::start() {
    return runStatus(true);
}

QCoro::QmlTask ControllerFacade::stop() {
    return runStatus(false);
}

QCoro::QmlTask ControllerFacade::toggleStart() {
    // The direction is fixed at the call. Two toggles made before the provider changes both ask
    // for the same state.
    return runStatus(!m_hub.isStartProvider().value());
}

// ---- mode and nodes ---------------------------------------------------------------------------

bool ControllerFacade::setMode(const QString &text) {
    const std::optional<Mode> mode = modeNamed(text);
    AppController *target = controller();
    if (!mode || !target)
        return false;
    target->changeMode(*mode);
    return true;
}

void ControllerFacade::selectProxy(const QString &groupName, const QString &proxyName) {
    AppController *target = controller();
    if (!target)
        return;
    // Recorded whether or not the proxy runs; only the switch of the core depends on that.
    target->updateCurrentSelectedMap(groupName, proxyName);
    if (m_hub.isStartProvider().value())
        target->changeProxyDebounce(groupName, proxyName);
}

// The names are taken by value because the caller's references may be gone once the coroutine has
// waited.
QCoro::Task<QVariant> ControllerFacade::runChangeProxy(QString groupName, QString proxyName) {
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(unavailableText());
    auto changing = target->changeProxy(std::move(groupName), std::move(proxyName));
    const QString error = co_await changing;
    co_return QVariant(error);
}

QCoro::QmlTask ControllerFacade::changeProxy(const QString &groupName, const QString &proxyName) {
    return runChangeProxy(groupName, proxyName);
}

void ControllerFacade::setCurrentGroup(const QString &groupName) {
    if (AppController *target = controller())
        target->updateCurrentGroupName(groupName);
}

QCoro::Task<QVariant> ControllerFacade::runDelayTest(QString groupName) {
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(qint64(0));
    CoreController &core = target->core();
    const QList<Group> groups = m_hub.groupsProvider().value();
    QList<Proxy> proxies;
    // An unknown group name leaves the list empty, and the task then resolves to 0.
    for (const Group &group : groups)
        if (group.name == groupName)
            proxies = group.all;
    DelayTestContext context;
    context.groups = groups;
    context.selectedMap = m_hub.selectedMapProvider().value();
    context.defaultTestUrl = m_hub.getRealTestUrlProvider().value();
    // The callbacks hold the guarded pointer by value, so a result that comes after the controller
    // is gone is dropped.
    context.setDelay = [target](const Delay &delay) {
        if (target)
            target->setDelay(delay);
    };
    context.addSortNum = [target] {
        if (target)
            target->addSortNum();
    };
    // Counted before the list is moved away below. It counts members, not successes: 12 proxies of
    // which 3 give no delay still resolve to 12.
    const qint64 tested = proxies.size();
    auto testing = ravik::delayTest(core, std::move(proxies), std::move(context));
    co_await testing;
    co_return QVariant(tested);
}

QCoro::QmlTask ControllerFacade::delayTest(const QString &groupName) {
    return runDelayTest(groupName);
}

// ---- profiles ---------------------------------------------------------------------------------

QCoro::Task<QVariant> ControllerFacade::runAddProfile(QString url) {
    QPointer<ControllerFacade> self(this);
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(false);
    // Success is judged by growth of the list: 3 profiles before and 4 after give true, still 3
    // gives false.
    const qsizetype before = m_hub.profilesProvider().value().size();
    auto adding = target->addProfileFormURL(std::move(url));
    co_await adding;
    co_return QVariant(self && self->m_hub.profilesProvider().value().size() > before);
}

QCoro::QmlTask ControllerFacade::addProfileFromUrl(const QString &url) {
    return runAddProfile(url);
}

QCoro::Task<QVariant> ControllerFacade::runUpdateProfile(QString id) {
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(unavailableText());
    // A copy, so the download does not depend on the provider's list staying unchanged during the
    // wait.
    const std::optional<Profile> profile = getProfile(m_hub.profilesProvider().value(), id);
    if (!profile)
        co_return QVariant(QStringLiteral("no such profile"));
    auto updating = target->updateProfile(*profile);
    const Expected<Profile> updated = co_await updating;
    if (!updated)
        co_return QVariant(updated.error());
    // Checked again because the controller may have gone during the download; the result is then
    // not stored, yet the task still resolves to the empty text.
    if (target)
        target->setProfile(*updated);
    co_return QVariant(QString());
}

QCoro::QmlTask ControllerFacade::updateProfile(const QString &id) {
    return runUpdateProfile(id);
}

bool ControllerFacade::setCurrentProfile(const QString &id) {
    // The controller is not used below, but without one the choice is refused.
    if (!controller() || !getProfile(m_hub.profilesProvider().value(), id))
        return false;
    m_hub.currentProfileIdProvider().setValue(id);
    return true;
}

void ControllerFacade::deleteProfile(const QString &id) {
    if (AppController *target = controller())
        target->deleteProfile(id);
}

// ---- toggles ----------------------------------------------------------------------------------

void ControllerFacade::setTunEnabled(bool enabled) {
    AppController *target = controller();
    // updateTun() takes no wanted value, so it is called only when the setting differs from the
    // one asked for. Asking for "on" while it is on does nothing.
    if (target && m_hub.patchClashConfigProvider().value().tun.enable != enabled)
        target->updateTun();
}

void ControllerFacade::setSystemProxy(bool enabled) {
    AppController *target = controller();
    // The same comparison as for tun, against the network setting.
    if (target && m_hub.networkSettingProvider().value().systemProxy != enabled)
        target->updateSystemProxy();
}

void ControllerFacade::setAutoLaunch(bool enabled) {
    AppController *target = controller();
    if (target && m_hub.appSettingProvider().value().autoLaunch != enabled)
        target->updateAutoLaunch();
}

// ---- leaving ----------------------------------------------------------------------------------

QCoro::Task<QVariant> ControllerFacade::runLeave(bool exit) {
    QPointer<AppController> target(controller());
    if (!target)
        co_return QVariant(false);
    if (exit) {
        auto leaving = target->handleExit();
        co_await leaving;
    } else {
        auto leaving = target->handleBackOrExit();
        co_await leaving;
    }
    // True says that a controller was there and its operation finished, not whether the window was
    // hidden or the application left.
    co_return QVariant(true);
}

QCoro::QmlTask ControllerFacade::backOrExit() {
    return runLeave(false);
}

QCoro::QmlTask ControllerFacade::exit() {
    return runLeave(true);
}

// Static, so a coroutine can use it without touching the facade. It stands in the place of an
// error text, where an empty string would mean success.
QString ControllerFacade::unavailableText() {
    return QStringLiteral("the controller is not running");
}

} // namespace ravik
