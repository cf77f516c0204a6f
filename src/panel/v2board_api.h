// SPDX-License-Identifier: GPL-3.0-or-later
// The V2Board panel client: the client's only road to the panel. It learns the panel's API
// endpoints from a remote JSON configuration (cached in the preference store), probes them and
// uses the fastest, moves a failed call on to the next endpoint, and holds the panel token that
// signs every call. Every panel operation is a member and goes through `get` or `post`.
//
// How a call ends (every operation below):
// - success: the operation's value;
// - `V2BoardError::Kind::business` (a `V2BoardException`): the panel answered with a status from
//   400 to 500 inclusive and a "message"; no other endpoint is tried;
// - `V2BoardError::Kind::http`: the HTTP client's error, with the panel's answer when there was
//   one: a 400-500 answer without a usable "message" (not retried), or the last error when every
//   endpoint failed and fetching the remote configuration again failed too;
// - `V2BoardError::Kind::general`: "V2Board API 未初始化" (the client is not ready),
//   "所有线路均不可用" (every endpoint failed, the configuration was fetched again, and every
//   endpoint failed again), or an answer the operation cannot read.
// Other statuses (3xx, 501-599) and failures of the way to the endpoint (refused, reset,
// time-out, a TLS failure, garbage) move a GET to the next endpoint; after every endpoint failed
// once the call fetches the remote configuration again, at most once per call. What an endpoint
// did answer ends the call with its error, on any verb: a body over the bound or one that unpacks
// to too much, a certificate that fails verification. A POST goes out at most once: it moves on
// only when it cannot have reached the panel (refused, unknown host, no connection within the
// connect time-out, a TLS failure); any other failure of a POST ends the call with that error.
// An answer with status 401,
// or 403 to a user path ("/api/v1/user/...") of a call that carried the token, rejects the token:
// it is forgotten (memory and protected storage) and the rejection handler told before the
// failure is passed on. A rejection of a token that is no longer held (a sign-in since the call
// began) changes nothing, and neither does the answer of another server a redirect led to.
//
// Requests always go direct (never through a proxy), verify certificates (against the endpoint's
// `host` when it has one), and carry the bare token in "authorization". The token, passwords and
// answer bodies that hold secrets never reach a log line or an error text.
//
// Everything runs on the thread that owns the instance; calls may interleave where they wait and
// share the endpoint in use. The instance may be destroyed while calls run: they then end with a
// general error once their current request has finished.
#pragma once

#include "foundation/expected.h"
#include "foundation/http/http_client.h"
#include "panel/v2board_error.h"
#include "panel/v2board_models.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ravik {

class PreferenceStore;
class SecretStore;

class V2BoardApi {
public:
    // The operator's configuration hosts (set when the client is built); the remote configuration
    // is fetched from "https://" + host + "/config.json", the primary host first.
    static const QString primaryConfigHost;
    static const QString backupConfigHost;
    // The keys of the version answer that describe the Linux build, set when the client is
    // built: "version key,download key", or empty when no update is offered.
    static const QString linuxUpdateFields;

    // Fixed texts of the client's general errors.
    static const QString notInitializedText; // "V2Board API 未初始化"
    static const QString allLinesFailedText; // "所有线路均不可用"

    // Preference keys.
    static constexpr const char *configCacheKey = "v2board_config_cache";
    static constexpr const char *legacyTokenKey = "v2board_token";

    struct Settings {
        // Where the remote configuration is fetched from, in order. Production uses the two
        // operator hosts over https; tests give loopback http addresses.
        QList<QUrl> configSources = defaultConfigSources();
        // The token's entry in protected storage.
        QString tokenEntry = QStringLiteral("v2board-token");
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds receiveTimeout{30000};
        // Receive time-out of an endpoint probe (the connect time-out stays as above).
        std::chrono::milliseconds probeReceiveTimeout{5000};
        // Every call ends within this, however slowly the answer trickles in.
        std::chrono::milliseconds totalTimeout{60000};
        // Bound on an answer's body; a larger one is a failed request.
        qint64 maxBodySize = 16 * 1024 * 1024;
    };
    [[nodiscard]] static QList<QUrl> defaultConfigSources();

    // The preference store the client keeps its cache and the legacy token in; asked at every
    // use, so a store that failed to open is tried again.
    using StoreProvider = std::function<Expected<PreferenceStore *>()>;

    // The process's preference store and protected storage.
    V2BoardApi();
    // `secrets` must outlive the instance.
    V2BoardApi(Settings settings, SecretStore &secrets, StoreProvider store);
    ~V2BoardApi();
    V2BoardApi(const V2BoardApi &) = delete;
    V2BoardApi &operator=(const V2BoardApi &) = delete;

    [[nodiscard]] const Settings &settings() const { return m_settings; }

    // ---- the client ---------------------------------------------------------------------------

