// SPDX-License-Identifier: GPL-3.0-or-later
// Each panel operation against a fake panel: the request it sends (method, path, query, body)
// and how it reads the answer (records, lists, objects, texts, integers, nothing).
#include "panel_harness.h"

#include <QTest>
#include <functional>

using namespace ravik;
using namespace ravik::fakes;
using namespace ravik::tests;

namespace {

// Sent by the sign-in, registration, reset and change-password operations, and searched for in the
// log by cleanup(). The expected bodies in operation_data() spell the same text out, so a new
// value here must be copied there too.
const char *password = "pw-SECRET-2";

// Json results pass through unchanged. This and the other plain overloads stand before the
// templates because the unqualified calls in the QList overload and in outcome() find only what is
// declared above them; argument-dependent lookup does not reach into this unnamed namespace for
// Json, QString or qint64.
Json valueJson(const Json &value) {
    return value;
}
// toStdString() yields UTF-8, the encoding the expected outcomes are parsed from, so text outside
// ASCII compares equal.
Json valueJson(const QString &value) {
    return value.toStdString();
}
// Covers integer answers: a status of 3 becomes {"ok":3} in outcome().
Json valueJson(qint64 value) {
    return value;
}
// A record is compared through its own toJson(), so a row checks both what was read and what
// stands in for members the answer left out, such as the nulls in planA.
template<class R>
requires json::Record<R> Json valueJson(const R &record) {
    return record.toJson();
}
// Each item goes back through the overload set, so a list of records becomes an array of their
// toJson() values, in list order.
template<class T>
Json valueJson(const QList<T> &list) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const T &item : list)
        out.push_back(valueJson(item));
    return out;
}

// {"ok": value} or {"fails": true}.
template<class T>
Json outcome(QCoro::Task<V2BoardResult<T>> task) {
    // The task is moved because QCoro tasks cannot be copied. The call is qualified because a
    // QCoro::Task argument would let an unqualified one find QCoro::waitFor as well.
    const V2BoardResult<T> result = fakes::waitFor(std::move(task));
    Json out = Json::object();
    if (!result) {
        // The kind and text of the error are dropped here, so the rows of operation_data() only
        // tell success from failure; siteConfigFallback() is the test that looks at the error
        // itself.
        out["fails"] = true;
        return out;
    }
    // A void result has no value to convert, so the other branch must not even be compiled for it.
    // Success without a value is written as {"ok":null}, which stays distinct from {"fails":true}.
    if constexpr (std::is_void_v<T>)
        out["ok"] = nullptr;
    else
        out["ok"] = valueJson(result.value());
    return out;
}

using Operation = std::function<Json(V2BoardApi &)>;

