// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/shop/shop_pricing.h"

#include "foundation/json_reader.h"
#include "foundation/money.h"

#include <algorithm>
#include <array>

namespace ravik::shop {

namespace {

// Turns a plan's optional cent prices into what the shop shows and an order uses, and reads the
// panel's loosely typed values. One table ties a period key to its price field and label. The chip
// list is built from it, and the default period, the offer check and the card's price read that
// list, so they agree with the chips. The price lookup and the recurring filter use the table
// directly and so also see priced periods that no chip offers. The functions keep no state between
// calls.
struct Period {
    const char *key;
    std::optional<qint64> V2BoardPlan::*price;
    const char *labelKey;
};

// In the order of the plan's price fields.
const std::array<Period, 8> periods = {{
    {"week_price", &V2BoardPlan::weekPrice, "v2board_weeklyPrice"},
    {"month_price", &V2BoardPlan::monthPrice, "v2board_monthlyPrice"},
    {"quarter_price", &V2BoardPlan::quarterPrice, "v2board_quarterlyPrice"},
    {"half_year_price", &V2BoardPlan::halfYearPrice, "v2board_halfYearlyPrice"},
    {"year_price", &V2BoardPlan::yearPrice, "v2board_yearlyPrice"},
    {"two_year_price", &V2BoardPlan::twoYearPrice, "v2board_twoYearPrice"},
    {"three_year_price", &V2BoardPlan::threeYearPrice, "v2board_threeYearPrice"},
    {"onetime_price", &V2BoardPlan::onetimePrice, "v2board_onetimePrice"},
}};

const Period *periodOf(const QString &key) {
    for (const Period &p : periods)
        if (key == QLatin1String(p.key))
            return &p;
    return nullptr;
}

// An absent price, 0 and a negative one all count as not offered.
bool positive(const std::optional<qint64> &price) {
    return price && *price > 0;
}

// `key` must be one of the table's: the lookup's result is used without a null test.
void addIfPriced(QList<PriceItem> &items, const V2BoardPlan &plan, const char *key) {
    const Period *p = periodOf(QLatin1String(key));
    const std::optional<qint64> &price = plan.*(p->price);
    if (positive(price))
        items.append({QLatin1String(p->labelKey), *price, QLatin1String(p->key)});
}

QString featureText(const Json &value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

std::optional<qint64> periodPrice(const V2BoardPlan &plan, const QString &key) {
    const Period *p = periodOf(key);
    return p ? plan.*(p->price) : std::nullopt;
}

QList<PriceItem> priceItems(const V2BoardPlan &plan) {
    QList<PriceItem> items;
    for (const char *key : {"month_price", "quarter_price", "half_year_price", "year_price"})
        addIfPriced(items, plan, key);
    // One hit in the first group hides the second: with month 1000 and one-time 5000, only the
    // month chip exists and `offersPeriod` is false for "onetime_price".
    if (!items.isEmpty())
        return items;
    for (const char *key : {"week_price", "two_year_price", "three_year_price", "onetime_price"})
        addIfPriced(items, plan, key);
    return items;
}

QString defaultPeriod(const V2BoardPlan &plan) {
    const QList<PriceItem> items = priceItems(plan);
    return items.isEmpty() ? QString() : items.first().key;
}

bool offersPeriod(const V2BoardPlan &plan, const QString &key) {
    const QList<PriceItem> items = priceItems(plan);
    return std::any_of(items.begin(), items.end(), [&key](const PriceItem &item) { return item.key == key; });
}

std::optional<ShownPrice> shownPrice(const V2BoardPlan &plan, const QString &selectedPeriod) {
    const QList<PriceItem> items = priceItems(plan);
    if (items.isEmpty())
        return std::nullopt;
    ShownPrice shown;
    shown.item = items.first();
    for (const PriceItem &item : items)
        if (item.key == selectedPeriod)
            shown.item = item;
    // Searched among the chips, so a monthly price that is absent or 0 gives no comparison and
    // both figures stay 0.
    const auto monthly = std::find_if(
        items.begin(), items.end(), [](const PriceItem &i) { return i.key == QLatin1String("month_price"); });
    int months = 0;
    if (selectedPeriod == QLatin1String("quarter_price"))
        months = 3;
    else if (selectedPeriod == QLatin1String("half_year_price"))
        months = 6;
    else if (selectedPeriod == QLatin1String("year_price"))
        months = 12;
    // With month 1000 and quarter 2700 chosen, the full price is 3000 and the saving 300. A
    // quarter price of 3300 gives -300, which is kept.
    if (months > 0 && monthly != items.end()) {
        shown.fullPrice = monthly->price * months;
        shown.saving = shown.fullPrice - shown.item.price;
    }
    return shown;
}

QList<Feature> parseContentFeatures(const std::optional<QString> &content) {
    if (!content || content->isEmpty())
        return {};
    // Content nested too deeply to read counts as content that does not decode.
    const Expected<Json> read = readJson(*content);
    // A failed read becomes a discarded value, which from here on means plain text rather than
    // JSON.
    const Json decoded = read ? *read : Json(Json::value_t::discarded);
    if (!decoded.is_discarded() && !decoded.is_array())
        return {};
    // `all_of` is true for an empty list, so "[]" ends here with no features. A list holding
    // anything but objects goes on to the text branch.
    if (decoded.is_array() &&
        std::all_of(decoded.begin(), decoded.end(), [](const Json &e) { return e.is_object(); })) {
        QList<Feature> features;
        for (const Json &entry : decoded) {
            const auto feature = entry.find("feature");
            const auto support = entry.find("support");
            // Only a JSON true counts as supported; a missing value, 1 or "true" does not. An
            // entry without a feature still takes a line, with an empty text.
            features.append({feature == entry.end() ? QString() : featureText(*feature),
                             support != entry.end() && support->is_boolean() && support->get<bool>()});
        }
        return features;
    }
    QString text = *content;
    // Brings a list of strings to plain text: ["Fast","No logs"] becomes Fast,No logs and gives
    // two supported lines. A comma inside one string splits it as well.
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"'));
    QList<Feature> features;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            features.append({trimmed, true});
    }
    return features;
}

bool isRecurringPlan(const V2BoardPlan &plan) {
    // A plan with both a month and a one-time price passes this test and `isOnetimePlan`, so it
    // shows under both filters.
    for (const Period &p : periods)
        if (QLatin1String(p.key) != QLatin1String("onetime_price") && positive(plan.*(p.price)))
            return true;
    return false;
}

bool isOnetimePlan(const V2BoardPlan &plan) {
    return positive(plan.onetimePrice);
}

QList<V2BoardPlan> filterPlans(const QList<V2BoardPlan> &plans, const QString &filter) {
    if (filter != QLatin1String("recurring") && filter != QLatin1String("onetime"))
        return plans;
    const bool recurring = filter == QLatin1String("recurring");
    QList<V2BoardPlan> kept;
    for (const V2BoardPlan &plan : plans)
        if (recurring ? isRecurringPlan(plan) : isOnetimePlan(plan))
            kept.append(plan);
    return kept;
}

qint64 couponDiscount(qint64 price, const std::optional<V2BoardCoupon> &coupon) {
    if (!coupon)
        return 0;
    // The value is cents here and a percentage otherwise: 15 on a price of 1250 is 187.5, so 188.
    if (coupon->type == 1)
        return coupon->value;
    return percentOf(price, coupon->value);
}

PriceDetails priceDetails(const V2BoardPlan &plan, const std::optional<QString> &period,
                          const std::optional<V2BoardCoupon> &coupon, qint64 balance) {
    PriceDetails d;
    d.selectedPrice = period ? periodPrice(plan, *period).value_or(0) : 0;
    d.discount = couponDiscount(d.selectedPrice, coupon);
    d.finalPrice = d.selectedPrice - d.discount;
    // With price 1000, discount 300 and balance 500, 500 is deducted and 200 is due. When the
    // discount exceeds the price and the balance is not negative, the negative final price is the
    // smaller value, so 0 is due.
    d.balanceDeduction = std::min(d.finalPrice, balance);
    d.amountDue = d.finalPrice - d.balanceDeduction;
    return d;
}

CheckoutStep readCheckoutAnswer(const Json &answer) {
    // A missing key, a null value and an answer that is no object all give a null pointer, so one
    // test covers them below. The pointer looks into `answer` and lives no longer than it.
    const auto valueOf = [&answer](const char *key) -> const Json * {
        if (!answer.is_object())
            return nullptr;
        const auto it = answer.find(key);
        return it == answer.end() || it->is_null() ? nullptr : &*it;
    };
    const Json *type = valueOf("type");
    const Json *data = valueOf("data");
    if (type && type->is_number() && type->get<double>() == -1.0) {
        if (data && ((data->is_boolean() && data->get<bool>()) || (data->is_string() && *data == "true")))
            return {CheckoutStep::Kind::paid, {}};
        if (data && data->is_string() && !data->get<std::string>().empty())
            return {CheckoutStep::Kind::page, QString::fromStdString(data->get<std::string>())};
        return {CheckoutStep::Kind::nothing, {}};
    }
    // The first key with a non-null value decides. With data null and url "x" the page is "x";
    // with data 5 the result is a failure, even if url is filled.
    for (const char *key : {"data", "payment_url", "url"}) {
        const Json *value = valueOf(key);
        if (!value)
            continue;
        if (!value->is_string())
            return {CheckoutStep::Kind::failure, {}};
        return {CheckoutStep::Kind::page, QString::fromStdString(value->get<std::string>())};
    }
    return {CheckoutStep::Kind::nothing, {}};
}

QString paymentIconKind(const std::optional<QString> &icon) {
    if (!icon || icon->isEmpty())
        return QStringLiteral("none");
    if (icon->contains(QLatin1String(brandIconHost)) || icon->toLower().endsWith(QLatin1String(".svg")))
        return QStringLiteral("svg");
    return QStringLiteral("image");
}

} // namespace ravik::shop
