// SPDX-License-Identifier: GPL-3.0-or-later
// Coupons, payment methods, orders and their checkout, and the demo payment page that marks an
// order paid when its button is pressed in a browser.
#include "routes.h"

#include <QDateTime>
#include <cmath>

namespace ravik::demo {

namespace {

// Takes an order from creation to payment or cancellation. Saving prices it from the plan, takes
// off the coupon and then the balance, and stores it as pending; checkout either completes it at
// once, when nothing is left to pay, or hands out the address of the payment page, whose button
// completes it. Cancelling a pending order gives back the balance it took. Handlers work directly
// on the shared PanelState document and do not save it themselves; those that change it are
// registered with true as the fourth argument. The names below double as price keys of a plan;
// "deposit" is handled apart from them.
const char *const periods[] = {"week_price",       "month_price",   "quarter_price",
                               "half_year_price",  "year_price",    "two_year_price",
                               "three_year_price", "onetime_price", "reset_price"};

// These numbers are stored in the order's "status" and sent to clients as they are, so they must
// not be renumbered. The enum is unscoped so that it converts to the integer Json stores and
// compares.
enum Status { pending = 0, processing = 1, cancelled = 2, completed = 3 };

// The time has a resolution of one second, so the random tail is what tells apart two orders made
// within the same second.
std::string newTradeNo() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
           PanelState::randomHex(4);
}

// A coupon that applies to the plan, or a refusal.
const Json &usableCoupon(PanelState &state, const std::string &code, qint64 planId) {
    const Json *coupon = state.coupon(code);
    // Relies on refuse() not returning: the next line dereferences the pointer.
    if (!coupon)
        refuse("优惠券无效");
    const Json &limits = (*coupon)["limit_plan_ids"];
    // The list holds plan ids as strings, hence the conversion: Json("2") and Json(2) are not
    // equal. A value that is not an array, such as null, means no limit, while an empty array
    // refuses every plan.
    if (limits.is_array() &&
        std::find(limits.begin(), limits.end(), Json(std::to_string(planId))) == limits.end())
        refuse("该订阅无法使用此优惠码");
    return *coupon;
}

// Type 1 is a fixed amount in cents, capped at the price: 1500 off a price of 1000 gives 1000.
// Other types are a percentage, rounded to the nearest cent: 15 percent of 1999 is 299.85, which
// gives 300.
qint64 discountOf(const Json &coupon, qint64 price) {
    if (coupon["type"] == 1)
        return std::min(price, coupon["value"].get<qint64>());
    return std::llround(double(price) * coupon["value"].get<double>() / 100.0);
}

// An unknown number and another account's order get the same refusal, so the answer does not tell
// whether the number exists. The result refers to the stored order, so callers change the document
// through it.
Json &ownOrder(PanelState &state, const Call &call, const std::string &tradeNo) {
    Json *order = state.order(tradeNo);
    if (!order || (*order)["user_id"] != (*call.user)["id"])
        refuse("订单不存在");
    return *order;
}

// Works on a copy, so dropping the owner's id leaves the stored order whole. Deposits carry
// plan_id 0 and, like orders whose plan is gone, show a null plan.
Json orderView(PanelState &state, const Json &order) {
    Json view = order;
    view.erase("user_id");
    const Json *plan =
        order["plan_id"].get<qint64>() > 0 ? state.plan(order["plan_id"].get<qint64>()) : nullptr;
    view["plan"] = plan ? planView(*plan) : Json(nullptr);
    return view;
}

// Pads the cents to two digits: 1205 becomes ¥12.05 and 5 becomes ¥0.05. The amount must not be
// negative, or the remainder would bring a sign of its own.
QString money(qint64 cents) {
    return QStringLiteral("¥%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Title and body go into the HTML as they are, so callers must escape whatever comes from a
// request.
QString page(const QString &title, const QString &body) {
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + title +
           QStringLiteral(
               "</title><style>body{font-family:sans-serif;max-width:28em;margin:4em auto;}"
               "button{font-size:1.2em;padding:.5em 2em;background:#9FE870;border:0;border-radius:8px}"
               "</style></head><body><h1>") +
           title + QStringLiteral("</h1>") + body + QStringLiteral("</body></html>");
}

} // namespace

void addOrderRoutes(PanelServer &server) {
    PanelState &state = server.state();
    using A = PanelServer::Access;

    server.on("POST", QStringLiteral("/api/v1/user/coupon/check"), A::user, false, [&state](Call &call) {
        const std::string code = call.text("code", 64);
        const qint64 planId = call.integer("plan_id", 0, 1'000'000'000);
        return Reply::data(usableCoupon(state, code, planId));
    });

    server.on("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"), A::user, false,
              [&server, &state](Call &) {
                  // A copy, not a reference: prefixing the stored icons would add the host once
                  // more on every request.
                  Json methods = state.data()["payment_methods"];
                  for (Json &method : methods)
                      method["icon"] = server.baseUrl().toStdString() + method["icon"].get<std::string>();
                  return Reply::data(methods);
              });

    server.on("GET", QStringLiteral("/api/v1/user/order/fetch"), A::user, false, [&state](Call &call) {
        Json orders = Json::array();
        const Json &all = state.data()["orders"];
        // New orders are appended, so walking backwards lists the newest first.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)["user_id"] == (*call.user)["id"])
                orders.push_back(orderView(state, *it));
        return Reply::data(orders);
    });

    server.on("POST", QStringLiteral("/api/v1/user/order/save"), A::user, true, [&state](Call &call) {
        Json &user = *call.user;
        const std::string period = call.text("period", 32);
        // One unfinished order per account: a pending or processing one blocks the next, deposits
        // included.
        for (const Json &order : state.data()["orders"])
            if (order["user_id"] == user["id"] &&
                (order["status"] == pending || order["status"] == processing))
                refuse("您有未付款或开通中的订单，请稍后再试或将其取消");
        Json order = {{"trade_no", newTradeNo()},
                      {"user_id", user["id"]},
                      {"plan_id", 0},
                      {"period", period},
                      {"total_amount", 0},
                      {"balance_amount", 0},
                      {"discount_amount", 0},
                      {"deposit_amount", nullptr},
                      {"coupon_code", nullptr},
                      {"status", pending},
                      {"created_at", PanelState::now()},
                      {"updated_at", PanelState::now()}};
        if (period == "deposit") {
            // A deposit is charged in full: it takes neither coupon nor balance and keeps plan_id
            // 0.
            const qint64 amount = call.integer("deposit_amount", 1, 1'000'000'000'000'000LL);
            order["deposit_amount"] = amount;
            order["total_amount"] = amount;
        } else {
            // Must come before the period is used as a key below. The plan is const there, and
            // operator[] on a const Json requires the key to exist.
            if (std::find(std::begin(periods), std::end(periods), period) == std::end(periods))
                invalid("period 无效");
            const qint64 planId = call.integer("plan_id", 1, 1'000'000'000);
            const Json *plan = state.plan(planId);
            if (!plan)
                refuse("该订阅不存在");
            // A null price means the plan is not sold for that period.
            if ((*plan)[period].is_null())
                refuse("该订阅周期无法进行购买，请选择其他周期");
            if (period == "reset_price" && user["plan_id"] != planId)
                refuse("只能重置当前订阅的流量");
            qint64 total = (*plan)[period].get<qint64>();
            if (const std::optional<std::string> code = call.optionalText("coupon_code", 64)) {
                // The coupon is checked again here, so the result does not depend on an earlier
                // call to the check route.
                const qint64 discount = discountOf(usableCoupon(state, *code, planId), total);
                order["discount_amount"] = discount;
                order["coupon_code"] = *code;
                // A percentage above 100 would push the total below zero, hence the floor.
                total = std::max<qint64>(0, total - discount);
            }
            // The balance pays first, as far as it goes.
            const qint64 fromBalance = std::min(total, user["balance"].get<qint64>());
            // The balance is taken now, not at payment, and only after the last possible refusal,
            // so a refused order costs nothing. With a total of 1999 and a balance of 500, the
            // balance drops to 0, balance_amount is 500 and 1499 remains to be paid.
            user["balance"] = user["balance"].get<qint64>() - fromBalance;
            order["balance_amount"] = fromBalance;
            order["plan_id"] = planId;
            order["total_amount"] = total - fromBalance;
        }
        state.data()["orders"].push_back(order);
        return Reply::data(order["trade_no"]);
    });

    server.on("POST", QStringLiteral("/api/v1/user/order/checkout"), A::user, true,
              [&server, &state](Call &call) {
                  const std::string tradeNo = call.text("trade_no", 64);
                  const qint64 methodId = call.integer("method", 0, 1'000'000'000);
                  Json &order = ownOrder(state, call, tradeNo);
                  if (order["status"] != pending)
                      refuse("订单不存在或已支付");
                  // Balance or coupon covered everything, so the order completes without a look at
                  // the payment method; type -1 tells the client that there is no page to open.
                  if (order["total_amount"] == 0) {
                      state.completeOrder(order);
                      return Reply::json({{"type", -1}, {"data", true}});
                  }
                  const Json *method = state.paymentMethod(methodId);
                  if (!method)
                      refuse("支付方式不可用");
                  // The order stays pending here; only the page at this address completes it.
                  const std::string url = server.baseUrl().toStdString() + "/pay/" + tradeNo;
                  // The redirect method answers with a page to open, the QR method with the code's content.
                  return Reply::json({{"type", (*method)["payment"] == "DemoQr" ? 0 : 1}, {"data", url}});
              });

    server.on("GET", QStringLiteral("/api/v1/user/order/check"), A::user, false, [&state](Call &call) {
        return Reply::data(ownOrder(state, call, call.text("trade_no", 64))["status"]);
    });

    server.on("POST", QStringLiteral("/api/v1/user/order/cancel"), A::user, true, [&state](Call &call) {
        Json &order = ownOrder(state, call, call.text("trade_no", 64));
        if (order["status"] != pending)
            refuse("只可以取消待支付订单");
        Json &user = *call.user;
        // Returns what saving the order took. The status check above keeps a second cancel from
        // paying it back twice.
        user["balance"] = user["balance"].get<qint64>() + order["balance_amount"].get<qint64>();
        order["status"] = cancelled;
        order["updated_at"] = PanelState::now();
        return Reply::data(true);
    });

    // The payment page: opened in a browser from the checkout's address.
    const auto payPage = [&state](Call &call, bool pay) {
        // Drops the five characters of "/pay/"; the rest is the trade number.
        const std::string tradeNo = call.path.mid(5).toStdString();
        Json *order = state.order(tradeNo);
        const QString shown = QString::fromStdString(tradeNo).toHtmlEscaped();
        if (!order)
            return Reply::html(page(QStringLiteral("No such order"),
                                    QStringLiteral("<p>") + shown + QStringLiteral("</p>")));
        // Completes pending orders only, so pressing the button twice does not apply the order
        // twice.
        if (pay && (*order)["status"] == pending)
            state.completeOrder(*order);
        const qint64 amount = (*order)["total_amount"].get<qint64>();
        // Read after the completion above, so the answer to the button press already says "Paid".
        if ((*order)["status"] == completed)
            return Reply::html(
                page(QStringLiteral("Paid"),
                     QStringLiteral("<p>Order ") + shown + QStringLiteral(" is paid. Return to raVIK.</p>")));
        if ((*order)["status"] != pending)
            return Reply::html(
                page(QStringLiteral("Order closed"),
                     QStringLiteral("<p>Order ") + shown + QStringLiteral(" was cancelled.</p>")));
        // The form names no action, so the browser posts to the address it is on and reaches the
        // POST route below.
        return Reply::html(page(QStringLiteral("Demo payment"),
                                QStringLiteral("<p>Order ") + shown + QStringLiteral("</p><p>Amount: ") +
                                    money(amount) +
                                    QStringLiteral("</p><form method=\"post\"><button type=\"submit\">Pay ") +
                                    money(amount) + QStringLiteral("</button></form>")));
    };
    // Opening the page passes false and only shows the order; paying takes the POST of the form.
    server.on(
        "GET", QStringLiteral("/pay/"), A::open, false,
        [payPage](Call &call) { return payPage(call, false); }, true);
    server.on(
        "POST", QStringLiteral("/pay/"), A::open, true, [payPage](Call &call) { return payPage(call, true); },
        true);
}

} // namespace ravik::demo
