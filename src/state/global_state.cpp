// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/global_state.h"

#include "corelink/controller.h"
#include "corelink/system/helper_client.h"
#include "foundation/http/http_overrides.h"
#include "foundation/json_reader.h"
#include "foundation/own_folder.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"
#include "l10n/app_localizations.h"
#include "ravik_version.h"
#include "state/profile_files.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>
#include <exception>
#include <limits>
#include <vector>

namespace ravik {

namespace {

Q_LOGGING_CATEGORY(lcState, "ravik.state")

// The data folder, its folders and its files of secrets (node credentials, subscription
// addresses, the panel's token) made private to the user: earlier versions left them readable
// by every local user. Returns the paths whose mode could not be changed.
QStringList makeDataPrivate(const AppPath &paths) {
    const QString home = paths.homeDirPath();
    if (home.isEmpty())
        return {};
    if (!makePrivateFolder(home))
        return {home};
    const QString profiles = paths.profilesPath();
    QStringList files{paths.configFilePath(), paths.sharedPreferencesPath()};
    for (const QString &name :
         QDir(profiles).entryList({QStringLiteral("*.yaml")}, QDir::Files | QDir::Hidden))
        files.append(profiles + u'/' + name);
    // Never through a link: a folder of the data folder that leads elsewhere (`temp` to a folder
    // that every user shares) keeps its target's mode.
    return restrictToOwnerWithin(
        home, {home, profiles, paths.getProvidersRootPath(), home + QStringLiteral("/temp")}, files);
}

// The direct entries of the profiles directory except the providers folder, then the direct
// entries of the providers root. Runs in a background worker: paths in, paths out.
QStringList listStoreEntries(const QString &profilesPath, const QString &providersRoot) {
    const auto filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    QStringList entries;
    const QDir profiles(profilesPath);
    if (profiles.exists()) {
        const QFileInfoList infos = profiles.entryInfoList(filters, QDir::Name);
        for (const QFileInfo &info : infos)
            if (!info.fileName().contains(u"providers"))
                entries.append(info.filePath());
    }
    const QDir providers(providersRoot);
    if (providers.exists()) {
        const QFileInfoList infos = providers.entryInfoList(filters, QDir::Name);
        for (const QFileInfo &info : infos)
            entries.append(info.filePath());
    }
    return entries;
}

// The ids of the profiles in a stored configuration text, without reading the rest of it; none
// when the text does not show them plainly.
std::optional<QSet<QString>> profileIdsOfText(const QString &text) {
    const Json j = readJson(text).valueOr(Json());
    if (!j.is_object())
        return std::nullopt;
    QSet<QString> ids;
    const auto profiles = j.find("profiles");
    if (profiles == j.end() || profiles->is_null())
        return ids;
    if (!profiles->is_array())
        return std::nullopt;
    for (const Json &profile : *profiles) {
        const auto id = profile.is_object() ? profile.find("id") : profile.end();
        if (!profile.is_object() || id == profile.end() || !id->is_string())
            return std::nullopt;
        ids.insert(QString::fromStdString(id->get<std::string>()));
    }
    return ids;
}

} // namespace

GlobalState::GlobalState(QObject *parent)
    : QObject(parent) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { startUpdateTasks(); });
}

GlobalState::~GlobalState() {
    if (m_hasAppController)
        commonPrint().setSink({});
    if (m_wired) {
        tarnixHttpOverrides().setStateProvider({});
        if (m_publishedUserAgent)
            request().setGlobalUserAgent(QString());
    }
}

bool GlobalState::isStart() const {
    return m_startTime && *m_startTime < QDateTime::currentDateTime();
}

QString GlobalState::ua() const {
    const auto &globalUa = m_config.patchClashConfig.globalUa;
    return globalUa && !globalUa->isEmpty() ? *globalUa : utils().ua();
}

void GlobalState::setAppController(AppController *controller) {
    m_appController = controller;
    m_hasAppController = true;
    commonPrint().setSink([this](const Log &log) { appendLog(log); });
}

void GlobalState::appendLog(const Log &log) {
    // The list belongs to the UI thread; a line logged elsewhere is appended there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, log] { appendLog(log); }, Qt::QueuedConnection);
        return;
    }
    if (m_appState.logs)
        m_appState.logs->add(log);
}

CoreController &GlobalState::core() const {
    return m_core ? *m_core : coreController();
}

// ---- wiring -------------------------------------------------------------------------------

