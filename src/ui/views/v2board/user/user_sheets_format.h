// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the orders page, the traffic log and the invitation page: order statuses, times in
// a given zone, byte counts, the commission figures and the transfer amount check. Money goes
// through formatMoney (foundation/money.h).
#pragma once

#include "foundation/models/record.h"

#include <QColor>
#include <QString>
#include <QTimeZone>
#include <array>
#include <optional>

namespace ravik {

// An order status's badge: the catalogue key of its text and its colour.
struct OrderStatusBadge {
    const char *textKey;
    QColor color;
};
[[nodiscard]] OrderStatusBadge orderStatusBadge(qint64 status);

// Seconds since the epoch in `zone` as "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] QString formatOrderTime(qint64 seconds, const QTimeZone &zone);
// Seconds since the epoch in `zone` as year-month-day without leading zeros ("2025-3-7").
[[nodiscard]] QString formatLogDay(qint64 seconds, const QTimeZone &zone);
// Seconds since the epoch in `zone` as "yyyy-MM-dd"; the empty text without a time.
[[nodiscard]] QString formatInviteDate(std::optional<qint64> seconds, const QTimeZone &zone);

// A byte count in units of 1024: "512 B", "1.50 KB", "1024.00 MB", "1.00 GB".
[[nodiscard]] QString formatTraffic(double bytes);

// A number as its shortest text ("10", "12.5").
[[nodiscard]] QString numberText(double value);

// The commission figures of an invitation answer's "stat"; a missing or non-numeric element
// reads 0.
struct InviteStat {
    double invited = 0;
    double totalCommission = 0;   // cents
    double pendingCommission = 0; // cents
    double rate = 0;              // percent
    double available = 0;         // cents
};
[[nodiscard]] InviteStat readInviteStat(const Json &stat);

// A typed transfer amount in yuan checked against the available commission in cents: the cents
// to send, or the catalogue key of the refusal. Amounts round to cents with halves away from
// zero, as the decimal text reads (12.345 gives 1235); fewer than 1 cent after rounding is not a
// valid amount.
struct TransferAmount {
    qint64 cents = 0;
    const char *refusalKey = nullptr; // set when refused
};
[[nodiscard]] TransferAmount checkTransferAmount(const QString &text, qint64 availableCents);

} // namespace ravik
