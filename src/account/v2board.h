// SPDX-License-Identifier: GPL-3.0-or-later
// The notifier of the panel sign-in state: sign-in, registration, e-mail codes, password reset,
// the account data with its caches in the preference store, notices, the panel's configurations,
// check-in, sign-out, and the import of the account's subscription as a profile. Every panel
// request goes through the panel client; profiles go through the application controller.
//
// Work that outlives the account it was started for is dropped: sign-in, sign-out and a token
// the panel rejected start a new session, and every continuation checks that its session is still
// the current one before it touches the state, the caches or the profiles.
#pragma once

#include "account/account_requests.h"
#include "account/v2board_state.h"
#include "foundation/expected.h"
#include "foundation/future.h"
#include "panel/v2board_api.h"
#include "panel/v2board_error.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ravik {

class AppController;
class CoreController;
class GlobalState;
class PreferenceStore;
class Request;

// Everything the sign-in state reaches outside itself; empty members take the process's own.
struct V2BoardServices {
    std::function<V2BoardApi &()> api;
    GlobalState *state = nullptr;
    // The application controller that imports and deletes profiles and stops the proxy; asked at
    // each use, since the application makes it after the sign-in state. Empty: the state's.
    std::function<AppController *()> controller;
    V2BoardApi::StoreProvider store;
    CoreController *core = nullptr; // validates an imported subscription; empty: the state's
    Request *request = nullptr;     // downloads the subscription (its direct client)
    // How long sign-out waits for the proxy to stop, and for the token to be forgotten.
    std::chrono::milliseconds logoutStepLimit{2000};
    // A failed account refresh is tried again after the first wait, each wait twice the one
    // before, up to the last: the account is read again soon after the panel is back.
    std::chrono::milliseconds refreshRetryFirst{5000};
    std::chrono::milliseconds refreshRetryLast{30000};
};

class V2Board : public QObject {
    Q_OBJECT

public:
    // Preference keys of the account caches.
    static constexpr const char *subscribeCacheKey = "v2board_subscribe_cache";
    static constexpr const char *userInfoCacheKey = "v2board_userinfo_cache";
    static constexpr const char *plansCacheKey = "v2board_plans_cache";

    // Fixed user texts.
    static const QString notLoggedInText;    // "未登录"
    static const QString noSubscribeUrlText; // "无法获取订阅链接"
    static const QString emptySubscribeText; // "订阅内容为空"
    static const QString importFailedPrefix; // "导入订阅失败: "

    using Services = V2BoardServices;

    // Builds the first state; when a token is held, loads the caches, refreshes the account and
    // makes sure its subscription is a profile, in the background once the event loop runs.
    explicit V2Board(Services services = Services(), QObject *parent = nullptr);
    ~V2Board() override;

    [[nodiscard]] const V2BoardState &state() const { return m_state; }
    // The panel requests the screens make for this account, through the panel client it uses.
    [[nodiscard]] AccountRequests requests() const { return AccountRequests(m_services.api); }

    // ---- operations (none throws; failures end in the log, in `error`, or both) --------------
    QCoro::Task<bool> init();
    // The start has read the token after this state was made: a sign-in kept is shown at once,
    // with the account kept from the last run, and the rest of a signed-in start (the account
    // read again, the subscription as a profile) follows in the background. Ends once the state
    // is signed in; changes nothing when it already is, or when no token is held.
    QCoro::Task<void> takeKeptSignIn();
    QCoro::Task<bool> login(QString email, QString password);
    // "register" is a keyword.
    QCoro::Task<bool> registerAccount(QString email, QString emailCode, std::optional<QString> inviteCode,
                                      QString password);
    QCoro::Task<bool> sendEmailVerify(QString email);
    QCoro::Task<bool> resetPassword(QString email, QString emailCode, QString newPassword);
    QCoro::Task<void> refreshUserData();
    QCoro::Task<void> loadNotices();
    QCoro::Task<void> fetchSiteConfig();
    // The panel's check-in answer; none when not signed in or on failure.
    QCoro::Task<std::optional<Json>> checkIn();
    // The one operation that hands its failure back (also "未登录" without a token).
    QCoro::Task<V2BoardResult<void>> resetTrafficPeriod();
    QCoro::Task<void> logout();
    // Sign-out given at most `limit`. When it has not ended by then, its local part is done at
    // once (the token dropped, every profile deleted, the caches cleared, the signed-out state
    // installed) and the rest (stopping the proxy, protected storage) goes on in the background
    // without touching the state again. True when the sign-out ended within the limit.
    QCoro::Task<bool> logoutWithin(std::chrono::milliseconds limit);

