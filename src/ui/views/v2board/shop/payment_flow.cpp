// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/shop/payment_flow.h"

#include "account/account_requests.h"
#include "ui/services/url_opener.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShop)

namespace ravik {

namespace {

PaymentOutcome outcome(PaymentResult::Kind kind, QString tradeNo = {}) {
    PaymentOutcome out;
    out.kind = kind;
    out.tradeNo = std::move(tradeNo);
    return out;
}

PaymentOutcome failed(const V2BoardError &error, QString tradeNo = {}) {
    PaymentOutcome out = outcome(PaymentResult::Kind::Failed, std::move(tradeNo));
    out.message = error.userText();
    return out;
}

// The answer's "type" and "data" for the debug output. A payment address may carry the
// payment's own token: only its kind is written.
void logAnswer(const Json &body) {
    const auto shownValue = [&body](const char *key) -> QString {
        if (!body.is_object() || !body.contains(key))
            return QStringLiteral("null");
        return body[key].is_string() ? QStringLiteral("(text)") : QString::fromStdString(body[key].dump());
    };
    qCDebug(lcShop).noquote() << QStringLiteral("[Shop] paymentData type: ") + shownValue("type") +
                                     QStringLiteral(", data: ") + shownValue("data");
}

} // namespace

QCoro::Task<PaymentOutcome> pay(AccountRequests requests, PaymentOrder order) {
    using Kind = PaymentResult::Kind;
    const V2BoardResult<QString> tradeNo = co_await std::move(order.creating);
    if (!tradeNo)
        co_return failed(tradeNo.error());
    const std::optional<qint64> method = order.method();
    if (!method)
        co_return outcome(Kind::Gone, tradeNo.value());
    auto checkingOut = requests.checkoutOrder(tradeNo.value(), *method);
    const V2BoardResult<Json> answer = co_await checkingOut;
    if (!answer)
        co_return failed(answer.error(), tradeNo.value());
    logAnswer(answer.value());
    const CheckoutStep next = order.read(answer.value());
    switch (next.kind) {
    case CheckoutStep::Kind::paid:
        co_return outcome(Kind::Paid, tradeNo.value());
    case CheckoutStep::Kind::nothing:
        co_return outcome(Kind::NoPage, tradeNo.value());
    case CheckoutStep::Kind::failure:
        co_return outcome(Kind::UrlRefused, tradeNo.value());
    case CheckoutStep::Kind::page:
        break;
    }
    // Only web pages are handed to the desktop; the order stays pending at the panel.
    if (!UrlOpener::isOpenable(next.url))
        co_return outcome(Kind::UrlRefused, tradeNo.value());
    // A page the desktop could not open still leads to the wait.
    (void)UrlOpener::openServerUrl(next.url);
    co_return outcome(Kind::Waiting, tradeNo.value());
}

} // namespace ravik