    // Builds new HTTP clients, loads the token, takes the cached configuration, fetches the
    // remote one and, when that succeeded, picks the fastest endpoint. Never fails; gives
    // `isReady()` afterwards. May run any number of times.
    QCoro::Task<bool> init();
    // A configuration with at least one endpoint has been loaded.
    [[nodiscard]] bool isReady() const;
    // A non-empty token is held.
    [[nodiscard]] bool isLoggedIn() const;
    // The configuration in use and the index of the endpoint in use (for the screens and tests).
    [[nodiscard]] const std::optional<RemoteConfig> &config() const { return m_config; }
    [[nodiscard]] int currentEndpointIndex() const { return m_currentEndpointIndex; }
    [[nodiscard]] std::optional<ApiEndpoint> currentEndpoint() const { return _currentEndpoint(); }

    // GET `path` (begins with "/api/v1/") with `params` (a JSON object, or null for none) as the
    // query; the answer must be a JSON object, which is given.
    QCoro::Task<V2BoardResult<Json>> get(QString path, Json params = Json());
    // POST `path` with `data` (a JSON object) as the JSON body, or no body at all without it.
    QCoro::Task<V2BoardResult<Json>> post(QString path, std::optional<Json> data = std::nullopt);

    // Reads the token from protected storage; when that holds none, a token kept in the
    // preference store (by an earlier version, or by `saveToken` without a keychain) is moved
    // there, and the clear copy removed once protected storage holds it. When the storage cannot
    // be asked, a token already held stays. May run before `init`, which then reads no more:
    // once the storage has answered, the token held is the one signed in (sign-ins and
    // sign-outs go through this client).
    QCoro::Task<void> loadTokenOnly();
    // Why the last token read (on its own or inside `init`) found no sign-in because protected
    // storage could not be asked; "" when it could, or when the private file held the sign-in.
    [[nodiscard]] QString tokenReadError() const { return m_tokenReadError; }
    // Holds `token` and writes it to protected storage; when the storage does not take it, to the
    // preference store (a file only the user can read), where `loadTokenOnly` finds it at the
    // next start. False when neither took it; the token is held for this run either way.
    QCoro::Task<bool> saveToken(QString token);
    // Forgets the token: memory, protected storage and the preference store.
    QCoro::Task<void> clearToken();
    // The last time protected storage was asked about the token (read, write or removal), it did
    // not answer: no keychain on this machine, so a sign-in is kept in the preference file.
    [[nodiscard]] bool protectedStorageMissing() const { return m_protectedStorageMissing; }
    // Signs out: `clearToken`; nothing is sent to the panel.
    QCoro::Task<void> logout();
    // Told, after the token was forgotten, when the panel rejected the token a call carried (see
    // the top of this file), with the rejection as the call fails with it: the panel's message as
    // a business error when the answer has one. One handler; an empty function removes it.
    using TokenRejectedHandler = std::function<void(const V2BoardError &rejection)>;
    void setTokenRejectedHandler(TokenRejectedHandler handler) { m_onTokenRejected = std::move(handler); }

    // ---- panel operations ---------------------------------------------------------------------
    // Amounts are integer hundredths of the currency unit. "Object or empty" results are the
    // answer's "data" object, or an empty object when "data" is absent or null.

