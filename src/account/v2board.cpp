// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/v2board.h"

#include "controller/app_controller.h"
#include "foundation/detach.h"
#include "foundation/future.h"
#include "foundation/json_reader.h"
#include "foundation/models/profile.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "panel/subscription_converter/subscription_converter.h"
#include "state/global_state.h"
#include "state/profile_files.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace ravik {

// Keeps the state of a panel account and turns its subscription into a profile of the application.
// Signing in, registering and start-up lead to refreshUserData, which publishes the account data,
// caches it and loads the notices; importSubscribeToTarnix then downloads the subscription where a
// profile is wanted. The work runs in coroutines that share m_state, so account work takes a
// ticket before a wait and checks it afterwards. startSession ends the session those tickets
// belong to, and must come before the state of another account, or of none, is set. Results reach
// the screens through stateChanged, while sign-out and a rejected token both end in a fresh
// signed-out state and an emptied cache.
Q_LOGGING_CATEGORY(lcV2Board, "ravik.v2board")

const QString V2Board::notLoggedInText = QStringLiteral("未登录");
const QString V2Board::noSubscribeUrlText = QStringLiteral("无法获取订阅链接");
const QString V2Board::emptySubscribeText = QStringLiteral("订阅内容为空");
const QString V2Board::importFailedPrefix = QStringLiteral("导入订阅失败: ");

