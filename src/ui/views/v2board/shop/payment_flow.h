// SPDX-License-Identifier: GPL-3.0-or-later
// The one road of a payment, for a plan bought in the purchase sheet and for a recharge: the
// order is created, checked out with the payment method chosen at that moment, and the answer
// is followed (settled from the balance, or a payment page handed to the browser and waited
// for). `PaymentOutcome` is what the screens receive, its kind one of `PaymentResult.Kind`.
#pragma once

#include "account/account_requests.h"
#include "panel/v2board_error.h"
#include "ui/views/v2board/shop/checkout_step.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <functional>
#include <optional>

namespace ravik {

namespace PaymentResult {
Q_NAMESPACE
QML_ELEMENT

enum class Kind {
    NotSent,    // nothing was sent: no period, no payment method or an amount that is not valid
    Paid,       // the panel settled the order from the balance
    Waiting,    // the payment page went to the browser (opened or not); `tradeNo` is watched
    NoPage,     // the answer named no payment page: nothing more happens
    UrlRefused, // the payment page is not a web address: nothing is opened, the order waits
    Failed,     // the order or its checkout failed; `message` is the failure's text
    Gone,       // the screen went before the checkout: the order was not checked out
};
Q_ENUM_NS(Kind)

} // namespace PaymentResult

class PaymentOutcome {
    Q_GADGET
    QML_VALUE_TYPE(paymentOutcome)

    Q_PROPERTY(ravik::PaymentResult::Kind kind MEMBER kind CONSTANT)
    // The order's trade number once the panel created it (a failed checkout leaves it pending).
    Q_PROPERTY(QString tradeNo MEMBER tradeNo CONSTANT)
    // The failure's text for the user.
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    // What was paid, as the screens show it ("¥300"); set by the recharge.
    Q_PROPERTY(QString amountText MEMBER amountText CONSTANT)

public:
    PaymentResult::Kind kind = PaymentResult::Kind::NotSent;
    QString tradeNo;
    QString message;
    QString amountText;
    bool operator==(const PaymentOutcome &) const = default;
};

struct PaymentOrder {
    // The order's creation, already under way; resolves to its trade number.
    QCoro::Task<V2BoardResult<QString>> creating;
    // The payment method to check out with, read once the order exists; none when the screen
    // has gone and the order is to be left unpaid.
    std::function<std::optional<qint64>()> method;
    // How the screen reads the checkout answer.
    std::function<CheckoutStep(const Json &)> read;
};

// Runs the order to its outcome through the account's requests, held by the run itself since the
// checkout may come after the screen went. A payment page is offered to the browser only when it
// is a web address (the URL guard); the wait follows whether the browser opened it.
[[nodiscard]] QCoro::Task<PaymentOutcome> pay(AccountRequests requests, PaymentOrder order);

} // namespace ravik

Q_DECLARE_METATYPE(ravik::PaymentOutcome)
