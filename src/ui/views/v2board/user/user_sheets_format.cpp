// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_sheets_format.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace ravik {

// Turns raw order, traffic and invitation values into display text, and reads a typed transfer
// amount back into whole cents. The functions share no state, so a result rests on the arguments
// alone, the time zone included. Badges and refusals carry catalogue keys for the caller to look
// up, not finished text. A status without a case of its own gets the grey unknown badge.
OrderStatusBadge orderStatusBadge(qint64 status) {
    switch (status) {
    case 0:
        return {"v2board_orderPending", QColor(0xFF, 0x98, 0x00)};
    case 1:
        return {"v2board_orderPaid", QColor(0x4C, 0xAF, 0x50)};
    case 2:
        return {"v2board_orderCancelledStatus", QColor(0x9E, 0x9E, 0x9E)};
    case 3:
        return {"v2board_orderCompleted", QColor(0x4C, 0xAF, 0x50)};
    default:
        return {"v2board_orderUnknown", QColor(0x9E, 0x9E, 0x9E)};
    }
}

QString formatOrderTime(qint64 seconds, const QTimeZone &zone) {
    return QDateTime::fromSecsSinceEpoch(seconds, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString formatLogDay(qint64 seconds, const QTimeZone &zone) {
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds, zone).date();
    return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

QString formatInviteDate(std::optional<qint64> seconds, const QTimeZone &zone) {
    if (!seconds)
        return {};
    return QDateTime::fromSecsSinceEpoch(*seconds, zone).toString(QStringLiteral("yyyy-MM-dd"));
}

// The unit is chosen before rounding, so 1048575 bytes is still below the MB limit and reads
// "1024.00 KB". GB is the last unit, however large the count.
QString formatTraffic(double bytes) {
    constexpr double kib = 1024.0;
    if (bytes < kib)
        return numberText(bytes) + QStringLiteral(" B");
    if (bytes < kib * kib)
        return QString::number(bytes / kib, 'f', 2) + QStringLiteral(" KB");
    if (bytes < kib * kib * kib)
        return QString::number(bytes / (kib * kib), 'f', 2) + QStringLiteral(" MB");
    return QString::number(bytes / (kib * kib * kib), 'f', 2) + QStringLiteral(" GB");
}

QString numberText(double value) {
    // The finite and size tests guard the cast, since converting a NaN, an infinity or a value
    // beyond qint64 is undefined. 10.0 takes this branch; 12.5 fails the trunc test and takes the
    // 'g' form, which drops trailing zeros.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

InviteStat readInviteStat(const Json &stat) {
    std::array<double, 5> values{};
    if (stat.is_array()) {
        // A short array leaves the remaining figures at 0, and elements past the fifth are
        // ignored.
        for (std::size_t i = 0; i < values.size() && i < stat.size(); ++i)
            values.at(i) = stat[i].is_number() ? stat[i].get<double>() : 0.0;
    }
    // Filled by position: the order of InviteStat's fields must match the order of the array.
    return {values[0], values[1], values[2], values[3], values[4]};
}

TransferAmount checkTransferAmount(const QString &text, qint64 availableCents) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {0, "v2board_enterAmountError"};
    bool ok = false;
    const double yuan = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(yuan) || yuan <= 0)
        return {0, "v2board_invalidAmountError"};
    // The amount times 100 lands just beside the half for texts like 12.345 (1234.4999...);
    // settling it to a millionth of a cent first rounds as the decimal text reads.
    const double scaled = std::round(yuan * 100.0 * 1e6) / 1e6;
    // Tested before llround, whose result is unspecified for values that do not fit. A product
    // that has overflowed to infinity is refused here too.
    if (scaled >= 9e15)
        return {0, "v2board_exceedBalanceError"};
    const qint64 cents = std::llround(scaled);
    // 0.004 yuan is 0.4 cents and rounds to 0, so it is refused; 0.005 rounds to 1 cent and
    // passes.
    if (cents < 1)
        return {0, "v2board_invalidAmountError"};
    if (cents > availableCents)
        return {0, "v2board_exceedBalanceError"};
    return {cents, nullptr};
}

} // namespace ravik
