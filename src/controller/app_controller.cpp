// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's making and set-up, the helpers its operations share, the
// start-up and the saving of the settings. The operations are in the files beside it, one a
// concern: start and stop, profiles, nodes and groups, tray and window, exit.
#include "controller/app_controller.h"

#include "corelink/controller.h"
#include "corelink/system/system.h"
#include "foundation/debouncer.h"
#include "foundation/detach.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/profile_files.h"
#include "state/providers/state_hub.h"

#include <QFile>

namespace ravik {

// Wires the controller to its state, core and surroundings, then runs start-up and saving on top
// of them. A service left out falls back to the program-wide one, and an operation left empty gets
// a default, so later code can call them without checking. State is changed by editing a copy and
// handing it back only if it differs. Coroutines and delayed calls can outlive the controller, so
// several hold a QPointer and test it before going on. Start-up goes from preferences to the core
// to the status, and marks the state as initialised last.
AppController::AppController(GlobalState &state, CoreController &core, AppControllerServices services,
                             QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_core(core)
    , m_hub(services.hub)
    , m_shell(services.shell ? *services.shell : shell())
    , m_paths(services.paths ? *services.paths : appPath()) {
    takeSystemOperations(std::move(services.system));
    takeProfileOperations(std::move(services.profiles));
}

// Keeps each operation that was given and fills the empty ones with defaults. The defaults capture
// pointers to the state and the core, not the controller, so both must outlive any call of them.
void AppController::takeProfileOperations(ProfileOperations operations) {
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
            // A named local lives in the coroutine frame, so the extension stays alive until the
            // awaited update has finished.
            const ProfileExtension extension(std::move(profile), core);
            auto updating = extension.update();
            co_return co_await updating;
        };
    if (!operations.checkAndUpdate)
        operations.checkAndUpdate = [core](Profile profile, bool forStart) -> QCoro::Task<Expected<Profile>> {
            // The extension gets a copy, because a successful check returns the profile as it was
            // passed in, not a refreshed one.
            const ProfileExtension extension(profile, core);
            auto checking = extension.checkAndUpdate(forStart);
            const Expected<bool> checked = co_await checking;
            if (!checked)
                co_return checked.failure();
            co_return profile;
        };
    m_profiles = std::move(operations);
}

AppController::~AppController() = default;

// Fills empty operations like takeProfileOperations(). The global objects are looked up when a
// default runs, not here, so setting up does not touch them.
void AppController::takeSystemOperations(SystemOperations operations) {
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

// With a hub, its loading provider takes the start; without one, the flag in the app state is set
// directly. loadingStop() chooses the same way, so the two calls match.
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
            // The wait may end after the controller is destroyed; the call is then dropped.
            if (self)
                run(*self);
        },
        wait);
}

QCoro::Task<void> AppController::guardedRun(QCoro::Task<Expected<bool>> (AppController::*operation)()) {
    std::function<QCoro::Task<Expected<bool>>()> action = [self = QPointer<AppController>(this),
                                                           operation]() -> QCoro::Task<Expected<bool>> {
        // A controller that is gone counts as success, so no failure comes from an operation that
        // never ran.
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

std::optional<Profile> AppController::currentProfile() const {
    const Config &config = m_state.config();
    if (!config.currentProfileId)
        return std::nullopt;
    return getProfile(config.profiles, *config.currentProfileId);
}

// Applies the change to a copy and calls setConfig() only if the copy differs. `change` must edit
// just its argument: anything it set in the state directly would be overwritten by the copy.
void AppController::updateConfig(const std::function<void(Config &)> &change) {
    Config config = m_state.config();
    change(config);
    if (config == m_state.config())
        return;
    m_state.setConfig(std::move(config));
}

// Works like updateConfig(): a change that alters nothing does not reach setAppState().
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
    // The DNS settings are carried only while the override is on; with it off, editing them leaves
    // this setup state the same.
    state.overrideDns = config.overrideDns;
    if (config.overrideDns)
        state.dns = config.patchClashConfig.dns;
    return state;
}

QCoro::Task<void> AppController::init() {
    QPointer<AppController> self(this);
    // These run beside the start-up and are not awaited, so a slow profile update does not hold up
    // the window or the core.
    detach(updateTray());
    detach(autoUpdateProfiles());
    detach(m_shell.autoLaunch->updateStatus(m_state.config().appSetting.autoLaunch));
    if (m_state.config().appSetting.silentLaunch)
        detach(m_shell.window->hide());
    else
        detach(m_shell.window->show());
    co_await _handlePreference();
    // The controller may have been destroyed during the wait, so no member may be used before this
    // test.
    if (!self)
        co_return;
    _handlerDisclaimer();
    // A start that follows at once tells why a set-up failed, with its verdict.
    auto starting = connectAndInitCore(m_state.isStart() || m_state.config().appSetting.autoRun);
    const bool started = co_await starting;
    if (!started)
        co_return;
    co_await _initStatus();
    if (!self)
        co_return;
    // Set last, so isInit stays false when the core did not start.
    updateAppState([](AppState &s) { s.isInit = true; });
}

// Does nothing if the preferences opened. Otherwise it asks the user, deletes the preferences file
// only on a clear yes, and leaves through handleExit() whatever the answer.
QCoro::Task<void> AppController::_handlePreference() {
    if (m_system.preferencesOpened())
        co_return;
    const AppLocalizations &texts = appLocalizations();
    auto asking = m_state.showMessage(texts.cacheCorrupt(), texts.tip());
    const std::optional<bool> confirmed = co_await asking;
    // A dialog that returned no answer counts as no, so the file is kept.
    if (confirmed.value_or(false)) {
        const QString path = m_system.preferencesPath();
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
    }
    co_await handleExit();
}

void AppController::_handlerDisclaimer() {
    // If the flag is already true, updateConfig() sees no difference and the config is not set
    // again.
    updateConfig([](Config &c) { c.appSetting.disclaimerAccepted = true; });
}

QCoro::Task<void> AppController::savePreferences() {
    commonPrint().log(QStringLiteral("save preferences"));
    QPointer<AppController> self(this);
    auto saving = m_system.saveConfig(m_state.config());
    const FileWrite saved = co_await saving;
    if (!self)
        co_return;
    if (saved.ok()) {
        // A success arms the notice again. For the results failed, failed, saved, failed, the user
        // is told at the first and the fourth, while each failure is logged.
        m_toldSaveFailed = false;
        co_return;
    }
    commonPrint().log(QStringLiteral("save preferences failed: ") + saved.error, LogLevel::warning);
    if (m_toldSaveFailed)
        co_return;
    m_toldSaveFailed = true;
    // The cause the system gave: a full disk is told as one.
    m_state.showNotifier(fileWriteFailureText(saved.failure, m_paths.homeDirPath()));
}

// The config is read when the three-second wait ends, not when this is called, so the save
// includes changes made in between.
void AppController::savePreferencesDebounce() {
    debounce(
        FunctionTag::savePreferences, [](AppController &c) { detach(c.savePreferences()); },
        std::chrono::seconds(3));
}

// An entry is dropped silently while the app state holds no log list.
void AppController::addLog(const Log &log) {
    if (m_state.appState().logs)
        m_state.appState().logs->add(log);
}

} // namespace ravik