void GlobalState::wireProcessServices() {
    m_wired = true;
    m_publishedUserAgent.reset();
    tarnixHttpOverrides().setStateProvider([this] {
        return TarnixHttpOverrides::State{m_proxyRunning.load(), m_mixedPort.load()};
    });
    publish();
}

void GlobalState::publish() {
    m_proxyRunning = m_appState.runTime.has_value();
    const qint64 port = m_config.patchClashConfig.mixedPort;
    m_mixedPort = port > 0 && port <= std::numeric_limits<quint16>::max() ? int(port) : 0;
    if (!m_wired)
        return;
    const QString userAgent = m_config.patchClashConfig.globalUa.value_or(QString());
    if (m_publishedUserAgent != userAgent) {
        m_publishedUserAgent = userAgent;
        request().setGlobalUserAgent(userAgent);
    }
}

// ---- start-up -----------------------------------------------------------------------------

QCoro::Task<void> GlobalState::initApp(qint64 version) {
    m_helperHandshake = ravik::helperHandshake();
    AppState state;
    state.version = version;
    state.brightness = shell().appearance->brightness();
    setAppState(std::move(state));

    auto colours = _initDynamicColor();
    co_await colours;
    auto initialising = init();
    co_await initialising;
    auto preparing = shell().window->init();
    co_await preparing;
    startShakingStore();
}

QCoro::Task<void> GlobalState::_initDynamicColor() {
    SystemAppearance &appearance = *shell().appearance;
    try {
        auto paletteRequest = appearance.corePalette();
        const std::optional<CorePalette> palette = co_await paletteRequest;
        m_corePalette = palette;
        auto accentRequest = appearance.accentColor();
        const std::optional<quint32> accent = co_await accentRequest;
        m_accentColor = accent.value_or(defaultAccentColor);
    } catch (...) {
        m_accentColor = defaultAccentColor;
    }
}

QCoro::Task<void> GlobalState::init() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(RAVIK_VERSION);
    m_packageInfo = PackageInfo{QCoreApplication::applicationName(), version};

    if (const QStringList open = makeDataPrivate(appPath()); !open.isEmpty())
        commonPrint().log(QStringLiteral("cannot make private: ") + open.join(QStringLiteral(", ")),
                          LogLevel::warning);
    auto reading = preferences().getConfig();
    const Expected<std::optional<Config>> stored = co_await reading;
    Config config;
    m_configFromStore = false;
    if (!stored) {
        // The defaults serve this run; the stored text is kept so that saving them loses nothing.
        commonPrint().log(QStringLiteral("the stored configuration cannot be read (") + stored.error() +
                              QStringLiteral("); it is kept and the defaults are used"),
                          LogLevel::warning);
        keepUnreadableConfig();
    } else if (stored.value()) {
        config = *stored.value();
        m_configFromStore = true;
    }
    setConfig(config);

    auto migrating = migrateOldData(std::move(config));
    co_await migrating;

    const std::optional<QLocale> chosen = utils().getLocaleForString(m_config.appSetting.locale);
    AppLocalizations::load(chosen.value_or(QLocale::system()));
}

QCoro::Task<void> GlobalState::migrateOldData(Config config) {
    const Expected<std::optional<ClashConfig>> legacy = preferences().getClashConfig();
    if (!legacy) {
        // Left where it is: nothing overwrites it, and a later version may read it.
        commonPrint().log(QStringLiteral("the legacy Clash configuration cannot be read (") + legacy.error() +
                              QStringLiteral("); it stays stored"),
                          LogLevel::warning);
        co_return;
    }
    if (!legacy.value())
        co_return;
    Config migrated = std::move(config);
    migrated.patchClashConfig = *legacy.value();
    setConfig(migrated);
    // The configuration is written before the legacy key goes (the save writes before it first
    // waits), so no moment on disk holds neither; start-up does not wait for either.
    preferences().saveConfig(std::move(migrated));
    preferences().clearClashConfig();
}

void GlobalState::keepUnreadableConfig() {
    const Expected<PreferenceStore *> opened = preferences().store();
    if (!opened)
        return;
    PreferenceStore *store = opened.value();
    const std::optional<QString> text = store->getString(QString::fromLatin1(Preferences::configKey));
    if (!text)
        return;
    const QString key = QString::fromLatin1(unreadableConfigKey);
    QStringList kept = store->getStringList(key).value_or(QStringList());
    if (kept.contains(*text))
        return;
    kept.append(*text);
    store->setStringList(key, kept).then(this, [](const FileWrite &written) {
        if (!written.ok())
            commonPrint().log(QStringLiteral("the unreadable configuration could not be written aside yet"),
                              LogLevel::warning);
    });
}

