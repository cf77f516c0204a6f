// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_state.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>
#include <map>

namespace ravik::demo {

namespace {

// Keeps users, plans, orders, sessions and the rest in one JSON document, m_data, backed by a
// single file. The constructor loads that file or seeds a new one, and later changes stay in
// memory until save writes the whole document again. Lookups return pointers into m_data's arrays,
// or null, so callers edit records in place and must drop a pointer once its array grows or
// shrinks. completeOrder and addTraffic change what an account has, and hasUsablePlan judges the
// result. Money is in hundredths: the "10 yuan" gift card holds 1000.
constexpr qint64 day = 24 * 3600;

// transfer_enable of a plan is a count of GiB, whereas a user's field of the same name is in
// bytes; completeOrder multiplies by gib when it copies the one to the other.
Json makePlan(qint64 id, const char *name, const char *content, qint64 transferGib, Json prices) {
    Json p = {{"id", id},
              {"group_id", 1},
              {"transfer_enable", transferGib},
              {"device_limit", nullptr},
              {"name", name},
              {"speed_limit", nullptr},
              {"show", 1},
              {"sort", id},
              {"renew", 1},
              {"content", content}};
    // Each period gets its key, null where no price was given, so readers can index any of them.
    // Starter has three prices and six nulls. A price under a key not listed here would be
    // dropped.
    for (const char *key : {"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
                            "three_year_price", "onetime_price", "reset_price", "week_price"})
        p[key] = prices.contains(key) ? prices[key] : Json(nullptr);
    return p;
}

// Scans in array order, so of several matches the earliest added wins.
template<typename Test>
Json *firstOf(Json &list, Test test) {
    for (Json &item : list)
        if (test(item))
            return &item;
    return nullptr;
}

// Uses midnight in the machine's local time zone. Every moment of one day gives the same number,
// which lets addTraffic use it as the key of a day.
qint64 startOfDay(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).date().startOfDay().toSecsSinceEpoch();
}

} // namespace

PanelState::PanelState(QString path)
    : m_path(std::move(path)) {
    QFile file(m_path);
    // Only a missing file is seeded. If the first save fails, the data is emptied again, so a
    // failed start shows as null data with m_error set by save.
    if (!file.exists()) {
        seed();
        if (!save())
            m_data = Json();
        return;
    }
    // A file that exists but cannot be opened is reported and not replaced by a fresh seed.
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + m_path;
        return;
    }
    // Parsing without exceptions turns broken JSON into a discarded value, which then fails the
    // is_object test. The file on disk is left as it was.
    m_data = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!m_data.is_object() || !m_data.contains("users") || !m_data["users"].is_array()) {
        m_error = m_path + QStringLiteral(" is not a demo panel state; move it away to start afresh");
        m_data = Json();
    }
}

bool PanelState::save() {
    // Creates the folder on the first run; QSaveFile would not do so.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failure
    // part-way leaves the previous state intact.
    QSaveFile file(m_path);
    const std::string text = m_data.dump(2);
    // The steps run in this order and stop at the first failure. A short write never reaches
    // commit, so it is thrown away.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        m_error = QStringLiteral("cannot write ") + m_path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

qint64 PanelState::now() {
    return QDateTime::currentSecsSinceEpoch();
}

// Gives two hex digits a byte, so 24 bytes make a 48-character token. The buffer is filled in
// 32-bit words, so bytes must be a multiple of four, as the 8, 16 and 24 used here are. The random
// numbers come from the operating system's generator.
std::string PanelState::randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return raw.toHex().toStdString();
}

// Hashes the salt followed by the password and gives 64 hex digits. Checking a password means
// calling this with the account's stored password_salt and comparing the result; a change in the
// order or the hash would make stored passwords stop matching.
std::string PanelState::passwordHash(const std::string &salt, const std::string &password) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(salt.data(), qsizetype(salt.size())));
    hash.addData(QByteArrayView(password.data(), qsizetype(password.size())));
    return hash.result().toHex().toStdString();
}

// A counter not seen before starts from 0, so the first id is 1. Counters only go up, so the id of
// a removed record is not handed out again.
qint64 PanelState::nextId(const char *counter) {
    Json &counters = m_data["counters"];
    const qint64 next = counters.value(counter, qint64(0)) + 1;
    counters[counter] = next;
    return next;
}

