// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the plan shop and the purchase sheet, in integer cents: a plan's billing periods
// (chips and default), the card's price and saving lines, its feature lines, the shop's filters,
// the sheet's price details and how a checkout answer is read.
#pragma once

#include "panel/v2board_models.h"
#include "ui/views/v2board/shop/checkout_step.h"

#include <QList>
#include <QString>
#include <optional>

namespace ravik::shop {

// One purchasable period: its catalogue label key ("v2board_monthlyPrice"), its price (above 0)
// and the period key sent with an order ("month_price").
struct PriceItem {
    QString labelKey;
    qint64 price = 0;
    QString key;
    bool operator==(const PriceItem &) const = default;
};

// The plan's price for a period key; none for an absent price or a key that is not a period.
[[nodiscard]] std::optional<qint64> periodPrice(const V2BoardPlan &plan, const QString &key);
// The period chips: month, quarter, half year and year when any of them is priced above 0, else
// week, two years, three years and one-time; each only when priced above 0.
[[nodiscard]] QList<PriceItem> priceItems(const V2BoardPlan &plan);
// The period a card and a sheet open on: the first chip, so that the price shown, the chip drawn
// chosen and the period ordered are one; empty when the plan has no chip.
[[nodiscard]] QString defaultPeriod(const V2BoardPlan &plan);
// Whether one of the plan's chips offers the period.
[[nodiscard]] bool offersPeriod(const V2BoardPlan &plan, const QString &key);

// What the plan card shows for the chosen period.
struct ShownPrice {
    PriceItem item;       // the chosen chip, else the first chip
    qint64 fullPrice = 0; // the monthly price times the months of the chosen period
    qint64 saving = 0;    // fullPrice - the shown price; the saving line shows only above 0
    bool operator==(const ShownPrice &) const = default;
};
// None when the plan has no chip.
[[nodiscard]] std::optional<ShownPrice> shownPrice(const V2BoardPlan &plan, const QString &selectedPeriod);

// One feature line: its text and whether it is drawn as supported.
struct Feature {
    QString text;
    bool supported = true;
    bool operator==(const Feature &) const = default;
};
// The content as a JSON list of {"feature", "support"} maps, or else as comma-separated text;
// a JSON value that is not a list gives none.
[[nodiscard]] QList<Feature> parseContentFeatures(const std::optional<QString> &content);
// The card shows at most this many.
inline constexpr int maxCardFeatures = 4;

// A week, month, quarter, half-year, year, two-year or three-year price of at least 1.
[[nodiscard]] bool isRecurringPlan(const V2BoardPlan &plan);
[[nodiscard]] bool isOnetimePlan(const V2BoardPlan &plan);
// "recurring", "onetime", or anything else for all; the plans keep their order.
[[nodiscard]] QList<V2BoardPlan> filterPlans(const QList<V2BoardPlan> &plans, const QString &filter);

// The coupon's discount on a price: a fixed amount for type 1, else a percentage rounded half
// away from zero. Not clamped: a fixed amount above the price stays what it is.
[[nodiscard]] qint64 couponDiscount(qint64 price, const std::optional<V2BoardCoupon> &coupon);

// The purchase sheet's figures; shown only, the panel prices the order itself.
struct PriceDetails {
    qint64 selectedPrice = 0;
    qint64 discount = 0;
    qint64 finalPrice = 0;       // selectedPrice - discount, may be negative
    qint64 balanceDeduction = 0; // min(finalPrice, balance)
    qint64 amountDue = 0;        // finalPrice - balanceDeduction
    bool operator==(const PriceDetails &) const = default;
};
[[nodiscard]] PriceDetails priceDetails(const V2BoardPlan &plan, const std::optional<QString> &period,
                                        const std::optional<V2BoardCoupon> &coupon, qint64 balance);

// A purchase's checkout answer: paid for "type" -1 with "data" true or "true"; a page in "data"
// for "type" -1, else the first present of "data", "payment_url" and "url" (a present value
// that is not a text is a failure); nothing otherwise, and the sheet stays open.
[[nodiscard]] CheckoutStep readCheckoutAnswer(const Json &answer);

// How a payment method's icon is drawn: "none" (the default icon), "svg" or "image".
[[nodiscard]] QString paymentIconKind(const std::optional<QString> &icon);
// The host of the public brand-icon service whose addresses are SVG pictures.
inline constexpr const char *brandIconHost = "cdn.simpleicons.org";

} // namespace ravik::shop
