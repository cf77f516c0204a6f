// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/v2board_api.h"

#include "foundation/json_reader.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/secret_store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <vector>

#ifndef RAVIK_PANEL_PRIMARY_HOST
#error "RAVIK_PANEL_PRIMARY_HOST must name the operator's primary configuration host"
#endif
#ifndef RAVIK_PANEL_LINUX_UPDATE_FIELDS
#define RAVIK_PANEL_LINUX_UPDATE_FIELDS ""
#endif
#ifndef RAVIK_PANEL_BACKUP_HOST
#error "RAVIK_PANEL_BACKUP_HOST must name the operator's backup configuration host"
#endif

namespace ravik {

const QString V2BoardApi::primaryConfigHost = QStringLiteral(RAVIK_PANEL_PRIMARY_HOST);
const QString V2BoardApi::backupConfigHost = QStringLiteral(RAVIK_PANEL_BACKUP_HOST);
const QString V2BoardApi::linuxUpdateFields = QStringLiteral(RAVIK_PANEL_LINUX_UPDATE_FIELDS);
const QString V2BoardApi::notInitializedText = QStringLiteral("V2Board API 未初始化");
const QString V2BoardApi::allLinesFailedText = QStringLiteral("所有线路均不可用");

namespace {

constexpr qint64 failedProbeScore = 999999;

void log(const QString &text) {
    commonPrint().log(text);
}

QString stopped() {
    return QStringLiteral("V2Board API 已关闭");
}

// Header values come from the remote configuration and the panel: a control character in one
// would end the header and start another, so such a value is never sent.
bool isSafeHeaderValue(const QString &value) {
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() > 0x7E)
            return false;
    return true;
}

// "application/json", "text/json" and any "+json" type.
bool isJsonContentType(const HttpResponse &response) {
    QByteArray type = response.header("content-type");
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    type = type.trimmed().toLower();
    return type == "application/json" || type == "text/json" || type.endsWith("+json");
}

std::optional<Json> decodeJson(const QByteArray &bytes) {
    Expected<Json> json = readJson(QByteArrayView(bytes));
    if (!json)
        return std::nullopt;
    return std::move(json).value();
}

// The query in the panel's form: each value as text, everything outside the unreserved
// characters percent-encoded ("+" and "&" included, so a code can never split a parameter).
QByteArray encodeQuery(const Json &params) {
    QByteArray out;
    for (auto it = params.begin(); it != params.end(); ++it) {
        QString value;
        if (it->is_string())
            value = json::toQString(*it);
        else if (!it->is_null())
            value = QString::fromStdString(it->dump());
        if (!out.isEmpty())
            out += '&';
        out += QByteArray::fromStdString(it.key()).toPercentEncoding() + '=' +
               value.toUtf8().toPercentEncoding();
    }
    return out;
}

// The text form of a JSON value as the panel's words: a text as it is, anything else as JSON.
QString textForm(const Json &value) {
    return value.is_string() ? json::toQString(value) : QString::fromStdString(value.dump());
}

// The panel's business error in a failed request: an answer whose JSON object (also inside a text
// body) holds a "message" that is not null and not blank. A route the panel does not have
// answers 404 with an empty "message": that is no text for the user, so the HTTP error stays.
std::optional<V2BoardException> businessErrorOf(const V2BoardError &error) {
    const std::optional<Json> json = error.answerJson();
    if (!json || !json->is_object())
        return std::nullopt;
    const auto message = json->find("message");
    if (message == json->end() || message->is_null())
        return std::nullopt;
    QString text = textForm(*message);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return V2BoardException(std::move(text));
}

// A key whose value is a secret, by what its name holds in any case: "access_token", "Token",
// "secret", "auth_data", "new_password", "uuid", "email_code", "api_key", "subscribe_url", ...
bool isSecretKey(const std::string &key) {
    static const QRegularExpression secret(
        QStringLiteral("token|secret|passw|auth|uuid|cookie|session|key|_code|subscribe"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(QString::fromStdString(key)).hasMatch();
}

// A text that carries a secret whatever its key: an address (a subscription address holds its
// token in the path or the query) or a "name=value" pair with a secret's name.
bool isSecretText(const std::string &text) {
    static const QRegularExpression secret(
        QStringLiteral("://|(token|secret|passw|auth|uuid|key)[\\w-]*[\"']?\\s*[=:]"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(QString::fromStdString(text)).hasMatch();
}

// An answer body fit for the log: secrets in a JSON body masked by the look of their key or of
// their text, and a bounded length. A body that does not parse may hold a secret that cannot be
// found in it: only its size is logged.
QString loggableBody(const HttpResponse &response) {
    constexpr qsizetype maxLength = 1000;
    QString text;
    if (std::optional<Json> json = decodeJson(response.body)) {
        const std::function<void(Json &)> mask = [&mask](Json &value) {
            if (value.is_object()) {
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (isSecretKey(it.key()) && !it->is_null())
                        *it = "***";
                    else
                        mask(*it);
                }
            } else if (value.is_array()) {
                for (Json &item : value)
                    mask(item);
            } else if (value.is_string() && isSecretText(value.get_ref<const std::string &>())) {
                value = "***";
            }
        };
        mask(*json);
        text = QString::fromStdString(json->dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
        text = QStringLiteral("(%1 bytes, not JSON)").arg(response.body.size());
    }
    if (text.size() > maxLength)
        text = text.left(maxLength) + QStringLiteral("…");
    return text;
}

// A failure of the way to this endpoint, which another endpoint may not share: no connection,
// no answer in time, a broken connection or TLS session, an answer that is not HTTP, a status
// of a gateway or a redirect. What the endpoint did answer is the panel's (a body over the
// bound, one that unpacks to too much, a certificate that fails, a business refusal): every
// endpoint leads to the same panel, so asking another would fetch it again.
bool isTransportFailure(const V2BoardError &error) {
    using K = HttpError::Kind;
    const std::optional<HttpError> &http = error.httpError();
    if (error.kind() != V2BoardError::Kind::http || !http)
        return error.kind() == V2BoardError::Kind::general;
    switch (http->kind()) {
    case K::badCertificate:
    case K::tooLarge:
    case K::cancelled:
        return false;
    case K::badResponse:
        return http->cause() != HttpError::Cause::encoding;
    default:
        return true;
    }
}

} // namespace

QList<QUrl> V2BoardApi::defaultConfigSources() {
    return {QUrl(QStringLiteral("https://") + primaryConfigHost + QStringLiteral("/config.json")),
            QUrl(QStringLiteral("https://") + backupConfigHost + QStringLiteral("/config.json"))};
}

V2BoardApi::V2BoardApi()
    : V2BoardApi(Settings{}, secretStore(), [] { return preferences().store(); }) {}

V2BoardApi::V2BoardApi(Settings settings, SecretStore &secrets, StoreProvider store)
    : m_settings(std::move(settings))
    , m_secrets(secrets)
    , m_store(std::move(store)) {}

V2BoardApi::~V2BoardApi() {
    *m_alive = false;
}

// ---- state ----------------------------------------------------------------------------------

bool V2BoardApi::isReady() const {
    return m_initialized && m_config && !m_config->endpoints.isEmpty();
}

bool V2BoardApi::isLoggedIn() const {
    return m_token && !m_token->isEmpty();
}

std::optional<ApiEndpoint> V2BoardApi::_currentEndpoint() const {
    if (!m_config || m_currentEndpointIndex >= m_config->endpoints.size())
        return std::nullopt;
    return m_config->endpoints.at(m_currentEndpointIndex);
}

void V2BoardApi::setConfig(RemoteConfig config) {
    m_config = std::move(config);
    // Calls in flight may hold an index into a longer list than the new one.
    if (m_currentEndpointIndex >= m_config->endpoints.size())
        m_currentEndpointIndex = 0;
}

bool V2BoardApi::_switchToNextEndpoint() {
    if (!m_config || m_config->endpoints.size() < 2)
        return false;
    m_currentEndpointIndex = int((m_currentEndpointIndex + 1) % m_config->endpoints.size());
    log(QStringLiteral("[V2Board] 切换到线路 ") + QString::number(m_currentEndpointIndex));
    return true;
}

// ---- the HTTP client ------------------------------------------------------------------------

V2BoardApi::Clients V2BoardApi::makeClients() const {
    const auto userAgent = [] { return Request::browserUserAgent; };
    HttpClient::Options options{HttpClient::Route::direct, userAgent,
                                m_settings.connectTimeout, m_settings.receiveTimeout,
                                m_settings.maxBodySize,    m_settings.totalTimeout};
    HttpClient::Options probeOptions = options;
    probeOptions.receiveTimeout = m_settings.probeReceiveTimeout;
    return Clients{std::make_shared<HttpClient>(std::move(options)),
                   std::make_shared<HttpClient>(std::move(probeOptions))};
}

namespace {

// An answer that says the panel does not know the token: 401 anywhere on the panel, or 403 to a
// user path of a call that carried one. The answer of a server a redirect led to is not the
// panel's, and that server never saw the token.
bool rejectsToken(const std::optional<HttpResponse> &answer, bool tokenSent, const QUrl &url) {
    if (!answer || answer->leftOrigin)
        return false;
    if (answer->statusCode == 401)
        return true;
    return answer->statusCode == 403 && tokenSent && url.path().contains(QStringLiteral("/api/v1/user/"));
}

} // namespace

QCoro::Task<V2BoardResult<V2BoardApi::Answer>> V2BoardApi::send(Clients clients, Call call) {
    using K = HttpError::Kind;
    const std::shared_ptr<bool> alive = m_alive;
    HttpRequestOptions options;
    if (call.host) {
        if (!isSafeHeaderValue(*call.host))
            co_return V2BoardError(HttpError(K::badUrl));
        options.headers.append({QByteArrayLiteral("Host"), call.host->toLatin1()});
        options.peerVerifyName = *call.host;
    }
    std::optional<QString> sentToken;
    if (call.withToken && isLoggedIn()) {
        // A token that would break the header is not sent; the panel then answers as to a
        // signed-out client.
        if (isSafeHeaderValue(*m_token)) {
            options.headers.append({QByteArrayLiteral("authorization"), m_token->toLatin1()});
            sentToken = m_token;
        }
    }
    HttpClient &client = call.probe ? *clients.probe : *clients.main;
    const bool isPost = call.verb == "POST";
    // Every panel POST changes something (sign-in, orders, payments, transfers, the password):
    // it goes out at most once.
    options.sendOnce = isPost;
    QByteArray body = call.jsonBody.value_or(QByteArray());
    const QByteArray contentType = call.jsonBody ? QByteArrayLiteral("application/json") : QByteArray();
    auto pending = isPost ? client.post(call.url, std::move(body), contentType, std::move(options))
                          : client.get(call.url, std::move(options));
    const HttpReply reply = co_await pending;
    if (!*alive)
        co_return V2BoardError::general(stopped());

    if (!reply.isOk()) {
        V2BoardError error(reply.error(), reply.errorAnswer());
        const bool rejected = rejectsToken(reply.errorAnswer(), sentToken.has_value(), call.url);
        // Only the token the request carried goes: one taken by a sign-in since then stays.
        const bool stillHeld = m_token == sentToken;
        if (rejected && stillHeld) {
            auto clearing = clearToken();
            co_await clearing;
            if (!*alive)
                co_return V2BoardError::general(stopped());
            if (sentToken && m_onTokenRejected) {
                const TokenRejectedHandler handler = m_onTokenRejected;
                const std::optional<V2BoardException> business = businessErrorOf(error);
                handler(business ? V2BoardError(*business) : error);
                if (!*alive)
                    co_return V2BoardError::general(stopped());
            }
        }
        co_return error;
    }
    Answer answer{reply.response(), std::nullopt};
    // A body that says JSON and is not is still the panel's answer: the endpoint works, and the
    // call fails where the body is read (no JSON object), without trying another endpoint.
    if (isJsonContentType(answer.response) && answer.response.body.trimmed().isEmpty())
        answer.json = Json();
    co_return answer;
}

// ---- configuration --------------------------------------------------------------------------

QCoro::Task<bool> V2BoardApi::init() {
    const std::shared_ptr<bool> alive = m_alive;
    m_clients = makeClients();
    if (!m_tokenRead) {
        auto loading = loadTokenOnly();
        co_await loading;
        if (!*alive)
            co_return false;
    }
    if (std::optional<RemoteConfig> cached = _loadCachedConfig()) {
        setConfig(std::move(*cached));
        m_initialized = true;
    }
    auto fetching = _fetchRemoteConfig();
    const bool fetched = co_await fetching;
    if (!*alive)
        co_return false;
    if (fetched) {
        auto selecting = _selectFastestEndpoint();
        co_await selecting;
        if (!*alive)
            co_return false;
    }
    co_return isReady();
}

std::optional<RemoteConfig> V2BoardApi::_loadCachedConfig() const {
    const Expected<PreferenceStore *> store = m_store();
    if (!store)
        return std::nullopt;
    const std::optional<QString> text = store.value()->getString(QString::fromLatin1(configCacheKey));
    if (!text)
        return std::nullopt;
    const std::optional<Json> json = decodeJson(text->toUtf8());
    if (!json)
        return std::nullopt;
    Expected<RemoteConfig> config = RemoteConfig::fromJson(*json);
    if (!config)
        return std::nullopt;
    return std::move(config).value();
}

void V2BoardApi::_saveConfigCache() const {
    if (!m_config)
        return;
    const Expected<PreferenceStore *> store = m_store();
    if (!store)
        return;
    const std::string text = m_config->toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    store.value()->setString(QString::fromLatin1(configCacheKey), QString::fromStdString(text));
}

QCoro::Task<bool> V2BoardApi::_fetchRemoteConfig() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_clients.main)
        m_clients = makeClients();
    const Clients clients = m_clients;
    for (const QUrl &source : m_settings.configSources) {
        const QString sourceText = source.toString(QUrl::RemoveUserInfo);
        const auto failed = [&sourceText](const QString &why) {
            log(QStringLiteral("[V2Board] 配置源 ") + sourceText + QStringLiteral(" 失败: ") + why);
        };
        Call call{QByteArrayLiteral("GET"), source, std::nullopt, std::nullopt, false, false};
        auto pending = send(clients, std::move(call));
        const V2BoardResult<Answer> result = co_await pending;
        if (!*alive)
            co_return false;
        if (!result) {
            failed(result.error().toText());
            continue;
        }
        if (result->response.statusCode != 200)
            continue; // another success status: passed over
        const std::optional<Json> body = result->json ? result->json : decodeJson(result->response.body);
        if (!body || !body->is_object()) {
            failed(QStringLiteral("the configuration is not a JSON object"));
            continue;
        }
        Expected<RemoteConfig> config = RemoteConfig::fromJson(*body);
        if (!config) {
            failed(config.error());
            continue;
        }
        setConfig(std::move(config).value());
        m_initialized = true;
        _saveConfigCache();
        log(QStringLiteral("[V2Board] 配置获取成功"));
        co_return true;
    }
    co_return false;
}

QCoro::Task<qint64> V2BoardApi::probe(Clients clients, ApiEndpoint endpoint) {
    // Current panels serve the guest path; those before it only the passport path (which later
    // ones answer with 404). Only a 2xx answer counts as alive.
    static const QString guestPath = QStringLiteral("/api/v1/guest/comm/config");
    static const QString passportPath = QStringLiteral("/api/v1/passport/comm/config");
    const std::shared_ptr<bool> alive = m_alive;
    QElapsedTimer stopwatch;
    stopwatch.start();
    Call call{
        QByteArrayLiteral("GET"), QUrl(endpoint.url + guestPath), std::nullopt, endpoint.host, true, true};
    auto pending = send(clients, std::move(call));
    const V2BoardResult<Answer> result = co_await pending;
    if (result)
        co_return stopwatch.elapsed();
    const std::optional<HttpResponse> &answer = result.error().answer();
    if (!*alive || !answer || answer->statusCode != 404)
        co_return failedProbeScore;
    stopwatch.restart();
    Call fallback{
        QByteArrayLiteral("GET"), QUrl(endpoint.url + passportPath), std::nullopt, endpoint.host, true, true};
    auto retrying = send(std::move(clients), std::move(fallback));
    const V2BoardResult<Answer> older = co_await retrying;
    co_return older ? stopwatch.elapsed() : failedProbeScore;
}

QCoro::Task<void> V2BoardApi::_selectFastestEndpoint() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_config || m_config->endpoints.isEmpty())
        co_return;
    const QList<ApiEndpoint> endpoints = m_config->endpoints;
    // Every probe starts now; waiting for them in order waits as long as the slowest one.
    std::vector<QCoro::Task<qint64>> probes;
    probes.reserve(size_t(endpoints.size()));
    for (const ApiEndpoint &endpoint : endpoints)
        probes.push_back(probe(m_clients, endpoint));
    QList<qint64> scores;
    for (QCoro::Task<qint64> &running : probes) {
        const qint64 score = co_await running;
        scores.append(score);
    }
    if (!*alive)
        co_return;
    qint64 best = failedProbeScore;
    int chosen = 0;
    for (int i = 0; i < scores.size(); ++i) {
        if (scores[i] < best) {
            best = scores[i];
            chosen = i;
        }
    }
    // Another call may have fetched a shorter list while the probes ran.
    m_currentEndpointIndex = m_config && chosen < m_config->endpoints.size() ? chosen : 0;
    log(QStringLiteral("[V2Board] 选择线路: ") + endpoints.at(chosen).type + QStringLiteral(" (") +
        QString::number(best) + QStringLiteral("ms)"));
}

