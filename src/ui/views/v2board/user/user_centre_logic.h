// SPDX-License-Identifier: GPL-3.0-or-later
// The user centre's rules: the password change's checks, the gift code, the recharge amount with
// its presets and bonus lines, how a recharge checkout answer is read, and the website address.
#pragma once

#include "foundation/models/record.h"
#include "ui/views/v2board/shop/checkout_step.h"

#include <QList>
#include <QString>
#include <optional>

namespace ravik::usercentre {

// The recharge presets in whole yuan, in the order the chips show them.
inline constexpr int rechargePresets[] = {10, 50, 100, 200, 300};

// The bonus shown under a preset chip (yuan), for exactly 100, 200 and 300; none otherwise. It is
// only shown, never sent.
[[nodiscard]] std::optional<int> rechargeBonus(qint64 yuan);

// The amount field's text read as a decimal integer with an optional sign (white space around it
// allowed); none for anything else (empty, a fraction, letters) and for a number that does not
// fit in 64 bits.
[[nodiscard]] std::optional<qint64> readWholeNumber(const QString &text);

// The preset the amount field's text names: the text read as an integer when that is a preset.
[[nodiscard]] std::optional<int> presetForText(const QString &text);

// The cents of a recharge typed in whole yuan: none when the text is not a whole number of at
// least 1, or when the amount times 100 does not fit in 64 bits.
[[nodiscard]] std::optional<qint64> rechargeCents(const QString &text);

// The catalogue key of the password change's refusal, or nullptr when the three inputs pass:
// any input empty, a new password under 8 UTF-16 units, the repetition not exactly equal.
[[nodiscard]] const char *passwordChangeRefusal(const QString &current, const QString &newPassword,
                                                const QString &repeated);

// The gift code as it is sent: the typed text without white space at either end.
[[nodiscard]] QString giftCardCode(const QString &typed);

// A recharge's checkout answer: paid for "type" the number -1 and "data" true or "true"; else a
// page at the address, which is "data" when that is a non-empty text; else "payment_url", and
// "url" only when "payment_url" is absent (null counts as absent); an address that is not a
// non-empty text is none, and nothing more happens.
[[nodiscard]] CheckoutStep readRechargeCheckout(const Json &answer);

// The operator's website address as the user centre opens it: "https://" put in front of an
// address that does not begin with "http" (case-sensitive).
[[nodiscard]] QString websiteUrl(const QString &address);

// A text value of a configuration map; none when the key is absent, null or not a text.
[[nodiscard]] std::optional<QString> textValue(const Json &map, const char *key);

} // namespace ravik::usercentre