// The containers have to exist before they are used: addUser draws its id from counters and
// appends to users, so both are set up before the first account.
void PanelState::seed() {
    // One reading of the clock serves as the base for the seeded dates, so their distances are
    // exact.
    const qint64 t = now();
    m_data = Json::object();
    m_data["version"] = 1;
    m_data["counters"] = Json::object();
    // Three plans that show the shop's period rules: weekly + monthly, one-time only, and only
    // two-year and three-year prices.
    m_data["plans"] = Json::array(
        {makePlan(1, "Starter",
                  "[{\"feature\":\"100 GB every month\",\"support\":true},"
                  "{\"feature\":\"Two demo nodes\",\"support\":true},"
                  "{\"feature\":\"Streaming unlock\",\"support\":false}]",
                  100, {{"week_price", 500}, {"month_price", 1500}, {"reset_price", 500}}),
         makePlan(2, "Lifetime", "One payment, 500 GB, never expires.", 500, {{"onetime_price", 9900}}),
         makePlan(3, "Long Haul", "## Long Haul\n\n- 1 TB per period\n- the best price per year", 1024,
                  {{"two_year_price", 19900}, {"three_year_price", 26900}})});
    // A coupon of type 1 takes off an amount, 500 being the "5 off"; type 2 takes off a
    // percentage. limit_plan_ids holds ids as text, "2" for Lifetime, while plan ids are numbers,
    // so a comparison has to convert one of them. Null sets no limit.
    m_data["coupons"] = Json::array({
        {{"id", 1},
         {"code", "DEMO10"},
         {"name", "10 percent off"},
         {"type", 2},
         {"value", 10},
         {"limit_plan_ids", nullptr}},
        {{"id", 2},
         {"code", "FIVEOFF"},
         {"name", "5 off"},
         {"type", 1},
         {"value", 500},
         {"limit_plan_ids", nullptr}},
        {{"id", 3},
         {"code", "LIFETIME50"},
         {"name", "Half price, Lifetime only"},
         {"type", 2},
         {"value", 50},
         {"limit_plan_ids", Json::array({"2"})}},
    });
    m_data["payment_methods"] = Json::array({
        {{"id", 1},
         {"name", "Demo Pay"},
         {"payment", "DemoRedirect"},
         {"icon", "/assets/demo-pay.svg"},
         {"handling_fee_fixed", nullptr},
         {"handling_fee_percent", nullptr}},
        {{"id", 2},
         {"name", "Demo QR"},
         {"payment", "DemoQr"},
         {"icon", "/assets/demo-qr.png"},
         {"handling_fee_fixed", nullptr},
         {"handling_fee_percent", nullptr}},
    });
    m_data["gift_cards"] = Json::array({
        {{"code", "GIFT-10"}, {"name", "10 yuan"}, {"balance", 1000}},
        {{"code", "GIFT-50"}, {"name", "50 yuan"}, {"balance", 5000}},
    });
    // The third notice has null content and null tags, so a client meets both the filled and the
    // empty form of these fields.
    m_data["notices"] = Json::array({
        {{"id", 1},
         {"title", "Welcome to the demo panel"},
         {"content", "This panel is a **stand-in** for a V2Board panel.\n\n- sign in as `demo@example.com`\n"
                     "- buy with the coupons `DEMO10` or `FIVEOFF`\n- redeem the gift card `GIFT-10`"},
         {"img_url", nullptr},
         {"tags", Json::array({"弹窗"})},
         {"show", 1},
         {"created_at", t - 2 * day},
         {"updated_at", t - 2 * day}},
        {{"id", 2},
         {"title", "Maintenance window"},
         {"content",
          "Nodes restart every Sunday at *03:00*. See [the status page](https://example.com/status)."},
         {"img_url", nullptr},
         {"tags", Json::array({"公告"})},
         {"show", 1},
         {"created_at", t - 5 * day},
         {"updated_at", t - 5 * day}},
        {{"id", 3},
         {"title", "Untagged notice"},
         {"content", nullptr},
         {"img_url", nullptr},
         {"tags", nullptr},
         {"show", 1},
         {"created_at", t - 9 * day},
         {"updated_at", t - 9 * day}},
    });
    m_data["users"] = Json::array();
    m_data["orders"] = Json::array();
    m_data["email_codes"] = Json::object();
    m_data["sessions"] = Json::object();

    // The reference points into the users array and holds only until the next addUser.
    Json &demo = addUser(demoEmail, demoPassword, std::nullopt);
    demo["plan_id"] = 1;
    demo["transfer_enable"] = 100 * gib;
    demo["expired_at"] = t + 30 * day;
    // Multiplying before dividing gives 1.5 GiB; 3 / 2 * gib would give 1 GiB. With the download
    // below, 13.5 of the 100 GiB are used.
    demo["u"] = 3 * gib / 2;
    demo["d"] = 12 * gib;
    demo["balance"] = 1000;
    demo["commission_balance"] = 1500;
    demo["invite_codes"] = Json::array({{{"code", "DEMOINV1"}, {"created_at", t - 20 * day}}});
    Json log = Json::array();
    // Runs from six days ago to yesterday, oldest first, because addTraffic takes the last entry
    // as the newest. Today has no entry yet, so the first traffic appends one.
    for (int back = 6; back >= 1; --back)
        log.push_back({{"record_at", startOfDay(t - back * day)},
                       {"u", qint64(back * 37 % 11 + 1) * 1024 * 1024 * 90},
                       {"d", qint64(back * 53 % 13 + 2) * 1024 * 1024 * 700},
                       {"server_rate", "1.00"}});
    demo["traffic_log"] = log;
    demo["commission_total"] = 1650;
    const qint64 demoId = demo["id"];

    // Adding a user may move the others: `demo` is not used below.
    Json &friendUser = addUser("friend@example.com", randomHex(8), demoId);
    friendUser["plan_id"] = 1;
    friendUser["transfer_enable"] = 100 * gib;
    friendUser["expired_at"] = t + 10 * day;
    const qint64 friendId = friendUser["id"];

    // Orders are written in directly and not passed through completeOrder, so they leave the plan,
    // expiry and traffic set above alone. Status 3 is the value completeOrder gives a finished
    // order.
    m_data["orders"].push_back({{"trade_no", "2026" + randomHex(8)},
                                {"user_id", demoId},
                                {"plan_id", 1},
                                {"period", "month_price"},
                                {"total_amount", 1500},
                                {"balance_amount", 0},
                                {"discount_amount", 0},
                                {"deposit_amount", nullptr},
                                {"coupon_code", nullptr},
                                {"status", 3},
                                {"created_at", t - 30 * day},
                                {"updated_at", t - 30 * day}});
    m_data["orders"].push_back({{"trade_no", "2026" + randomHex(8)},
                                {"user_id", demoId},
                                {"plan_id", 3},
                                {"period", "two_year_price"},
                                {"total_amount", 19900},
                                {"balance_amount", 0},
                                {"discount_amount", 0},
                                {"deposit_amount", nullptr},
                                {"coupon_code", nullptr},
                                {"status", 2},
                                {"created_at", t - 12 * day},
                                {"updated_at", t - 12 * day}});
    // 150 is what an inviter with a rate of 10 earns on Starter's monthly price of 1500.
    m_data["commission_log"] = Json::array({{{"user_id", demoId},
                                             {"invite_user_id", friendId},
                                             {"get_amount", 150},
                                             {"created_at", t - 9 * day}}});

    // An account whose traffic is used up on a plan that has expired: the reminders' and the
    // traffic reset's road.
    Json &spent = addUser("spent@example.com", demoPassword, std::nullopt);
    // Two things each make hasUsablePlan false here: 4 + 6 GiB used equals the 10 GiB allowance,
    // and the expiry was a day ago. The allowance is set by hand, lower than the plan's own 100
    // GiB.
    spent["plan_id"] = 1;
    spent["transfer_enable"] = 10 * gib;
    spent["u"] = 4 * gib;
    spent["d"] = 6 * gib;
    spent["expired_at"] = t - day;
}

