// SPDX-License-Identifier: GPL-3.0-or-later
// What the user centre's QML calls: `UserCentreLogic` (texts and checks), `UserCentreModel` (the account
// operations: password change, gift card, auto-renewal, sign-out with its limit, the operator's website) and
// `RechargeModel` (one recharge sheet: presets, amount, payment methods and the deposit's creation and
// checkout). Each operation returns a task; the screen shows the dialogs. The calls go through
// the account layer: the requests and the sign-in state of the model's services.
#pragma once

#include "panel/v2board_error.h"
#include "ui/services/view_services.h"
#include "ui/views/v2board/shop/payment_flow.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <functional>

namespace ravik {

// The user centre's texts and checks for QML.
class UserCentreLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The balance line's argument: the user information's balance in yuan with two decimals
    // ("12.50"); 0.00 without user information.
    Q_INVOKABLE static QString balanceText(const QVariant &userInfo);
    // Auto-renewal is on only for exactly 1.
    Q_INVOKABLE static bool autoRenewalOn(const QVariant &userInfo);
    // The catalogue key of the password change's refusal, "" when the inputs pass.
    Q_INVOKABLE static QString passwordRefusal(const QString &current, const QString &newPassword,
                                               const QString &repeated);
    Q_INVOKABLE static QString giftCode(const QString &typed);
};

class UserCentreModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // How long sign-out may take before its local part is finished at once (milliseconds).
    Q_PROPERTY(int logoutLimit READ logoutLimit WRITE setLogoutLimit NOTIFY logoutLimitChanged)

public:
    // QML's: the registered services.
    explicit UserCentreModel(QObject *parent = nullptr);
    explicit UserCentreModel(ViewServices services, QObject *parent = nullptr);

    [[nodiscard]] int logoutLimit() const { return m_logoutLimit; }
    void setLogoutLimit(int limit);

    // Each resolves to null on success, else to the failure's text.
    Q_INVOKABLE QCoro::QmlTask changePassword(const QString &oldPassword, const QString &newPassword);
    // A success starts a refresh of the account without waiting for it.
    Q_INVOKABLE QCoro::QmlTask redeemGiftCard(const QString &code);
    // A success waits for the refreshed account, which moves the switch.
    Q_INVOKABLE QCoro::QmlTask setAutoRenewal(bool on);
    // Signs out within `logoutLimit`; resolves to true when the sign-out ended in time. Either
    // way the client is signed out locally when it resolves.
    Q_INVOKABLE QCoro::QmlTask logout();
    // The operator's website: {"url"} to open, {"error"} (the failure's text) or {"noService"}.
    Q_INVOKABLE QCoro::QmlTask findWebsite();

    // The same operations as C++ tasks.
    QCoro::Task<QVariant> runChangePassword(QString oldPassword, QString newPassword);
    QCoro::Task<QVariant> runRedeem(QString code);
    QCoro::Task<QVariant> runAutoRenewal(bool on);
    QCoro::Task<QVariantMap> runFindWebsite();

Q_SIGNALS:
    void logoutLimitChanged();

private:
    ViewServices m_services;
    int m_logoutLimit = 5000;
};

class RechargeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // [{amount, bonus}] in yuan; bonus 0 for none.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // The amount field's text; every change re-selects the preset it names.
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY amountTextChanged)
    // The highlighted preset (yuan) or null.
    Q_PROPERTY(QVariant selectedPreset READ selectedPreset NOTIFY selectedPresetChanged)
    // The panel's payment methods ({id, name, payment, icon}), in its order.
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethods NOTIFY paymentMethodsChanged)
    // The chosen method's id or null.
    Q_PROPERTY(QVariant selectedMethodId READ selectedMethodId WRITE setSelectedMethodId NOTIFY
                   selectedMethodIdChanged)

public:
    // QML's: the registered services.
    explicit RechargeModel(QObject *parent = nullptr);
    explicit RechargeModel(ViewServices services, QObject *parent = nullptr);

    [[nodiscard]] static QVariantList presets();
    [[nodiscard]] QString amountText() const { return m_amountText; }
    void setAmountText(const QString &text);
    [[nodiscard]] QVariant selectedPreset() const;
    [[nodiscard]] QVariantList paymentMethods() const { return m_paymentMethods; }
    [[nodiscard]] QVariant selectedMethodId() const;
    void setSelectedMethodId(const QVariant &id);

    // Selects the preset and puts its digits into the amount field.
    Q_INVOKABLE void choosePreset(int amount);
    // Loads the payment methods and selects the first; resolves to null, or the failure's text.
    Q_INVOKABLE QCoro::QmlTask loadPaymentMethods();
    // The amount in cents when the sheet may submit (a whole amount of at least 1 yuan that fits,
    // and a method chosen), else null.
    Q_INVOKABLE QVariant submittableCents() const;
    // Creates the deposit and checks it out with the chosen method; resolves to its
    // PaymentOutcome (NotSent for an amount or method that does not pass, Gone when the model
    // went before the checkout), whose amountText is the recharge as the screens show it ("¥300").
    Q_INVOKABLE QCoro::QmlTask submit();

    // The same operations as C++ tasks.
    QCoro::Task<QVariant> runLoad();
    QCoro::Task<PaymentOutcome> runSubmit();

Q_SIGNALS:
    void amountTextChanged();
    void selectedPresetChanged();
    void paymentMethodsChanged();
    void selectedMethodIdChanged();

private:
    QCoro::Task<PaymentOutcome> submitOrder(qint64 cents, qint64 methodId);
    void setSelectedPreset(std::optional<int> preset);

    ViewServices m_services;
    QString m_amountText;
    std::optional<int> m_selectedPreset;
    QVariantList m_paymentMethods;
    std::optional<qint64> m_selectedMethodId;
};

} // namespace ravik
