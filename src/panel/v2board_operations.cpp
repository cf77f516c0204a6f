// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's endpoint operations: one request each through get/post, and the rule by which each
// reads the answer's "data".
#include "foundation/print.h"
#include "foundation/utils.h"
#include "panel/v2board_api.h"

namespace ravik {

namespace {

void log(const QString &text) {
    commonPrint().log(text);
}

// For an answer that arrived but has the wrong shape. An error that came from get or post is
// handed on unchanged instead.
V2BoardError unreadable(const QString &why) {
    return V2BoardError::general(QStringLiteral("服务器返回的数据无法读取: ") + why);
}

// Names the kind of a value, such as "array" or "string", so an error text can tell the shape
// without showing the content.
QString kindOf(const Json &value) {
    return QString::fromLatin1(value.type_name());
}

// The answer's "data"; null when absent.
const Json &dataOf(const Json &answer) {
    // Static, because the returned reference needs something that outlives the call when the key
    // is absent. Otherwise the reference points into `answer`, so the caller must keep the answer
    // alive while using it and must not pass a temporary.
    static const Json null;
    const auto it = answer.find("data");
    return it == answer.end() ? null : *it;
}

template<class R>
V2BoardResult<R> readRecord(const Json &data) {
    // Checked before the record's own reader runs. An absent "data" arrives here as null and fails
    // as well, even for a record whose fields are all optional.
    if (!data.is_object())
        return unreadable(QStringLiteral("\"data\": expected an object, got ") + kindOf(data));
    Expected<R> record = R::fromJson(data);
    if (!record)
        return unreadable(record.error());
    return std::move(record).value();
}

template<class R>
V2BoardResult<R> recordOf(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    return readRecord<R>(dataOf(*answer));
}

// One element that cannot be read fails the whole list.
template<class R>
V2BoardResult<QList<R>> listOf(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    const Json &data = dataOf(*answer);
    // An empty list is a valid answer and gives an empty result; null or an absent "data" is not a
    // list and is an error.
    if (!data.is_array())
        return unreadable(QStringLiteral("\"data\": expected a list, got ") + kindOf(data));
    QList<R> out;
    out.reserve(qsizetype(data.size()));
    for (const Json &item : data) {
        V2BoardResult<R> record = readRecord<R>(item);
        if (!record)
            return record.error();
        out.append(std::move(record).value());
    }
    return out;
}

// Lenient form for the configurations: null or an absent "data" counts as an object without keys,
// while a list, text, number or flag still fails. `getSiteConfig` relies on that difference, as
// only a failure makes it try its second address.
V2BoardResult<Json> objectOrEmpty(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    const Json &data = dataOf(*answer);
    if (data.is_null())
        return Json::object();
    if (!data.is_object())
        return unreadable(QStringLiteral("\"data\": expected an object, got ") + kindOf(data));
    return data;
}

// Strict counterpart of `objectOrEmpty`: null or an absent "data" is an error, so the caller can
// tell an empty object from no object.
V2BoardResult<Json> objectOf(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    const Json &data = dataOf(*answer);
    if (!data.is_object())
        return unreadable(QStringLiteral("\"data\": expected an object, got ") + kindOf(data));
    return data;
}

V2BoardResult<QString> textOf(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    const Json &data = dataOf(*answer);
    if (!data.is_string())
        return unreadable(QStringLiteral("\"data\": expected a text, got ") + kindOf(data));
    return json::toQString(data);
}

V2BoardResult<qint64> integerOf(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    const Json &data = dataOf(*answer);
    // The library's integer test is true for unsigned values too, so those are kept out here and
    // range-checked below. A parsed -1 is signed and takes this branch; a parsed 1 is unsigned and
    // takes the next.
    if (data.is_number_integer() && !data.is_number_unsigned())
        return data.get<qint64>();
    // The bound keeps the cast from wrapping: 9223372036854775807 is returned as it is, while
    // 9223372036854775808 would turn negative and is refused. A fraction such as 1.0 matches
    // neither branch and is refused too.
    if (data.is_number_unsigned() && data.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(data.get<quint64>());
    return unreadable(QStringLiteral("\"data\": expected an integer, got ") + kindOf(data));
}

// For operations where only success or failure matters. The "data" is not looked at, so an answer
// without it is a success too.
V2BoardResult<void> nothing(const V2BoardResult<Json> &answer) {
    if (!answer)
        return answer.error();
    return {};
}

Json object() {
    return Json::object();
}

std::string text(const QString &value) {
    return value.toStdString();
}

// An optional code the user left empty is no code.
bool given(const std::optional<QString> &code) {
    return code && !code->isEmpty();
}

} // namespace

// ---- sign-in, registration, password --------------------------------------------------------

QCoro::Task<V2BoardResult<QString>> V2BoardApi::takeToken(V2BoardResult<Json> answer) {
    // Shared last step of `login` and `registerAccount`. Each failure below returns before
    // `saveToken`, so nothing is saved from a bad answer.
    if (!answer)
        co_return answer.error();
    const Json &data = dataOf(*answer);
    if (!data.is_object())
        co_return unreadable(QStringLiteral("\"data\": expected an object, got ") + kindOf(data));
    const auto authData = data.find("auth_data");
    const auto token = data.find("token");
    const Json *found = nullptr;
    // "auth_data" wins over "token", and null counts as absent: {"auth_data": null, "token":
    // "abc"} gives abc. With neither, the call fails although the request succeeded. The pointer
    // refers into `answer`, which the coroutine holds by value until it ends.
    if (authData != data.end() && !authData->is_null())
        found = &*authData;
    else if (token != data.end() && !token->is_null())
        found = &*token;
    if (!found)
        co_return V2BoardError::general(QStringLiteral("服务器没有返回登录凭据"));
    if (!found->is_string())
        co_return unreadable(QStringLiteral("the token: expected a text, got ") + kindOf(*found));
    const QString value = json::toQString(*found);
    auto saving = saveToken(value);
    co_await saving;
    co_return value;
}

// Signs in, then has `takeToken` save the credential and return it. The texts are taken by value
// because the coroutine is suspended during the request, when the caller's strings may already be
// gone.
QCoro::Task<V2BoardResult<QString>> V2BoardApi::login(QString email, QString password) {
    // A copy of the shared flag, held in the coroutine's frame. It can be read after the request
    // even when this object is gone, which no member could.
    const std::shared_ptr<bool> alive = m_alive;
    log(QStringLiteral("[V2Board API] login 被调用，email: ") + maskEmail(email));
    const std::optional<ApiEndpoint> endpoint = _currentEndpoint();
    log(QStringLiteral("[V2Board API] 当前端点: ") + (endpoint ? endpoint->url : QStringLiteral("null")));
    Json body = object();
    body["email"] = text(email);
    body["password"] = text(password);
    auto pending = post(QStringLiteral("/api/v1/passport/auth/login"), std::move(body));
    V2BoardResult<Json> answer = co_await pending;
    // Must come before any further use of members, as `takeToken` would save the token through a
    // closed object. The answer is dropped even if the panel accepted the sign-in.
    if (!*alive)
        co_return V2BoardError::general(QStringLiteral("V2Board API 已关闭"));
    if (answer)
        log(QStringLiteral("[V2Board API] 登录响应已收到"));
    auto taking = takeToken(std::move(answer));
    V2BoardResult<QString> token = co_await taking;
    co_return token;
}

// Runs the same steps as `login` with another path and body, so the credential of the new account
// is saved without a separate sign-in.
QCoro::Task<V2BoardResult<QString>> V2BoardApi::registerAccount(QString email, QString emailCode,
                                                                std::optional<QString> inviteCode,
                                                                QString password) {
    const std::shared_ptr<bool> alive = m_alive;
    Json body = object();
    body["email"] = text(email);
    body["password"] = text(password);
    body["email_code"] = text(emailCode);
    if (given(inviteCode))
        body["invite_code"] = text(*inviteCode);
    auto pending = post(QStringLiteral("/api/v1/passport/auth/register"), std::move(body));
    V2BoardResult<Json> answer = co_await pending;
    if (!*alive)
        co_return V2BoardError::general(QStringLiteral("V2Board API 已关闭"));
    auto taking = takeToken(std::move(answer));
    V2BoardResult<QString> token = co_await taking;
    co_return token;
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::sendEmailVerify(QString email) {
    Json body = object();
    body["email"] = text(email);
    auto pending = post(QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

// The new password goes under the same "password" key as in a registration. No token is taken from
// the answer, so getting one still needs a `login`.
QCoro::Task<V2BoardResult<void>> V2BoardApi::forgetPassword(QString email, QString emailCode,
                                                            QString newPassword) {
    Json body = object();
    body["email"] = text(email);
    body["password"] = text(newPassword);
    body["email_code"] = text(emailCode);
    auto pending = post(QStringLiteral("/api/v1/passport/auth/forget"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

// ---- configurations ---------------------------------------------------------------------------

QCoro::Task<V2BoardResult<Json>> V2BoardApi::getSiteConfig() {
    const std::shared_ptr<bool> alive = m_alive;
    auto guest = get(QStringLiteral("/api/v1/guest/comm/config"));
    const V2BoardResult<Json> guestAnswer = co_await guest;
    const V2BoardResult<Json> guestConfig = objectOrEmpty(guestAnswer);
    // A readable guest answer is final, and one without "data" counts as readable and gives {}. A
    // failed request and a "data" of the wrong kind both lead to the second address. After
    // closing, the first result is returned as it is, failure included, and no member is touched.
    if (guestConfig || !*alive)
        co_return guestConfig;
    log(QStringLiteral("[V2Board API] guest config 失败，尝试 passport config: ") +
        guestConfig.error().toText());
    auto passport = get(QStringLiteral("/api/v1/passport/comm/config"));
    const V2BoardResult<Json> passportAnswer = co_await passport;
    co_return objectOrEmpty(passportAnswer);
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::getBrenvoConfig() {
    auto pending = get(QStringLiteral("/api/v1/brenvo/config"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return objectOrEmpty(answer);
}

QCoro::Task<V2BoardResult<AppVersionInfo>> V2BoardApi::getAppVersion() {
    auto pending = get(QStringLiteral("/api/v1/brenvo/getVersion"));
    const V2BoardResult<Json> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    const Json &data = dataOf(*answer);
    // Each field of this record is optional, so null or an absent "data" can be read as {} and
    // gives a record with nothing set. A list or a text still fails.
    co_return readRecord<AppVersionInfo>(data.is_null() ? object() : data);
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::getAppVersionData() {
    auto pending = get(QStringLiteral("/api/v1/brenvo/getVersion"));
    const V2BoardResult<Json> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    const Json &data = dataOf(*answer);
    // More lenient than `getAppVersion`, which asks the same address: "data" of any other kind
    // becomes {} here instead of an error. An object is returned whole, including keys the record
    // does not have.
    co_return data.is_object() ? data : object();
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::getUserCommConfig() {
    auto pending = get(QStringLiteral("/api/v1/user/comm/config"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return objectOrEmpty(answer);
}

// ---- account, plans, notices ------------------------------------------------------------------

QCoro::Task<V2BoardResult<V2BoardUserInfo>> V2BoardApi::getUserInfo() {
    auto pending = get(QStringLiteral("/api/v1/user/info"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return recordOf<V2BoardUserInfo>(answer);
}

QCoro::Task<V2BoardResult<V2BoardSubscribe>> V2BoardApi::getSubscribe() {
    auto pending = get(QStringLiteral("/api/v1/user/getSubscribe"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return recordOf<V2BoardSubscribe>(answer);
}

QCoro::Task<V2BoardResult<QList<V2BoardPlan>>> V2BoardApi::getPlans() {
    auto pending = get(QStringLiteral("/api/v1/user/plan/fetch"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return listOf<V2BoardPlan>(answer);
}

// Same address as `getPlans`; the "id" in the query is the difference, and "data" must then be one
// object instead of a list.
QCoro::Task<V2BoardResult<V2BoardPlan>> V2BoardApi::getPlan(qint64 planId) {
    Json query = object();
    query["id"] = planId;
    auto pending = get(QStringLiteral("/api/v1/user/plan/fetch"), std::move(query));
    const V2BoardResult<Json> answer = co_await pending;
    co_return recordOf<V2BoardPlan>(answer);
}

QCoro::Task<V2BoardResult<QList<V2BoardNotice>>> V2BoardApi::getNotices() {
    auto pending = get(QStringLiteral("/api/v1/user/notice/fetch"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return listOf<V2BoardNotice>(answer);
}

// ---- orders and payment -----------------------------------------------------------------------

QCoro::Task<V2BoardResult<QList<V2BoardOrder>>> V2BoardApi::getOrders() {
    auto pending = get(QStringLiteral("/api/v1/user/order/fetch"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return listOf<V2BoardOrder>(answer);
}

QCoro::Task<V2BoardResult<QList<PaymentMethod>>> V2BoardApi::getPaymentMethods() {
    auto pending = get(QStringLiteral("/api/v1/user/order/getPaymentMethod"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return listOf<PaymentMethod>(answer);
}

QCoro::Task<V2BoardResult<QString>> V2BoardApi::createOrder(std::optional<QString> couponCode, QString period,
                                                            qint64 planId) {
    Json body = object();
    body["plan_id"] = planId;
    body["period"] = text(period);
    if (given(couponCode))
        body["coupon_code"] = text(*couponCode);
    auto pending = post(QStringLiteral("/api/v1/user/order/save"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return textOf(answer);
}

// Uses the address of `createOrder`; the fixed "deposit" period and plan 0 set a recharge apart
// from a plan order. `amount` is sent without scaling, so it must already be in the panel's unit.
QCoro::Task<V2BoardResult<QString>> V2BoardApi::createRechargeOrder(qint64 amount) {
    Json body = object();
    body["period"] = "deposit";
    body["deposit_amount"] = amount;
    body["plan_id"] = 0;
    auto pending = post(QStringLiteral("/api/v1/user/order/save"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return textOf(answer);
}

QCoro::Task<V2BoardResult<Json>> V2BoardApi::checkoutOrder(QString tradeNo, qint64 methodId) {
    Json body = object();
    body["trade_no"] = text(tradeNo);
    body["method"] = methodId;
    auto pending = post(QStringLiteral("/api/v1/user/order/checkout"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    // The whole answer is returned, not only its "data", so the caller has to read and check its
    // keys itself.
    co_return answer;
}

// The number comes back as sent, without a check against the statuses listed for `V2BoardOrder`,
// so callers should expect others.
QCoro::Task<V2BoardResult<qint64>> V2BoardApi::checkOrderStatus(QString tradeNo) {
    Json query = object();
    query["trade_no"] = text(tradeNo);
    auto pending = get(QStringLiteral("/api/v1/user/order/check"), std::move(query));
    const V2BoardResult<Json> answer = co_await pending;
    co_return integerOf(answer);
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::cancelOrder(QString tradeNo) {
    Json body = object();
    body["trade_no"] = text(tradeNo);
    auto pending = post(QStringLiteral("/api/v1/user/order/cancel"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

QCoro::Task<V2BoardResult<V2BoardCoupon>> V2BoardApi::verifyCoupon(QString couponCode, qint64 planId) {
    Json body = object();
    body["code"] = text(couponCode);
    body["plan_id"] = planId;
    auto pending = post(QStringLiteral("/api/v1/user/coupon/check"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return recordOf<V2BoardCoupon>(answer);
}

// ---- invitations, commission, traffic ---------------------------------------------------------

QCoro::Task<V2BoardResult<Json>> V2BoardApi::getInviteCodes() {
    auto pending = get(QStringLiteral("/api/v1/user/invite/fetch"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return objectOf(answer);
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::generateInviteCode() {
    auto pending = get(QStringLiteral("/api/v1/user/invite/save"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::transferCommission(qint64 amount) {
    Json body = object();
    body["transfer_amount"] = amount;
    auto pending = post(QStringLiteral("/api/v1/user/transfer"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

QCoro::Task<V2BoardResult<QList<Json>>> V2BoardApi::getTrafficLog() {
    Json query = object();
    // Page 1 with a limit of 50 is the only one asked for, so records beyond it are not fetched.
    query["record_type"] = "d";
    query["page"] = 1;
    query["limit"] = 50;
    auto pending = get(QStringLiteral("/api/v1/user/stat/getTrafficLog"), std::move(query));
    const V2BoardResult<Json> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    const Json &data = dataOf(*answer);
    if (!data.is_array())
        co_return unreadable(QStringLiteral("\"data\": expected a list, got ") + kindOf(data));
    QList<Json> records;
    for (const Json &item : data) {
        // Only the kind is checked; the fields are left to the caller. One element that is no
        // object fails the call, and the records gathered so far are dropped.
        if (!item.is_object())
            co_return unreadable(QStringLiteral("a traffic record: expected an object, got ") + kindOf(item));
        records.append(item);
    }
    co_return records;
}

// ---- account settings, gift cards, check-in ---------------------------------------------------

QCoro::Task<V2BoardResult<void>> V2BoardApi::changePassword(QString oldPassword, QString newPassword) {
    Json body = object();
    body["old_password"] = text(oldPassword);
    body["new_password"] = text(newPassword);
    auto pending = post(QStringLiteral("/api/v1/user/changePassword"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::updateUser(Json settings) {
    // Tested before a request is made, so a wrong kind costs no round trip. The keys are sent as
    // given.
    if (!settings.is_object())
        co_return V2BoardError::general(QStringLiteral("账户设置必须是 JSON 对象"));
    auto pending = post(QStringLiteral("/api/v1/user/update"), std::move(settings));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::redeemGiftCard(QString code) {
    Json body = object();
    body["giftcard"] = text(code);
    auto pending = post(QStringLiteral("/api/v1/user/redeemgiftcard"), std::move(body));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

// Merges two places of the answer into one object: the fields of "data" and the top-level
// "message". {"data": true, "message": "ok"} gives {"message": "ok"}, since "data" that is no
// object adds nothing.
QCoro::Task<V2BoardResult<Json>> V2BoardApi::checkIn() {
    auto pending = get(QStringLiteral("/api/v1/user/checkin"));
    const V2BoardResult<Json> answer = co_await pending;
    if (!answer)
        co_return answer.error();
    Json result = object();
    const Json &data = dataOf(*answer);
    if (data.is_object())
        result = data;
    const auto message = answer->find("message");
    if (message != answer->end() && !message->is_null()) {
        if (!message->is_string())
            co_return unreadable(QStringLiteral("\"message\": expected a text, got ") + kindOf(*message));
        // Written last, so it replaces a "message" inside "data"; when the top-level one is null
        // or absent, the inner one stays.
        result["message"] = *message;
    }
    co_return result;
}

QCoro::Task<V2BoardResult<void>> V2BoardApi::setNextPeriod() {
    auto pending = post(QStringLiteral("/api/v1/user/newPeriod"));
    const V2BoardResult<Json> answer = co_await pending;
    co_return nothing(answer);
}

} // namespace ravik
