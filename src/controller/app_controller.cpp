// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/app_controller.h"

#include "common/debouncer.h"
#include "common/detach.h"
#include "common/path.h"
#include "common/preferences.h"
#include "common/print.h"
#include "common/system/system.h"
#include "common/utils.h"
#include "core/controller.h"
#include "l10n/app_localizations.h"
#include "providers/state_hub.h"
#include "state/global_state.h"
#include "state/profile_files.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

namespace ravik {

namespace {

QString addProfileTitle() {
    const AppLocalizations &texts = appLocalizations();
    return texts.add() + texts.profile();
}

} // namespace

AppController::AppController(GlobalState &state, CoreController &core, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_core(core) {
    setSystemOperations({});
    setProfileOperations({});
}

void AppController::setProfileOperations(ProfileOperations operations) {
    GlobalState *state = &m_state;
    CoreController *core = &m_core;
    if (!operations.getSetupState)
        operations.getSetupState = [state](const std::optional<QString> &id) {
            return state->getSetupState(id);
        };
    if (!operations.setupConfig)
        operations.setupConfig = [state](ClashConfig patch, SetupState setup) {
            return state->setupConfig(std::move(patch), std::move(setup));
        };
    if (!operations.update)
        operations.update = [core](Profile profile) -> QCoro::Task<Expected<Profile>> {
            const ProfileExtension extension(std::move(profile), core);
            auto updating = extension.update();
            co_return co_await updating;
        };
    if (!operations.checkAndUpdate)
        operations.checkAndUpdate = [core](Profile profile) -> QCoro::Task<Expected<Profile>> {
            const ProfileExtension extension(profile, core);
            auto checking = extension.checkAndUpdate();
            const QString error = co_await checking;
            if (!error.isEmpty())
                co_return unexpected(error);
            co_return profile;
        };
    m_profiles = std::move(operations);
}

AppController::~AppController() = default;

void AppController::setStateHub(StateHub *hub) {
    m_hub = hub;
}

void AppController::loadingStart() {
    if (m_hub)
        m_hub->loadingProvider().start();
    else
        updateAppState([](AppState &s) { s.loading = true; });
}

void AppController::loadingStop() {
    if (m_hub)
        m_hub->loadingProvider().stop();
    else
        updateAppState([](AppState &s) { s.loading = false; });
}

void AppController::debounce(FunctionTag tag, std::function<void(AppController &)> run,
                             std::chrono::milliseconds wait) {
    debouncer().call(
        tag,
        [self = QPointer<AppController>(this), run = std::move(run)] {
            if (self)
                run(*self);
        },
        wait);
}

QCoro::Task<void> AppController::guardedRun(QCoro::Task<Expected<bool>> (AppController::*operation)()) {
    std::function<QCoro::Task<Expected<bool>>()> action = [self = QPointer<AppController>(this),
                                                           operation]() -> QCoro::Task<Expected<bool>> {
        if (!self)
            co_return true;
        co_return co_await (self.data()->*operation)();
    };
    auto run = safeRun<bool>(std::move(action));
    const std::optional<bool> done = co_await run;
    Q_UNUSED(done)
}

void AppController::reportFailure(const QString &title, const QString &error) {
    commonPrint().log(title + QStringLiteral("===> ") + error, LogLevel::warning);
    m_state.showNotifier(error);
}

void AppController::setSystemOperations(SystemOperations operations) {
    if (!operations.authorizeCore)
        operations.authorizeCore = []() { return ravik::system().authorizeCore(); };
    if (!operations.back)
        operations.back = []() { return ravik::system().back(); };
    if (!operations.exit)
        operations.exit = []() { detach(ravik::system().exit()); };
    if (!operations.preferencesOpened)
        operations.preferencesOpened = []() { return preferences().isInit(); };
    if (!operations.preferencesPath)
        operations.preferencesPath = []() { return preferences().filePath(); };
    if (!operations.saveConfig)
        operations.saveConfig = [](Config config) { return preferences().saveConfig(std::move(config)); };
    m_system = std::move(operations);
}

// ---- state access -----------------------------------------------------------------------

std::optional<Profile> AppController::currentProfile() const {
    const Config &config = m_state.config();
    if (!config.currentProfileId)
        return std::nullopt;
    return getProfile(config.profiles, *config.currentProfileId);
}

void AppController::updateConfig(const std::function<void(Config &)> &change) {
    Config config = m_state.config();
    change(config);
    if (config == m_state.config())
        return;
    m_state.setConfig(std::move(config));
}

void AppController::updateAppState(const std::function<void(AppState &)> &change) {
    AppState state = m_state.appState();
    change(state);
    if (state == m_state.appState())
        return;
    m_state.setAppState(std::move(state));
}

SetupState AppController::setupStateOf(const std::optional<QString> &profileId) const {
    if (m_profiles.getSetupState)
        return m_profiles.getSetupState(profileId);
    const Config &config = m_state.config();
    SetupState state;
    state.profileId = profileId;
    if (profileId) {
        if (const auto profile = getProfile(config.profiles, *profileId)) {
            if (profile->lastUpdateDate)
                state.profileLastUpdateDate = profile->lastUpdateDate->toMSecsSinceEpoch();
            state.overwriteType = profile->overwrite.type;
        }
    }
    state.overrideDns = config.overrideDns;
    if (config.overrideDns)
        state.dns = config.patchClashConfig.dns;
    return state;
}

UpdateParams AppController::updateParamsOf(const Config &config) {
    return ravik::updateParamsOf(config.patchClashConfig, config.networkProps.routeMode);
}

// ---- lifecycle ----------------------------------------------------------------------------

QCoro::Task<void> AppController::init() {
    QPointer<AppController> self(this);
    detach(updateTray());
    detach(autoUpdateProfiles());
    detach(shell().autoLaunch->updateStatus(m_state.config().appSetting.autoLaunch));
    if (m_state.config().appSetting.silentLaunch)
        detach(shell().window->hide());
    else
        detach(shell().window->show());
    co_await _handlePreference();
    if (!self)
        co_return;
    _handlerDisclaimer();
    co_await _connectCore();
    if (!self)
        co_return;
    co_await _initCore();
    if (!self)
        co_return;
    co_await _initStatus();
    if (!self)
        co_return;
    updateAppState([](AppState &s) { s.isInit = true; });
}

QCoro::Task<void> AppController::_handlePreference() {
    if (m_system.preferencesOpened())
        co_return;
    const AppLocalizations &texts = appLocalizations();
    auto asking = m_state.showMessage(texts.cacheCorrupt(), texts.tip());
    const std::optional<bool> confirmed = co_await asking;
    if (confirmed.value_or(false)) {
        const QString path = m_system.preferencesPath();
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
    }
    co_await handleExit();
}

void AppController::_handlerDisclaimer() {
    updateConfig([](Config &c) { c.appSetting.disclaimerAccepted = true; });
}

QCoro::Task<void> AppController::_connectCore() {
    updateAppState([](AppState &s) { s.coreStatus = CoreStatus::connecting; });
    QPointer<AppController> self(this);
    const QString reason = co_await m_core.preload();
    if (!self)
        co_return;
    if (!reason.isEmpty()) {
        updateAppState([](AppState &s) { s.coreStatus = CoreStatus::disconnected; });
        m_state.showNotifier(reason);
        co_return;
    }
    updateAppState([](AppState &s) { s.coreStatus = CoreStatus::connected; });
}

QCoro::Task<void> AppController::_initCore() {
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
    co_await applyProfile();
}

QCoro::Task<void> AppController::_initStatus() {
    const bool run = m_state.isStart() || m_state.config().appSetting.autoRun;
    QPointer<AppController> self(this);
    co_await updateStatus(run);
    if (self && !run)
        addCheckIpNumDebounce();
}

QCoro::Task<void> AppController::tryStartCore() {
    if (m_core.isCompleted())
        co_return;
    m_state.isDisconnectExpected = true;
    co_await reconnect();
}

QCoro::Task<void> AppController::restartCore() {
    QPointer<AppController> self(this);
    m_state.isDisconnectExpected = true;
    co_await m_core.shutdown();
    if (self)
        co_await reconnect();
}

QCoro::Task<void> AppController::reconnect() {
    QPointer<AppController> self(this);
    co_await _connectCore();
    if (!self)
        co_return;
    co_await _initCore();
    if (!self)
        co_return;
    updateAppState([](AppState &s) { s.isInit = true; });
    // A running proxy gets the new core's listener and its tick back.
    if (m_state.appState().runTime)
        co_await m_state.handleStart();
}

QCoro::Task<void> AppController::updateStatus(bool isStart) {
    // One change at a time, and the last request wins: a request made while a change runs only
    // records what is wanted; the running change applies it when it ends.
    m_wantedStart = isStart;
    ++m_statusRequests;
    if (m_statusRunning)
        co_return;
    QPointer<AppController> self(this);
    m_statusRunning = true;
    quint64 applied = 0;
    do {
        applied = m_statusRequests;
        auto updating = _updateStatus(m_wantedStart);
        co_await updating;
        if (!self)
            co_return;
    } while (applied != m_statusRequests);
    m_statusRunning = false;
}

QCoro::Task<void> AppController::_updateStatus(bool isStart) {
    QPointer<AppController> self(this);
    if (isStart) {
        co_await tryStartCore();
        if (!self)
            co_return;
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
        co_await m_state.handleStart(std::move(tasks));
        if (!self)
            co_return;
        // The run time shows the proxy running from now on, before the first tick.
        updateRunTime();
        const SetupState current = setupStateOf(m_state.config().currentProfileId);
        if (current.needSetup(m_state.lastSetupState))
            applyProfileDebounce();
        else
            addCheckIpNumDebounce();
        co_return;
    }
    co_await m_state.handleStop();
    if (!self)
        co_return;
    m_core.resetTraffic();
    updateAppState([](AppState &s) {
        s.traffics = FixedList<Traffic>::create(30);
        s.totalTraffic = Traffic();
        s.runTime.reset();
    });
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

QCoro::Task<void> AppController::setupClashConfig() {
    co_await guardedRun(&AppController::_setupClashConfig);
}

QCoro::Task<Expected<bool>> AppController::_setupClashConfig() {
    QPointer<AppController> self(this);
    if (const auto profile = currentProfile(); profile && m_profiles.checkAndUpdate) {
        auto checking = m_profiles.checkAndUpdate(*profile);
        const Expected<Profile> checked = co_await checking;
        if (!self)
            co_return true;
        if (!checked)
            co_return unexpected(checked.error());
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
    auto setup = m_profiles.setupConfig(config, setupState);
    const Expected<QString> sent = co_await setup;
    if (!self)
        co_return true;
    if (!sent)
        co_return unexpected(sent.error());
    if (!sent->isEmpty())
        co_return unexpected(*sent);
    // Recorded only once the core took it: after a failure the next start sets up again.
    m_state.lastSetupState = setupState;
    co_return true;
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

void AppController::handleChangeProfile() {
    updateAppState([](AppState &s) { s.delayMap.clear(); });
    detach(applyProfile());
    updateAppState([](AppState &s) {
        s.logs = FixedList<Log>::create(500);
        s.requests = FixedList<TrackerInfo>::create(500);
    });
}

QCoro::Task<void> AppController::handleBackOrExit() {
    if (m_state.appState().backBlock)
        co_return;
    if (m_state.config().appSetting.minimizeOnExit) {
        QPointer<AppController> self(this);
        co_await savePreferences();
        if (self)
            co_await m_system.back();
        co_return;
    }
    co_await handleExit();
}

QCoro::Task<void> AppController::handleExit() {
    if (m_exiting)
        co_return;
    m_exiting = true;
    auto fallback = m_system.exit;
    QTimer::singleShot(m_exitFallback, this, [fallback] { fallback(); });
    QPointer<AppController> self(this);
    co_await savePreferences();
    if (!self)
        co_return;
    const std::optional<bool> stopped = co_await shell().proxy->stopProxy();
    Q_UNUSED(stopped)
    if (!self)
        co_return;
    co_await m_core.destroy();
    if (!self)
        co_return;
    commonPrint().log(QStringLiteral("exit"));
    m_system.exit();
}

QCoro::Task<void> AppController::savePreferences() {
    commonPrint().log(QStringLiteral("save preferences"));
    auto saving = m_system.saveConfig(m_state.config());
    const bool saved = co_await saving;
    Q_UNUSED(saved)
}

void AppController::savePreferencesDebounce() {
    debounce(
        FunctionTag::savePreferences, [](AppController &c) { detach(c.savePreferences()); },
        std::chrono::seconds(3));
}

QCoro::Task<void> AppController::updateTray() {
    if (!shell().tray)
        co_return;
    const Config &config = m_state.config();
    TrayState tray;
    tray.mode = config.patchClashConfig.mode;
    tray.port = config.patchClashConfig.mixedPort;
    tray.autoLaunch = config.appSetting.autoLaunch;
    tray.systemProxy = config.networkProps.systemProxy;
    tray.tunEnable = config.patchClashConfig.tun.enable;
    tray.isStart = m_state.appState().runTime.has_value();
    tray.locale = config.appSetting.locale;
    tray.brightness = m_state.appState().brightness;
    tray.groups = m_state.appState().groups;
    if (const auto profile = currentProfile())
        tray.selectedMap = profile->selectedMap;
    tray.showTrayTitle = config.appSetting.showTrayTitle;
    auto updating = shell().tray->update(std::move(tray));
    co_await updating;
}

// ---- profiles -----------------------------------------------------------------------------

QCoro::Task<void> AppController::addProfile(Profile profile) {
    setProfile(profile);
    if (!m_state.config().currentProfileId)
        updateConfig([&profile](Config &c) { c.currentProfileId = profile.id; });
    co_return;
}

QCoro::Task<void> AppController::addProfileFormURL(QString url) {
    toPage();
    QPointer<AppController> self(this);
    std::function<QCoro::Task<Expected<Profile>>()> action = [self, url]() -> QCoro::Task<Expected<Profile>> {
        if (!self || !self->m_profiles.update)
            co_return unexpected(QStringLiteral("no profile download"));
        const Profile fresh = Profile::normal(url);
        auto download = self->m_profiles.update(fresh);
        co_return co_await download;
    };
    const QString title = addProfileTitle();
    auto run = safeRun<Profile>(std::move(action), title);
    const std::optional<Profile> profile = co_await run;
    if (!self || !profile)
        co_return;
    auto adding = addProfile(*profile);
    co_await adding;
}

QCoro::Task<void> AppController::initLink() {
    QPointer<AppController> self(this);
    LinkManager::InstallConfig callback = [self](const QString &url) {
        if (self)
            detach(self->handleInstallConfig(url));
    };
    auto listening = shell().linkManager->initAppLinksListen(std::move(callback));
    co_await listening;
}

QCoro::Task<void> AppController::handleInstallConfig(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https")) {
        // Only web addresses are downloaded: a link must not make the client read local files.
        commonPrint().log(QStringLiteral("app link refused: not an http or https URL"), LogLevel::warning);
        m_state.showNotifier(QStringLiteral("Only http and https subscription links can be added"));
        co_return;
    }
    const AppLocalizations &texts = appLocalizations();
    const QString message = texts.doYouWantToPass() + QStringLiteral(" <u>") + url.toHtmlEscaped() +
                            QStringLiteral("</u> ") + texts.create() + texts.profile();
    QPointer<AppController> self(this);
    const QString title = addProfileTitle();
    auto asking = m_state.showMessage(message, title);
    const std::optional<bool> confirmed = co_await asking;
    if (self && confirmed.value_or(false))
        detach(addProfileFormURL(parsed.toString()));
}

QCoro::Task<Expected<Profile>> AppController::updateProfile(Profile profile) {
    if (!m_profiles.update)
        co_return unexpected(QStringLiteral("no profile download"));
    QPointer<AppController> self(this);
    auto download = m_profiles.update(profile);
    const Expected<Profile> updated = co_await download;
    if (!self || !updated)
        co_return updated;
    setProfile(*updated);
    if (m_state.config().currentProfileId == profile.id)
        applyProfileDebounce(true);
    co_return updated;
}

void AppController::setProfileAndAutoApply(const Profile &profile) {
    setProfile(profile);
    if (m_state.config().currentProfileId == profile.id)
        applyProfileDebounce(true);
}

void AppController::setProfile(const Profile &profile) {
    updateConfig([&profile](Config &c) {
        Profile stored = profile;
        stored.label = getLabel(c.profiles, profile.label, profile.id);
        for (Profile &existing : c.profiles) {
            if (existing.id == profile.id) {
                existing = std::move(stored);
                return;
            }
        }
        c.profiles.append(std::move(stored));
    });
}

QCoro::Task<void> AppController::autoUpdateProfiles() {
    const QList<Profile> profiles = m_state.config().profiles;
    QPointer<AppController> self(this);
    for (const Profile &profile : profiles) {
        if (!profile.autoUpdate)
            continue;
        if (profile.lastUpdateDate) {
            const QDateTime due = profile.lastUpdateDate->addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
            if (!(due < QDateTime::currentDateTime()))
                continue;
        }
        if (profile.url.isEmpty())
            continue;
        auto updating = updateProfile(profile);
        const Expected<Profile> updated = co_await updating;
        if (!self)
            co_return;
        if (!updated)
            commonPrint().log(updated.error(), LogLevel::warning);
    }
}

void AppController::deleteProfile(const QString &id) {
    const bool wasCurrent = m_state.config().currentProfileId == id;
    updateConfig([&id](Config &c) { c.profiles.removeIf([&id](const Profile &p) { return p.id == id; }); });
    detach(clearEffect(id));
    if (!wasCurrent)
        return;
    if (!m_state.config().profiles.isEmpty()) {
        const QString first = m_state.config().profiles.first().id;
        updateConfig([&first](Config &c) { c.currentProfileId = first; });
        return;
    }
    updateConfig([](Config &c) { c.currentProfileId.reset(); });
    detach(updateStatus(false));
}

QCoro::Task<void> AppController::clearEffect(QString id) {
    Profile profile;
    profile.id = id;
    const QString file = profile.filePath(appPath());
    if (file.isEmpty())
        co_return;
    const QString providers = appPath().getProvidersDirPath(id);
    auto removal = QtConcurrent::run([file] {
        if (QFile::exists(file))
            QFile::remove(file);
    });
    QPointer<AppController> self(this);
    co_await removal;
    if (!self)
        co_return;
    const QString error = co_await m_core.deleteFile(providers);
    if (!error.isEmpty())
        commonPrint().log(error, LogLevel::warning);
}

// ---- proxies and groups -------------------------------------------------------------------

void AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) {
    auto profile = currentProfile();
    if (!profile ||
        (profile->selectedMap.contains(groupName) && profile->selectedMap.value(groupName) == proxyName))
        return;
    profile->selectedMap.insert(groupName, proxyName);
    setProfile(*profile);
}

QCoro::Task<QString> AppController::changeProxy(QString groupName, QString proxyName) {
    const auto before = currentProfile();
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
        detach([](QPointer<AppController> controller, QString group, QString proxy) -> QCoro::Task<void> {
            const QString error = co_await controller->changeProxy(group, proxy);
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
    QList<Group> groups;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Config &config = m_state.config();
        const auto profile = currentProfile();
        const SelectedMap selected = profile ? SelectedMap(profile->selectedMap) : SelectedMap();
        auto request = m_core.getProxiesGroups(config.appSetting.testUrl, m_state.appState().delayMap,
                                               selected, config.proxiesStyle.sortType);
        const Expected<QList<Group>> result = co_await request;
        if (!self)
            co_return;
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
    const QList<ExternalProvider> list = providers.valueOr({});
    updateAppState([&list](AppState &s) { s.providers = list; });
}

void AppController::setDelay(const Delay &delay) {
    updateAppState([&delay](AppState &s) { s.delayMap[delay.url][delay.name] = delay.value; });
}

void AppController::addSortNum() {
    updateAppState([](AppState &s) { ++s.sortNum; });
}

QString AppController::getRealTestUrl() const {
    return m_state.config().appSetting.testUrl;
}

void AppController::addCheckIpNumDebounce() {
    debounce(FunctionTag::addCheckIpNum,
             [](AppController &c) { c.updateAppState([](AppState &s) { ++s.checkIpNum; }); });
}

// ---- toggles ------------------------------------------------------------------------------

void AppController::changeMode(Mode mode) {
    updateConfig([mode](Config &c) { c.patchClashConfig.mode = mode; });
    if (mode == Mode::global)
        updateCurrentGroupName(QStringLiteral("GLOBAL"));
    addCheckIpNumDebounce();
}

void AppController::updateMode() {
    updateConfig([](Config &c) {
        const Mode mode = c.patchClashConfig.mode;
        c.patchClashConfig.mode = mode == Mode::rule     ? Mode::global
                                  : mode == Mode::global ? Mode::direct
                                                         : Mode::rule;
    });
}

void AppController::updateTun() {
    updateConfig([](Config &c) { c.patchClashConfig.tun.enable = !c.patchClashConfig.tun.enable; });
}

void AppController::updateSystemProxy() {
    updateConfig([](Config &c) { c.networkProps.systemProxy = !c.networkProps.systemProxy; });
}

void AppController::updateAutoLaunch() {
    updateConfig([](Config &c) { c.appSetting.autoLaunch = !c.appSetting.autoLaunch; });
}

void AppController::updateStart() {
    detach(updateStatus(!m_state.appState().runTime.has_value()));
}

QCoro::Task<void> AppController::updateVisible() {
    const bool visible = co_await shell().window->isVisible();
    if (visible)
        co_await shell().window->hide();
    else
        co_await shell().window->show();
}

void AppController::toPage() {
    updateAppState([](AppState &s) { s.pageLabel = PageLabel::profiles; });
}

void AppController::updateBrightness() {
    // After the frame in progress, as the shell reports a change while it draws.
    QTimer::singleShot(0, this, [this] {
        const Brightness brightness = shell().appearance->brightness();
        updateAppState([brightness](AppState &s) { s.brightness = brightness; });
    });
}

void AppController::updateViewSize(QSizeF size) {
    QTimer::singleShot(0, this, [this, size] { updateAppState([size](AppState &s) { s.viewSize = size; }); });
}

QCoro::Task<void> AppController::updateLocalIp() {
    updateAppState([](AppState &s) { s.localIp.reset(); });
    QPointer<AppController> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    if (!self)
        co_return;
    const QString address = co_await utils().getLocalIpAddress();
    if (self)
        self->updateAppState([address](AppState &s) { s.localIp = address; });
}

// ---- live settings and the tick -------------------------------------------------------------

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

void AppController::addLog(const Log &log) {
    if (m_state.appState().logs)
        m_state.appState().logs->add(log);
}

} // namespace ravik