// ---- requests -------------------------------------------------------------------------------

QCoro::Task<V2BoardResult<V2BoardApi::Answer>>
V2BoardApi::_smartRequest(QString path, QByteArray method, std::optional<Json> data, Json queryParameters) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!isReady())
        co_return V2BoardError::general(notInitializedText, V2BoardError::Reason::notInitialized);

    const qsizetype tryCount = m_config->endpoints.size();
    qsizetype tries = 0;
    bool refetched = false;
    std::optional<QByteArray> body;
    if (data)
        body = QByteArray::fromStdString(data->dump(-1, ' ', false, Json::error_handler_t::replace));
    const QByteArray query = queryParameters.is_object() ? encodeQuery(queryParameters) : QByteArray();

    for (;;) {
        const std::optional<ApiEndpoint> endpoint = _currentEndpoint();
        if (!endpoint)
            co_return V2BoardError::general(QStringLiteral("远程配置中没有可用线路"));

        QUrl url(endpoint->url + path);
        if (!query.isEmpty())
            url.setQuery(url.hasQuery() ? url.query(QUrl::FullyEncoded) + u'&' + QString::fromLatin1(query)
                                        : QString::fromLatin1(query),
                         QUrl::StrictMode);
        const int usedIndex = m_currentEndpointIndex;
        Call call{method, url, body, endpoint->host, true, false};
        auto pending = send(m_clients, std::move(call));
        V2BoardResult<Answer> result = co_await pending;
        if (!*alive)
            co_return V2BoardError::general(stopped());
        if (result)
            co_return result;

        const V2BoardError error = result.error();
        if (error.kind() == V2BoardError::Kind::http) {
            const std::optional<HttpResponse> &answer = error.answer();
            log(QStringLiteral("[V2Board API] 请求异常: ") + error.toText() + QStringLiteral(", Status: ") +
                (answer ? QString::number(answer->statusCode) : QStringLiteral("null")) +
                QStringLiteral(", Data: ") + (answer ? loggableBody(*answer) : QStringLiteral("null")));
            if (answer && answer->statusCode >= 400 && answer->statusCode <= 500) {
                log(QStringLiteral("[V2Board API] 业务错误 (") + QString::number(answer->statusCode) +
                    QStringLiteral(")，不进行重试"));
                if (std::optional<V2BoardException> business = businessErrorOf(error))
                    co_return std::move(*business);
                co_return error;
            }
        } else {
            log(QStringLiteral("[V2Board API] 未知异常: ") + error.toText());
        }

        if (!isTransportFailure(error)) {
            log(QStringLiteral("[V2Board API] 线路已应答，不切换线路"));
            co_return error;
        }
        // A POST that may have reached the panel is never sent again, not to this endpoint nor
        // to another: the panel may have done what it asked (an order, a payment, a transfer).
        const std::optional<HttpError> &httpError = error.httpError();
        if (method == "POST" && !(httpError && httpError->isBeforeSending()))
            co_return error;

        ++tries;
        if (tries < tryCount) {
            // Calls that overlap share the endpoint in use: only the first to fail on it moves it
            // on, so a second failure on the same dead endpoint does not move it back there.
            if (m_currentEndpointIndex == usedIndex && _currentEndpoint() == endpoint)
                _switchToNextEndpoint();
            continue;
        }
        if (refetched)
            co_return V2BoardError::general(allLinesFailedText, V2BoardError::Reason::allLinesFailed);
        auto fetching = _fetchRemoteConfig();
        const bool fetched = co_await fetching;
        if (!*alive)
            co_return V2BoardError::general(stopped());
        if (!fetched)
            co_return error;
        auto selecting = _selectFastestEndpoint();
        co_await selecting;
        if (!*alive)
            co_return V2BoardError::general(stopped());
        tries = 0;
        refetched = true;
    }
}

