// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/controller.h"

#include "foundation/json_reader.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "l10n/app_localizations.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <memory>

namespace ravik {

namespace {
// Wraps the core service's calls in typed coroutines: arguments go out as plain values or JSON
// text, and replies come back as bools, texts or records. Most operations pass through boolCall(),
// textCall() or readJsonText(), which settle what a missing or ill-typed reply becomes. Large
// replies and configurations are handled on worker threads, with the data moved or copied into the
// task. delayTest() sits on top, using getDelay() to test many proxies in batches and reporting
// through the callbacks of its context.
std::string dumpText(const auto &record) {
    return record.toJson().dump();
}

// No reply, a reply that is not a string and an empty string all give the same empty text.
QString replyText(const std::optional<ActionResult> &reply) {
    return reply && reply->data.is_string() ? json::toQString(reply->data) : QString();
}

// Reads a record from a reply that carries its JSON text; an empty text gives none.
template<class T>
Expected<std::optional<T>> readJsonText(const std::optional<ActionResult> &reply) {
    const QString text = replyText(reply);
    // Success with nothing inside, which callers can tell from the errors below: those mean that
    // there was text but it could not be read.
    if (text.isEmpty())
        return std::optional<T>{};
    const Expected<Json> value = readJson(text);
    if (!value)
        return unexpected(QStringLiteral("the core's answer cannot be read: ") + value.error());
    auto record = json::tryRead<T>(*value);
    if (!record)
        return unexpected(record.error());
    return std::optional<T>(std::move(record).value());
}
} // namespace

CoreController::CoreController(CoreService &service)
    : m_service(service) {}

// Must not be empty: for setupConfig() and updateConfig() an empty text means success, so silence
// from the core has to read as a failure.
QString CoreController::noAnswerText() {
    return QStringLiteral("the core did not answer");
}

QCoro::Task<QString> CoreController::preload() {
    co_return co_await m_service.preload();
}

QCoro::Task<void> CoreController::shutdown() {
    co_await m_service.shutdown();
}

QCoro::Task<void> CoreController::destroy() {
    co_await m_service.destroy();
}

bool CoreController::isCompleted() const {
    return m_service.isCompleted();
}

// Stops at the first file that fails and returns the reason; files copied before it stay in place,
// so a later call goes on from there.
QString CoreController::initGeo(const QString &homeDir) {
    if (!makePrivateFolder(homeDir))
        return QStringLiteral("cannot create the home directory %1").arg(homeDir);
    for (const char *name : {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"}) {
        const QString target = homeDir + u'/' + QLatin1StringView(name);
        // A file already in the home directory is kept as it is and not replaced by the bundled
        // one.
        if (QFileInfo::exists(target))
            continue;
        QFile asset(QStringLiteral(":/assets/data/") + QLatin1StringView(name));
        if (!asset.open(QIODevice::ReadOnly))
            return QStringLiteral("missing asset assets/data/%1").arg(QLatin1StringView(name));
        QFile out(target);
        // Writes are buffered, so a full disk may show up only on the flush; checking it here
        // turns that into an error text.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(asset.readAll()) < 0 ||
            !out.flush())
            return QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    }
    return {};
}

QCoro::Task<bool> CoreController::init(qint64 version) {
    const QString home = appPath().homeDirPath();
    if (const QString failure = initGeo(home); !failure.isEmpty()) {
        // Without its geodata the core cannot run: say why and stop.
        commonPrint().log(QStringLiteral("geodata: ") + failure, LogLevel::error);
        std::exit(1);
    }
    const InitParams params{home, version};
    // False covers both a refusal by the core and no answer at all.
    const bool done = co_await boolCall(ActionMethod::initClash, dumpText(params));
    co_return done;
}

QCoro::Task<bool> CoreController::isInit() {
    co_return co_await boolCall(ActionMethod::getIsInit);
}

// True needs a reply that holds the JSON value true. A missing reply or another type counts as
// false, so use this just where the caller need not tell these apart; startListener() does need to
// and reads its reply itself.
QCoro::Task<bool> CoreController::boolCall(ActionMethod method, Json data) {
    const auto reply = co_await m_service.invoke(method, std::move(data));
    co_return reply && reply->data.is_boolean() && reply->data.get<bool>();
}

// None means no reply or one that is not text, and each caller picks its own substitute:
// noAnswerText() where silence must count as an error, an empty string in changeProxy() and
// deleteFile().
QCoro::Task<std::optional<QString>> CoreController::textCall(ActionMethod method, Json data) {
    const auto reply = co_await m_service.invoke(method, std::move(data));
    if (!reply || !reply->data.is_string())
        co_return std::nullopt;
    co_return json::toQString(reply->data);
}

// A missing reply, or one that is not an object, is treated as an empty map, from which
// buildGroups() makes an empty list and not an error. An error therefore means that the core did
// send proxies but they do not form valid groups.
QCoro::Task<Expected<QList<Group>>> CoreController::getProxiesGroups(QString testUrl, DelayMap delayMap,
                                                                     SelectedMap selectedMap,
                                                                     ProxiesSortType sortType) {
    auto reply = co_await m_service.invoke(ActionMethod::getProxies, nullptr);
    // Thousands of proxies: handed to the worker, not copied here.
    Json proxies = reply && reply->data.is_object() ? std::move(reply->data) : Json::object();
    // Building and sorting run on a worker thread, so the lambda owns what it uses: the proxies
    // are moved in and the other arguments copied.
    auto build = QtConcurrent::run(
        [proxies = std::move(proxies), testUrl, delayMap, selectedMap, sortType]() -> Expected<QList<Group>> {
            auto groups = buildGroups(proxies);
            if (!groups)
                return groups;
            return computeSort(testUrl, delayMap, *groups, selectedMap, sortType);
        });
    co_return co_await build;
}

QCoro::Task<Expected<Json>> CoreController::getConfig(QString profileId) {
    const QString path = appPath().getProfilePath(profileId);
    auto reply = co_await m_service.invoke(ActionMethod::getConfig, path.toStdString());
    // No answer is no profile: an empty map here would become a configuration without nodes.
    if (!reply)
        co_return unexpected(QStringLiteral("the core did not send the profile's configuration"));
    // The core's own words on why (a file too large, a YAML error), said to be about the profile;
    // the file is named by its name alone, so that the reason fits on the screen.
    if (reply->code != ResultType::success) {
        QString why = reply->toResult().message;
        // Replacing an empty string would insert the file name between all the characters. With a
        // real path, ".../7.yaml" in the message becomes "7.yaml".
        if (!path.isEmpty())
            why.replace(path, QFileInfo(path).fileName());
        co_return unexpected(appLocalizations().core_profileRefused(why));
    }
    if (!reply->data.is_object())
        co_return unexpected(QStringLiteral("the core's profile is not a map"));
    // A whole profile can run to megabytes: hand it on, do not copy it.
    co_return std::move(reply->data);
}

QCoro::Task<QString> CoreController::setupConfig(SetupParams params, std::function<void()> preloadInvoke) {
    // The JSON text is made on a worker from a copy of the parameters, and must be complete before
    // the request can be sent.
    auto encoded = QtConcurrent::run([params] { return dumpText(params); });
    std::string data = co_await encoded;
    // The task runs at once up to the wait for the answer: the request is on the link when the
    // caller's action runs, before the core answers.
    auto sending = textCall(ActionMethod::setupConfig, std::move(data));
    // The default argument is an empty function, and calling that would throw.
    if (preloadInvoke)
        preloadInvoke();
    co_return (co_await sending).value_or(noAnswerText());
}

QCoro::Task<QString> CoreController::updateConfig(UpdateParams params) {
    co_return (co_await textCall(ActionMethod::updateConfig, dumpText(params))).value_or(noAnswerText());
}

// A failed write is reported before anything else, since the core was then not asked. The name
// passed on is empty, so a refusal keeps the path of the temporary file.
QCoro::Task<QString> CoreController::validateConfigFormBytes(QByteArray bytes) {
    auto validating = validateProfile(std::move(bytes), QString());
    const ProfileVerdict verdict = co_await validating;
    co_return verdict.written.ok() ? verdict.refusal : verdict.written.error;
}

// Writes the bytes to a temporary file, has the core read it by path, then removes it. Look at the
// verdict in that order: `written` first, then `answered`, then `refusal`.
QCoro::Task<CoreController::ProfileVerdict> CoreController::validateProfile(QByteArray bytes, QString name) {
    // Held from before it is written, so that the start's sweep of what killed validations
    // left spares it, and removed once the core has read it.
    auto file = std::make_unique<ValidateFile>(appPath().validateFilePath());
    const QString path = file->path();
    ProfileVerdict verdict;
    auto writing = genValidateFileFormBytes(path, std::move(bytes));
    verdict.written = co_await writing;
    // Here `answered` is still false and `refusal` empty, so an empty refusal means a valid
    // profile only if the write succeeded.
    if (!verdict.written.ok())
        co_return verdict;
    const auto answer = co_await textCall(ActionMethod::validateConfig, path.toStdString());
    // Gone before the verdict is told, removed by the file work.
    QFuture<void> removal = file->remove();
    co_await removal;
    // Kept apart because the next line fills `refusal` in both cases: without an answer it holds
    // noAnswerText(), which is not the core's judgement of the profile.
    verdict.answered = answer.has_value();
    verdict.refusal = answer.value_or(noAnswerText());
    // The core names the file it read, a temporary one the user never saw: the profile's name
    // stands in its place.
    if (!name.isEmpty() && !path.isEmpty())
        verdict.refusal.replace(path, name);
    co_return verdict;
}

// Without an answer this gives an empty string, where updateConfig() gives noAnswerText().
QCoro::Task<QString> CoreController::changeProxy(ChangeProxyParams params) {
    co_return (co_await textCall(ActionMethod::changeProxy, dumpText(params))).value_or(QString());
}

// No reply or an empty text gives a default Traffic; an error is returned when there is text that
// cannot be read as one.
QCoro::Task<Expected<Traffic>> CoreController::trafficCall(ActionMethod method, bool onlyStatisticsProxy) {
    const auto reply = co_await m_service.invoke(method, onlyStatisticsProxy);
    const auto traffic = readJsonText<Traffic>(reply);
    if (!traffic)
        co_return unexpected(traffic.error());
    co_return traffic->value_or(Traffic{});
}

QCoro::Task<Expected<Traffic>> CoreController::getTraffic(bool onlyStatisticsProxy) {
    co_return co_await trafficCall(ActionMethod::getTraffic, onlyStatisticsProxy);
}

QCoro::Task<Expected<Traffic>> CoreController::getTotalTraffic(bool onlyStatisticsProxy) {
    co_return co_await trafficCall(ActionMethod::getTotalTraffic, onlyStatisticsProxy);
}

// Sent without waiting, so the caller learns nothing about the outcome.
void CoreController::resetTraffic() {
    m_service.invokeDetached(ActionMethod::resetTraffic);
}

// The request goes out as JSON text, not as an object. No reply and an empty reply both give a
// Delay of -1 for the same proxy and URL; text that cannot be read gives an error.
QCoro::Task<Expected<Delay>> CoreController::getDelay(QString url, QString proxyName) {
    Json data = Json::object();
    data["proxy-name"] = proxyName.toStdString();
    data["timeout"] = 5000;
    data["test-url"] = url.toStdString();
    const auto reply = co_await m_service.invoke(ActionMethod::asyncTestDelay, data.dump());
    if (!reply)
        co_return Delay{proxyName, url, -1};
    const auto delay = readJsonText<Delay>(reply);
    if (!delay)
        co_return unexpected(delay.error());
    co_return delay->value_or(Delay{proxyName, url, -1});
}

void CoreController::closeConnections() {
    m_service.invokeDetached(ActionMethod::closeConnections);
}

QCoro::Task<Expected<QList<ExternalProvider>>> CoreController::getExternalProviders() {
    const auto reply = co_await m_service.invoke(ActionMethod::getExternalProviders, nullptr);
    const QString text = replyText(reply);
    // No answer looks the same as a core without providers: an empty list.
    if (text.isEmpty())
        co_return QList<ExternalProvider>{};
    // Parsing and decoding run on a worker, which holds its own copy of the text.
    auto decode = QtConcurrent::run([text]() -> Expected<QList<ExternalProvider>> {
        const Expected<Json> value = readJson(text);
        if (!value)
            return unexpected(QStringLiteral("the core's provider list cannot be read: ") + value.error());
        return json::tryRead<QList<ExternalProvider>>(*value);
    });
    co_return co_await decode;
}

// Three outcomes: an error for unreadable text, none for a missing or empty reply, else the
// provider.
QCoro::Task<Expected<std::optional<ExternalProvider>>> CoreController::getExternalProvider(QString name) {
    const auto reply = co_await m_service.invoke(ActionMethod::getExternalProvider, name.toStdString());
    co_return readJsonText<ExternalProvider>(reply);
}

void CoreController::startLog() {
    m_service.invokeDetached(ActionMethod::startLog);
}

void CoreController::stopLog() {
    m_service.invokeDetached(ActionMethod::stopLog);
}

QCoro::Task<std::optional<bool>> CoreController::startListener() {
    const auto reply = co_await m_service.invoke(ActionMethod::startListener, nullptr);
    if (!reply || !reply->data.is_boolean())
        co_return std::nullopt;
    co_return reply->data.get<bool>();
}

QCoro::Task<bool> CoreController::stopListener() {
    co_return co_await boolCall(ActionMethod::stopListener);
}

QCoro::Task<QString> CoreController::deleteFile(QString path) {
    co_return (co_await textCall(ActionMethod::deleteFile, path.toStdString())).value_or(QString());
}

// Built on the first call and shared from then on.
CoreController &coreController() {
    static CoreController instance(coreService());
    return instance;
}

// Both the list and the context are taken by value, so they live in this coroutine's frame while
// the tests run. The controller is a reference and must outlive the task.
QCoro::Task<void> delayTest(CoreController &controller, QList<Proxy> proxies, DelayTestContext context) {
    // Keeps the first appearance of each name. Two different names may still lead to the same
    // proxy, which is then tested once for each.
    QStringList names;
    for (const Proxy &proxy : proxies)
        if (!names.contains(proxy.name))
            names.append(proxy.name);

    // The tasks refer to this lambda and to `context`, which stay alive because each batch is
    // awaited before the function goes on. The name is taken by value, as the list it comes from
    // is a temporary.
    const auto testOne = [&controller, &context](QString name) -> QCoro::Task<void> {
        // For a group this finds the proxy it finally leads to, and the delay is recorded under
        // that proxy's name, not the group's.
        const SelectedProxyState state =
            computeRealSelectedProxyState(name, context.groups, context.selectedMap);
        if (state.proxyName.isEmpty())
            co_return;
        const QString url =
            state.testUrl && !state.testUrl->isEmpty() ? *state.testUrl : context.defaultTestUrl;
        if (context.setDelay)
            context.setDelay(Delay{state.proxyName, url, 0});
        const auto delay = co_await controller.getDelay(url, state.proxyName);
        // The result goes where the 0 went, whatever name the reply carries (a core that fails
        // answers with an empty one): every test ends in a figure or -1.
        std::optional<qint64> value = delay ? delay->value : std::nullopt;
        // 0 marks a running test, so it cannot also be a result: an error, a missing value and a 0
        // from the core all end as -1.
        if (!value || *value == 0)
            value = -1;
        if (context.setDelay)
            context.setDelay(Delay{state.proxyName, url, value});
    };

    constexpr qsizetype batchSize = 100;
    for (qsizetype start = 0; start < names.size(); start += batchSize) {
        std::vector<QCoro::Task<void>> batch;
        // Each task starts when it is created and runs up to its wait for the core, so a batch is
        // tested side by side. With 250 names the batches hold 100, 100 and 50, and the next one
        // starts after the last answer of the one before.
        for (const QString &name : names.mid(start, batchSize))
            batch.push_back(testOne(name));
        for (auto &task : batch)
            co_await task;
    }
    // Called once, after the last batch, and also when there was nothing to test.
    if (context.addSortNum)
        context.addSortNum();
}

} // namespace ravik
