// SPDX-License-Identifier: GPL-3.0-or-later
// The panel requests the screens make for the account, through the account layer: a screen holds
// these, never the panel client. Each request is the panel client's of the same name, asked of the
// client in use at that moment, and resolves as that one does (src/panel/v2board_api.h).
#pragma once

#include "panel/v2board_error.h"
#include "panel/v2board_models.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <optional>

namespace ravik {

class V2BoardApi;

class AccountRequests {
public:
    using Client = std::function<V2BoardApi &()>;

    // Through the process's panel client.
    AccountRequests() = default;
    // Through the panel client `client` gives at each request; the process's when empty.
    explicit AccountRequests(Client client);

    // ---- the start: the token and the panel's configuration ------------------------------------
    // Reads the token alone; resolves to why protected storage could not be asked ("" when it could).
    QCoro::Task<QString> loadToken() const;
    // Loads the configuration and the token; resolves as loadToken.
    QCoro::Task<QString> initPanel() const;
    [[nodiscard]] bool panelReady() const;
    [[nodiscard]] bool tokenHeld() const;

    // ---- the account's requests ------------------------------------------------------------------
    QCoro::Task<V2BoardResult<Json>> getBrenvoConfig() const;
    QCoro::Task<V2BoardResult<Json>> getAppVersionData() const;
    // The two keys of the version answer that describe this build ("version,download"; empty when
    // the build names none), a setting of the build.
    [[nodiscard]] static QString linuxUpdateFields();
    // The operator's website list: "/domain.json" on the primary host of the panel's remote
    // configuration, a setting of the build.
    [[nodiscard]] static QUrl websiteListUrl();
    QCoro::Task<V2BoardResult<Json>> getUserCommConfig() const;
    QCoro::Task<V2BoardResult<QList<V2BoardPlan>>> getPlans() const;
    QCoro::Task<V2BoardResult<QList<V2BoardOrder>>> getOrders() const;
    QCoro::Task<V2BoardResult<QList<PaymentMethod>>> getPaymentMethods() const;
    QCoro::Task<V2BoardResult<QString>> createOrder(std::optional<QString> couponCode, QString period,
                                                    qint64 planId) const;
    QCoro::Task<V2BoardResult<QString>> createRechargeOrder(qint64 amount) const;
    QCoro::Task<V2BoardResult<Json>> checkoutOrder(QString tradeNo, qint64 methodId) const;
    QCoro::Task<V2BoardResult<qint64>> checkOrderStatus(QString tradeNo) const;
    QCoro::Task<V2BoardResult<void>> cancelOrder(QString tradeNo) const;
    QCoro::Task<V2BoardResult<V2BoardCoupon>> verifyCoupon(QString couponCode, qint64 planId) const;
    QCoro::Task<V2BoardResult<Json>> getInviteCodes() const;
    QCoro::Task<V2BoardResult<void>> generateInviteCode() const;
    QCoro::Task<V2BoardResult<void>> transferCommission(qint64 amount) const;
    QCoro::Task<V2BoardResult<QList<Json>>> getTrafficLog() const;
    QCoro::Task<V2BoardResult<void>> changePassword(QString oldPassword, QString newPassword) const;
    QCoro::Task<V2BoardResult<void>> updateUser(Json settings) const;
    QCoro::Task<V2BoardResult<void>> redeemGiftCard(QString code) const;

private:
    [[nodiscard]] V2BoardApi &client() const;

    Client m_client;
};

} // namespace ravik
