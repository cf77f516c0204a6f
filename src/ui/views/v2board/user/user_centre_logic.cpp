// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_centre_logic.h"

#include <algorithm>

namespace ravik::usercentre {

// Rules of the user centre as functions without state, which turn typed text and panel answers
// into values or into an empty result that means refusal. The amount field's text goes through
// readWholeNumber for both the preset match and the cents, so the two agree on what counts as a
// number. A checkout answer is read into a step that is paid, a page to open, or nothing.
std::optional<int> rechargeBonus(qint64 yuan) {
    switch (yuan) {
    case 100:
        return 10;
    case 200:
        return 20;
    case 300:
        return 35;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> readWholeNumber(const QString &text) {
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    // The sign is skipped by the digit check but stays in the text for the conversion: "-5" is
    // checked from index 1 and gives -5.
    if (!trimmed.isEmpty() && (trimmed.front() == u'+' || trimmed.front() == u'-'))
        start = 1;
    // Catches both the empty text (0 equals 0) and a lone sign (1 equals 1).
    if (start == trimmed.size())
        return std::nullopt;
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    }
    // toLongLong refuses what does not fit in 64 bits.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> presetForText(const QString &text) {
    const std::optional<qint64> value = readWholeNumber(text);
    if (!value)
        return std::nullopt;
    // Compared as 64-bit values, so a huge number is not narrowed into a preset by chance; " +50 "
    // reads as 50 and matches.
    const auto *found = std::find(std::begin(rechargePresets), std::end(rechargePresets), *value);
    if (found == std::end(rechargePresets))
        return std::nullopt;
    return *found;
}

std::optional<qint64> rechargeCents(const QString &text) {
    const std::optional<qint64> yuan = readWholeNumber(text);
    if (!yuan || *yuan < 1)
        return std::nullopt;
    qint64 cents = 0;
    // The largest amount that passes is 92233720368547758 yuan; one more overflows and gives none.
    if (__builtin_mul_overflow(*yuan, qint64(100), &cents))
        return std::nullopt;
    return cents;
}

const char *passwordChangeRefusal(const QString &current, const QString &newPassword,
                                  const QString &repeated) {
    // The order decides which message is shown: a new password of 5 characters that also differs
    // from its repetition is refused for its length.
    if (current.isEmpty() || newPassword.isEmpty() || repeated.isEmpty())
        return "v2board_enterCurrentPassword";
    if (newPassword.size() < 8)
        return "v2board_enterNewPassword";
    if (newPassword != repeated)
        return "v2board_passwordMismatch";
    return nullptr;
}

QString giftCardCode(const QString &typed) {
    return typed.trimmed();
}

std::optional<QString> textValue(const Json &map, const char *key) {
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

CheckoutStep readRechargeCheckout(const Json &answer) {
    if (!answer.is_object())
        return {};
    // Null counts as missing. The indexing below relies on this test, because a const JSON object
    // must not be indexed with an absent key.
    const auto present = [&answer](const char *key) {
        const auto it = answer.find(key);
        return it != answer.end() && !it->is_null();
    };
    if (present("type") && present("data")) {
        const Json &type = answer["type"];
        const Json &data = answer["data"];
        const bool paid = (data.is_boolean() && data.get<bool>()) || (data.is_string() && data == "true");
        // Comparing as a double accepts both -1 and -1.0, while the text "-1" is not a number and
        // does not count.
        if (type.is_number() && type.get<double>() == -1.0 && paid)
            return {CheckoutStep::Kind::paid, {}};
    }
    // An unpaid answer goes on to here: with "data" false, textValue gives none and the address is
    // looked up under the other keys.
    std::optional<QString> address = textValue(answer, "data");
    if (!address || address->isEmpty())
        address = present("payment_url") ? textValue(answer, "payment_url") : textValue(answer, "url");
    if (!address || address->isEmpty())
        return {};
    return {CheckoutStep::Kind::page, *address};
}

QString websiteUrl(const QString &address) {
    if (address.startsWith(QStringLiteral("http")))
        return address;
    return QStringLiteral("https://") + address;
}

} // namespace ravik::usercentre