    // ---- the subscription as a profile ---------------------------------------------------------
    // Downloads the subscription directly, converts it to Clash YAML unless it is YAML, and
    // updates the profile with the same URL or adds a new one. With `silent` a failure is only
    // logged; otherwise it also becomes `error`.
    // An import for a start (`forStart`) is the start's own: the next start never waits for it.
    // Any other (the sign-in's, the launch's, the update's) is one a start waits for
    // (`importEnd`) rather than begin a second.
    QCoro::Task<bool> importSubscribeToTarnix(bool silent = false, bool forStart = false);
    // Whether an import that is not a start's own is under way.
    [[nodiscard]] bool isImporting() const { return m_sharedImports > 0; }
    // Waits until no import that is not a start's own is under way; true when the last one
    // brought the profile.
    QCoro::Task<bool> importEnd();
    QCoro::Task<bool> updateSubscription();
    // Why the last import failed after its download had come whole, in the user's words: the
    // profile too large, refused by the core, not checked by a core that did not answer, or its
    // file not written. Empty when it did not
    // fail so (it failed to download, or it did not fail): downloading again does not help.
    [[nodiscard]] const QString &importRefusal() const { return m_importRefusal; }
    QCoro::Task<void> _ensureNodesAvailable();

    // ---- internals, public for the tests -------------------------------------------------------
    QCoro::Task<void> _loadFromCache();
    QCoro::Task<void> _saveToCache();
    QCoro::Task<void> _clearCache();
    // The user text of a panel failure; the panel's words cut for a screen (V2BoardError::forScreen).
    [[nodiscard]] static QString _parseError(const V2BoardError &error);
    // The preference store holds the account of a sign-in that was never signed out (the caches
    // go at every sign-out): a token that cannot be read now is a sign-in lost.
    [[nodiscard]] bool holdsCachedAccount() const;
    // Imports under way, a start's own included.
    [[nodiscard]] int _importsUnderWay() const { return m_imports; }
    // The current session; changed by sign-in, sign-out and a rejected token.
    [[nodiscard]] quint64 session() const { return m_session; }

Q_SIGNALS:
    // After every installed state.
    void stateChanged();

private:
    // What a continuation holds to learn whether it may still act.
    struct Ticket {
        QPointer<V2Board> self;
        quint64 session = 0;
        [[nodiscard]] bool valid() const { return self && self->m_session == session; }
    };
    [[nodiscard]] Ticket ticket() { return Ticket{QPointer<V2Board>(this), m_session}; }

    void setState(V2BoardState state);
    void update(const V2BoardState::Changes &changes) { setState(m_state.copyWith(changes)); }
    void startSession();
    void onTokenRejected(const V2BoardError &rejection);
    [[nodiscard]] V2BoardApi &api() const;
    [[nodiscard]] GlobalState &globalStateRef() const;
    [[nodiscard]] AppController *appController() const;
    [[nodiscard]] Expected<PreferenceStore *> store() const;
    [[nodiscard]] bool signedIn() const;

    QCoro::Task<void> startUp();
    // What a signed-in start does once the kept account is shown: the refresh, then the
    // subscription made a profile when none has its address.
    QCoro::Task<void> refreshKeptSignIn();
    // After a failed refresh: the next try, later each time, while the account is signed in.
    void retryRefreshLater();
    QCoro::Task<void> retryRefresh();
    // The site and extension configurations, requested together; the e-mail list copied.
    QCoro::Task<V2BoardResult<std::pair<Json, Json>>> fetchConfigs();
    // Token taken: the signed-in state, a refresh and the silent import. False when the panel
    // rejected the new token meanwhile (the state is then signed out, with the reason).
    QCoro::Task<bool> afterSignIn(const char *successLine);
    QCoro::Task<Expected<bool>> importSubscription(Ticket ticket);
    // One import, with `importSubscribeToTarnix`'s rules.
    QCoro::Task<bool> importOnce(bool silent);
    // One sign-out; `localDone` once its local part has run (at its end, or at its limit).
    struct LogoutRun {
        bool localDone = false;
    };
    QCoro::Task<void> runLogout(std::shared_ptr<LogoutRun> run);
    // The local part of sign-out, once per run; `dropToken` also forgets the token.
    void completeLogout(LogoutRun &run, bool dropToken);
    // The loading shape of the simple operations.
    void setLoading();
    void failLoading(const QString &text);
    // Waits for a panel call begun under setLoading(): the flag off, or the call's error shown.
    QCoro::Task<bool> endLoading(QCoro::Task<V2BoardResult<void>> call);

    Services m_services;
    V2BoardState m_state;
    quint64 m_session = 0;
    QTimer m_refreshRetry;
    std::chrono::milliseconds m_refreshRetryWait{0};
    QString m_importRefusal;
    // Imports under way that are not a start's own, and the waits for their end.
    int m_sharedImports = 0;
    int m_imports = 0;
    std::vector<Completer<bool>> m_importWaits;
};

// The process's sign-in state, kept for the rest of the process: the one the application made
// with what it reaches (`installV2BoardProvider`, once, before any screen asks), else made at first
// use with the process's services.
V2Board &installV2BoardProvider(V2Board::Services services);
V2Board &v2BoardProvider();
// The process's sign-in state when it has been made, else null; makes none.
V2Board *existingV2BoardProvider();

} // namespace ravik