// Maps the "op" column of operation_data() to a call with fixed arguments. The expected bodies and
// queries there repeat these arguments, so the two must change together; one entry can serve
// several rows that differ only in the panel's answer.
const QMap<QString, Operation> &operations() {
    // Built once, on the first call, and shared by all rows. That works because the lambdas
    // capture nothing: each gets the V2BoardApi of the current row as its parameter, while init()
    // makes a new harness for every row.
    static const QMap<QString, Operation> table{
        {QStringLiteral("login"),
         [](V2BoardApi &api) {
             // The address is short but still has a local part to mask: operation() expects it in
             // the log as e***@x, and cleanup() rejects any line with e@x.
             return outcome(api.login(QStringLiteral("e@x"), QString::fromLatin1(password)));
         }},
        {QStringLiteral("register"),
         [](V2BoardApi &api) {
             // No invitation at all: the expected body has no invite_code member.
             return outcome(api.registerAccount(QStringLiteral("e@x"), QStringLiteral("123456"), std::nullopt,
                                                QString::fromLatin1(password)));
         }},
        {QStringLiteral("registerInvited"),
         [](V2BoardApi &api) {
             return outcome(api.registerAccount(QStringLiteral("e@x"), QStringLiteral("123456"),
                                                QStringLiteral("INV"), QString::fromLatin1(password)));
         }},
        {QStringLiteral("registerEmptyInvite"),
         [](V2BoardApi &api) {
             // A null QString inside an engaged optional, which is not the same argument as
             // std::nullopt. The row for it expects the same body as without an invitation, so an
             // empty code must not be sent.
             return outcome(api.registerAccount(QStringLiteral("e@x"), QStringLiteral("123456"), QString(),
                                                QString::fromLatin1(password)));
         }},
        {QStringLiteral("sendEmailVerify"),
         [](V2BoardApi &api) { return outcome(api.sendEmailVerify(QStringLiteral("e@x"))); }},
        {QStringLiteral("forgetPassword"),
         [](V2BoardApi &api) {
             return outcome(api.forgetPassword(QStringLiteral("e@x"), QStringLiteral("123456"),
                                               QString::fromLatin1(password)));
         }},
        {QStringLiteral("getSiteConfig"), [](V2BoardApi &api) { return outcome(api.getSiteConfig()); }},
        {QStringLiteral("getBrenvoConfig"), [](V2BoardApi &api) { return outcome(api.getBrenvoConfig()); }},
        {QStringLiteral("getAppVersion"), [](V2BoardApi &api) { return outcome(api.getAppVersion()); }},
        {QStringLiteral("getUserCommConfig"),
         [](V2BoardApi &api) { return outcome(api.getUserCommConfig()); }},
        {QStringLiteral("getUserInfo"), [](V2BoardApi &api) { return outcome(api.getUserInfo()); }},
        {QStringLiteral("getSubscribe"), [](V2BoardApi &api) { return outcome(api.getSubscribe()); }},
        {QStringLiteral("getPlans"), [](V2BoardApi &api) { return outcome(api.getPlans()); }},
        {QStringLiteral("getPlan"), [](V2BoardApi &api) { return outcome(api.getPlan(7)); }},
        {QStringLiteral("getNotices"), [](V2BoardApi &api) { return outcome(api.getNotices()); }},
        {QStringLiteral("getOrders"), [](V2BoardApi &api) { return outcome(api.getOrders()); }},
        {QStringLiteral("getPaymentMethods"),
         [](V2BoardApi &api) { return outcome(api.getPaymentMethods()); }},
        {QStringLiteral("createOrder"),
         [](V2BoardApi &api) {
             // The coupon comes first and the plan last: no coupon, then the period, then plan 3.
             // The body then holds plan_id and period only.
             return outcome(api.createOrder(std::nullopt, QStringLiteral("month_price"), 3));
         }},
        {QStringLiteral("createOrderCoupon"),
         [](V2BoardApi &api) {
             // Same plan with a coupon, which adds coupon_code to the body.
             return outcome(api.createOrder(QStringLiteral("SAVE10"), QStringLiteral("year_price"), 3));
         }},
        {QStringLiteral("createRechargeOrder"),
         [](V2BoardApi &api) { return outcome(api.createRechargeOrder(5000)); }},
        {QStringLiteral("checkoutOrder"),
         [](V2BoardApi &api) { return outcome(api.checkoutOrder(QStringLiteral("T1"), 2)); }},
        {QStringLiteral("checkOrderStatus"),
         [](V2BoardApi &api) { return outcome(api.checkOrderStatus(QStringLiteral("T+1&x=2 y"))); }},
        {QStringLiteral("cancelOrder"),
         [](V2BoardApi &api) { return outcome(api.cancelOrder(QStringLiteral("T1"))); }},
        {QStringLiteral("verifyCoupon"),
         [](V2BoardApi &api) { return outcome(api.verifyCoupon(QStringLiteral("C"), 3)); }},
        {QStringLiteral("getInviteCodes"), [](V2BoardApi &api) { return outcome(api.getInviteCodes()); }},
        {QStringLiteral("generateInviteCode"),
         [](V2BoardApi &api) { return outcome(api.generateInviteCode()); }},
        {QStringLiteral("transferCommission"),
         [](V2BoardApi &api) { return outcome(api.transferCommission(100)); }},
        {QStringLiteral("getTrafficLog"), [](V2BoardApi &api) { return outcome(api.getTrafficLog()); }},
        {QStringLiteral("changePassword"),
         [](V2BoardApi &api) {
             // The old password comes first, the new one second; swapping them would show up as
             // exchanged old_password and new_password members in the body.
             return outcome(api.changePassword(QStringLiteral("old-pw"), QString::fromLatin1(password)));
         }},
        {QStringLiteral("updateUser"),
         [](V2BoardApi &api) { return outcome(api.updateUser(Json::parse("{\"auto_renewal\":1}"))); }},
        {QStringLiteral("redeemGiftCard"),
         [](V2BoardApi &api) { return outcome(api.redeemGiftCard(QStringLiteral("G"))); }},
        {QStringLiteral("checkIn"), [](V2BoardApi &api) { return outcome(api.checkIn()); }},
        {QStringLiteral("setNextPeriod"), [](V2BoardApi &api) { return outcome(api.setNextPeriod()); }},
    };
    return table;
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row gets its own panel harness
// and HTTP server and no token, log line or recorded request carries over to the next. The log
// check in cleanup() therefore applies to every row of both tests without being repeated in them.
class TestV2BoardOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_panel = std::make_unique<PanelHarness>();
        m_server = std::make_unique<FakeHttpServer>();
        // The server must exist by now, because the endpoint list is built from its pointer, and
        // the list must be served before start() is called.
        m_panel->serveConfig(PanelHarness::endpointsFor({m_server.get()}));
        // If the start fails, Qt Test does not run the test function for this row. Starting also
        // sends requests to the server, which is why the tests count exchanges from a baseline and
        // not from zero.
        QVERIFY(m_panel->start());
    }

    // Neither the token, a password nor a whole e-mail address ever reaches the log.
    void cleanup() {
        // Runs after the test body, while the harness still holds the log, so it covers the lines
        // of both startup and the operation. The offending line is given as the failure message.
        for (const QString &line : m_panel->log) {
            QVERIFY2(!line.contains(u"e@x"), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1StringView(PanelHarness::token)), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1StringView(password)), qPrintable(line));
        }
        // The panel goes before the server its endpoints point to. Plain member destruction would
        // run the other way round, since m_server is declared last.
        m_panel.reset();
        m_server.reset();
    }

    // The request each operation sends and how it reads the answer. `body` empty: no body and
    // no content type. `outcome`: {"ok": the value as JSON} or {"fails": true}.
    void operation_data() {
        // Each row streams its values in exactly this column order, and the types must match. Qt
        // Test stores a bare string literal as a QString, which suits "op"; the other columns are
        // QByteArray, hence the explicit wrapping in the rows.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("outcome");

        const QByteArray login = "/api/v1/passport/auth/login";
        // Has to agree with the arguments of the "login" entry in operations(), including the
        // value of `password`.
        const QByteArray loginBody = "{\"email\":\"e@x\",\"password\":\"pw-SECRET-2\"}";
        // With both members present the result is "A1" and not "T1"; operation() then also expects
        // "A1" in the secret store.
        QTest::newRow("login: auth_data wins")
            << "login" << QByteArray("{\"data\":{\"auth_data\":\"A1\",\"token\":\"T1\"}}")
            << QByteArray("POST") << login << QByteArray() << loginBody << QByteArray("{\"ok\":\"A1\"}");
        // A null auth_data counts as missing, so the token member is used.
        QTest::newRow("login: auth_data null, token")
            << "login" << QByteArray("{\"data\":{\"auth_data\":null,\"token\":\"T1\"}}") << QByteArray("POST")
            << login << QByteArray() << loginBody << QByteArray("{\"ok\":\"T1\"}");
        // An object with neither member is a failure even though the request itself succeeded, and
        // operation() checks that the earlier token is still stored.
        QTest::newRow("login: no token")
            << "login" << QByteArray("{\"data\":{\"is_admin\":0}}") << QByteArray("POST") << login
            << QByteArray() << loginBody << QByteArray("{\"fails\":true}");
        // The number 5 is not turned into the text "5"; a token has to be a JSON string.
        QTest::newRow("login: token a number")
            << "login" << QByteArray("{\"data\":{\"token\":5}}") << QByteArray("POST") << login
            << QByteArray() << loginBody << QByteArray("{\"fails\":true}");
        // Sign-in looks for the token inside an object. A bare text as data fails here, although
        // createOrder takes exactly that form as its trade number.
        QTest::newRow("login: data a text")
            << "login" << QByteArray("{\"data\":\"A1\"}") << QByteArray("POST") << login << QByteArray()
            << loginBody << QByteArray("{\"fails\":true}");

        const QByteArray reg = "/api/v1/passport/auth/register";
        QTest::newRow("register without invitation")
            << "register" << QByteArray("{\"data\":{\"auth_data\":\"R1\"}}") << QByteArray("POST") << reg
            << QByteArray()
            << QByteArray("{\"email\":\"e@x\",\"password\":\"pw-SECRET-2\",\"email_code\":\"123456\"}")
            << QByteArray("{\"ok\":\"R1\"}");
        QTest::newRow("register with invitation")
            << "registerInvited" << QByteArray("{\"data\":{\"token\":\"R2\"}}") << QByteArray("POST") << reg
            << QByteArray()
            << QByteArray("{\"email\":\"e@x\",\"password\":\"pw-SECRET-2\",\"email_code\":\"123456\","
                          "\"invite_code\":\"INV\"}")
            << QByteArray("{\"ok\":\"R2\"}");
        // Expects the same body as the row without an invitation: neither an empty nor a null
        // invite_code.
        QTest::newRow("register with an empty invitation")
            << "registerEmptyInvite" << QByteArray("{\"data\":{\"token\":\"R3\"}}") << QByteArray("POST")
            << reg << QByteArray()
            << QByteArray("{\"email\":\"e@x\",\"password\":\"pw-SECRET-2\",\"email_code\":\"123456\"}")
            << QByteArray("{\"ok\":\"R3\"}");
        // For operations without a result the value under data is not handed on: true in the
        // answer still gives {"ok":null}.
        QTest::newRow("send e-mail code")
            << "sendEmailVerify" << QByteArray("{\"data\":true}") << QByteArray("POST")
            << QByteArray("/api/v1/passport/comm/sendEmailVerify") << QByteArray()
            << QByteArray("{\"email\":\"e@x\"}") << QByteArray("{\"ok\":null}");
        QTest::newRow("reset password")
            << "forgetPassword" << QByteArray("{\"data\":true}") << QByteArray("POST")
            << QByteArray("/api/v1/passport/auth/forget") << QByteArray()
            << QByteArray("{\"email\":\"e@x\",\"password\":\"pw-SECRET-2\",\"email_code\":\"123456\"}")
            << QByteArray("{\"ok\":null}");

        // Only successful guest answers are listed for getSiteConfig here, because a failing one
        // leads to a second request and operation() allows exactly one. siteConfigFallback()
        // covers those cases.
        QTest::newRow("site config") << "getSiteConfig"
                                     << QByteArray("{\"data\":{\"email_whitelist_suffix\":[\"a.com\"]}}")
                                     << QByteArray("GET") << QByteArray("/api/v1/guest/comm/config")
                                     << QByteArray() << QByteArray()
                                     << QByteArray("{\"ok\":{\"email_whitelist_suffix\":[\"a.com\"]}}");
        // For the config calls null data means an empty object and counts as success, unlike
        // getSubscribe and getInviteCodes, where null data fails.
        QTest::newRow("site config: data null")
            << "getSiteConfig" << QByteArray("{\"data\":null}") << QByteArray("GET")
            << QByteArray("/api/v1/guest/comm/config") << QByteArray() << QByteArray()
            << QByteArray("{\"ok\":{}}");
        // A missing data member is treated like a null one, giving {}.
        QTest::newRow("extension config: no data")
            << "getBrenvoConfig" << QByteArray("{\"message\":\"ok\"}") << QByteArray("GET")
            << QByteArray("/api/v1/brenvo/config") << QByteArray() << QByteArray()
            << QByteArray("{\"ok\":{}}");
        // Only null or missing data becomes {}. A list is the wrong type and fails, even an empty
        // one.
        QTest::newRow("extension config: data a list")
            << "getBrenvoConfig" << QByteArray("{\"data\":[]}") << QByteArray("GET")
            << QByteArray("/api/v1/brenvo/config") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        QTest::newRow("user config: data null") << "getUserCommConfig" << QByteArray("{\"data\":null}")
                                                << QByteArray("GET") << QByteArray("/api/v1/user/comm/config")
                                                << QByteArray() << QByteArray() << QByteArray("{\"ok\":{}}");

        // getAppVersion returns a record, so null data gives not {} but a record whose six members
        // are all null.
        const QByteArray noVersion =
            "{\"ok\":{\"android_version\":null,\"android_download_url\":null,\"windows_version\":null,"
            "\"windows_download_url\":null,\"macos_version\":null,\"macos_download_url\":null}}";
        QTest::newRow("version: data null")
            << "getAppVersion" << QByteArray("{\"data\":null}") << QByteArray("GET")
            << QByteArray("/api/v1/brenvo/getVersion") << QByteArray() << QByteArray() << noVersion;
        QTest::newRow("version: data a text")
            << "getAppVersion" << QByteArray("{\"data\":\"1.0\"}") << QByteArray("GET")
            << QByteArray("/api/v1/brenvo/getVersion") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");

        // Shows the defaults and the rounding: 12.5 is read as 12, the missing commission_balance
        // and auto_renewal become 0, and the missing id, plan_id and expired_at stay null. An
        // order status with a fraction, by contrast, is refused.
        QTest::newRow("user info")
            << "getUserInfo" << QByteArray("{\"data\":{\"email\":\"e@x\",\"balance\":12.5}}")
            << QByteArray("GET") << QByteArray("/api/v1/user/info") << QByteArray() << QByteArray()
            << QByteArray("{\"ok\":{\"id\":null,\"email\":\"e@x\",\"balance\":12,\"commission_balance\":0,"
                          "\"plan_id\":null,\"expired_at\":null,\"auto_renewal\":0}}");
        // There is no empty subscription to fall back to, so null is a failure here.
        QTest::newRow("subscription: data null")
            << "getSubscribe" << QByteArray("{\"data\":null}") << QByteArray("GET")
            << QByteArray("/api/v1/user/getSubscribe") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        // 10737418240 is 10 × 1024³ and exceeds the largest unsigned 32-bit value, 4294967295, so
        // this row fails if the quota is narrowed to 32 bits anywhere on the way.
        QTest::newRow("subscription")
            << "getSubscribe" << QByteArray("{\"data\":{\"u\":1,\"d\":2,\"transfer_enable\":10737418240}}")
            << QByteArray("GET") << QByteArray("/api/v1/user/getSubscribe") << QByteArray() << QByteArray()
            << QByteArray(
                   "{\"ok\":{\"plan_id\":null,\"token\":null,\"expired_at\":null,\"u\":1,\"d\":2,"
                   "\"transfer_enable\":10737418240,\"email\":null,\"uuid\":null,\"subscribe_url\":null}}");

        // What a plan looks like when the answer gives only id and name: every other member is
        // written back as null. Shared by the list row and the single-plan row.
        const QByteArray planA =
            "{\"id\":1,\"name\":\"A\",\"content\":null,\"week_price\":null,\"month_price\":null,"
            "\"quarter_price\":null,\"half_year_price\":null,\"year_price\":null,\"two_year_price\":null,"
            "\"three_year_price\":null,\"onetime_price\":null,\"reset_price\":null,"
            "\"transfer_enable\":null,\"device_limit\":null}";
        QTest::newRow("plans") << "getPlans" << QByteArray("{\"data\":[{\"id\":1,\"name\":\"A\"}]}")
                               << QByteArray("GET") << QByteArray("/api/v1/user/plan/fetch") << QByteArray()
                               << QByteArray() << "{\"ok\":[" + planA + "]}";
        // One bad record fails the whole list. The valid plan 1 is not returned alone, so a caller
        // never takes a shortened list for the full one.
        QTest::newRow("plans: one without a name")
            << "getPlans" << QByteArray("{\"data\":[{\"id\":1,\"name\":\"A\"},{\"id\":2}]}")
            << QByteArray("GET") << QByteArray("/api/v1/user/plan/fetch") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        // The same answer succeeds for getPlan below, which uses the same path; the list call does
        // not wrap a single object into a list.
        QTest::newRow("plans: data an object")
            << "getPlans" << QByteArray("{\"data\":{\"id\":1,\"name\":\"A\"}}") << QByteArray("GET")
            << QByteArray("/api/v1/user/plan/fetch") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        // The operation asks for plan 7, and the query id=7 is all that sets the request apart
        // from the list call. The answer carries id 1 and is still accepted, so the returned id is
        // not compared with the requested one.
        QTest::newRow("one plan") << "getPlan" << QByteArray("{\"data\":{\"id\":1,\"name\":\"A\"}}")
                                  << QByteArray("GET") << QByteArray("/api/v1/user/plan/fetch")
                                  << QByteArray("id=7") << QByteArray() << "{\"ok\":" + planA + "}";
        // The tag lies outside ASCII and has to survive the round trip from UTF-8 into the record
        // and back.
        QTest::newRow("notices")
            << "getNotices" << QByteArray("{\"data\":[{\"id\":1,\"title\":\"T\",\"tags\":[\"弹窗\"]}]}")
            << QByteArray("GET") << QByteArray("/api/v1/user/notice/fetch") << QByteArray() << QByteArray()
            << QByteArray("{\"ok\":[{\"id\":1,\"title\":\"T\",\"content\":null,\"img_url\":null,"
                          "\"tags\":[\"弹窗\"],\"created_at\":null}]}");
        QTest::newRow("orders: an element that is no object")
            << "getOrders" << QByteArray("{\"data\":[\"T1\"]}") << QByteArray("GET")
            << QByteArray("/api/v1/user/order/fetch") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        // A missing status is read as 0, while a missing plan_id, period or created_at stays null.
        QTest::newRow("orders") << "getOrders"
                                << QByteArray("{\"data\":[{\"trade_no\":\"T1\",\"total_amount\":1999}]}")
                                << QByteArray("GET") << QByteArray("/api/v1/user/order/fetch") << QByteArray()
                                << QByteArray()
                                << QByteArray(
                                       "{\"ok\":[{\"trade_no\":\"T1\",\"plan_id\":null,\"period\":null,"
                                       "\"total_amount\":1999,\"status\":0,\"created_at\":null}]}");
        QTest::newRow("payment methods")
            << "getPaymentMethods" << QByteArray("{\"data\":[{\"id\":2,\"name\":\"Alipay\"}]}")
            << QByteArray("GET") << QByteArray("/api/v1/user/order/getPaymentMethod") << QByteArray()
            << QByteArray()
            << QByteArray("{\"ok\":[{\"id\":2,\"name\":\"Alipay\",\"payment\":null,\"icon\":null}]}");

        // Plan orders and recharges share this path; only the body tells them apart.
        const QByteArray save = "/api/v1/user/order/save";
        QTest::newRow("order without coupon")
            << "createOrder" << QByteArray("{\"data\":\"T2024\"}") << QByteArray("POST") << save
            << QByteArray() << QByteArray("{\"plan_id\":3,\"period\":\"month_price\"}")
            << QByteArray("{\"ok\":\"T2024\"}");
        QTest::newRow("order with coupon")
            << "createOrderCoupon" << QByteArray("{\"data\":\"T2025\"}") << QByteArray("POST") << save
            << QByteArray()
            << QByteArray("{\"plan_id\":3,\"period\":\"year_price\",\"coupon_code\":\"SAVE10\"}")
            << QByteArray("{\"ok\":\"T2025\"}");
        // The trade number has to be a JSON string. 2024 is not converted to "2024", just as a
        // numeric token is refused at sign-in.
        QTest::newRow("order: trade number a number")
            << "createOrder" << QByteArray("{\"data\":2024}") << QByteArray("POST") << save << QByteArray()
            << QByteArray("{\"plan_id\":3,\"period\":\"month_price\"}") << QByteArray("{\"fails\":true}");
        // A recharge goes out as an order with the period "deposit" and plan_id 0, with the amount
        // passed on unchanged: 5000 in, 5000 in the body.
        QTest::newRow("recharge") << "createRechargeOrder" << QByteArray("{\"data\":\"D1\"}")
                                  << QByteArray("POST") << save << QByteArray()
                                  << QByteArray(
                                         "{\"period\":\"deposit\",\"deposit_amount\":5000,\"plan_id\":0}")
                                  << QByteArray("{\"ok\":\"D1\"}");
        // Here the result is the complete answer and not just its data member, because type stands
        // beside data and would otherwise be lost.
        QTest::newRow("checkout: the whole answer")
            << "checkoutOrder" << QByteArray("{\"type\":1,\"data\":\"https://pay.example/p\"}")
            << QByteArray("POST") << QByteArray("/api/v1/user/order/checkout") << QByteArray()
            << QByteArray("{\"trade_no\":\"T1\",\"method\":2}")
            << QByteArray("{\"ok\":{\"type\":1,\"data\":\"https://pay.example/p\"}}");
        const QByteArray check = "/api/v1/user/order/check";
        // The trade number "T+1&x=2 y" is chosen for its reserved characters: + becomes %2B, &
        // becomes %26, = becomes %3D and the space %20. Left as it is, the & would end the value
        // after "T+1" and start a second parameter x.
        const QByteArray checkQuery = "trade_no=T%2B1%26x%3D2%20y";
        QTest::newRow("order status") << "checkOrderStatus" << QByteArray("{\"data\":3}") << QByteArray("GET")
                                      << check << checkQuery << QByteArray() << QByteArray("{\"ok\":3}");
        // 3.5 is neither cut to 3 nor rounded to 4; a status must be a whole number. The balance
        // in the user info row is read more leniently.
        QTest::newRow("order status with a fraction")
            << "checkOrderStatus" << QByteArray("{\"data\":3.5}") << QByteArray("GET") << check << checkQuery
            << QByteArray() << QByteArray("{\"fails\":true}");
        // A number written as text is not parsed either, so "3" fails where 3 succeeds.
        QTest::newRow("order status as text")
            << "checkOrderStatus" << QByteArray("{\"data\":\"3\"}") << QByteArray("GET") << check
            << checkQuery << QByteArray() << QByteArray("{\"fails\":true}");
        QTest::newRow("cancel order") << "cancelOrder" << QByteArray("{\"data\":true}") << QByteArray("POST")
                                      << QByteArray("/api/v1/user/order/cancel") << QByteArray()
                                      << QByteArray("{\"trade_no\":\"T1\"}") << QByteArray("{\"ok\":null}");
        QTest::newRow("coupon") << "verifyCoupon"
                                << QByteArray("{\"data\":{\"id\":1,\"code\":\"C\",\"type\":2,\"value\":80}}")
                                << QByteArray("POST") << QByteArray("/api/v1/user/coupon/check")
                                << QByteArray() << QByteArray("{\"code\":\"C\",\"plan_id\":3}")
                                << QByteArray("{\"ok\":{\"id\":1,\"code\":\"C\",\"type\":2,\"value\":80}}");
        // Differs from the row above only in the missing type, which shows that this member is
        // required and gets no default.
        QTest::newRow("coupon without type")
            << "verifyCoupon" << QByteArray("{\"data\":{\"id\":1,\"code\":\"C\",\"value\":80}}")
            << QByteArray("POST") << QByteArray("/api/v1/user/coupon/check") << QByteArray()
            << QByteArray("{\"code\":\"C\",\"plan_id\":3}") << QByteArray("{\"fails\":true}");

        QTest::newRow("invitations") << "getInviteCodes"
                                     << QByteArray("{\"data\":{\"codes\":[],\"stat\":[0,0]}}")
                                     << QByteArray("GET") << QByteArray("/api/v1/user/invite/fetch")
                                     << QByteArray() << QByteArray()
                                     << QByteArray("{\"ok\":{\"codes\":[],\"stat\":[0,0]}}");
        // Unlike the config calls, null is not replaced by an empty object.
        QTest::newRow("invitations: data null")
            << "getInviteCodes" << QByteArray("{\"data\":null}") << QByteArray("GET")
            << QByteArray("/api/v1/user/invite/fetch") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        // This call is a GET without query or body, although it asks for a new code, and only
        // success is reported; the code itself is not part of the result.
        QTest::newRow("new invitation code") << "generateInviteCode" << QByteArray("{\"data\":true}")
                                             << QByteArray("GET") << QByteArray("/api/v1/user/invite/save")
                                             << QByteArray() << QByteArray() << QByteArray("{\"ok\":null}");
        // Even an operation without a result checks the shape of the answer: the top level must be
        // an object, so [] fails despite being valid JSON.
        QTest::newRow("new invitation code: answer not an object")
            << "generateInviteCode" << QByteArray("[]") << QByteArray("GET")
            << QByteArray("/api/v1/user/invite/save") << QByteArray() << QByteArray()
            << QByteArray("{\"fails\":true}");
        QTest::newRow("transfer commission")
            << "transferCommission" << QByteArray("{\"data\":true}") << QByteArray("POST")
            << QByteArray("/api/v1/user/transfer") << QByteArray() << QByteArray("{\"transfer_amount\":100}")
            << QByteArray("{\"ok\":null}");
        const QByteArray traffic = "/api/v1/user/stat/getTrafficLog";
        // getTrafficLog takes no arguments, so these paging values are fixed and a single page of
        // 50 is requested. The text is compared as it was sent, so the order of the parameters
        // counts too.
        const QByteArray trafficQuery = "record_type=d&page=1&limit=50";
        QTest::newRow("traffic log") << "getTrafficLog"
                                     << QByteArray("{\"data\":[{\"record_at\":1,\"u\":2,\"d\":3}]}")
                                     << QByteArray("GET") << traffic << trafficQuery << QByteArray()
                                     << QByteArray("{\"ok\":[{\"record_at\":1,\"u\":2,\"d\":3}]}");
        // As with plans and orders, an element that is not an object fails the whole list.
        QTest::newRow("traffic log: a record that is a number")
            << "getTrafficLog" << QByteArray("{\"data\":[1]}") << QByteArray("GET") << traffic << trafficQuery
            << QByteArray() << QByteArray("{\"fails\":true}");

        QTest::newRow("change password")
            << "changePassword" << QByteArray("{\"data\":true}") << QByteArray("POST")
            << QByteArray("/api/v1/user/changePassword") << QByteArray()
            << QByteArray("{\"old_password\":\"old-pw\",\"new_password\":\"pw-SECRET-2\"}")
            << QByteArray("{\"ok\":null}");
        // The object given to updateUser is the body, with nothing added or wrapped around it.
        QTest::newRow("account settings")
            << "updateUser" << QByteArray("{\"data\":true}") << QByteArray("POST")
            << QByteArray("/api/v1/user/update") << QByteArray() << QByteArray("{\"auto_renewal\":1}")
            << QByteArray("{\"ok\":null}");
        QTest::newRow("gift card") << "redeemGiftCard" << QByteArray("{\"data\":true}") << QByteArray("POST")
                                   << QByteArray("/api/v1/user/redeemgiftcard") << QByteArray()
                                   << QByteArray("{\"giftcard\":\"G\"}") << QByteArray("{\"ok\":null}");

        const QByteArray checkin = "/api/v1/user/checkin";
        // The result joins two levels of the answer: the members of data plus the message that
        // stands beside it.
        QTest::newRow("check-in") << "checkIn"
                                  << QByteArray("{\"data\":{\"traffic\":\"1 GB\"},\"message\":\"签到成功\"}")
                                  << QByteArray("GET") << checkin << QByteArray() << QByteArray()
                                  << QByteArray("{\"ok\":{\"traffic\":\"1 GB\",\"message\":\"签到成功\"}}");
        // data need not be an object here. With false the result starts empty and holds only the
        // message, and the call still counts as a success.
        QTest::newRow("check-in: data false")
            << "checkIn" << QByteArray("{\"data\":false,\"message\":\"已签到\"}") << QByteArray("GET")
            << checkin << QByteArray() << QByteArray() << QByteArray("{\"ok\":{\"message\":\"已签到\"}}");
        // When both levels have a message, the outer one wins; "inner" is replaced and traffic is
        // kept.
        QTest::newRow("check-in: top-level message replaces data's")
            << "checkIn"
            << QByteArray("{\"data\":{\"message\":\"inner\",\"traffic\":1},\"message\":\"outer\"}")
            << QByteArray("GET") << checkin << QByteArray() << QByteArray()
            << QByteArray("{\"ok\":{\"message\":\"outer\",\"traffic\":1}}");
        // Without a top-level message none is invented: the result is data as it came.
        QTest::newRow("check-in: no message")
            << "checkIn" << QByteArray("{\"data\":{\"traffic\":1}}") << QByteArray("GET") << checkin
            << QByteArray() << QByteArray() << QByteArray("{\"ok\":{\"traffic\":1}}");
        // A message that is present must be text. The number 1 makes the whole call fail, where a
        // missing message does not.
        QTest::newRow("check-in: numeric message")
            << "checkIn" << QByteArray("{\"data\":{},\"message\":1}") << QByteArray("GET") << checkin
            << QByteArray() << QByteArray() << QByteArray("{\"fails\":true}");
        // A POST with neither body nor content type; operation() checks that both are absent, so
        // an empty {} would fail this row.
        QTest::newRow("next period: no body") << "setNextPeriod" << QByteArray("{\"data\":true}")
                                              << QByteArray("POST") << QByteArray("/api/v1/user/newPeriod")
                                              << QByteArray() << QByteArray() << QByteArray("{\"ok\":null}");
    }

    void operation() {
        QFETCH(QString, op);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        // From here on this local hides the outcome() template. The template is still used, but
        // only inside the lambdas of operations().
        QFETCH(QByteArray, outcome);
        PanelHarness &p = *m_panel;
        // Set only after init() has started the panel, so the startup requests do not see this
        // answer. It replies the same to any path, which leaves a wrong path to be caught by the
        // comparison below. The answer is captured by value because the server keeps the handler
        // until cleanup().
        m_server->setHandler([answer](const HttpExchange &) { return FakeResponse::json(answer); });
        // Startup has already sent requests to this server, so the operation is measured from
        // here.
        const qsizetype before = m_server->exchanges().size();

        // For an unknown name value() would return an empty std::function, and calling that
        // throws; this turns a misspelt row into a plain test failure.
        QVERIFY(operations().contains(op));
        const Json got = operations().value(op)(*p.api);
        // QVERIFY reports only the expression, so the actual value is logged first to make a
        // failing row readable.
        if (!(got == Json::parse(outcome.toStdString())))
            qWarning("got %s", got.dump().c_str());
        QVERIFY(got == Json::parse(outcome.toStdString()));

        // Exactly one request, also for the rows that fail: an answer the client cannot use must
        // not make it repeat the request, which could otherwise place an order twice.
        QCOMPARE(m_server->exchanges().size(), before + 1);
        const HttpExchange &sent = m_server->exchanges().last();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path(), path);
        // indexOf() gives -1 when there is no query, which counts as an empty one. The query is
        // cut from the raw target so that its percent-encoding is compared, not its decoded form.
        const qsizetype mark = sent.target.indexOf('?');
        QCOMPARE(mark < 0 ? QByteArray() : sent.target.mid(mark + 1), query);
        // Holds for every operation, including sign-in and registration: they send the token the
        // harness started with.
        QCOMPARE(sent.header("authorization"), QByteArray(PanelHarness::token));
        // An empty expected body means that none was sent at all, so there must be no content type
        // either.
        if (body.isEmpty()) {
            QVERIFY(sent.body.isEmpty());
            QVERIFY(sent.header("content-type").isEmpty());
        } else {
            QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
            // Members in the order given, exactly these.
            QVERIFY(Json::parse(sent.body.toStdString()) == Json::parse(body.toStdString()));
        }

        // Sign-in and registration keep the token they get; a failed one leaves the earlier token.
        if (op == u"login" || op.startsWith(u"register")) {
            // The name the client stores its token under. The prefix test above takes in all three
            // registration entries.
            const QString stored = p.secrets.values.value(QStringLiteral("v2board-token"));
            const Json expected = Json::parse(outcome.toStdString());
            // After a success the stored token is the one from the answer, for instance "A1";
            // after a failure it is still the harness's own, so a failed sign-in does not sign the
            // user out.
            QCOMPARE(stored, expected.contains("ok") ? json::toQString(expected["ok"])
                                                     : QString::fromLatin1(PanelHarness::token));
            // True on both paths, since either the new token or the earlier one is in place.
            QVERIFY(p.api->isLoggedIn());
        }
        if (op == u"login") {
            QVERIFY(p.logContains(QStringLiteral("[V2Board API] login 被调用，email: e***@x")));
            QVERIFY(p.logContains(QStringLiteral("[V2Board API] 当前端点: ") +
                                  m_server->url(QString()).toString()));
            // Compares two booleans: the line about storing the token must appear when sign-in
            // succeeded and must be absent when it failed.
            QCOMPARE(p.logContains(QStringLiteral("[V2Board] Token 已存入受保护存储")),
                     Json::parse(outcome.toStdString()).contains("ok"));
        }
    }

    // The guest path first; on any failure of it, one log line and the passport path, whose
    // failure reaches the caller.
    void siteConfigFallback_data() {
        QTest::addColumn<QByteArray>("guest");
        QTest::addColumn<int>("guestStatus");
        QTest::addColumn<int>("passportStatus");
        // Serves two purposes: "passport" is the value expected in the returned config, any other
        // text is the expected error message.
        QTest::addColumn<QString>("result");
        QTest::newRow("guest 404 with a message")
            << QByteArray("{\"message\":\"not here\"}") << 404 << 200 << "passport";
        // A status of 200 is not enough: data of the wrong type also counts as a failure of the
        // guest path and leads to the second request.
        QTest::newRow("guest data a list") << QByteArray("{\"data\":[]}") << 200 << 200 << "passport";
        // Both answers carry a message, and the expected one is from the passport path, so the
        // guest error must not be what the caller sees.
        QTest::newRow("both fail") << QByteArray("{\"message\":\"not here\"}") << 404 << 400
                                   << "passport says no";
    }

    void siteConfigFallback() {
        QFETCH(QByteArray, guest);
        QFETCH(int, guestStatus);
        QFETCH(int, passportStatus);
        QFETCH(QString, result);
        PanelHarness &p = *m_panel;
        // The two paths get separate replies, which the single handler in operation() could not
        // give.
        m_server->setRoute("/api/v1/guest/comm/config", FakeResponse::json(guest, guestStatus));
        m_server->setRoute("/api/v1/passport/comm/config",
                           passportStatus == 200
                               ? FakeResponse::json("{\"data\":{\"from\":\"passport\"}}")
                               : FakeResponse::json("{\"message\":\"passport says no\"}", passportStatus));
        // The endpoint probe asked the guest path too.
        const int probed = PanelHarness::count(*m_server, "/api/v1/guest/comm/config");
        const V2BoardResult<Json> config = fakes::waitFor(p.api->getSiteConfig());
        // One more guest request and no repeat, even when it fails with 404.
        QCOMPARE(PanelHarness::count(*m_server, "/api/v1/guest/comm/config"), probed + 1);
        QVERIFY(p.logContains(QStringLiteral("[V2Board API] guest config 失败，尝试 passport config: ")));
        if (result == u"passport") {
            QVERIFY(config);
            // The "from" member exists only in the passport reply, so it proves which of the two
            // answers was returned.
            QCOMPARE(json::toQString(config.value()["from"]), result);
        } else {
            QVERIFY(!config);
            // A 400 with a message is classed as a business error, and its text is the panel's own
            // message without additions.
            QVERIFY(config.error().isBusiness());
            QCOMPARE(config.error().toText(), result);
        }
    }

private:
    // Both are made anew by init() and released by cleanup(), so they hold objects only while a
    // row is running.
    std::unique_ptr<PanelHarness> m_panel;
    std::unique_ptr<FakeHttpServer> m_server;
};

// Provides a main() with a QCoreApplication, so an event loop is available but no display is
// needed. The .moc file is included afterwards because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestV2BoardOperations)
#include "tst_v2board_operations.moc"