std::optional<QSet<QString>> GlobalState::keptProfileIds() const {
    const Expected<PreferenceStore *> opened = preferences().store();
    if (!opened)
        return std::nullopt;
    const QStringList kept =
        opened.value()->getStringList(QString::fromLatin1(unreadableConfigKey)).value_or(QStringList());
    QSet<QString> ids;
    for (const QString &text : kept) {
        const std::optional<QSet<QString>> found = profileIdsOfText(text);
        if (!found)
            return std::nullopt;
        ids.unite(*found);
    }
    return ids;
}

void GlobalState::startShakingStore() {
    [](GlobalState *self) -> QCoro::Task<void> {
        const QString error = co_await self->_shakingStore();
        if (!error.isEmpty())
            qCWarning(lcState).noquote() << QStringLiteral("profile clean-up stopped: ") + error;
    }(this);
}

QCoro::Task<QString> GlobalState::_shakingStore() {
    // Files of profiles that the defaults do not know, or that an unreadable configuration still
    // names, are not orphans.
    std::optional<QSet<QString>> ids;
    if (m_configFromStore)
        ids = keptProfileIds();
    if (ids)
        for (const Profile &profile : m_config.profiles)
            ids->insert(profile.id);
    const AppPath &paths = appPath();
    const QString home = paths.homeDirPath();
    const QString profilesPath = paths.profilesPath();
    const QString providersRoot = paths.getProvidersRootPath();
    // Without a home directory the paths are empty, which would list the working directory.
    if (home.isEmpty() || profilesPath.isEmpty() || providersRoot.isEmpty())
        co_return QString();
    CoreController &controller = core();

    // Nothing of this object is touched after the first wait.
    // What writes cut short by a kill or a crash left beside their files goes first, and the
    // files the core was validating when the client was killed (a subscription with its secrets):
    // this process holds the data folder alone by now (the single-instance lock is taken before),
    // and the writes and validations it has under way keep theirs.
    const QString temp = paths.tempDirPath();
    const QList<LeftoverFolder> written{{home, AppPath::isHomeFileName},
                                        {profilesPath, AppPath::isProfileFileName},
                                        {temp, AppPath::isValidateFileName}};
    QFuture<QStringList> sweeping = QtConcurrent::run(&fileWork(), [home, written, temp]() -> QStringList {
        return removeWriteLeftovers(home, written) + removeValidateLeftovers(temp);
    });
    const QStringList swept = co_await sweeping;
    if (!swept.isEmpty())
        commonPrint().log(QStringLiteral("removed what cut-short writes left: ") +
                          swept.join(QStringLiteral(", ")));
    if (!ids)
        co_return QString();

    QFuture<QStringList> listing =
        QtConcurrent::run(&fileWork(), listStoreEntries, profilesPath, providersRoot);
    const QStringList entries = co_await listing;

    std::vector<QCoro::Task<QString>> deletes;
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        const QString id = info.completeBaseName();
        // A profile's file that a job of this process is writing, or the temporary file of a
        // write (under way, or cut short and left to the sweep above), is no orphan.
        if (ids->contains(id) || profileFileBusy(id) ||
            isWriteLeftoverName(info.fileName(), AppPath::isProfileFileName))
            continue;
        deletes.push_back(controller.deleteFile(entry));
    }
    for (const QCoro::Task<QString> &request : deletes) {
        const QString error = co_await request;
        if (!error.isEmpty())
            co_return error;
    }
    co_return QString();
}

// ---- the tick -----------------------------------------------------------------------------

QCoro::Task<GlobalState::ListenerStart> GlobalState::handleStart(std::optional<QList<UpdateTask>> tasks) {
    if (!m_startTime)
        m_startTime = QDateTime::currentDateTime();
    QPointer<GlobalState> self(this);
    auto starting = core().startListener();
    const std::optional<bool> listening = co_await starting;
    if (!self)
        co_return ListenerStart::noAnswer;
    if (!listening.value_or(false)) {
        // Nothing listens on the mixed port: the proxy is not running, whatever was asked.
        m_startTime.reset();
        stopUpdateTasks();
        commonPrint().log(QStringLiteral("the core did not start its listener on the mixed port %1 (%2)")
                              .arg(m_config.patchClashConfig.mixedPort)
                              .arg(listening ? QStringLiteral("refused") : QStringLiteral("no answer")),
                          LogLevel::warning);
        co_return listening ? ListenerStart::refused : ListenerStart::noAnswer;
    }
    startUpdateTasks(std::move(tasks));
    co_return ListenerStart::started;
}