V2BoardResult<Json> V2BoardApi::_parseResponse(const Answer &answer) {
    const std::optional<Json> json = answer.json ? answer.json : decodeJson(answer.response.body);
    if (!json || !json->is_object())
        return V2BoardError::general(QStringLiteral("服务器返回的数据不是 JSON 对象"));
    return *json;
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::get(QString path, Json params) {
    auto pending = _smartRequest(std::move(path), QByteArrayLiteral("GET"), std::nullopt, std::move(params));
    const V2BoardResult<Answer> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    co_return _parseResponse(*answer);
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::post(QString path, std::optional<Json> data) {
    auto pending = _smartRequest(std::move(path), QByteArrayLiteral("POST"), std::move(data), Json());
    const V2BoardResult<Answer> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    co_return _parseResponse(*answer);
}

// ---- token ------------------------------------------------------------------------------------

QCoro::Task<void> V2BoardApi::loadTokenOnly() {
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = m_secrets.read(m_settings.tokenEntry);
    const Expected<std::optional<QString>> stored = co_await reading;
    if (!*alive)
        co_return;
    m_protectedStorageMissing = !stored;
    m_tokenRead = m_tokenRead || bool(stored);
    const bool storageHolds = stored && stored.value();
    std::optional<QString> token;
    if (storageHolds) {
        token = *stored.value();
    } else if (!stored) {
        log(QStringLiteral("[V2Board] 读取受保护存储失败: ") + stored.error());
        // Storage that cannot be asked says nothing about the token: one held since sign-in
        // (which storage may have refused too) stays.
        token = m_token;
    }

    // The private copy: from an earlier version, or from a sign-in that protected storage
    // refused (see saveToken).
    const Expected<PreferenceStore *> store = m_store();
    const QString legacyKey = QString::fromLatin1(legacyTokenKey);
    const std::optional<QString> legacy = store ? store.value()->getString(legacyKey) : std::nullopt;
    if (legacy) {
        bool moved = storageHolds;
        if (!token) {
            token = legacy;
            auto writing = m_secrets.write(m_settings.tokenEntry, *legacy);
            moved = co_await writing;
            if (!*alive)
                co_return;
            m_protectedStorageMissing = !moved;
        }
        // The clear copy goes only once protected storage holds a token, so a missing keychain
        // never signs the user out for good.
        if (moved)
            store.value()->remove(legacyKey);
        else
            log(QStringLiteral("[V2Board] Token 暂未移入受保护存储，仍在私有设置文件中"));
    }
    m_token = token;
    // Storage that cannot be asked is a failure of the read only when it costs the sign-in: a
    // machine without a keychain that kept the sign-in in the private file starts signed in.
    m_tokenReadError = stored || m_token ? QString() : stored.error();
}

QCoro::Task<bool> V2BoardApi::saveToken(QString token) {
    const std::shared_ptr<bool> alive = m_alive;
    m_token = token;
    auto writing = m_secrets.write(m_settings.tokenEntry, token);
    const bool written = co_await writing;
    if (!*alive)
        co_return written;
    m_protectedStorageMissing = !written;
    const Expected<PreferenceStore *> store = m_store();
    const QString privateKey = QString::fromLatin1(legacyTokenKey);
    if (written) {
        // A copy an earlier sign-in left in the private file is older than this one.
        if (store && store.value()->getString(privateKey))
            store.value()->remove(privateKey);
        log(QStringLiteral("[V2Board] Token 已存入受保护存储"));
        co_return true;
    }
    // No keychain: the token goes where the start looks for it after protected storage, the
    // preference file, which only the user can read.
    if (store) {
        QFuture<FileWrite> keeping = store.value()->setString(privateKey, token);
        const FileWrite kept = co_await keeping;
        if (!*alive)
            co_return kept.ok();
        if (kept.ok()) {
            log(QStringLiteral("[V2Board] 本机没有受保护存储，Token 已存入私有设置文件"));
            co_return true;
        }
    }
    log(QStringLiteral("[V2Board] Token 未能保存，下次启动需要重新登录"));
    co_return false;
}

QCoro::Task<void> V2BoardApi::clearToken() {
    const std::shared_ptr<bool> alive = m_alive;
    m_token.reset();
    if (const Expected<PreferenceStore *> store = m_store())
        store.value()->remove(QString::fromLatin1(legacyTokenKey));
    auto removing = m_secrets.remove(m_settings.tokenEntry);
    const bool removed = co_await removing;
    if (!*alive)
        co_return;
    m_protectedStorageMissing = !removed;
    if (!removed)
        log(QStringLiteral("[V2Board] Token 未能从受保护存储删除"));
}

QCoro::Task<void> V2BoardApi::logout() {
    auto clearing = clearToken();
    co_await clearing;
}

// ---- the process instance -------------------------------------------------------------------

namespace {
std::unique_ptr<V2BoardApi> &instance() {
    static std::unique_ptr<V2BoardApi> api;
    return api;
}
} // namespace

V2BoardApi &v2boardApi() {
    auto &api = instance();
    if (!api) {
        api = std::make_unique<V2BoardApi>();
        // Its HTTP client goes with the application object, ending its requests while the event
        // loop's objects still exist.
        qAddPostRoutine([] { instance().reset(); });
    }
    return *api;
}

} // namespace ravik