    // Signs in; the token ("auth_data", else "token" of "data") is saved and given.
    QCoro::Task<V2BoardResult<QString>> login(QString email, QString password);
    // Registers ("register" is a keyword); "invite_code" is sent only with an invitation code.
    // The token is saved and given.
    QCoro::Task<V2BoardResult<QString>> registerAccount(QString email, QString emailCode,
                                                        std::optional<QString> inviteCode, QString password);
    QCoro::Task<V2BoardResult<void>> sendEmailVerify(QString email);
    QCoro::Task<V2BoardResult<void>> forgetPassword(QString email, QString emailCode, QString newPassword);
    // The public site configuration: the guest path, and on any failure of it the passport path.
    QCoro::Task<V2BoardResult<Json>> getSiteConfig();
    // The panel extension's client configuration ("crisp_website_id", "invite_url", "site_url").
    QCoro::Task<V2BoardResult<Json>> getBrenvoConfig();
    // Every field absent when the answer has no "data".
    QCoro::Task<V2BoardResult<AppVersionInfo>> getAppVersion();
    // The same answer's "data" object as it came (an empty object when it has none), for keys
    // the record does not name.
    QCoro::Task<V2BoardResult<Json>> getAppVersionData();
    QCoro::Task<V2BoardResult<Json>> getUserCommConfig();
    QCoro::Task<V2BoardResult<V2BoardUserInfo>> getUserInfo();
    QCoro::Task<V2BoardResult<V2BoardSubscribe>> getSubscribe();
    QCoro::Task<V2BoardResult<QList<V2BoardPlan>>> getPlans();
    QCoro::Task<V2BoardResult<V2BoardPlan>> getPlan(qint64 planId);
    QCoro::Task<V2BoardResult<QList<V2BoardNotice>>> getNotices();
    QCoro::Task<V2BoardResult<QList<V2BoardOrder>>> getOrders();
    QCoro::Task<V2BoardResult<QList<PaymentMethod>>> getPaymentMethods();
    // The new order's trade number. `period` is a plan price key ("month_price", ...);
    // "coupon_code" is sent only with a coupon code.
    QCoro::Task<V2BoardResult<QString>> createOrder(std::optional<QString> couponCode, QString period,
                                                    qint64 planId);
    // A deposit order of `amount`; its trade number.
    QCoro::Task<V2BoardResult<QString>> createRechargeOrder(qint64 amount);
    // The whole answer object (its "type" and "data" say how to pay).
    QCoro::Task<V2BoardResult<Json>> checkoutOrder(QString tradeNo, qint64 methodId);
    // The order's status as the panel numbers it.
    QCoro::Task<V2BoardResult<qint64>> checkOrderStatus(QString tradeNo);
    QCoro::Task<V2BoardResult<void>> cancelOrder(QString tradeNo);
    QCoro::Task<V2BoardResult<V2BoardCoupon>> verifyCoupon(QString couponCode, qint64 planId);
    // The invitation data ("codes", "stat"); a missing "data" fails.
    QCoro::Task<V2BoardResult<Json>> getInviteCodes();
    QCoro::Task<V2BoardResult<void>> generateInviteCode();
    QCoro::Task<V2BoardResult<void>> transferCommission(qint64 amount);
    // The "data" list of the latest 50 daily records, each a JSON object.
    QCoro::Task<V2BoardResult<QList<Json>>> getTrafficLog();
    QCoro::Task<V2BoardResult<void>> changePassword(QString oldPassword, QString newPassword);
    // `settings` (a JSON object, e.g. {"auto_renewal": 1}) is sent as the body unchanged.
    QCoro::Task<V2BoardResult<void>> updateUser(Json settings);
    QCoro::Task<V2BoardResult<void>> redeemGiftCard(QString code);
    // A copy of "data" when it is an object, with the answer's top-level "message" (a text) put
    // in; the dashboard reads "traffic" and "message".
    QCoro::Task<V2BoardResult<Json>> checkIn();
    // Starts the next traffic period; a POST with no body.
    QCoro::Task<V2BoardResult<void>> setNextPeriod();

private:
    // The panel's answer to one request: the response and, when its content type says JSON,
    // the decoded body.
    struct Answer {
        HttpResponse response;
        std::optional<Json> json;
    };
    // One request as the panel HTTP client sends it.
    struct Call {
        QByteArray verb;
        QUrl url;
        std::optional<QByteArray> jsonBody;
        std::optional<QString> host; // "Host" header and certificate name
        bool withToken = true;
        bool probe = false; // the probe client (its own receive time-out)
    };
    struct Clients {
        std::shared_ptr<HttpClient> main;
        std::shared_ptr<HttpClient> probe;
    };

    Clients makeClients() const;
    // Sends one request: the token and error hooks, the 2xx rule and the JSON decoding.
    QCoro::Task<V2BoardResult<Answer>> send(Clients clients, Call call);
    // Takes a configuration; an endpoint index it cannot hold goes back to 0.
    void setConfig(RemoteConfig config);

    [[nodiscard]] std::optional<RemoteConfig> _loadCachedConfig() const;
    QCoro::Task<bool> _fetchRemoteConfig();
    void _saveConfigCache() const;
    QCoro::Task<void> _selectFastestEndpoint();
    QCoro::Task<qint64> probe(Clients clients, ApiEndpoint endpoint);
    bool _switchToNextEndpoint();
    [[nodiscard]] std::optional<ApiEndpoint> _currentEndpoint() const;
    QCoro::Task<V2BoardResult<Answer>> _smartRequest(QString path, QByteArray method,
                                                     std::optional<Json> data, Json queryParameters);
    [[nodiscard]] static V2BoardResult<Json> _parseResponse(const Answer &answer);

    // The login and registration answers: the token, saved.
    QCoro::Task<V2BoardResult<QString>> takeToken(V2BoardResult<Json> answer);

    Settings m_settings;
    SecretStore &m_secrets;
    StoreProvider m_store;
    Clients m_clients;
    std::optional<RemoteConfig> m_config;
    int m_currentEndpointIndex = 0;
    bool m_initialized = false;
    std::optional<QString> m_token;
    bool m_tokenRead = false; // protected storage has answered a read
    QString m_tokenReadError;
    bool m_protectedStorageMissing = false;
    TokenRejectedHandler m_onTokenRejected;
    // Cleared by the destructor; running calls check it after every wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process's panel client, made on first use with the process's stores (and destroyed with
// the application object). A client with other settings is given to the sign-in state that uses it.
V2BoardApi &v2boardApi();

} // namespace ravik