namespace {

using namespace std::chrono_literals;
using Changes = V2BoardState::Changes;

// Lines of the sign-in state and the import: the debug output only.
void debugLog(const QString &text) {
    // Without noquote, QDebug would wrap the text in quotation marks and escape some of its
    // characters.
    qCDebug(lcV2Board).noquote() << text;
}

// Lines of the account refresh and the notices: the application log.
void appLog(const QString &text) {
    commonPrint().log(text);
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A JSON value as text: a string as it stands, anything else in its JSON form.
QString textForm(const Json &value) {
    // The string "abc" gives abc without the quotation marks dump would add, while the number 42
    // gives the text 42.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The indent of -1 keeps the output on one line. The replace handler matters for panel data:
    // by default dump throws on invalid UTF-8, here the bad bytes become replacement characters.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonText(const Json &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Completes with true once the task has finished, so a time-out can stand for it.
QCoro::Task<bool> finished(QCoro::Task<void> task) {
    // withTimeout needs a value to return. The true from here means the task ended by itself, and
    // the false supplied by its callers means the limit came first.
    co_await task;
    co_return true;
}

// The failure says nothing of the request: no answer came (refused, reset, timed out), every
// endpoint failed, or the client never learnt one.
bool outOfReach(const V2BoardError &error) {
    using K = HttpError::Kind;
    switch (error.kind()) {
    case V2BoardError::Kind::http:
        // An answer of whatever status proves that the server was reached, so a 500 is not out of
        // reach.
        if (error.answer() || !error.httpError())
            return false;
        // Certificate and TLS failures are left out on purpose of this list: for them the function
        // returns false, as for every other kind of HTTP failure.
        return error.httpError()->kind() == K::connectionError ||
               error.httpError()->kind() == K::connectionTimeout ||
               error.httpError()->kind() == K::receiveTimeout;
    case V2BoardError::Kind::general:
        return error.reason() == V2BoardError::Reason::notInitialized ||
               error.reason() == V2BoardError::Reason::allLinesFailed;
    case V2BoardError::Kind::business:
        break;
    }
    return false;
}

// Copies a non-empty "email_whitelist_suffix" list to "email_suffix", where the screens read it.
void copyEmailList(Json &site) {
    // Indexing a JSON array, string or number by key throws, so anything but an object is left as
    // it is.
    if (!site.is_object())
        return;
    const auto list = site.find("email_whitelist_suffix");
    // A missing or empty list leaves an "email_suffix" sent by the panel untouched; a filled one
    // replaces it below.
    if (list == site.end() || !list->is_array() || list->empty())
        return;
    // A copy: adding a key may move the members the iterator points into.
    const Json domains = *list;
    site["email_suffix"] = domains;
    debugLog(QStringLiteral("[V2Board Provider] 发现邮箱白名单: ") + jsonText(domains));
}

// The error text with every trace of the subscription address taken out: the address carries
// the account's token in its path or query.
QString redacted(QString text, const QString &address) {
    const QUrl url(address);
    // The whole address comes first: once its path or query had been replaced, the full text would
    // no longer match and its remaining parts would stay. Encoded and decoded forms are both
    // listed because an error text may quote either.
    const QStringList secrets{address,
                              url.toString(QUrl::FullyEncoded),
                              url.path(QUrl::FullyEncoded),
                              url.path(QUrl::FullyDecoded),
                              url.query(QUrl::FullyEncoded),
                              url.query(QUrl::FullyDecoded)};
    // The size test skips empty entries and a path that is only "/". Replacing an empty string
    // would insert the stars between all characters, and replacing "/" would garble every slash in
    // the message.
    for (const QString &secret : secrets)
        if (secret.size() > 1)
            text.replace(secret, QStringLiteral("***"));
    return text;
}

// The plans with `extra` under its own id: a plan already listed keeps its place.
QList<V2BoardPlan> withPlan(const QList<V2BoardPlan> &plans, const V2BoardPlan &extra) {
    // Rebuilds the list through an index from id to position. With plans 3 and 5, an extra 5
    // replaces the second entry and an extra 7 is appended as the third. Plans that share an id in
    // the input collapse into one, the later one standing at the place of the first.
    QList<V2BoardPlan> ordered;
    QHash<qint64, qsizetype> index;
    const auto put = [&ordered, &index](const V2BoardPlan &plan) {
        const auto at = index.constFind(plan.id);
        if (at != index.constEnd()) {
            // The index stays correct because replacing an entry moves nothing.
            ordered[*at] = plan;
            return;
        }
        index.insert(plan.id, ordered.size());
        ordered.append(plan);
    };
    for (const V2BoardPlan &plan : plans)
        put(plan);
    put(extra);
    return ordered;
}

// Reads one cached record. A missing text is the normal case of a first run and gives nothing
// without a log line; text that is no JSON, or does not fit T, is logged and also gives nothing,
// so a damaged cache never stops the start.
template<class T>
std::optional<T> readCached(const std::optional<QString> &text, const QString &failureLine) {
    if (!text)
        return std::nullopt;
    const Expected<Json> json = readJson(*text);
    if (!json) {
        debugLog(failureLine + json.error());
        return std::nullopt;
    }
    Expected<T> record = T::fromJson(*json);
    if (!record) {
        debugLog(failureLine + record.error());
        return std::nullopt;
    }
    return std::move(record).value();
}

// Reads the cached plans as a whole: a single entry that cannot be read discards the list, so a
// shortened list is never taken for the full one. An empty array is a valid result here, and
// _loadFromCache sorts it out.
std::optional<QList<V2BoardPlan>> readCachedPlans(const std::optional<QString> &text) {
    const QString failureLine = QStringLiteral("[V2Board] 解析套餐列表缓存失败: ");
    if (!text)
        return std::nullopt;
    const Expected<Json> json = readJson(*text);
    if (!json || !json->is_array()) {
        debugLog(failureLine + (json ? QStringLiteral("not a JSON array") : json.error()));
        return std::nullopt;
    }
    QList<V2BoardPlan> plans;
    for (const Json &item : *json) {
        Expected<V2BoardPlan> plan = V2BoardPlan::fromJson(item);
        if (!plan) {
            debugLog(failureLine + plan.error());
            return std::nullopt;
        }
        plans.append(std::move(plan).value());
    }
    return plans;
}

} // namespace

// ---- the notifier ---------------------------------------------------------------------------------

V2Board::V2Board(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_refreshRetryWait(m_services.refreshRetryFirst) {
    // Each failed refresh plans the next attempt itself through retryRefreshLater, so the timer
    // must not repeat on its own.
    m_refreshRetry.setSingleShot(true);
    connect(&m_refreshRetry, &QTimer::timeout, this, [this] { detach(retryRefresh()); });
    // The API object keeps the handler and is not owned here, so it may call after this object is
    // gone; the guarded pointer turns such a call into nothing.
    QPointer<V2Board> self(this);
    api().setTokenRejectedHandler([self](const V2BoardError &rejection) {
        if (self)
            self->onTokenRejected(rejection);
    });

    // build
    m_state.isInitialized = api().isReady();
    // The fields are set directly, without setState: nobody can be connected to the signal while
    // the constructor runs.
    m_state.isLoggedIn = signedIn();
    m_state.protectedStorageMissing = api().protectedStorageMissing();
    // A delay of zero puts the start-up off until the event loop runs, when the constructor has
    // returned and its caller has had the chance to connect to stateChanged.
    if (m_state.isLoggedIn)
        QTimer::singleShot(0, this, [this] { detach(startUp()); });
}

V2Board::~V2Board() = default;

// This and the next three accessors prefer what Services supplies and fall back to the objects of
// the process. They look it up at each call, so nothing is held between calls.
V2BoardApi &V2Board::api() const {
    return m_services.api ? m_services.api() : v2boardApi();
}

GlobalState &V2Board::globalStateRef() const {
    return m_services.state ? *m_services.state : globalState();
}

AppController *V2Board::appController() const {
    return m_services.controller ? m_services.controller() : globalStateRef().appController();
}

Expected<PreferenceStore *> V2Board::store() const {
    return m_services.store ? m_services.store() : preferences().store();
}

// Asks the API for the token and not m_state. The two can differ: the token may be learnt after
// the state was made, which init and takeKeptSignIn then make good.
bool V2Board::signedIn() const {
    return api().isLoggedIn();
}

// Replaces the whole state before the signal goes out, so a listener that reads it in its slot
// sees the new one.
void V2Board::setState(V2BoardState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void V2Board::setLoading() {
    // Clearing the error here keeps the message of an earlier attempt from standing beside a
    // running one.
    update(Changes().isLoading(true).clearError());
}

void V2Board::failLoading(const QString &text) {
    update(Changes().isLoading(false).error(text));
}

void V2Board::onTokenRejected(const V2BoardError &rejection) {
    // Whatever runs for the rejected account stops; the profiles and the proxy stay, so the
    // user keeps the connection and files until signing in again.
    startSession();
    debugLog(QStringLiteral("[V2Board Provider] 登录已失效，切换到未登录状态"));
    // Built apart from m_state, whose configuration must still be read before setState replaces
    // it.
    V2BoardState signedOut = V2BoardState::signedOut();
    // The panel's public configuration is no account data: the sign-in screens still need it.
    signedOut.siteConfig = m_state.siteConfig;
    signedOut.brenvoConfig = m_state.brenvoConfig;
    // afterSignIn reads this reason after its first refresh to tell a refused token from any other
    // end of the session.
    signedOut.signedOutReason = _parseError(rejection);
    signedOut.protectedStorageMissing = api().protectedStorageMissing();
    setState(std::move(signedOut));
    detach(_clearCache());
}

void V2Board::startSession() {
    // Work begun under the old number finds its ticket invalid after its next wait and leaves the
    // state alone. Nothing is cancelled: a running request ends by itself and its result is
    // dropped.
    ++m_session;
    // A retry belongs to the account it was planned for.
    m_refreshRetry.stop();
    m_refreshRetryWait = m_services.refreshRetryFirst;
}

void V2Board::retryRefreshLater() {
    // A retry already planned stays as it is. Otherwise further failures, for instance of
    // refreshes the user asks for, would keep pushing it back and lengthen the wait.
    if (!signedIn() || m_refreshRetry.isActive())
        return;
    m_refreshRetry.start(m_refreshRetryWait);
    // The wait doubles after it has been used, up to the last value. With a first wait of 10 s and
    // a last of 60 s the retries come after 10, 20, 40, 60 and again 60 seconds. A successful
    // refresh or a new session returns it to the first.
    m_refreshRetryWait = std::min(m_refreshRetryWait * 2, m_services.refreshRetryLast);
}

QCoro::Task<void> V2Board::retryRefresh() {
    const Ticket t = ticket();
    if (!signedIn())
        co_return;
    // A client that could not learn its endpoints at the start tries again first.
    if (!api().isReady()) {
        // The result of init is not looked at: the refresh below runs in either case, and if it
        // fails it plans the next retry.
        auto initializing = api().init();
        co_await initializing;
        if (!t.valid())
            co_return;
    }
    auto refreshing = refreshUserData();
    co_await refreshing;
}

QCoro::Task<void> V2Board::startUp() {
    const Ticket t = ticket();
    // The cache comes before the network, so the account of the last run is on screen while the
    // panel is still being asked.
    auto loading = _loadFromCache();
    co_await loading;
    if (!t.valid())
        co_return;
    auto rest = refreshKeptSignIn();
    co_await rest;
}

QCoro::Task<void> V2Board::refreshKeptSignIn() {
    const Ticket t = ticket();
    auto refreshing = refreshUserData();
    co_await refreshing;
    if (!t.valid())
        co_return;
    // Runs after the refresh because it compares the subscription address with the profiles, and
    // the refresh may have brought a new address. If the refresh failed, the cached address is
    // used.
    auto ensuring = _ensureNodesAvailable();
    co_await ensuring;
}

// Takes over a token that became readable only after the state was made. It does nothing when the
// state already says signed in or when there is no token.
QCoro::Task<void> V2Board::takeKeptSignIn() {
    if (m_state.isLoggedIn || !signedIn())
        co_return;
    const Ticket t = ticket();
    auto loading = _loadFromCache();
    co_await loading;
    // A sign-in or sign-out meanwhile has decided the state.
    if (!t.valid() || m_state.isLoggedIn || !signedIn())
        co_return;
    // The state as it is made when the token is known from the start (see the constructor).
    update(Changes()
               .isInitialized(m_state.isInitialized || api().isReady())
               .isLoggedIn(true)
               .protectedStorageMissing(api().protectedStorageMissing()));
    // Detached, so the caller gets the signed-in state with the cached data without waiting for
    // the panel.
    detach(refreshKeptSignIn());
}

// ---- configuration and sign-in ----------------------------------------------------------------

QCoro::Task<V2BoardResult<std::pair<Json, Json>>> V2Board::fetchConfigs() {
    // QCoro tasks start when they are called, so both requests are under way before the first
    // co_await and the total wait is that of the slower one.
    auto site = api().getSiteConfig();
    auto brenvo = api().getBrenvoConfig();
    V2BoardResult<Json> siteResult = co_await site;
    V2BoardResult<Json> brenvoResult = co_await brenvo;
    // The two configurations count as a pair: if either fails, neither is delivered. When both
    // fail, the site's error is the one reported.
    if (!siteResult)
        co_return siteResult.error();
    if (!brenvoResult)
        co_return brenvoResult.error();
    Json siteMap = std::move(siteResult).value();
    copyEmailList(siteMap);
    co_return std::make_pair(std::move(siteMap), std::move(brenvoResult).value());
}

QCoro::Task<bool> V2Board::init() {
    // Only a successful run sets isInitialized, so after a failure the next call tries everything
    // again.
    if (m_state.isInitialized)
        co_return true;
    setLoading();
    QPointer<V2Board> self(this);
    auto initializing = api().init();
    const bool ready = co_await initializing;
    if (!self)
        co_return false;

    auto fetching = fetchConfigs();
    const V2BoardResult<std::pair<Json, Json>> configs = co_await fetching;
    if (!self)
        co_return false;
    // A failed configuration does not fail the initialisation: the state then gets two empty
    // objects, and the result depends on the API alone.
    Json site = Json::object();
    Json brenvo = Json::object();
    if (configs) {
        site = configs->first;
        brenvo = configs->second;
    } else {
        debugLog(QStringLiteral("[V2Board Provider] 获取配置失败: ") + configs.error().toText());
    }
    // Read after api().init(), because the token may have become known during that call.
    const bool loggedIn = signedIn();
    // The start-up of a signed-in client (see startUp) is this call's to run when the token
    // was unknown as the state was made.
    const bool learntLate = loggedIn && !m_state.isLoggedIn;
    if (learntLate) {
        // The token was read only now (the state was made before it): the account kept from
        // the last run is shown at once, whether or not the panel answers.
        auto loading = _loadFromCache();
        co_await loading;
        if (!self)
            co_return false;
    }
    // One update carries all of it, so no listener sees an initialised client with the old sign-in
    // state or still loading.
    update(Changes()
               .isInitialized(ready)
               .isLoading(false)
               .isLoggedIn(loggedIn)
               .siteConfig(site)
               .brenvoConfig(brenvo)
               .protectedStorageMissing(api().protectedStorageMissing()));
    if (loggedIn) {
        const Ticket t = ticket();
        auto refreshing = refreshUserData();
        co_await refreshing;
        // A profile lost since the last run, or never imported, is downloaded again.
        if (learntLate && t.valid()) {
            auto ensuring = _ensureNodesAvailable();
            co_await ensuring;
        }
    }
    // Tells whether the client is ready; a failed refresh or import does not change it.
    co_return ready;
}

// Reloads only the public configuration. Unlike init, a failure keeps the configuration already
// held, and no error reaches the state.
QCoro::Task<void> V2Board::fetchSiteConfig() {
    debugLog(QStringLiteral("[V2Board Provider] 正在获取站点配置..."));
    QPointer<V2Board> self(this);
    auto fetching = fetchConfigs();
    const V2BoardResult<std::pair<Json, Json>> configs = co_await fetching;
    if (!self)
        co_return;
    if (!configs) {
        debugLog(QStringLiteral("[V2Board Provider] 获取站点配置失败: ") + configs.error().toText());
        co_return;
    }
    update(Changes().siteConfig(configs->first).brenvoConfig(configs->second));
    debugLog(QStringLiteral("[V2Board Provider] 站点配置获取成功"));
}

// Signs in and loads the account. True means the panel accepted the password and did not refuse
// the new token in the first refresh; a failed download of the subscription does not turn it into
// false.
QCoro::Task<bool> V2Board::login(QString email, QString password) {
    setLoading();
    QPointer<V2Board> self(this);
    debugLog(QStringLiteral("[V2Board Provider] 请求登录，API 就绪: ") + boolText(api().isReady()));
    if (!api().isReady()) {
        debugLog(QStringLiteral("[V2Board Provider] API 未准备好，尝试初始化..."));
        auto initializing = api().init();
        // The outcome is only logged. The sign-in is tried even when the client is not ready, so
        // the user gets the error of the sign-in call itself.
        const bool ready = co_await initializing;
        if (!self)
            co_return false;
        debugLog(QStringLiteral("[V2Board Provider] API 初始化完成，isReady: ") + boolText(ready));
    }
    debugLog(QStringLiteral("[V2Board Provider] 调用 v2boardApi.login..."));
    auto signingIn = api().login(std::move(email), std::move(password));
    const V2BoardResult<QString> result = co_await signingIn;
    if (!self)
        co_return false;
    if (!result) {
        debugLog(QStringLiteral("[V2Board Provider] 登录失败: ") + result.error().toText());
        // errorOutOfReach goes out together with the text, so the screens can tell an unreachable
        // panel from a refused password without reading the message.
        update(Changes()
                   .isLoading(false)
                   .error(_parseError(result.error()))
                   .errorOutOfReach(outOfReach(result.error())));
        co_return false;
    }
    debugLog(QStringLiteral("[V2Board Provider] 登录成功！"));
    auto rest = afterSignIn("[V2Board Provider] 开始自动下载节点配置...");
    const bool kept = co_await rest;
    co_return kept;
}

// A successful registration also signs the account in, so it continues in afterSignIn exactly as
// login does and shares its meaning of the result.
QCoro::Task<bool> V2Board::registerAccount(QString email, QString emailCode,
                                           std::optional<QString> inviteCode, QString password) {
    setLoading();
    QPointer<V2Board> self(this);
    auto registering = api().registerAccount(std::move(email), std::move(emailCode), std::move(inviteCode),
                                             std::move(password));
    const V2BoardResult<QString> result = co_await registering;
    if (!self)
        co_return false;
    if (!result) {
        failLoading(_parseError(result.error()));
        co_return false;
    }
    auto rest = afterSignIn("[V2Board Provider] 注册成功，尝试自动下载节点配置...");
    const bool kept = co_await rest;
    co_return kept;
}

QCoro::Task<bool> V2Board::afterSignIn(const char *importLine) {
    // A new account: whatever still runs for the one before must not write into this one.
    startSession();
    // Starts from the current state so that the site configuration and the other public fields
    // survive the sign-in.
    V2BoardState signedIn = m_state.copyWith(
        Changes().isLoading(false).isLoggedIn(true).protectedStorageMissing(api().protectedStorageMissing()));
    // Cleared before the refresh, so a reason found after it stems from a rejection during this
    // sign-in and not from an earlier one.
    signedIn.signedOutReason.reset();
    signedIn.refreshFailed = false;
    setState(std::move(signedIn));
    // Must follow startSession: a ticket taken before it would already be invalid.
    const Ticket t = ticket();
    const QPointer<V2Board> self(this);
    auto refreshing = refreshUserData();
    co_await refreshing;
    // An invalid ticket has several causes. If the object is gone the result is false; if the
    // token was rejected it is false with the panel's words as the error; if the session ended in
    // another way, such as a sign-out, it is true, since the sign-in itself had worked.
    if (!t.valid()) {
        // The panel refused the token it had just given: the sign-in failed, with its words.
        if (!self || !m_state.signedOutReason)
            co_return bool(self);
        update(Changes().error(*m_state.signedOutReason));
        co_return false;
    }
    debugLog(QString::fromUtf8(importLine));
    // Silent, because a failed download must not look like a failed sign-in: its outcome goes to
    // the log only, and the sign-in still counts.
    auto importing = importSubscribeToTarnix(true);
    const bool imported = co_await importing;
    if (!t.self)
        co_return false;
    debugLog(QStringLiteral("[V2Board Provider] 节点配置下载结果: ") + boolText(imported));
    co_return true;
}

// Works without an account, as does resetPassword. Both switch loading on before the call starts
// and leave it to endLoading to switch it off.
QCoro::Task<bool> V2Board::sendEmailVerify(QString email) {
    setLoading();
    auto sending = api().sendEmailVerify(std::move(email));
    auto ending = endLoading(std::move(sending));
    co_return co_await ending;
}

QCoro::Task<bool> V2Board::resetPassword(QString email, QString emailCode, QString newPassword) {
    setLoading();
    auto resetting = api().forgetPassword(std::move(email), std::move(emailCode), std::move(newPassword));
    auto ending = endLoading(std::move(resetting));
    co_return co_await ending;
}

// Takes a call that is already running and ends the loading state in both outcomes. It checks only
// that the object is alive, not a ticket, because the calls given to it do not belong to a
// signed-in account.
QCoro::Task<bool> V2Board::endLoading(QCoro::Task<V2BoardResult<void>> call) {
    QPointer<V2Board> self(this);
    const V2BoardResult<void> result = co_await call;
    if (!self)
        co_return false;
    if (!result) {
        failLoading(_parseError(result.error()));
        co_return false;
    }
    update(Changes().isLoading(false));
    co_return true;
}

// ---- account data -------------------------------------------------------------------------------

QCoro::Task<void> V2Board::refreshUserData() {
    if (!signedIn())
        co_return;
    const Ticket t = ticket();
    // Both requests start here and run side by side; the data is used only if both succeed.
    auto subscribing = api().getSubscribe();
    auto asking = api().getUserInfo();
    const V2BoardResult<V2BoardSubscribe> subscribe = co_await subscribing;
    const V2BoardResult<V2BoardUserInfo> userInfo = co_await asking;
    // Stands before the error check on purpose. A token rejected during these requests has already
    // produced the signed-out state, and neither a failure flag nor a retry may be added to that.
    if (!t.valid())
        co_return;
    if (!subscribe || !userInfo) {
        const V2BoardError &error = !subscribe ? subscribe.error() : userInfo.error();
        appLog(QStringLiteral("[V2Board] 刷新用户数据失败: ") + error.toText());
        // The data already held stays in place and is only marked as stale. A flag that is already
        // set needs no further update, so repeated retries do not disturb the listeners.
        if (!m_state.refreshFailed)
            update(Changes().refreshFailed(true));
        retryRefreshLater();
        co_return;
    }

    QList<V2BoardPlan> plans = m_state.plans;
    // The list is fetched only while none is held, from the cache or an earlier refresh. If
    // fetching fails the refresh still goes on, and the next one tries again.
    if (plans.isEmpty()) {
        auto fetching = api().getPlans();
        const V2BoardResult<QList<V2BoardPlan>> fetched = co_await fetching;
        if (!t.valid())
            co_return;
        if (fetched)
            plans = *fetched;
        else
            appLog(QStringLiteral("[V2Board] 获取套餐列表失败: ") + fetched.error().toText());
    }

    // An account without a plan has no id, and then nothing is looked up.
    if (const std::optional<qint64> planId = userInfo->planId) {
        // The panel's list need not contain the plan the account holds. That plan is then fetched
        // by its id and added; otherwise the screens could not show its details. A failure here is
        // logged and leaves the list as it was.
        const bool listed = std::any_of(plans.cbegin(), plans.cend(),
                                        [id = *planId](const V2BoardPlan &plan) { return plan.id == id; });
        if (!listed) {
            appLog(QStringLiteral("[V2Board] 套餐列表中未找到当前套餐(ID:") + QString::number(*planId) +
                   QStringLiteral(")，尝试单独获取..."));
            auto fetching = api().getPlan(*planId);
            const V2BoardResult<V2BoardPlan> plan = co_await fetching;
            if (!t.valid())
                co_return;
            if (plan)
                plans = withPlan(plans, *plan);
            else
                appLog(QStringLiteral("[V2Board] 获取当前套餐详情失败: ") + plan.error().toText());
        }
    }

    // A success also cancels a retry planned by an earlier failure, and the next failure begins
    // again with the shortest wait.
    m_refreshRetry.stop();
    m_refreshRetryWait = m_services.refreshRetryFirst;
    update(Changes().subscribe(*subscribe).userInfo(*userInfo).plans(plans).refreshFailed(false));
    // Must come after the update, since _saveToCache reads what it writes from m_state.
    detach(_saveToCache());
    // Runs apart from the refresh: a failure to load notices neither marks the refresh as failed
    // nor plans a retry.
    detach(loadNotices());
}

// On failure the notices already shown remain, and only the log tells of it.
QCoro::Task<void> V2Board::loadNotices() {
    const Ticket t = ticket();
    auto fetching = api().getNotices();
    const V2BoardResult<QList<V2BoardNotice>> notices = co_await fetching;
    if (!t.valid())
        co_return;
    if (!notices) {
        appLog(QStringLiteral("[V2Board] 加载公告失败: ") + notices.error().toText());
        co_return;
    }
    update(Changes().notices(*notices));
}

QCoro::Task<std::optional<Json>> V2Board::checkIn() {
    if (!signedIn()) {
        update(Changes().error(notLoggedInText));
        co_return std::nullopt;
    }
    setLoading();
    const Ticket t = ticket();
    auto checking = api().checkIn();
    const V2BoardResult<Json> result = co_await checking;
    // When the session has ended meanwhile, loading is left alone as well: the state now belongs
    // to another session, which set it for itself.
    if (!t.valid())
        co_return std::nullopt;
    if (!result) {
        failLoading(_parseError(result.error()));
        co_return std::nullopt;
    }
    // Loading stays on through the refresh, so the changed account data is there when the
    // indicator disappears. The refresh may fail without touching the result of the check-in.
    auto refreshing = refreshUserData();
    co_await refreshing;
    if (!t.valid())
        co_return std::nullopt;
    update(Changes().isLoading(false));
    co_return *result;
}

// Unlike checkIn it hands the error to the caller too, and without a sign-in it only returns the
// error and leaves the state unchanged.
QCoro::Task<V2BoardResult<void>> V2Board::resetTrafficPeriod() {
    if (!signedIn())
        co_return V2BoardError::general(notLoggedInText);
    setLoading();
    const Ticket t = ticket();
    auto resetting = api().setNextPeriod();
    const V2BoardResult<void> result = co_await resetting;
    // The panel has carried out the request or refused it whatever became of the session, so its
    // result is passed on even when the state may no longer be touched.
    if (!t.valid())
        co_return result;
    if (!result) {
        failLoading(_parseError(result.error()));
        co_return result;
    }
    auto refreshing = refreshUserData();
    co_await refreshing;
    if (t.valid())
        update(Changes().isLoading(false));
    co_return result;
}

// ---- sign-out ---------------------------------------------------------------------------------------

QCoro::Task<void> V2Board::logout() {
    // Waits as long as the steps need. logoutWithin runs the same steps under a limit for the
    // whole.
    auto running = runLogout(std::make_shared<LogoutRun>());
    co_await running;
}

QCoro::Task<bool> V2Board::logoutWithin(std::chrono::milliseconds limit) {
    QPointer<V2Board> self(this);
    // Shared between this function and the coroutine, which may outlive the limit; localDone in it
    // is how each learns that the other has finished the local part.
    const auto run = std::make_shared<LogoutRun>();
    auto bounded = withTimeout<bool>(finished(runLogout(run)), limit, {}, [] { return false; });
    const bool inTime = co_await bounded;
    // The steps may have done the local part just before the limit came, and then there is nothing
    // left to force.
    if (!inTime && self && !run->localDone) {
        debugLog(QStringLiteral("Logout timeout, force completing..."));
        // The token is dropped explicitly here, because the run may have been stuck before it
        // reached api().logout().
        self->completeLogout(*run, true);
    }
    // False means only that the limit came first. If this object still exists, the local sign-out
    // is complete in that case too.
    co_return inTime;
}

QCoro::Task<void> V2Board::runLogout(std::shared_ptr<LogoutRun> run) {
    // Work still running for this account stops here, before the waits below.
    startSession();
    QPointer<V2Board> self(this);
    // The limit holds for each of the two waits below. With 3 s the run can take about 6 s, so a
    // shorter limit in logoutWithin can come first.
    const std::chrono::milliseconds limit = m_services.logoutStepLimit;

    if (AppController *controller = appController()) {
        // The connection is stopped before the token and profiles go. A stop that hangs only costs
        // the limit and does not hold up the sign-out.
        auto stopping =
            withTimeout<bool>(finished(controller->updateStatus(false)), limit, {}, [] { return false; });
        const bool stopped = co_await stopping;
        // A run finished at its limit leaves the rest alone: a new sign-in may hold a token now.
        if (!self || run->localDone)
            co_return;
        if (!stopped)
            debugLog(QStringLiteral("VPN disconnect timeout, continuing logout..."));
    } else {
        debugLog(QStringLiteral("VPN disconnect error: no application controller"));
    }

    auto forgetting = withTimeout<bool>(finished(api().logout()), limit, {}, [] { return false; });
    const bool forgotten = co_await forgetting;
    if (!self || run->localDone)
        co_return;
    if (!forgotten)
        debugLog(QStringLiteral("Clear token timeout, continuing..."));
    // No extra dropping of the token: api().logout() has been asked for it above, even if it did
    // not answer in time.
    completeLogout(*run, false);
}

void V2Board::completeLogout(LogoutRun &run, bool dropToken) {
    // Makes the local part run once for each run, whether the steps or the limit get here first. A
    // second pass could delete the profiles and cache of an account signed in meanwhile.
    if (run.localDone)
        return;
    run.localDone = true;
    // The token leaves memory at once; protected storage follows when it answers.
    if (dropToken)
        detach(api().clearToken());

    // Every profile goes, the panel's and the user's own; each deletion runs on its own later.
    GlobalState *state = &globalStateRef();
    // The deletions run later and may outlive this object, so they capture a copy of this function
    // and not the object itself.
    const std::function<AppController *()> controllerOf =
        m_services.controller ? m_services.controller
                              : std::function<AppController *()>([state] { return state->appController(); });
    const QList<Profile> profiles = state->config().profiles;
    for (const Profile &profile : profiles) {
        // With the global state as context, Qt drops a pending deletion when that object is
        // destroyed. Only the id is captured, and the controller is looked up when the deletion
        // runs, since it may have gone by then.
        QTimer::singleShot(0, state, [controllerOf, id = profile.id] {
            AppController *controller = controllerOf();
            if (!controller) {
                debugLog(QStringLiteral("Delete profile error: no application controller"));
                return;
            }
            controller->deleteProfile(id);
        });
    }

    detach(_clearCache());
    V2BoardState signedOut = V2BoardState::signedOut();
    signedOut.protectedStorageMissing = api().protectedStorageMissing();
    setState(std::move(signedOut));
}

// ---- caches ---------------------------------------------------------------------------------------

QCoro::Task<void> V2Board::_saveToCache() {
    const Ticket t = ticket();
    const Expected<PreferenceStore *> opened = store();
    if (!opened) {
        debugLog(QStringLiteral("[V2Board] 保存缓存失败: ") + opened.error());
        co_return;
    }
    if (!t.valid())
        co_return;
    PreferenceStore &prefs = *opened.value();
    // Each change is asked for at once; the file is written in order, and the last write holds
    // them all: its outcome is the cache's.
    std::optional<QFuture<FileWrite>> last;
    // Keeps the future of the newest write only, which is the one awaited below. All values are
    // taken from m_state before the first wait, so the cached records belong together.
    const auto write = [&prefs, &last](const char *key, const Json &value) {
        last = prefs.setString(QString::fromLatin1(key), jsonText(value));
    };
    if (m_state.subscribe)
        write(subscribeCacheKey, m_state.subscribe->toJson());
    if (m_state.userInfo)
        write(userInfoCacheKey, m_state.userInfo->toJson());
    // An empty list is not written, so a list cached earlier stays when the panel gave none this
    // time.
    if (!m_state.plans.isEmpty()) {
        Json list = Json::array();
        for (const V2BoardPlan &plan : m_state.plans)
            list.push_back(plan.toJson());
        write(plansCacheKey, list);
    }
    // Nothing was held, so there is no write to wait for.
    if (!last)
        co_return;
    QFuture<FileWrite> writing = *last;
    const FileWrite written = co_await writing;
    if (!written.ok()) {
        debugLog(QStringLiteral("[V2Board] 保存缓存失败: ") + written.error);
        co_return;
    }
    debugLog(QStringLiteral("[V2Board] 数据已缓存"));
}

QCoro::Task<void> V2Board::_loadFromCache() {
    const Ticket t = ticket();
    const Expected<PreferenceStore *> opened = store();
    if (!opened) {
        debugLog(QStringLiteral("[V2Board] 加载缓存失败: ") + opened.error());
        co_return;
    }
    if (!t.valid())
        co_return;
    const PreferenceStore &prefs = *opened.value();
    // Each of the three entries is read on its own: a damaged or missing one is skipped and the
    // others are still used.
    const std::optional<V2BoardSubscribe> subscribe =
        readCached<V2BoardSubscribe>(prefs.getString(QString::fromLatin1(subscribeCacheKey)),
                                     QStringLiteral("[V2Board] 解析订阅缓存失败: "));
    if (subscribe)
        debugLog(QStringLiteral("[V2Board] 从缓存加载订阅信息成功"));
    const std::optional<V2BoardUserInfo> userInfo =
        readCached<V2BoardUserInfo>(prefs.getString(QString::fromLatin1(userInfoCacheKey)),
                                    QStringLiteral("[V2Board] 解析用户信息缓存失败: "));
    if (userInfo)
        debugLog(QStringLiteral("[V2Board] 从缓存加载用户信息成功"));
    std::optional<QList<V2BoardPlan>> plans =
        readCachedPlans(prefs.getString(QString::fromLatin1(plansCacheKey)));
    if (plans)
        debugLog(QStringLiteral("[V2Board] 从缓存加载套餐列表成功，共 ") + QString::number(plans->size()) +
                 QStringLiteral(" 个"));
    // An empty list counts as no list, so by itself it does not cause an update.
    if (plans && plans->isEmpty())
        plans.reset();
    if (subscribe || userInfo || plans)
        update(Changes().subscribe(subscribe).userInfo(userInfo).plans(plans));
}

// Looks only for the presence of text and does not parse it, so a damaged entry still counts.
// Cached plans alone do not, since they describe the panel's offer and not an account.
bool V2Board::holdsCachedAccount() const {
    const Expected<PreferenceStore *> opened = store();
    if (!opened)
        return false;
    const PreferenceStore &prefs = *opened.value();
    return prefs.getString(QString::fromLatin1(userInfoCacheKey)) ||
           prefs.getString(QString::fromLatin1(subscribeCacheKey));
}

QCoro::Task<void> V2Board::_clearCache() {
    const Expected<PreferenceStore *> opened = store();
    if (!opened) {
        debugLog(QStringLiteral("[V2Board] 清除缓存失败: ") + opened.error());
        co_return;
    }
    PreferenceStore &prefs = *opened.value();
    QFuture<FileWrite> removing;
    // All removals are asked for before the only wait, so whatever a later sign-in caches is
    // queued behind them. As in _saveToCache, the outcome of the last one stands for all.
    for (const char *key : {subscribeCacheKey, userInfoCacheKey, plansCacheKey})
        removing = prefs.remove(QString::fromLatin1(key));
    const FileWrite removed = co_await removing;
    if (!removed.ok()) {
        debugLog(QStringLiteral("[V2Board] 清除缓存失败: ") + removed.error);
        co_return;
    }
    debugLog(QStringLiteral("[V2Board] 缓存已清除"));
}

// ---- user texts -------------------------------------------------------------------------------------

QString V2Board::_parseError(const V2BoardError &error) {
    using K = HttpError::Kind;
    // Errors made by the client or reported by the panel as such already carry a text for the
    // user. What follows is only for failed HTTP requests, whose own text is technical.
    if (error.kind() != V2BoardError::Kind::http || !error.httpError())
        return V2BoardError::forScreen(V2BoardError::withoutExceptionPrefix(error.toText()));

    // An empty or blank text says nothing: the next source, and in the end the status, names
    // the failure.
    const auto said = [](const Json &object, const char *key) -> std::optional<QString> {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return std::nullopt;
        // A message that is not a string is still used: the number 42 is shown as 42.
        QString text = textForm(*found);
        return text.trimmed().isEmpty() ? std::nullopt
                                        : std::optional<QString>(V2BoardError::forScreen(text));
    };
    // The panel's own words come before any general text, in the order message, msg, then message
    // inside data. With an empty message and a msg of "Bad code" the user reads "Bad code".
    if (const std::optional<Json> body = error.answerJson(); body && body->is_object()) {
        if (std::optional<QString> message = said(*body, "message"))
            return *message;
        if (std::optional<QString> msg = said(*body, "msg"))
            return *msg;
        // A data member that is a list or a string is passed over, because only an object can be
        // searched by key.
        if (const auto data = body->find("data"); data != body->end() && data->is_object()) {
            if (std::optional<QString> message = said(*data, "message"))
                return *message;
        }
    }
    switch (error.httpError()->kind()) {
    case K::connectionTimeout:
    case K::receiveTimeout:
        return QStringLiteral("网络连接超时，请检查网络");
    case K::connectionError:
        return QStringLiteral("无法连接服务器，请检查网络");
    case K::badCertificate:
    case K::tlsFailure:
        // The cause is known: no status of an answer that never came stands for it.
        return QStringLiteral("安全连接失败，请检查网络环境");
    default:
        break;
    }
    const std::optional<HttpResponse> &answer = error.answer();
    // An answer with status 502 gives "网络请求失败 (502)"; with no answer, or a status of 0, the word
    // for unknown stands in the brackets.
    const QString status =
        answer && answer->statusCode > 0 ? QString::number(answer->statusCode) : QStringLiteral("未知");
    return QStringLiteral("网络请求失败 (") + status + QStringLiteral(")");
}

// ---- the subscription as a profile ------------------------------------------------------------

QCoro::Task<bool> V2Board::importSubscribeToTarnix(bool silent, bool forStart) {
    QPointer<V2Board> self(this);
    // m_imports counts every running import, m_sharedImports only those not made for a start.
    // importEnd waits for the second kind alone, so an import made for a start neither keeps its
    // callers waiting nor gives them their result.
    ++m_imports;
    if (forStart) {
        auto importing = importOnce(silent);
        const bool imported = co_await importing;
        if (self)
            --m_imports;
        co_return imported;
    }
    ++m_sharedImports;
    auto importing = importOnce(silent);
    const bool imported = co_await importing;
    if (!self)
        co_return false;
    --m_imports;
    --m_sharedImports;
    // The waiting callers are answered when the last overlapping import ends, and with its result:
    // if one fails first and the other then succeeds, they all get true.
    if (m_sharedImports == 0) {
        // The list is emptied before the first completion, because a resumed caller may call
        // importEnd again and add to it while the loop runs. No member is used after the loop for
        // the same reason.
        for (Completer<bool> &wait : std::exchange(m_importWaits, {}))
            wait.complete(imported);
    }
    co_return imported;
}

QCoro::Task<bool> V2Board::importEnd() {
    // Without a shared import in progress nobody would complete the wait, so the answer is given
    // at once.
    if (m_sharedImports == 0)
        co_return false;
    Completer<bool> ended;
    m_importWaits.push_back(ended);
    auto waiting = ended.wait();
    const bool imported = co_await waiting;
    co_return imported;
}

QCoro::Task<bool> V2Board::importOnce(bool silent) {
    const std::optional<QString> address = m_state.subscribe ? m_state.subscribe->subscribeUrl : std::nullopt;
    if (!address || address->isEmpty()) {
        // Silent callers, such as the sign-in and the start-up check, learn of the missing address
        // from the result alone.
        if (!silent)
            update(Changes().error(noSubscribeUrlText));
        co_return false;
    }
    // Set again only when the profile could not be saved, so a failed download leaves it empty and
    // the two kinds of failure can be told apart.
    m_importRefusal.clear();
    const Ticket t = ticket();
    auto importing = importSubscription(t);
    const Expected<bool> result = co_await importing;
    if (!t.self)
        co_return false;
    if (result)
        co_return result.value();
    // Taken out before the text goes anywhere, since both the log line and the message on screen
    // are made from it.
    const QString why = redacted(result.error(), *address);
    debugLog(QStringLiteral("[V2Board] 导入订阅失败: ") + why);
    // An import that belongs to an ended session is logged but must not put its error into the
    // state of the next one.
    if (!silent && t.valid())
        update(Changes().error(importFailedPrefix + why));
    co_return false;
}

QCoro::Task<Expected<bool>> V2Board::importSubscription(Ticket t) {
    // Read once, before any wait: the address and the label belong to the account of `t`.
    const QString address = m_state.subscribe->subscribeUrl.value_or(QString());
    const QString label = m_state.subscribe->email.value_or(QStringLiteral("V2Board"));
    debugLog(QStringLiteral("[V2Board] 开始导入订阅..."));

    // Strict mode rejects a malformed address, where the default mode of QUrl would try to repair
    // it. The error below does not repeat the address.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        co_return unexpected(QStringLiteral("订阅链接不是 http 或 https 地址"));

    const QList<Profile> profiles = globalStateRef().config().profiles;
    // A profile is recognised by its exact address. The same account with a changed token in its
    // address therefore gets a new profile, while an unchanged address updates the existing one
    // under its old id.
    const auto found = std::find_if(profiles.cbegin(), profiles.cend(),
                                    [&address](const Profile &profile) { return profile.url == address; });
    const bool isNew = found == profiles.cend();
    Profile profile = isNew ? Profile::normal(address, label) : *found;
    CoreController *core = m_services.core ? m_services.core : &globalStateRef().core();
    // The import's place among the writes of the profile's file is taken as its download starts:
    // an update of the same profile started before it never writes over what it saves, and one
    // started after it is not written over.
    const ProfileWriteTicket place = ProfileExtension(profile, core, m_services.request).startWrite();

    debugLog(QStringLiteral("[V2Board] 使用直连方式下载订阅..."));
    Request &client = m_services.request ? *m_services.request : request();
    auto downloading = client.getFileResponseDirect(url);
    const Expected<HttpResponse> response = co_await downloading;
    // Comes before the error check: for an ended session a failed download is no error to report,
    // only an import given up.
    if (!t.valid()) {
        debugLog(QStringLiteral("[V2Board] 账户已变更，放弃本次导入"));
        co_return false;
    }
    if (!response)
        co_return unexpected(response.error());
    QByteArray body = response->body;
    if (body.isEmpty())
        co_return unexpected(emptySubscribeText);

    const QByteArray header = response->header("subscription-userinfo");
    // A missing header gives a null array and so no value, while a header that is present but
    // empty gives an empty text.
    const std::optional<QString> userInfo =
        header.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(header));
    const SubscriptionFormat format = SubscriptionConverter::detectFormat(body);
    debugLog(QStringLiteral("[V2Board] 订阅格式: ") + subscriptionFormatText(format));
    // The profile file has to be YAML. A body already in that form is saved as it came; other
    // formats are converted first.
    if (format != SubscriptionFormat::yaml) {
        debugLog(QStringLiteral("[V2Board] 转换订阅格式为 Clash YAML..."));
        body = SubscriptionConverter::convertToClashYaml(body);
        debugLog(QStringLiteral("[V2Board] 转换完成，大小: ") + QString::number(body.size()) +
                 QStringLiteral(" bytes"));
    }

    if (isNew)
        debugLog(QStringLiteral("[V2Board] 创建新订阅配置..."));
    else
        debugLog(QStringLiteral("[V2Board] 更新现有订阅配置: ") + profile.id);
    profile.lastUpdateDate = QDateTime::currentDateTime();
    profile.subscriptionInfo = SubscriptionInfo::formHString(userInfo);

    // Built again now that the profile carries the new date and traffic data. The write still uses
    // the place taken before the download, which keeps its order among other writes of the same
    // file.
    const ProfileExtension extension(profile, core, m_services.request);
    auto saving = extension.saveFile(body, place);
    const Expected<Profile> saved = co_await saving;
    if (!t.valid()) {
        // The account signed out while the file was written: a file no profile names goes.
        if (saved && !getProfile(globalStateRef().config().profiles, saved->id))
            QFile::remove(appPath().getProfilePath(saved->id));
        debugLog(QStringLiteral("[V2Board] 账户已变更，放弃本次导入"));
        co_return false;
    }
    if (!saved) {
        // The download came whole: what failed was the profile, or its file.
        m_importRefusal = saved.error();
        co_return unexpected(saved.error());
    }

    // Needed only now, to register the saved profile; until this step the file exists but a new
    // profile is not yet in the configuration.
    AppController *controller = appController();
    if (!controller)
        co_return unexpected(QStringLiteral("应用控制器不可用"));
    if (isNew) {
        auto adding = controller->addProfile(*saved);
        co_await adding;
        debugLog(QStringLiteral("[V2Board] 订阅导入成功！"));
    } else {
        // An existing profile is replaced in the configuration, and nothing is awaited here,
        // unlike the adding of a new one.
        controller->setProfileAndAutoApply(*saved);
        debugLog(QStringLiteral("[V2Board] 订阅更新成功！"));
    }
    co_return true;
}

// Refreshes first, so that the import uses the address the panel gives now. If the refresh fails,
// the import still runs with the address held. It is not silent, so the user sees why it failed.
QCoro::Task<bool> V2Board::updateSubscription() {
    const Ticket t = ticket();
    auto refreshing = refreshUserData();
    co_await refreshing;
    if (!t.valid())
        co_return false;
    auto importing = importSubscribeToTarnix(false);
    const bool imported = co_await importing;
    co_return imported;
}

QCoro::Task<void> V2Board::_ensureNodesAvailable() {
    const std::optional<QString> address = m_state.subscribe ? m_state.subscribe->subscribeUrl : std::nullopt;
    if (!address || address->isEmpty()) {
        debugLog(QStringLiteral("[V2Board] 无订阅链接，跳过节点检查"));
        co_return;
    }
    const QList<Profile> profiles = globalStateRef().config().profiles;
    // Only the address is compared; neither the file of the profile nor its age is looked at.
    const bool present = std::any_of(profiles.cbegin(), profiles.cend(),
                                     [&address](const Profile &profile) { return profile.url == *address; });
    if (present) {
        debugLog(QStringLiteral("[V2Board] 已存在相同订阅配置，跳过自动下载"));
        co_return;
    }
    debugLog(QStringLiteral("[V2Board] 未找到订阅配置，开始自动下载节点..."));
    QPointer<V2Board> self(this);
    // Nobody asked for this download, so a failure is not shown as an error.
    auto importing = importSubscribeToTarnix(true);
    const bool imported = co_await importing;
    if (self)
        debugLog(QStringLiteral("[V2Board] 自动下载节点结果: ") + boolText(imported));
}

// ---- the process instance -----------------------------------------------------------------------

namespace {

// Lives as long as the process: screens and timers of the whole run hold on to it.
V2Board *&processBoard() {
    // Returned by reference, so the two functions below can fill the pointer in as well as read
    // it.
    static V2Board *instance = nullptr;
    return instance;
}

} // namespace

V2Board &installV2BoardProvider(V2Board::Services services) {
    // Has to run before the first call of v2BoardProvider, which would otherwise have made an
    // instance with default services. The assertion checks this in debug builds only.
    Q_ASSERT(!processBoard());
    processBoard() = new V2Board(std::move(services));
    return *processBoard();
}

V2Board *existingV2BoardProvider() {
    // Never creates the instance, so the result is null until one of the other two functions has
    // run.
    return processBoard();
}

V2Board &v2BoardProvider() {
    // The first use without an installed instance creates one with default services; later calls
    // return the same object.
    if (!processBoard())
        processBoard() = new V2Board;
    return *processBoard();
}

} // namespace ravik
