// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/account_requests.h"

#include "panel/v2board_api.h"

namespace ravik {

namespace {

// An empty std::function tests false, so a default-built AccountRequests falls through to
// v2boardApi(). A function that is set runs again at each lookup and must return a reference that
// stays valid for the whole call made on it.
V2BoardApi &clientOf(const AccountRequests::Client &client) {
    return client ? client() : v2boardApi();
}

// The client is looked up again after the wait, as every request does; the copy of `client`
// lets the screen that asked go meanwhile.
QCoro::Task<QString> readToken(AccountRequests::Client client, bool withConfiguration) {
    // Both branches wait for their load before the error is read below. The awaited value is not
    // used: the outcome is what the client holds afterwards.
    if (withConfiguration) {
        auto initialising = clientOf(client).init();
        co_await initialising;
    } else {
        auto loading = clientOf(client).loadTokenOnly();
        co_await loading;
    }
    // Must stay after the wait, since an earlier read would give the state from before this load.
    // If the client in use changed meanwhile, the text is the new client's.
    co_return clientOf(client).tokenReadError();
}

} // namespace

AccountRequests::AccountRequests(Client client)
    : m_client(std::move(client)) {}

// Const here covers the stored function, not the client: the reference is mutable, so the const
// requests below can still change the client's state.
V2BoardApi &AccountRequests::client() const {
    return clientOf(m_client);
}

// A plain function, not a coroutine: m_client is copied into readToken's parameter during the
// call, so the task holds no pointer to this object.
QCoro::Task<QString> AccountRequests::loadToken() const {
    return readToken(m_client, false);
}

QCoro::Task<QString> AccountRequests::initPanel() const {
    return readToken(m_client, true);
}

// Answers at once from the client in use now and starts no load, so the result can differ between
// two calls if the client is replaced.
bool AccountRequests::panelReady() const {
    return client().isReady();
}

bool AccountRequests::tokenHeld() const {
    return client().isLoggedIn();
}

// Unlike readToken, the forwarding requests from here on look the client up once, at the call, and
// return the client's own task without a coroutine around it.
QCoro::Task<V2BoardResult<Json>> AccountRequests::getBrenvoConfig() const {
    return client().getBrenvoConfig();
}

QCoro::Task<V2BoardResult<Json>> AccountRequests::getAppVersionData() const {
    return client().getAppVersionData();
}

QString AccountRequests::linuxUpdateFields() {
    return V2BoardApi::linuxUpdateFields;
}

// The scheme and the path are added here, so the host constant must be a bare host name, without a
// scheme or a trailing slash.
QUrl AccountRequests::websiteListUrl() {
    return QUrl(QStringLiteral("https://") + V2BoardApi::primaryConfigHost + QStringLiteral("/domain.json"));
}

QCoro::Task<V2BoardResult<Json>> AccountRequests::getUserCommConfig() const {
    return client().getUserCommConfig();
}

QCoro::Task<V2BoardResult<QList<V2BoardPlan>>> AccountRequests::getPlans() const {
    return client().getPlans();
}

QCoro::Task<V2BoardResult<QList<V2BoardOrder>>> AccountRequests::getOrders() const {
    return client().getOrders();
}

QCoro::Task<V2BoardResult<QList<PaymentMethod>>> AccountRequests::getPaymentMethods() const {
    return client().getPaymentMethods();
}

// An absent coupon and a present but empty one stay distinct on the way through; a caller that
// means "no coupon" passes std::nullopt.
QCoro::Task<V2BoardResult<QString>> AccountRequests::createOrder(std::optional<QString> couponCode,
                                                                 QString period, qint64 planId) const {
    return client().createOrder(std::move(couponCode), std::move(period), planId);
}

// The amount goes on unconverted and unchecked, so the caller must already have it in the unit the
// panel client takes.
QCoro::Task<V2BoardResult<QString>> AccountRequests::createRechargeOrder(qint64 amount) const {
    return client().createRechargeOrder(amount);
}

QCoro::Task<V2BoardResult<Json>> AccountRequests::checkoutOrder(QString tradeNo, qint64 methodId) const {
    return client().checkoutOrder(std::move(tradeNo), methodId);
}

QCoro::Task<V2BoardResult<qint64>> AccountRequests::checkOrderStatus(QString tradeNo) const {
    return client().checkOrderStatus(std::move(tradeNo));
}

QCoro::Task<V2BoardResult<void>> AccountRequests::cancelOrder(QString tradeNo) const {
    return client().cancelOrder(std::move(tradeNo));
}

QCoro::Task<V2BoardResult<V2BoardCoupon>> AccountRequests::verifyCoupon(QString couponCode,
                                                                        qint64 planId) const {
    return client().verifyCoupon(std::move(couponCode), planId);
}

QCoro::Task<V2BoardResult<Json>> AccountRequests::getInviteCodes() const {
    return client().getInviteCodes();
}

QCoro::Task<V2BoardResult<void>> AccountRequests::generateInviteCode() const {
    return client().generateInviteCode();
}

QCoro::Task<V2BoardResult<void>> AccountRequests::transferCommission(qint64 amount) const {
    return client().transferCommission(amount);
}

QCoro::Task<V2BoardResult<QList<Json>>> AccountRequests::getTrafficLog() const {
    return client().getTrafficLog();
}

// Both arguments are QStrings, so swapping them would still compile; the old password comes first
// here and in the client's call.
QCoro::Task<V2BoardResult<void>> AccountRequests::changePassword(QString oldPassword,
                                                                 QString newPassword) const {
    return client().changePassword(std::move(oldPassword), std::move(newPassword));
}

QCoro::Task<V2BoardResult<void>> AccountRequests::updateUser(Json settings) const {
    return client().updateUser(std::move(settings));
}

QCoro::Task<V2BoardResult<void>> AccountRequests::redeemGiftCard(QString code) const {
    return client().redeemGiftCard(std::move(code));
}

} // namespace ravik