// Appends an account with no plan, traffic or balance, so hasUsablePlan is false until an order
// completes. The address is not compared with existing ones, so a caller that needs it unique asks
// userByEmail first. The returned reference ends with the next call.
Json &PanelState::addUser(const std::string &email, const std::string &password,
                          std::optional<qint64> invitedBy) {
    // Each account has its own salt, so equal passwords, as with the demo and spent accounts, are
    // stored as different hashes.
    const std::string salt = randomHex(8);
    const qint64 id = nextId("user");
    m_data["users"].push_back({{"id", id},
                               {"email", email},
                               {"password_salt", salt},
                               {"password_hash", passwordHash(salt, password)},
                               {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                               {"token", randomHex(16)},
                               {"plan_id", nullptr},
                               {"expired_at", nullptr},
                               {"u", 0},
                               {"d", 0},
                               {"transfer_enable", 0},
                               {"balance", 0},
                               {"commission_balance", 0},
                               {"commission_total", 0},
                               {"commission_rate", 10},
                               {"auto_renewal", 0},
                               {"remind_expire", 1},
                               {"remind_traffic", 1},
                               {"invited_by", invitedBy ? Json(*invitedBy) : Json(nullptr)},
                               {"created_at", now()},
                               {"last_checkin", nullptr},
                               {"redeemed_gift_cards", Json::array()},
                               {"invite_codes", Json::array()},
                               {"traffic_log", Json::array()}});
    return m_data["users"].back();
}

// Adds a session beside any the user already has, so several sign-ins can be open at once. The
// entry reaches the file only with the next save.
std::string PanelState::openSession(qint64 userId) {
    const std::string token = randomHex(24);
    m_data["sessions"][token] = userId;
    return token;
}

Json *PanelState::userById(qint64 id) {
    return firstOf(m_data["users"], [id](const Json &u) { return u["id"] == id; });
}

Json *PanelState::userByEmail(const std::string &email) {
    const QString wanted = QString::fromStdString(email).toLower();
    return firstOf(m_data["users"], [&wanted](const Json &u) {
        return QString::fromStdString(u["email"].get<std::string>()).toLower() == wanted;
    });
}

Json *PanelState::userBySession(const std::string &token) {
    // The const reference and find keep a lookup from adding an entry for an unknown token, which
    // operator[] on a mutable object would do.
    const Json &sessions = m_data["sessions"];
    const auto found = sessions.find(token);
    // A session whose user no longer exists also gives null, through userById.
    return found == sessions.end() ? nullptr : userById(found->get<qint64>());
}

// Compares the token stored in the account record, which is separate from the session tokens and
// is not changed by signing in.
Json *PanelState::userBySubscribeToken(const std::string &token) {
    return firstOf(m_data["users"], [&token](const Json &u) { return u["token"] == token; });
}

// The user name is "u" followed by the id, so account 1 signs in as "u1", with its uuid as the
// password.
Json *PanelState::userByProxyCredentials(const std::string &user, const std::string &password) {
    return firstOf(m_data["users"], [&](const Json &u) {
        return "u" + std::to_string(u["id"].get<qint64>()) == user && u["uuid"] == password;
    });
}

Json *PanelState::plan(qint64 id) {
    return firstOf(m_data["plans"], [id](const Json &p) { return p["id"] == id; });
}

Json *PanelState::order(const std::string &tradeNo) {
    return firstOf(m_data["orders"], [&tradeNo](const Json &o) { return o["trade_no"] == tradeNo; });
}

// Codes must match exactly, case included: "demo10" does not find DEMO10. The coupon's plan limit
// is left for the caller to check.
Json *PanelState::coupon(const std::string &code) {
    return firstOf(m_data["coupons"], [&code](const Json &c) { return c["code"] == code; });
}

Json *PanelState::paymentMethod(qint64 id) {
    return firstOf(m_data["payment_methods"], [id](const Json &m) { return m["id"] == id; });
}

// Needs a plan, an expiry that is null or still ahead, and traffic left. Null means the plan never
// expires, as completeOrder sets for one-time purchases.
bool PanelState::hasUsablePlan(const Json &user) {
    if (user["plan_id"].is_null())
        return false;
    // The expiry second itself already counts as expired.
    if (!user["expired_at"].is_null() && user["expired_at"].get<qint64>() <= now())
        return false;
    // Strictly less: an account that has used its allowance to the last byte is cut off.
    return user["u"].get<qint64>() + user["d"].get<qint64>() < user["transfer_enable"].get<qint64>();
}

// Adds to the running totals and to today's log entry together. The totals count towards the
// allowance; the log only records the days.
void PanelState::addTraffic(qint64 userId, qint64 up, qint64 down) {
    // Traffic for an unknown id is dropped without an error.
    Json *user = userById(userId);
    if (!user)
        return;
    (*user)["u"] = (*user)["u"].get<qint64>() + up;
    (*user)["d"] = (*user)["d"].get<qint64>() + down;
    Json &log = (*user)["traffic_log"];
    const qint64 today = startOfDay(now());
    // Only the last entry is compared, which is enough because entries are appended in time order.
    // The first traffic of a day opens an entry at zero, and the lines below then add to it.
    if (log.empty() || log.back()["record_at"].get<qint64>() != today)
        log.push_back({{"record_at", today}, {"u", 0}, {"d", 0}, {"server_rate", "1.00"}});
    log.back()["u"] = log.back()["u"].get<qint64>() + up;
    log.back()["d"] = log.back()["d"].get<qint64>() + down;
    // Keeps the newest 60 entries. Days without traffic have none, so these can reach back further
    // than 60 calendar days. The totals are not reduced.
    while (log.size() > 60)
        log.erase(log.begin());
}

// Marks the order finished and then gives the user what it paid for: balance for a deposit,
// cleared traffic for a reset, otherwise a plan. The order is marked first, so it counts as
// finished even if its user or plan no longer exists.
void PanelState::completeOrder(Json &order) {
    order["status"] = 3;
    order["updated_at"] = now();
    Json *user = userById(order["user_id"].get<qint64>());
    if (!user)
        return;
    const std::string period = order["period"];
    // A deposit ends here: it names no plan to look up and earns the inviter nothing.
    if (period == "deposit") {
        (*user)["balance"] = (*user)["balance"].get<qint64>() + order["deposit_amount"].get<qint64>();
        return;
    }
    const Json *bought = plan(order["plan_id"].get<qint64>());
    if (!bought)
        return;
    // A reset clears only the used traffic; plan, allowance and expiry stay. It still goes on to
    // the commission below.
    if (period == "reset_price") {
        (*user)["u"] = 0;
        (*user)["d"] = 0;
    } else {
        static const std::map<std::string, qint64> days = {
            {"week_price", 7},   {"month_price", 30},     {"quarter_price", 90},     {"half_year_price", 180},
            {"year_price", 365}, {"two_year_price", 730}, {"three_year_price", 1095}};
        // Must be worked out before the user is changed, since the lines below overwrite the plan
        // and the traffic it looks at. Buying the same plan after it has expired or its traffic is
        // used up is not a renewal, so it starts afresh with zero traffic.
        const bool renewal = (*user)["plan_id"] == (*bought)["id"] && hasUsablePlan(*user);
        if (!renewal) {
            (*user)["u"] = 0;
            (*user)["d"] = 0;
        }
        (*user)["plan_id"] = (*bought)["id"];
        (*user)["transfer_enable"] = (*bought)["transfer_enable"].get<qint64>() * gib;
        // onetime_price is not in the table, and that is how it is recognised; any other period
        // missing from the table would likewise give a plan that never expires.
        const auto length = days.find(period);
        if (length == days.end()) {
            (*user)["expired_at"] = nullptr; // one-time: never expires
        } else {
            // A renewal adds to the time left: a month bought with 10 days to go ends 40 days from
            // now. A new purchase, or a renewal of a plan without expiry, counts from now.
            const qint64 from =
                renewal && !(*user)["expired_at"].is_null() ? (*user)["expired_at"].get<qint64>() : now();
            (*user)["expired_at"] = from + length->second * day;
        }
    }
    // The inviter earns its rate of what was paid.
    if (!(*user)["invited_by"].is_null()) {
        // If the inviter's account is gone, no commission is booked.
        if (Json *inviter = userById((*user)["invited_by"].get<qint64>())) {
            // Includes the part paid from the balance, so an order of 1500 with 500 taken from the
            // balance still counts as 1500 when total_amount holds the other 1000.
            const qint64 paid = order["total_amount"].get<qint64>() + order["balance_amount"].get<qint64>();
            // The rate is a percentage taken from the inviter's record. Integer division drops the
            // fraction: at rate 10, 1500 gives 150 and 1999 gives 199.
            const qint64 commission = paid * (*inviter)["commission_rate"].get<qint64>() / 100;
            (*inviter)["commission_balance"] = (*inviter)["commission_balance"].get<qint64>() + commission;
            (*inviter)["commission_total"] = (*inviter)["commission_total"].get<qint64>() + commission;
            // This appends to the log array and not to users, so the user and inviter pointers
            // stay valid.
            m_data["commission_log"].push_back({{"user_id", (*inviter)["id"]},
                                                {"invite_user_id", (*user)["id"]},
                                                {"get_amount", commission},
                                                {"created_at", now()}});
        }
    }
}

} // namespace ravik::demo
