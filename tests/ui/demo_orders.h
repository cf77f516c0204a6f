// SPDX-License-Identifier: GPL-3.0-or-later
// What the screens' tests do at the demo panel behind the client's back: pay an order on its
// payment page, as the user's browser would, and read the newest order.
#pragma once

#include "fakes/wait_for.h"
#include "foundation/http/http_client.h"
#include "panel/v2board_api.h"
#include "process_panel.h"

#include <QVariant>

namespace ravik::testing {

// Presses the pay button of the payment page.
inline bool payAtDemoPanel(const QString &pageUrl) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    HttpClient http(options);
    const HttpReply reply = fakes::waitFor(
        http.post(QUrl(pageUrl), QByteArray(), "application/x-www-form-urlencoded", HttpRequestOptions()));
    return reply.isOk();
}

// The newest order of the signed-in user: {tradeNo, period, totalAmount, status} or null.
inline QVariant newestOrder() {
    const V2BoardResult<QList<V2BoardOrder>> orders = fakes::waitFor(ProcessPanel::client().getOrders());
    if (!orders || orders.value().isEmpty())
        return {};
    const V2BoardOrder &o = orders.value().first();
    return QVariantMap{{QStringLiteral("tradeNo"), o.tradeNo},
                       {QStringLiteral("period"), o.period.value_or(QString())},
                       {QStringLiteral("totalAmount"), o.totalAmount},
                       {QStringLiteral("status"), o.status}};
}

// How many orders the signed-in user has, or -1.
inline int orderCount() {
    const V2BoardResult<QList<V2BoardOrder>> orders = fakes::waitFor(ProcessPanel::client().getOrders());
    return orders ? int(orders.value().size()) : -1;
}

} // namespace ravik::testing