QCoro::Task<void> GlobalState::handleStop() {
    m_startTime.reset();
    // The tick stops before the wait: a start that comes meanwhile arms a chain of its own,
    // which a late stop must not cancel.
    stopUpdateTasks();
    auto stopping = core().stopListener();
    const bool stopped = co_await stopping;
    Q_UNUSED(stopped)
}

bool GlobalState::tickChainAlive() const {
    return m_passRunning || m_timer->isActive();
}

QCoro::Task<void> GlobalState::startUpdateTasks(std::optional<QList<UpdateTask>> tasks) {
    if (tickChainAlive())
        co_return;
    if (tasks)
        m_updateTasks = std::move(*tasks);
    // No pass while the proxy is stopped, for instance by a stop during the listener request,
    // and none while nothing shown reads what it brings.
    if (m_updateTasks.isEmpty() || !m_startTime || !m_tickWatched)
        co_return;
    QPointer<GlobalState> self(this);
    m_passRunning = true;
    auto pass = executorUpdateTask();
    co_await pass;
    if (!self)
        co_return;
    m_passRunning = false;
    // A stop during the pass ends the chain, unless a start came after it; with nothing left
    // to read it, the chain rests until something shows again.
    if (m_startTime && m_tickWatched)
        m_timer->start(m_tickInterval);
}

bool GlobalState::tickArmed() const {
    return m_timer->isActive();
}

void GlobalState::setTickWatched(bool watched) {
    if (m_tickWatched == watched)
        return;
    m_tickWatched = watched;
    if (!watched)
        m_timer->stop();
    else
        startUpdateTasks();
}

QCoro::Task<void> GlobalState::executorUpdateTask() {
    QPointer<GlobalState> self(this);
    const QList<UpdateTask> tasks = m_updateTasks;
    for (const UpdateTask &task : tasks) {
        // One failing task must not freeze the run time and the speeds: log it, go on.
        try {
            auto running = task();
            co_await running;
        } catch (const std::exception &e) {
            commonPrint().log(QStringLiteral("update task failed: ") + QString::fromUtf8(e.what()),
                              LogLevel::warning);
        } catch (...) {
            commonPrint().log(QStringLiteral("update task failed"), LogLevel::warning);
        }
        if (!self)
            co_return;
    }
}

void GlobalState::stopUpdateTasks() {
    m_timer->stop();
}

// ---- messages -----------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> GlobalState::showMessage(QString message, QString title) {
    CommonDialog dialog;
    dialog.title = std::move(title);
    dialog.content = std::move(message);
    dialog.actions = {DialogAction{appLocalizations().cancel(), QVariant(false)},
                      DialogAction{appLocalizations().confirm(), QVariant(true)}};
    auto showing = showCommonDialog(std::move(dialog), true);
    const Expected<std::optional<QVariant>> closed = co_await showing;
    if (!closed) {
        commonPrint().log(QStringLiteral("message dialog not shown: ") + closed.error(), LogLevel::warning);
        co_return std::nullopt;
    }
    const std::optional<QVariant> &value = closed.value();
    if (!value || value->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return value->toBool();
}

void GlobalState::showNotifier(const QString &text, std::optional<MessageAction> actionState,
                               MessageTopic topic) {
    if (text.isEmpty())
        return;
    Messages &messages = *shell().messages;
    if (!messages.hasContext())
        return;
    messages.message(text, std::move(actionState), topic);
}

QCoro::Task<Expected<std::optional<QVariant>>> GlobalState::showCommonDialog(CommonDialog dialog,
                                                                             bool dismissible) {
    Messages &messages = *shell().messages;
    if (!messages.hasContext())
        co_return unexpected(QStringLiteral("the application's navigator does not exist yet"));
    auto showing = messages.showCommonDialog(std::move(dialog), dismissible);
    Expected<std::optional<QVariant>> closed = co_await showing;
    co_return closed;
}

GlobalState &globalState() {
    static auto *instance = new GlobalState;
    return *instance;
}

} // namespace ravik
