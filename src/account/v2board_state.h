// SPDX-License-Identifier: GPL-3.0-or-later
// The panel sign-in state that every panel screen watches: readiness of the panel client, a
// running operation, the sign-in, the account's data, the panel's configurations and the text of
// the last failure. A plain value: changed only by copying.
#pragma once

#include "foundation/models/record.h"
#include "panel/v2board_models.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ravik {

class V2BoardState {
public:
    bool isInitialized = false;
    bool isLoading = false;
    bool isLoggedIn = false;
    std::optional<V2BoardSubscribe> subscribe;
    std::optional<V2BoardUserInfo> userInfo;
    QList<V2BoardPlan> plans;
    QList<V2BoardNotice> notices;
    // JSON objects; "email_suffix" of the site map lists the allowed e-mail domains.
    Json siteConfig = Json::object();
    Json brenvoConfig = Json::object();
    std::optional<QString> error;
    // `error` says that the panel could not be reached (no answer came, every endpoint failed, or
    // its configuration could not be fetched): the sign-in screen says so in place of blaming the
    // credentials.
    bool errorOutOfReach = false;
    // The last account refresh failed: the account shown is the one kept in the caches, or none.
    // Cleared by the next refresh that succeeds, and by sign-in and sign-out.
    bool refreshFailed = false;
    // Set when the panel rejected the token and so signed the user out: the panel's words (or the
    // failure's text), for the sign-in screen and the in-app messages. Gone at the next sign-in.
    std::optional<QString> signedOutReason;
    // Protected storage did not answer the last time the token was read, written or removed: the
    // sign-in is kept in the private preference file (the sign-in screen says so). Taken from the
    // panel client after each of its token operations (start, sign-in, sign-out).
    bool protectedStorageMissing = false;

    // What `copyWith` changes, named field by field (`Changes().isLoading(false).error(text)`): a
    // field not named keeps its value, so a copy never makes `subscribe` or `userInfo` absent
    // again. `clearError` wins over `error`; either sets `errorOutOfReach` anew.
    class Changes {
    public:
        Changes &isInitialized(bool value) {
            m_isInitialized = std::move(value);
            return *this;
        }
        Changes &isLoading(bool value) {
            m_isLoading = std::move(value);
            return *this;
        }
        Changes &isLoggedIn(bool value) {
            m_isLoggedIn = std::move(value);
            return *this;
        }
        Changes &subscribe(V2BoardSubscribe value) {
            m_subscribe = std::move(value);
            return *this;
        }
        Changes &userInfo(V2BoardUserInfo value) {
            m_userInfo = std::move(value);
            return *this;
        }
        Changes &plans(QList<V2BoardPlan> value) {
            m_plans = std::move(value);
            return *this;
        }
        Changes &notices(QList<V2BoardNotice> value) {
            m_notices = std::move(value);
            return *this;
        }
        Changes &siteConfig(Json value) {
            m_siteConfig = std::move(value);
            return *this;
        }
        Changes &brenvoConfig(Json value) {
            m_brenvoConfig = std::move(value);
            return *this;
        }
        Changes &error(QString value) {
            m_error = std::move(value);
            return *this;
        }
        Changes &protectedStorageMissing(bool value) {
            m_protectedStorageMissing = value;
            return *this;
        }
        // With `error`: whether that failure is the panel out of reach (false unless said).
        Changes &errorOutOfReach(bool value) {
            m_errorOutOfReach = value;
            return *this;
        }
        Changes &refreshFailed(bool value) {
            m_refreshFailed = value;
            return *this;
        }
        Changes &clearError() {
            m_clearError = true;
            return *this;
        }
        // Sets the field only when a value is given.
        Changes &subscribe(std::optional<V2BoardSubscribe> value) {
            m_subscribe = std::move(value);
            return *this;
        }
        Changes &userInfo(std::optional<V2BoardUserInfo> value) {
            m_userInfo = std::move(value);
            return *this;
        }
        Changes &plans(std::optional<QList<V2BoardPlan>> value) {
            m_plans = std::move(value);
            return *this;
        }

    private:
        friend class V2BoardState;
        std::optional<bool> m_isInitialized;
        std::optional<bool> m_isLoading;
        std::optional<bool> m_isLoggedIn;
        std::optional<V2BoardSubscribe> m_subscribe;
        std::optional<V2BoardUserInfo> m_userInfo;
        std::optional<QList<V2BoardPlan>> m_plans;
        std::optional<QList<V2BoardNotice>> m_notices;
        std::optional<Json> m_siteConfig;
        std::optional<Json> m_brenvoConfig;
        std::optional<QString> m_error;
        std::optional<bool> m_protectedStorageMissing;
        bool m_errorOutOfReach = false;
        std::optional<bool> m_refreshFailed;
        bool m_clearError = false;
    };
    [[nodiscard]] V2BoardState copyWith(const Changes &changes) const;

    // The state after sign-out: initialised, signed out, nothing else.
    [[nodiscard]] static V2BoardState signedOut();
};

} // namespace ravik
