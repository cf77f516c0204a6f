// SPDX-License-Identifier: GPL-3.0-or-later
// Money as the panel counts it: 64-bit integer cents (hundredths of a yuan), shown as "¥12.50".
// Every screen formats amounts through these functions.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ravik {

// "¥" and the amount in yuan with exactly two decimals: 1250 gives "¥12.50", -5 gives "-¥0.05".
[[nodiscard]] QString formatMoney(qint64 cents);
// A deduction: "-¥" and the amount, so 1000 gives "-¥10.00".
[[nodiscard]] QString formatDeduction(qint64 cents);
// A recharge's amount: "¥" and the whole yuan without decimals (30000 gives "¥300"); an amount
// with cents left over is shown as formatMoney shows it.
[[nodiscard]] QString formatWholeYuan(qint64 cents);
// numerator / denominator rounded to the nearest integer, halves away from zero, computed exactly
// (62.5 gives 63, -62.5 gives -63). `denominator` must not be 0.
[[nodiscard]] qint64 divideRounded(qint64 numerator, qint64 denominator);
// `percent` of `cents`, rounded as divideRounded does (15 % of 1999 gives 300).
[[nodiscard]] qint64 percentOf(qint64 cents, qint64 percent);

} // namespace ravik
