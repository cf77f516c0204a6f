// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in account: its information and subscription, notices, plans, settings, gift cards,
// check-in, traffic period, invitations and commission, and the traffic log.
#include "routes.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

namespace ravik::demo {

namespace {

// Registers the panel's /api/v1/user/ handlers, which answer from and write to the JSON object in
// call.user and the shared PanelState. Routes that change the account pass true as the fourth
// argument of on, those that only read pass false, and the method is no guide: checkin and
// invite/save are GET routes that write. Handlers test their conditions and call refuse or invalid
// before the code that depends on them, and they rely on those calls not returning.
constexpr int maxInviteCodes = 5;

// Mixes stored fields with fixed ones. The login time is the moment of the request rather than a
// stored value, and banned is 0 for every account.
Json userInfo(const Json &user) {
    return {{"email", user["email"]},
            {"transfer_enable", user["transfer_enable"]},
            {"device_limit", nullptr},
            {"last_login_at", PanelState::now()},
            {"created_at", user["created_at"]},
            {"banned", 0},
            {"auto_renewal", user["auto_renewal"]},
            {"remind_expire", user["remind_expire"]},
            {"remind_traffic", user["remind_traffic"]},
            {"expired_at", user["expired_at"]},
            {"balance", user["balance"]},
            {"commission_balance", user["commission_balance"]},
            {"plan_id", user["plan_id"]},
            {"discount", nullptr},
            {"commission_rate", user["commission_rate"]},
            {"telegram_id", nullptr},
            {"uuid", user["uuid"]},
            {"avatar_url", "https://cravatar.cn/avatar/demo?s=64&d=identicon"}};
}

// Local calendar date as text such as 2025-01-31. The check-in route stores this text and compares
// it later, so its format must stay stable.
std::string today() {
    return QDate::currentDate().toString(Qt::ISODate).toStdString();
}

} // namespace

// Works on a copy, so the stored plan keeps the show flag that the plan list filters on while
// clients do not receive it.
Json planView(const Json &plan) {
    Json view = plan;
    view.erase("show");
    return view;
}

// The token must be stored as a string, since get throws on another JSON type.
std::string subscribeUrl(const PanelServer &server, const Json &user) {
    return server.baseUrl().toStdString() +
           "/api/v1/client/subscribe?token=" + user["token"].get<std::string>() + "&flag=clash";
}

// The handlers hold references to the server and its state and run long after this function has
// returned, so both must outlive the registered routes.
void addUserRoutes(PanelServer &server) {
    PanelState &state = server.state();
    using A = PanelServer::Access;

    server.on("GET", QStringLiteral("/api/v1/user/info"), A::user, false,
              [](Call &call) { return Reply::data(userInfo(*call.user)); });

    server.on("GET", QStringLiteral("/api/v1/user/getSubscribe"), A::user, false,
              [&server, &state](Call &call) {
                  const Json &user = *call.user;
                  // An account without a plan has a null plan_id, on which get would throw. An id
                  // that matches no plan gives a null pointer, and both cases are answered with a
                  // null plan.
                  const Json *plan =
                      user["plan_id"].is_null() ? nullptr : state.plan(user["plan_id"].get<qint64>());
                  return Reply::data({{"plan_id", user["plan_id"]},
                                      {"token", user["token"]},
                                      {"expired_at", user["expired_at"]},
                                      {"u", user["u"]},
                                      {"d", user["d"]},
                                      {"transfer_enable", user["transfer_enable"]},
                                      {"device_limit", nullptr},
                                      {"email", user["email"]},
                                      {"uuid", user["uuid"]},
                                      {"plan", plan ? planView(*plan) : Json(nullptr)},
                                      {"subscribe_url", subscribeUrl(server, user)},
                                      {"reset_day", nullptr}});
              });

    server.on("GET", QStringLiteral("/api/v1/user/comm/config"), A::user, false, [&server](Call &) {
        return Reply::data({{"is_telegram", 0},
                            {"telegram_discuss_link", nullptr},
                            {"stripe_pk", nullptr},
                            {"withdraw_methods", Json::array({"Alipay", "USDT"})},
                            {"withdraw_close", 0},
                            {"currency", "CNY"},
                            {"currency_symbol", "¥"},
                            {"commission_distribution_enable", 0},
                            {"app_url", server.baseUrl().toStdString() + "/downloads/"},
                            {"subscribe_url", server.baseUrl().toStdString()}});
    });

    // Uses Reply::json because total stands beside data at the top level of the answer.
    server.on("GET", QStringLiteral("/api/v1/user/notice/fetch"), A::user, false, [&state](Call &) {
        const Json &notices = state.data()["notices"];
        return Reply::json({{"data", notices}, {"total", notices.size()}});
    });

    server.on("GET", QStringLiteral("/api/v1/user/plan/fetch"), A::user, false,
              [&server, &state](Call &call) {
                  // With an id the answer is a single plan, looked up without regard to its show
                  // flag or the noPlans scenario. Without one it is the list, where both apply.
                  if (const std::optional<qint64> id = call.optionalInteger("id", 1, 1'000'000'000)) {
                      const Json *plan = state.plan(*id);
                      if (!plan)
                          refuse("订阅计划不存在");
                      return Reply::data(planView(*plan));
                  }
                  Json plans = Json::array();
                  for (const Json &plan : state.data()["plans"])
                      if (plan["show"] == 1 && !server.scenario(Scenario::noPlans))
                          plans.push_back(planView(plan));
                  return Reply::data(plans);
              });

    server.on("POST", QStringLiteral("/api/v1/user/update"), A::user, true, [](Call &call) {
        // A key left out of the request keeps its stored value, so a client can send just the
        // setting it changes.
        for (const char *key : {"auto_renewal", "remind_expire", "remind_traffic"})
            if (const std::optional<qint64> value = call.optionalInteger(key, 0, 1))
                (*call.user)[key] = *value;
        return Reply::data(true);
    });

    server.on("POST", QStringLiteral("/api/v1/user/changePassword"), A::user, true, [](Call &call) {
        const std::string old = call.text("old_password", 64);
        const std::string chosen = call.text("new_password", 64);
        // Counts UTF-16 units, not bytes: a common Chinese character counts as one here though it
        // takes three bytes in UTF-8.
        if (QString::fromStdString(chosen).size() < 8)
            invalid("密码必须大于8个字符");
        Json &user = *call.user;
        if (PanelState::passwordHash(user["password_salt"], old) != user["password_hash"])
            refuse("旧密码有误");
        // Each change draws a new salt. Salt and hash must be replaced together, because the old
        // password is checked by hashing it with the stored salt.
        const std::string salt = PanelState::randomHex(8);
        user["password_salt"] = salt;
        user["password_hash"] = PanelState::passwordHash(salt, chosen);
        return Reply::data(true);
    });

    server.on("POST", QStringLiteral("/api/v1/user/redeemgiftcard"), A::user, true, [&state](Call &call) {
        const std::string code = call.text("giftcard", 64);
        const Json *card = nullptr;
        // The pointer refers into the state's own array, so that array must not change while card
        // is in use.
        for (const Json &entry : state.data()["gift_cards"])
            if (entry["code"] == code)
                card = &entry;
        if (!card)
            refuse("礼品卡无效");
        Json &user = *call.user;
        Json &redeemed = user["redeemed_gift_cards"];
        // Used codes are kept per account, so one card can be redeemed once by each account.
        if (std::find(redeemed.begin(), redeemed.end(), Json(code)) != redeemed.end())
            refuse("该礼品卡已使用过");
        redeemed.push_back(code);
        user["balance"] = user["balance"].get<qint64>() + (*card)["balance"].get<qint64>();
        return Reply::json({{"data", true}, {"type", 1}, {"value", (*card)["balance"]}});
    });

    server.on("GET", QStringLiteral("/api/v1/user/checkin"), A::user, true, [](Call &call) {
        Json &user = *call.user;
        if (user["last_checkin"] == today())
            refuse("今天已经签到过了");
        // The upper bound is exclusive, giving 100 to 500. A draw of 250 adds 250 * 1024 * 1024 =
        // 262144000 bytes to the quota.
        const qint64 megabytes = QRandomGenerator::global()->bounded(100, 501);
        user["last_checkin"] = today();
        user["transfer_enable"] = user["transfer_enable"].get<qint64>() + megabytes * 1024 * 1024;
        return Reply::json({{"data", {{"traffic", megabytes * 1024 * 1024}}},
                            {"message", "签到成功，获得 " + std::to_string(megabytes) + " MB 流量"}});
    });

    server.on("POST", QStringLiteral("/api/v1/user/newPeriod"), A::user, true, [](Call &call) {
        Json &user = *call.user;
        if (user["plan_id"].is_null())
            refuse("没有有效的订阅，无法重置流量周期");
        // Only the used upload and download counters restart; the quota and the expiry date stay
        // as they are.
        user["u"] = 0;
        user["d"] = 0;
        return Reply::data(true);
    });

    server.on("GET", QStringLiteral("/api/v1/user/invite/fetch"), A::user, false, [&state](Call &call) {
        const Json &user = *call.user;
        qint64 invited = 0;
        // Invitations are not stored as a count but found by scanning all users for this account's
        // id in invited_by.
        for (const Json &other : state.data()["users"])
            invited += other["invited_by"] == user["id"] ? 1 : 0;
        Json codes = Json::array();
        for (const Json &entry : user["invite_codes"])
            codes.push_back({{"user_id", user["id"]},
                             {"code", entry["code"]},
                             {"status", 0},
                             {"pv", 0},
                             {"created_at", entry["created_at"]},
                             {"updated_at", entry["created_at"]}});
        // The stat array is read by position: invited users, total commission, a fixed 0,
        // commission rate, commission balance. Reordering it would change the meaning for clients.
        return Reply::data(
            {{"codes", codes},
             {"stat",
              {invited, user["commission_total"], 0, user["commission_rate"], user["commission_balance"]}}});
    });

    server.on("GET", QStringLiteral("/api/v1/user/invite/save"), A::user, true, [](Call &call) {
        Json &codes = (*call.user)["invite_codes"];
        // Tested before adding, so an account holding five codes is refused a sixth.
        if (codes.size() >= maxInviteCodes)
            refuse("已达到创建数量上限");
        codes.push_back({{"code", QString::fromStdString(PanelState::randomHex(4)).toUpper().toStdString()},
                         {"created_at", PanelState::now()}});
        return Reply::data(true);
    });

    server.on("POST", QStringLiteral("/api/v1/user/transfer"), A::user, true, [](Call &call) {
        // The lower bound of 1 keeps a negative amount from moving money from the balance back
        // into commission.
        const qint64 amount = call.integer("transfer_amount", 1, 10'000'000'000LL);
        Json &user = *call.user;
        if (amount > user["commission_balance"].get<qint64>())
            refuse("推广佣金余额不足");
        // The sum of both balances stays the same: moving 200 out of a commission of 500 leaves
        // 300 and adds 200 to the balance.
        user["commission_balance"] = user["commission_balance"].get<qint64>() - amount;
        user["balance"] = user["balance"].get<qint64>() + amount;
        return Reply::data(true);
    });

    server.on("GET", QStringLiteral("/api/v1/user/stat/getTrafficLog"), A::user, false, [](Call &call) {
        // Defaults to the first page of 50 records.
        const qint64 limit = call.optionalInteger("limit", 1, 100).value_or(50);
        const qint64 page = call.optionalInteger("page", 1, 100000).value_or(1);
        const Json &log = (*call.user)["traffic_log"];
        Json records = Json::array();
        qint64 index = 0;
        // Walks from the end, so the records appended last come first. Page 2 with a limit of 50
        // takes indexes 50 to 99 of that reversed order, and a page past the end is an empty array
        // while total still gives the full length.
        for (auto it = log.rbegin(); it != log.rend(); ++it, ++index)
            if (index >= (page - 1) * limit && index < page * limit)
                records.push_back(*it);
        return Reply::json({{"data", records}, {"total", log.size()}});
    });
}

} // namespace ravik::demo
