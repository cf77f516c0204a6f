// SPDX-License-Identifier: GPL-3.0-or-later
// The global state's half that builds the final core configuration: the apply's inputs, the
// profile as the core parses it, the optional profile script, the assembly, "config.yaml" and the
// core's set-up.
#include "corelink/controller.h"
#include "foundation/compute/real_config.h"
#include "foundation/compute/script_engine.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"
#include "foundation/yaml.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/profile_files.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cstring>
#include <memory>

namespace ravik {

namespace {

// How the write of "config.yaml" went.
struct ConfigWrite {
    QString encodeError;
    QString writeError;
    WriteFailure failure = WriteFailure::none;
};

// Whether the file holds exactly these bytes. It runs to megabytes: it is compared a piece at a
// time, where reading it whole would map and fault in a buffer of its size for one comparison.
bool holdsExactly(const QString &path, const QByteArray &bytes) {
    QFile current(path);
    if (current.size() != bytes.size() || !current.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    constexpr qint64 pieceBytes = 64 * 1024;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qint64 at = 0;
    while (at < bytes.size()) {
        const qint64 read = current.read(piece.data(), std::min(pieceBytes, bytes.size() - at));
        if (read <= 0 || std::memcmp(piece.constData(), bytes.constData() + at, std::size_t(read)) != 0)
            return false;
        at += read;
    }
    // Nothing after them either: the file may have grown since its size was read.
    char more = 0;
    return current.read(&more, 1) == 0;
}

ConfigWrite writeConfigFile(const QString &path, const Json &config) {
    const Expected<QByteArray> text = yaml().encode(config);
    if (!text)
        return {text.error(), {}};
    // The file already holds these very bytes, which the core reads at the set-up: nothing is
    // written, so a client on a full disk still connects with what it had.
    if (holdsExactly(path, *text))
        return {};
    // Into the data folder, made when missing, but never the folders it is in.
    const FileWrite written = writeFileChecked(path, *text, FileAccess::ownerOnly, FileSync::synced,
                                               QFileInfo(path).absolutePath());
    return {{}, written.error, written.failure};
}

} // namespace

SetupState GlobalState::getSetupState(const std::optional<QString> &profileId) const {
    SetupState state;
    state.profileId = profileId;
    const std::optional<Profile> profile =
        profileId ? getProfile(m_config.profiles, *profileId) : std::nullopt;
    if (profile) {
        if (profile->lastUpdateDate)
            state.profileLastUpdateDate = profile->lastUpdateDate->toMSecsSinceEpoch();
        state.overwriteType = profile->overwrite.type;
        const StandardOverwrite &standard = profile->overwrite.standardOverwrite;
        state.addedRules = standard.addedRules;
        for (const Rule &rule : m_config.rules)
            if (!standard.disabledRuleIds.contains(rule.id))
                state.addedRules.append(rule);
        if (const auto script = getScript(m_config.scripts, profile->overwrite.scriptOverwrite.scriptId))
            state.scriptContent = script->content;
    } else {
        state.addedRules = m_config.rules;
    }
    state.overrideDns = m_config.overrideDns;
    state.dns = m_config.patchClashConfig.dns;
    return state;
}

SetupParams GlobalState::getSetupParams() const {
    SetupParams params;
    if (const auto profile = m_config.currentProfile())
        params.selectedMap = profile->selectedMap;
    params.testUrl = m_config.appSetting.testUrl;
    return params;
}

QCoro::Task<Expected<Json>> GlobalState::getProfileConfig(QString profileId) {
    auto asking = core().getConfig(profileId);
    Expected<Json> parsed = co_await asking;
    if (!parsed)
        co_return parsed;
    Json config = std::move(parsed).value();
    reserveKeys(config, 1);
    // The core names the rule list "rule"; everything after this reads it under "rules".
    Json rules = nullptr;
    if (const auto it = config.find("rule"); it != config.end()) {
        rules = std::move(*it);
        config.erase(it);
    }
    config["rules"] = std::move(rules);
    co_return config;
}

QCoro::Task<Expected<Json>> GlobalState::makeRealConfig(ClashConfig patch, SetupState setupState) {
    if (!setupState.profileId || setupState.profileId->isEmpty())
        co_return Json::object();
    const QString profileId = *setupState.profileId;
    // A file larger than the core reads (kept from before the limit was checked at its download)
    // is said to be so, by the profile's name, rather than in the core's words about its path.
    if (QFileInfo(appPath().getProfilePath(profileId)).size() > maxProfileBytes) {
        const std::optional<Profile> profile = getProfile(m_config.profiles, profileId);
        const QString name = profile ? profileName(*profile) : profileId;
        co_return unexpected(appLocalizations().core_profileTooLarge(name));
    }
    auto reading = getProfileConfig(profileId);
    Expected<Json> profile = co_await reading;
    if (!profile)
        co_return profile;

    const bool byScript = setupState.overwriteType == OverwriteType::script;
    const QString script = byScript ? setupState.scriptContent.value_or(QString()) : QString();

    RealConfigInput input;
    input.patch = std::move(patch);
    input.patch.tun = input.patch.tun.getRealTun(m_config.networkProps.routeMode);
    if (!byScript)
        input.addedRules = setupState.addedRules;
    input.defaultUa = utils().ua();
    input.appendSystemDns = m_config.networkProps.appendSystemDns;
    input.overrideDns = m_config.overrideDns;
    input.providersDir = appPath().getProvidersDirPath(profileId);

    if (!script.isEmpty()) {
        auto evaluation = handleEvaluate(script, std::move(profile).value());
        Expected<Json> rewritten = co_await evaluation;
        if (!rewritten)
            co_return rewritten;
        input.profile = std::move(rewritten).value();
    } else {
        input.profile = std::move(profile).value();
    }

    // The configuration runs to megabytes: it is taken from the worker whole, neither copied out
    // of the future nor freed with it here.
    auto assembly = QtConcurrent::run([input = std::move(input)]() mutable {
        return std::make_shared<Expected<Json>>(assembleRealConfig(std::move(input)));
    });
    const std::shared_ptr<Expected<Json>> assembled = co_await assembly;
    co_return std::move(*assembled);
}

QCoro::Task<Expected<Json>> GlobalState::handleEvaluate(QString script, Json config) {
    if (!config.is_object())
        co_return unexpected(QStringLiteral("the configuration handed to the script is not a map"));
    if (!config.contains("proxy-providers") || config["proxy-providers"].is_null()) {
        reserveKeys(config, 1);
        config["proxy-providers"] = Json::object();
    }
    std::optional<ScriptEngine> fallback;
    if (!m_scriptEngine) // the script's fetch goes out like the client's other general requests
        fallback.emplace(&request().generalClient());
    const ScriptEngine &engine = m_scriptEngine ? *m_scriptEngine : *fallback;
    auto run = engine.handleEvaluate(std::move(script), std::move(config));
    Expected<Json> result = co_await run;
    co_return result;
}

QCoro::Task<Expected<QString>> GlobalState::setupConfig(ClashConfig patch, SetupState setupState,
                                                        std::function<void()> preloadInvoke) {
    auto building = makeRealConfig(std::move(patch), std::move(setupState));
    Expected<Json> built = co_await building;
    if (!built)
        co_return unexpected(built.error());
    const QString path = appPath().configFilePath();
    if (path.isEmpty())
        co_return unexpected(QStringLiteral("there is no home directory for config.yaml"));

    // Encoded and written on a worker, which tells its outcome before it frees the configuration:
    // the megabytes of the tree go while the core is set up, not before.
    auto promise = std::make_shared<QPromise<ConfigWrite>>();
    QFuture<ConfigWrite> write = promise->future();
    promise->start();
    fileWork().start([promise, path, config = std::move(built).value()]() mutable {
        try {
            promise->addResult(writeConfigFile(path, config));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
        config = Json();
    });
    const ConfigWrite written = co_await write;
    if (!written.encodeError.isEmpty())
        co_return unexpected(written.encodeError);
    if (!written.writeError.isEmpty()) {
        commonPrint().log(QStringLiteral("config.yaml not written: ") + written.writeError,
                          LogLevel::warning);
        co_return unexpected(fileWriteFailureText(written.failure, QFileInfo(path).absolutePath()));
    }

    const SetupParams params = getSetupParams();
    auto setup = core().setupConfig(params, std::move(preloadInvoke));
    const QString answer = co_await setup;
    co_return answer;
}

QCoro::Task<QString> GlobalState::genValidateFileFormBytes(QString path, QByteArray bytes) {
    auto writing = ravik::genValidateFileFormBytes(std::move(path), std::move(bytes));
    const FileWrite written = co_await writing;
    co_return written.error;
}

} // namespace ravik
