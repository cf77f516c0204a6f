// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/money.h"

#include <cmath>
#include <limits>

namespace ravik {

// Formats cent amounts as yuan text and does the rounding arithmetic in integers where it fits.
// The formatters build on formatMoney, and percentOf leaves its rounding to divideRounded unless
// the product overflows.
QString formatMoney(qint64 cents) {
    // The magnitude in unsigned arithmetic, so the most negative value has one too.
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString text = negative ? QStringLiteral("-¥") : QStringLiteral("¥");
    text += QString::number(magnitude / 100);
    text += QLatin1Char('.');
    // Padded to two digits, so 1205 gives "¥12.05" and not "¥12.5".
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

QString formatDeduction(qint64 cents) {
    return QLatin1Char('-') + formatMoney(cents);
}

QString formatWholeYuan(qint64 cents) {
    if (cents % 100 != 0)
        return formatMoney(cents);
    return (cents < 0 ? QStringLiteral("-¥") : QStringLiteral("¥")) +
           QString::number(cents < 0 ? -(cents / 100) : cents / 100);
}

qint64 divideRounded(qint64 numerator, qint64 denominator) {
    const qint64 quotient = numerator / denominator;
    const qint64 remainder = numerator % denominator;
    // |remainder| * 2 >= |denominator|, without overflowing either side.
    const quint64 r = remainder < 0 ? quint64(0) - quint64(remainder) : quint64(remainder);
    const quint64 d = denominator < 0 ? quint64(0) - quint64(denominator) : quint64(denominator);
    // 125 / 2 has quotient 62, r = 1 and d = 2; 1 < 1 is false, so the half rounds away to 63.
    if (r < d - r)
        return quotient;
    // The sign comes from the operands because a quotient of 0 has none: -1 / 2 must step to -1.
    const bool negative = (numerator < 0) != (denominator < 0);
    return negative ? quotient - 1 : quotient + 1;
}

qint64 percentOf(qint64 cents, qint64 percent) {
    qint64 product = 0;
    if (!__builtin_mul_overflow(cents, percent, &product))
        return divideRounded(product, 100);
    // Beyond 64 bits only amounts no panel sends: the nearest value the type holds.
    const long double exact = std::round(static_cast<long double>(cents) * percent / 100.0L);
    // Both limits are checked before the cast, as converting an out-of-range floating value to an
    // integer is undefined.
    if (exact >= static_cast<long double>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (exact <= static_cast<long double>(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(exact);
}

} // namespace ravik
