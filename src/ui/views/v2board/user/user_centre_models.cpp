// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_centre_models.h"

#include "account/v2board.h"
#include "foundation/detach.h"
#include "foundation/models/record_variant.h"
#include "foundation/money.h"
#include "user_centre_logic.h"

#include <QCoro/QCoroQml>
#include <QPointer>
#include <chrono>

namespace ravik {

namespace uc = usercentre;

namespace {
// A task that ends at once with a default-constructed outcome. runSubmit is no coroutine itself,
// so it needs a ready task of the same type to hand back when it refuses.
QCoro::Task<PaymentOutcome> notSent() {
    co_return PaymentOutcome{};
}
} // namespace

// ---- UserCentreModel ------------------------------------------------------------------------------

UserCentreModel::UserCentreModel(QObject *parent)
    : UserCentreModel(ViewServices::registered(), parent) {}

UserCentreModel::UserCentreModel(ViewServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

// An equal value returns early, so a binding that writes the same limit again raises no signal.
void UserCentreModel::setLogoutLimit(int limit) {
    if (m_logoutLimit == limit)
        return;
    m_logoutLimit = limit;
    Q_EMIT logoutLimitChanged();
}

// Every gap ends at 0 cents: an invalid argument gives an empty map, its missing key an invalid
// value, and that converts to 0. A balance of 1250 is formatted as money and then loses its
// currency sign, leaving "12.50".
QString UserCentreLogic::balanceText(const QVariant &userInfo) {
    const qint64 cents = userInfo.toMap().value(QStringLiteral("balance")).toLongLong();
    return formatMoney(cents).remove(u'¥');
}

// The value is compared as a number, so a missing key, 0 and 2 all read as off. runAutoRenewal
// writes the same convention, 1 or 0.
bool UserCentreLogic::autoRenewalOn(const QVariant &userInfo) {
    const QVariant value = userInfo.toMap().value(QStringLiteral("autoRenewal"));
    return value.isValid() && value.toLongLong() == 1;
}

QString UserCentreLogic::passwordRefusal(const QString &current, const QString &newPassword,
                                         const QString &repeated) {
    const char *key = uc::passwordChangeRefusal(current, newPassword, repeated);
    // A null key means the inputs passed; QML gets an empty text for it and need not know about
    // the pointer.
    return key ? QString::fromLatin1(key) : QString();
}

QString UserCentreLogic::giftCode(const QString &typed) {
    return uc::giftCardCode(typed);
}

// The references are valid only during this call. The run method takes its strings by value, so
// the coroutine keeps its own copies across the wait.
QCoro::QmlTask UserCentreModel::changePassword(const QString &oldPassword, const QString &newPassword) {
    return runChangePassword(oldPassword, newPassword);
}

QCoro::QmlTask UserCentreModel::redeemGiftCard(const QString &code) {
    return runRedeem(code);
}

QCoro::QmlTask UserCentreModel::setAutoRenewal(bool on) {
    return runAutoRenewal(on);
}

// The limit is read when sign-out starts; changing logoutLimit afterwards affects the next call,
// not one already under way.
QCoro::QmlTask UserCentreModel::logout() {
    return m_services.signIn().logoutWithin(std::chrono::milliseconds(m_logoutLimit));
}

QCoro::QmlTask UserCentreModel::findWebsite() {
    return runFindWebsite();
}

QCoro::Task<QVariant> UserCentreModel::runChangePassword(QString oldPassword, QString newPassword) {
    auto changing = m_services.requests.changePassword(std::move(oldPassword), std::move(newPassword));
    // From here on only the result held in the coroutine is read, no member of the model.
    const V2BoardResult<void> done = co_await changing;
    if (!done)
        co_return done.error().userText();
    co_return QVariant();
}

QCoro::Task<QVariant> UserCentreModel::runRedeem(QString code) {
    // The services outlive the screen: the refresh runs on even when the model has gone.
    const ViewServices services = m_services;
    auto redeeming = services.requests.redeemGiftCard(std::move(code));
    const V2BoardResult<void> done = co_await redeeming;
    if (!done)
        co_return done.error().userText();
    // Reached only after a success. The refresh is detached and its result is not looked at, so it
    // can neither delay nor undo the answer to the sheet.
    detach(services.signIn().refreshUserData());
    co_return QVariant();
}

QCoro::Task<QVariant> UserCentreModel::runAutoRenewal(bool on) {
    // A copy, because the sign-in is used again after the wait and m_services goes with the model.
    const ViewServices services = m_services;
    Json settings = Json::object();
    settings["auto_renewal"] = on ? 1 : 0;
    auto updating = services.requests.updateUser(std::move(settings));
    const V2BoardResult<void> done = co_await updating;
    if (!done)
        co_return done.error().userText();
    auto refreshing = services.signIn().refreshUserData();
    // The refresh's own result is not examined: once the update has succeeded, the operation
    // resolves as a success.
    co_await refreshing;
    co_return QVariant();
}

// Tries three sources in order and stops at the first non-empty address: the site configuration
// already held, the account's configuration, then a newly fetched site configuration. Only a
// failure of the second gives "error"; when all three yield nothing, the answer is "noService".
QCoro::Task<QVariantMap> UserCentreModel::runFindWebsite() {
    const ViewServices services = m_services;
    const auto opened = [](const QString &address) {
        return QVariantMap{{QStringLiteral("url"), uc::websiteUrl(address)}};
    };
    // This first look reads the state in hand and sends no request.
    std::optional<QString> address = uc::textValue(services.signIn().state().brenvoConfig, "site_url");
    if (address && !address->isEmpty())
        co_return opened(*address);

    auto asking = services.requests.getUserCommConfig();
    const V2BoardResult<Json> config = co_await asking;
    // A failed request ends the search here; the site configuration is not fetched as a fallback.
    if (!config)
        co_return QVariantMap{{QStringLiteral("error"), config.error().userText()}};
    // "subscribe_url" only when "app_url" is absent, not when it is empty.
    const Json &values = config.value();
    // A null "app_url" counts as absent. With "app_url" set to "" and a filled "subscribe_url",
    // this is true, the address is empty, and the search moves on to the site configuration.
    const bool hasAppUrl = values.is_object() && values.contains("app_url") && !values["app_url"].is_null();
    address = hasAppUrl ? uc::textValue(values, "app_url") : uc::textValue(values, "subscribe_url");
    if (address && !address->isEmpty())
        co_return opened(*address);

    auto fetching = services.signIn().fetchSiteConfig();
    co_await fetching;
    // The address is read from the sign-in state again after the fetch, not from the fetch's
    // result, so the wait must come first.
    address = uc::textValue(services.signIn().state().brenvoConfig, "site_url");
    if (address && !address->isEmpty())
        co_return opened(*address);
    co_return QVariantMap{{QStringLiteral("noService"), true}};
}

// ---- RechargeModel --------------------------------------------------------------------------------

RechargeModel::RechargeModel(QObject *parent)
    : RechargeModel(ViewServices::registered(), parent) {}

RechargeModel::RechargeModel(ViewServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

QVariantList RechargeModel::presets() {
    QVariantList list;
    for (const int amount : uc::rechargePresets) {
        list.append(QVariantMap{{QStringLiteral("amount"), amount},
                                {QStringLiteral("bonus"), uc::rechargeBonus(amount).value_or(0)}});
    }
    return list;
}

// The preset is worked out even when the text is unchanged, and always after amountTextChanged, so
// handlers of that signal may still see the previous preset.
void RechargeModel::setAmountText(const QString &text) {
    if (m_amountText != text) {
        m_amountText = text;
        Q_EMIT amountTextChanged();
    }
    setSelectedPreset(uc::presetForText(text));
}

// An empty selection is passed as a null value rather than an invalid one, so QML sees null and
// not undefined.
QVariant RechargeModel::selectedPreset() const {
    return m_selectedPreset ? QVariant(*m_selectedPreset) : QVariant::fromValue(nullptr);
}

void RechargeModel::setSelectedPreset(std::optional<int> preset) {
    if (m_selectedPreset == preset)
        return;
    m_selectedPreset = preset;
    Q_EMIT selectedPresetChanged();
}

QVariant RechargeModel::selectedMethodId() const {
    return m_selectedMethodId ? QVariant(*m_selectedMethodId) : QVariant::fromValue(nullptr);
}

void RechargeModel::setSelectedMethodId(const QVariant &id) {
    // Both undefined and null from QML clear the selection; any other value is converted to a
    // number.
    const std::optional<qint64> next =
        id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    if (m_selectedMethodId == next)
        return;
    m_selectedMethodId = next;
    Q_EMIT selectedMethodIdChanged();
}

void RechargeModel::choosePreset(int amount) {
    setAmountText(QString::number(amount));
    // setAmountText has already selected whatever preset the digits name. This call makes the
    // chosen amount the final selection; when both agree it changes nothing and signals nothing.
    setSelectedPreset(amount);
}

QCoro::QmlTask RechargeModel::loadPaymentMethods() {
    return runLoad();
}

QCoro::Task<QVariant> RechargeModel::runLoad() {
    QPointer<RechargeModel> self(this);
    auto loading = m_services.requests.getPaymentMethods();
    const V2BoardResult<QList<PaymentMethod>> methods = co_await loading;
    if (!methods)
        co_return methods.error().userText();
    // The model may have gone during the wait, so members are reached only through the guarded
    // pointer. A failure has returned before this and leaves the previous methods and choice in
    // place.
    if (self) {
        self->m_paymentMethods = toQml(methods.value()).toList();
        Q_EMIT self->paymentMethodsChanged();
        // Runs after the list is replaced, so the selected id belongs to the new list. Each
        // successful load resets the choice to the first method, and an empty list clears it.
        self->setSelectedMethodId(methods.value().isEmpty() ? QVariant()
                                                            : QVariant(methods.value().first().id));
    }
    co_return QVariant();
}

QVariant RechargeModel::submittableCents() const {
    // The text stays the only source of the amount: "300" gives 30000 cents, and a text that does
    // not pass gives no value.
    const std::optional<qint64> cents = uc::rechargeCents(m_amountText);
    if (!cents || !m_selectedMethodId)
        return {};
    return *cents;
}

QCoro::QmlTask RechargeModel::submit() {
    return runSubmit();
}

// Repeats the checks of submittableCents, so a call with unfit input creates no order. Amount and
// method are passed on as plain values, fixed at this moment.
QCoro::Task<PaymentOutcome> RechargeModel::runSubmit() {
    const std::optional<qint64> cents = uc::rechargeCents(m_amountText);
    if (!cents || !m_selectedMethodId)
        return notSent();
    return submitOrder(*cents, *m_selectedMethodId);
}

QCoro::Task<PaymentOutcome> RechargeModel::submitOrder(qint64 cents, qint64 methodId) {
    // The sheet closes before the answers come: nothing here touches the model after a wait. The
    // model goes with the user centre; once it has gone the order is not checked out.
    QPointer<RechargeModel> self(this);
    PaymentOrder order;
    order.creating = m_services.requests.createRechargeOrder(cents);
    // Asked for during the payment, not now. It holds its own copy of the id, so a later change of
    // selection does not alter this order, and it yields nothing once the model has gone.
    order.method = [self, methodId]() -> std::optional<qint64> {
        return self ? std::optional<qint64>(methodId) : std::nullopt;
    };
    order.read = uc::readRechargeCheckout;
    PaymentOutcome result = co_await pay(m_services.requests, std::move(order));
    // Set whatever the outcome was, from the cents asked for: 30000 becomes "¥300".
    result.amountText = formatWholeYuan(cents);
    co_return result;
}

} // namespace ravik
