// SPDX-License-Identifier: GPL-3.0-or-later
// What the shop's QML reads: `ShopLogic` (money texts and the plan card's rules over plan rows),
// `ShopViewModel` (the shop's load, its filter and the filtered plans) and `PurchaseModel` (the
// purchase sheet's choices, coupon check, figures and the order's creation and checkout).
#pragma once

#include "foundation/models/record_list_model.h"
#include "panel/v2board_models.h"
#include "ui/services/view_services.h"
#include "ui/views/v2board/shop/payment_flow.h"
#include "ui/views/v2board/shop/shop_pricing.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

namespace ravik {

// A plan from its QML row (the record's camelCase field names).
[[nodiscard]] V2BoardPlan planFromRow(const QVariantMap &row);

class ShopLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "¥12.50".
    Q_INVOKABLE static QString formatMoney(qint64 cents);
    // "-¥12.50".
    Q_INVOKABLE static QString formatDeduction(qint64 cents);
    // The period chips: [{labelKey, price, key}].
    Q_INVOKABLE static QVariantList priceItems(const QVariantMap &plan);
    Q_INVOKABLE static QString defaultPeriod(const QVariantMap &plan);
    // {labelKey, price, key, fullPrice, saving}, or an empty map when the plan has no chip.
    Q_INVOKABLE static QVariantMap shownPrice(const QVariantMap &plan, const QString &selectedPeriod);
    // The card's feature lines, at most four: [{feature, support}].
    Q_INVOKABLE static QVariantList cardFeatures(const QVariant &content);
    // "none", "svg" or "image".
    Q_INVOKABLE static QString paymentIconKind(const QVariant &icon);
};

class ShopViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The user text of the failed load, or null.
    Q_PROPERTY(QVariant error READ error NOTIFY errorChanged)
    // "all", "recurring" or "onetime".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // All plans, as the panel listed them.
    Q_PROPERTY(int planCount READ planCount NOTIFY plansChanged)
    // The plans that pass the filter. Rows are keyed by position, so a card at a position is kept
    // and sees the plan there change.
    Q_PROPERTY(ravik::RecordListModel *plans READ plans CONSTANT)
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethods NOTIFY paymentMethodsChanged)

public:
    explicit ShopViewModel(QObject *parent = nullptr);

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] QVariant error() const { return m_error; }
    [[nodiscard]] QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    [[nodiscard]] int planCount() const { return int(m_allPlans.size()); }
    [[nodiscard]] RecordListModel *plans() const { return m_plans; }
    [[nodiscard]] QVariantList paymentMethods() const { return m_paymentMethods; }

    // Loads the plans and the payment methods together; resolves to true when both came.
    Q_INVOKABLE QCoro::QmlTask loadData();

Q_SIGNALS:
    void isLoadingChanged();
    void errorChanged();
    void filterChanged();
    void plansChanged();
    void paymentMethodsChanged();

private:
    QCoro::Task<bool> load();
    void applyFilter();

    bool m_isLoading = true;
    QVariant m_error;
    QString m_filter = QStringLiteral("all");
    QList<V2BoardPlan> m_allPlans;
    QVariantList m_paymentMethods;
    RecordListModel *m_plans;
    quint64 m_generation = 0;
    AccountRequests m_requests = ViewServices::registered().requests;
};

class PurchaseModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QVariantMap plan READ plan WRITE setPlan NOTIFY planChanged)
    Q_PROPERTY(
        QVariantList paymentMethods READ paymentMethods WRITE setPaymentMethods NOTIFY paymentMethodsChanged)
    Q_PROPERTY(qint64 balance READ balance WRITE setBalance NOTIFY balanceChanged)
    // A period key or null.
    Q_PROPERTY(
        QVariant selectedPeriod READ selectedPeriod WRITE setSelectedPeriod NOTIFY selectedPeriodChanged)
    // A payment method's id or null.
    Q_PROPERTY(QVariant selectedPaymentMethodId READ selectedPaymentMethodId WRITE setSelectedPaymentMethodId
                   NOTIFY selectedPaymentMethodIdChanged)
    // The coupon field's text. A change drops the accepted coupon.
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged)
    // The coupon the panel accepted ({id, code, type, value}) or null.
    Q_PROPERTY(QVariant coupon READ coupon NOTIFY couponChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QVariantList priceItems READ priceItems NOTIFY planChanged)
    // {selectedPrice, discount, finalPrice, balanceDeduction, amountDue} in cents.
    Q_PROPERTY(QVariantMap details READ details NOTIFY detailsChanged)

public:
    explicit PurchaseModel(QObject *parent = nullptr);

    [[nodiscard]] QVariantMap plan() const { return m_planRow; }
    void setPlan(const QVariantMap &plan);
    [[nodiscard]] QVariantList paymentMethods() const { return m_paymentMethods; }
    void setPaymentMethods(const QVariantList &methods);
    [[nodiscard]] qint64 balance() const { return m_balance; }
    void setBalance(qint64 balance);
    [[nodiscard]] QVariant selectedPeriod() const;
    void setSelectedPeriod(const QVariant &period);
    [[nodiscard]] QVariant selectedPaymentMethodId() const;
    void setSelectedPaymentMethodId(const QVariant &id);
    [[nodiscard]] QString couponText() const { return m_couponText; }
    void setCouponText(const QString &text);
    [[nodiscard]] QVariant coupon() const;
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] QVariantList priceItems() const;
    [[nodiscard]] QVariantMap details() const;
    [[nodiscard]] shop::PriceDetails priceDetails() const;

    // The initial choices: `initialPeriod` when one of the chips offers it, else the plan's
    // default period (the first chip); the first payment method.
    Q_INVOKABLE void chooseDefaults(const QVariant &initialPeriod);
    // Checks the trimmed coupon text. Resolves to null when nothing was asked or the text changed
    // meanwhile, else to {accepted, message}: a refusal's message, empty when the panel gave none
    // (the sheet then shows its invalid-coupon text).
    Q_INVOKABLE QCoro::QmlTask verifyCoupon();
    // Creates the order and checks it out; resolves to its PaymentOutcome (NotSent when no
    // period or method is chosen or a purchase runs). Loading ends with the purchase, except
    // after a payment from the balance: the sheet closes then.
    Q_INVOKABLE QCoro::QmlTask purchase();
    QCoro::Task<PaymentOutcome> runPurchase();

    // The period the order is created with: the selected one, and only when a chip offers it
    // (the sheet shows it chosen); none otherwise, and Buy Now does nothing.
    [[nodiscard]] std::optional<QString> orderPeriod() const;
    // The code the order is created with: the accepted coupon's code, else the trimmed text.
    [[nodiscard]] std::optional<QString> orderCouponCode() const;

Q_SIGNALS:
    void planChanged();
    void paymentMethodsChanged();
    void balanceChanged();
    void selectedPeriodChanged();
    void selectedPaymentMethodIdChanged();
    void couponTextChanged();
    void couponChanged();
    void isLoadingChanged();
    void detailsChanged();

private:
    QCoro::Task<QVariant> runVerify();
    void setLoading(bool loading);
    void setCoupon(std::optional<V2BoardCoupon> coupon);

    QVariantMap m_planRow;
    V2BoardPlan m_plan;
    QVariantList m_paymentMethods;
    qint64 m_balance = 0;
    std::optional<QString> m_selectedPeriod;
    std::optional<qint64> m_selectedPaymentMethodId;
    QString m_couponText;
    std::optional<V2BoardCoupon> m_coupon;
    bool m_isLoading = false;
    AccountRequests m_requests = ViewServices::registered().requests;
};

} // namespace ravik
