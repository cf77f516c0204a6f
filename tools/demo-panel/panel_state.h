// SPDX-License-Identifier: GPL-3.0-or-later
// The demo panel's whole state as one JSON document: the catalogue (plans, coupons, payment
// methods, gift cards, notices), the accounts with their sessions, orders, invitation codes and
// traffic log, and the pending e-mail codes. Every change is written to one file at once, whole,
// through a temporary file and a rename, so a restart keeps it and a kill never leaves half a file.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace ravik::demo {

using Json = nlohmann::ordered_json;

class PanelState {
public:
    static constexpr const char *demoEmail = "demo@example.com";
    static constexpr const char *demoPassword = "demo-password";
    static constexpr qint64 gib = 1024LL * 1024 * 1024;

    // Reads `path`, or seeds a new state when the file does not exist. A file that cannot be read
    // is left alone and the state stays unusable (`error()` says why).
    explicit PanelState(QString path);

    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] const QString &path() const { return m_path; }

    Json &data() { return m_data; }
    // Writes the document; false (with `error()`) when the file could not be written.
    bool save();

    // ---- look-ups (null pointers when there is no such thing) ---------------------------------
    Json *userById(qint64 id);
    Json *userByEmail(const std::string &email);
    Json *userBySession(const std::string &token);
    Json *userBySubscribeToken(const std::string &token);
    Json *userByProxyCredentials(const std::string &user, const std::string &password);
    Json *plan(qint64 id);
    Json *order(const std::string &tradeNo);
    Json *coupon(const std::string &code);
    Json *paymentMethod(qint64 id);

    // ---- changes (the caller saves) -----------------------------------------------------------
    Json &addUser(const std::string &email, const std::string &password, std::optional<qint64> invitedBy);
    // A new session token for the user.
    std::string openSession(qint64 userId);
    // Counts proxied bytes against the user's period and today's traffic-log record.
    void addTraffic(qint64 userId, qint64 up, qint64 down);
    // Marks a pending order paid and applies it: a plan, or a deposit to the balance; pays the
    // inviter's commission.
    void completeOrder(Json &order);

    // Whether the account may use its plan now (a plan, not expired, traffic left).
    [[nodiscard]] static bool hasUsablePlan(const Json &user);

    static std::string passwordHash(const std::string &salt, const std::string &password);
    static std::string randomHex(int bytes);
    static qint64 now();

private:
    void seed();
    qint64 nextId(const char *counter);

    QString m_path;
    QString m_error;
    Json m_data;
};

} // namespace ravik::demo
