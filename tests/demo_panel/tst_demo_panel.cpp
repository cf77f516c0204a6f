// SPDX-License-Identifier: GPL-3.0-or-later
// The demo panel over real HTTPS: bad input refused with 422 and a message (and the panel still
// answering), business refusals and token checks as the panel software answers them, the
// subscription's flag read before the User-Agent, a purchase paid on the demo payment page, a
// registration with the printed e-mail code, a state file that survives restarts and kills, and
// hostile connections: an over-large request refused from its header, and silent connections that
// do not hold up the others. A port that is taken stops the start with the port and its holder named.
#include "fakes/demo_panel.h"
#include "fakes/wait_for.h"
#include "foundation/http/http_client.h"
#include "test_paths.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <tuple>

using namespace ravik;
using fakes::DemoPanel;
using Json = nlohmann::ordered_json;

namespace {

// Contains no "clash", so a request with this default agent gets the Clash format only when the
// flag asks for it.
const QByteArray browserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";

// A status of 0 means that no HTTP answer arrived at all, which no test here expects.
struct Answer {
    int status = 0;
    Json json;
    QByteArray body;
    QByteArray userInfo; // the "subscription-userinfo" header
};

// The socket trusts the demo authority, which only the client's HTTP stack trusts by itself.
void trustDemoAuthority(QSslSocket &socket) {
    // sslConfiguration() returns a copy, so the change has to be set back on the socket, and
    // before the handshake starts.
    QSslConfiguration configuration = socket.sslConfiguration();
    configuration.addCaCertificate(DemoPanel::demoAuthority());
    socket.setSslConfiguration(configuration);
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each one has a
// client and a started panel of its own. The helpers block until the answer is there and turn it
// into an Answer.
class TstDemoPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanel> m_panel;
    std::unique_ptr<HttpClient> m_http;

    // A reply that is not OK may still carry the panel's answer, and the refusal tests need its
    // status and message. Both cases therefore end in the same Answer.
    Answer take(const HttpReply &reply) {
        Answer answer;
        const std::optional<HttpResponse> &response =
            reply.isOk() ? std::optional<HttpResponse>(reply.response()) : reply.errorAnswer();
        if (!response)
            return answer;
        answer.status = response->statusCode;
        answer.body = response->body;
        answer.userInfo = response->header("subscription-userinfo");
        // With exceptions switched off, a body that is not JSON, such as the subscription or the
        // payment page, gives a discarded value instead of ending the test with an exception.
        answer.json = Json::parse(response->body.toStdString(), nullptr, false);
        return answer;
    }

    HttpRequestOptions withToken(const QByteArray &token, const QByteArray &agent = browserAgent) {
        HttpRequestOptions options;
        options.headers.append({"User-Agent", agent});
        // An empty token sends no header at all, so the tests can tell a missing token from a
        // wrong one.
        if (!token.isEmpty())
            options.headers.append({"authorization", token});
        return options;
    }

    Answer get(const QString &path, const QByteArray &token = {}, const QByteArray &agent = browserAgent) {
        return take(fakes::waitFor(m_http->get(m_panel->url(path), withToken(token, agent))));
    }

    Answer post(const QString &path, const QByteArray &body, const QByteArray &token = {}) {
        return take(
            fakes::waitFor(m_http->post(m_panel->url(path), body, "application/json", withToken(token))));
    }

    // Returns an empty token when the sign-in is refused, so callers must check for that. The
    // defaults are the demo account; the value returned goes into the "authorization" header as it
    // stands.
    QByteArray signIn(const char *email = DemoPanel::demoEmail,
                      const char *password = DemoPanel::demoPassword) {
        const Json body = {{"email", email}, {"password", password}};
        const Answer answer =
            post(QStringLiteral("/api/v1/passport/auth/login"), QByteArray::fromStdString(body.dump()));
        if (answer.status != 200)
            return {};
        return QByteArray::fromStdString(answer.json["data"]["auth_data"].get<std::string>());
    }

private Q_SLOTS:
    void init() {
        m_panel = std::make_unique<DemoPanel>();
        QVERIFY(m_panel->start());
        HttpClient::Options options;
        options.route = HttpClient::Route::direct;
        options.receiveTimeout = std::chrono::milliseconds(15'000);
        m_http = std::make_unique<HttpClient>(options);
    }

    void cleanup() {
        // The client goes first, so none of its requests is left open when the panel it talks to
        // is destroyed.
        m_http.reset();
        m_panel.reset();
    }

    // Malformed JSON, wrong kinds and over-long fields: 422 with a message, and the panel goes on.
    void badInput_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Tells whether the row needs a token: the user paths would answer 403 without one, before
        // the body mattered.
        QTest::addColumn<bool>("signedIn");
        const QString login = QStringLiteral("/api/v1/passport/auth/login");
        QTest::newRow("malformed JSON") << login << QByteArray("{\"email\": \"demo@example.com\",") << false;
        QTest::newRow("a list, not an object") << login << QByteArray("[1, 2]") << false;
        // 20,000 open brackets: a parser that recursed once for each level could run out of stack
        // and take the panel down.
        QTest::newRow("nested without end") << login << QByteArray(20'000, '[') << false;
        QTest::newRow("e-mail is a number")
            << login << QByteArray("{\"email\": 42, \"password\": \"x\"}") << false;
        // 300 letters and "@example.com" make 312 characters, well formed apart from the length.
        QTest::newRow("e-mail too long")
            << login << ("{\"email\": \"" + QByteArray(300, 'a') + "@example.com\", \"password\": \"x\"}")
            << false;
        QTest::newRow("e-mail without @")
            << login << QByteArray("{\"email\": \"demo\", \"password\": \"x\"}") << false;
        QTest::newRow("password missing")
            << login << QByteArray("{\"email\": \"demo@example.com\"}") << false;
        QTest::newRow("short new password")
            << QStringLiteral("/api/v1/passport/auth/register")
            << QByteArray("{\"email\": \"new@example.com\", \"password\": \"short\", "
                          "\"email_code\": \"1\"}")
            << false;
        QTest::newRow("gift card too long") << QStringLiteral("/api/v1/user/redeemgiftcard")
                                            << ("{\"giftcard\": \"" + QByteArray(256, 'G') + "\"}") << true;
        QTest::newRow("amount is text") << QStringLiteral("/api/v1/user/transfer")
                                        << QByteArray("{\"transfer_amount\": \"lots\"}") << true;
        // 1.5 is a valid JSON number, so this row shows that amounts must be whole numbers and are
        // not rounded.
        QTest::newRow("amount is a fraction")
            << QStringLiteral("/api/v1/user/transfer") << QByteArray("{\"transfer_amount\": 1.5}") << true;
        QTest::newRow("unknown period") << QStringLiteral("/api/v1/user/order/save")
                                        << QByteArray("{\"plan_id\": 1, \"period\": \"forever\"}") << true;
        QTest::newRow("plan id is an object")
            << QStringLiteral("/api/v1/user/coupon/check")
            << QByteArray("{\"code\": \"DEMO10\", \"plan_id\": {}}") << true;
    }
    void badInput() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        const QByteArray token = signedIn ? signIn() : QByteArray();
        // Stops the row here if the sign-in failed; an empty token would otherwise show up as a
        // confusing wrong status further down.
        QVERIFY(!signedIn || !token.isEmpty());
        const Answer answer = post(path, body, token);
        QCOMPARE(answer.status, 422);
        // The object check has to come first, because indexing a JSON value of another kind by
        // name throws.
        QVERIFY(answer.json.is_object() && answer.json["message"].is_string());
        QVERIFY(!answer.json["message"].get<std::string>().empty());
        // The process must survive the bad input, and the sign-in after it shows that it still
        // answers requests.
        QVERIFY(m_panel->isRunning());
        QVERIFY(!signIn().isEmpty());
    }

    // Business refusals are 500 with the panel's message; a missing or revoked token is 403.
    void refusals() {
        // The panel's message says that the e-mail address or the password is wrong, without
        // telling which.
        QVERIFY((post(QStringLiteral("/api/v1/passport/auth/login"),
                      "{\"email\": \"demo@example.com\", \"password\": \"wrong-password\"}")
                     .json["message"]) == "邮箱或密码错误");
        const QByteArray token = signIn();
        const Answer coupon =
            post(QStringLiteral("/api/v1/user/coupon/check"), "{\"code\": \"NOPE\", \"plan_id\": 1}", token);
        QCOMPARE(coupon.status, 500);
        QVERIFY((coupon.json["message"]) == "优惠券无效");
        QCOMPARE(post(QStringLiteral("/api/v1/user/coupon/check"),
                      "{\"code\": \"LIFETIME50\", \"plan_id\": 1}", token)
                     .status,
                 500);
        const Answer orders = get(QStringLiteral("/api/v1/user/order/fetch"), token);
        // The second order of the demo account is a finished one (status 3, checked next). Reading
        // it into a string throws if the panel returned something else.
        const std::string paid = orders.json["data"][1]["trade_no"];
        QVERIFY((orders.json["data"][1]["status"]) == 3);
        const Answer cancel = post(QStringLiteral("/api/v1/user/order/cancel"),
                                   QByteArray::fromStdString(Json({{"trade_no", paid}}).dump()), token);
        QCOMPARE(cancel.status, 500);
        // The message says that only orders awaiting payment can be cancelled.
        QVERIFY((cancel.json["message"]) == "只可以取消待支付订单");

        QCOMPARE(get(QStringLiteral("/api/v1/user/info")).status, 403);
        QCOMPARE(get(QStringLiteral("/api/v1/user/info"), "not-a-session").status, 403);
        QCOMPARE(get(QStringLiteral("/api/v1/user/info"), token).status, 200);
        // The scenario is switched on the running panel. The same token works again once it is
        // off, so the session itself is not lost.
        QVERIFY(m_panel->setScenario(QStringLiteral("revoked-token"), true));
        const Answer revoked = get(QStringLiteral("/api/v1/user/info"), token);
        QCOMPARE(revoked.status, 403);
        QVERIFY(revoked.json["message"].is_string());
        QVERIFY(m_panel->setScenario(QStringLiteral("revoked-token"), false));
        QCOMPARE(get(QStringLiteral("/api/v1/user/info"), token).status, 200);
    }

    // The subscription reads "flag" before the User-Agent.
    void subscriptionFormat_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<bool>("clash");
        // The first row lets the flag choose Clash against a browser agent, and the last one lets
        // another flag override a Clash agent. The two rows between them have no flag, so the
        // agent decides.
        QTest::newRow("flag=clash, browser") << QStringLiteral("&flag=clash") << browserAgent << true;
        QTest::newRow("no flag, browser") << QString() << browserAgent << false;
        QTest::newRow("no flag, Clash agent") << QString() << QByteArray("ClashMeta/1.18") << true;
        QTest::newRow("other flag, Clash agent")
            << QStringLiteral("&flag=v2rayn") << QByteArray("clash") << false;
    }
    void subscriptionFormat() {
        QFETCH(QString, query);
        QFETCH(QByteArray, agent);
        QFETCH(bool, clash);
        const Answer account = get(QStringLiteral("/api/v1/user/getSubscribe"), signIn());
        // The panel hands out a full address that names its own port and already carries
        // flag=clash. The test takes only the token from it and adds the row's own query, or the
        // flag could not vary.
        const QUrl address(QString::fromStdString(account.json["data"]["subscribe_url"].get<std::string>()));
        QCOMPARE(address.port(), int(m_panel->port()));
        QVERIFY(address.query().contains(QStringLiteral("flag=clash")));
        const QString token = QUrlQuery(address).queryItemValue(QStringLiteral("token"));
        const Answer answer =
            get(QStringLiteral("/api/v1/client/subscribe?token=") + token + query, {}, agent);
        QCOMPARE(answer.status, 200);
        if (clash) {
            QVERIFY(answer.body.startsWith("proxies:\n"));
            QVERIFY(answer.body.contains("type: socks5"));
            // The usage in the header must match the account's figure. Including "; download=" in
            // the expected start compares the whole number: 12 would not pass for 123.
            const qint64 u = account.json["data"]["u"];
            const QByteArray expected = "upload=" + QByteArray::number(u) + "; download=";
            QVERIFY(answer.userInfo.startsWith(expected));
        } else {
            QVERIFY(answer.userInfo.isEmpty());
            QVERIFY(QByteArray::fromBase64(answer.body).startsWith("ss://"));
        }
        // This path is guarded by the token in the query and not by the header, and a wrong one
        // gives 403 whatever the flag says.
        QCOMPARE(get(QStringLiteral("/api/v1/client/subscribe?token=wrong&flag=clash")).status, 403);
    }

    // A plan bought with a coupon, part paid from the balance, the rest on the payment page.
    void purchase() {
        const QByteArray token = signIn();
        // Amounts are whole hundredths, so 15.00 is 1500. This copy from before the order is what
        // the later balance and expiry are compared with.
        const Json before = get(QStringLiteral("/api/v1/user/info"), token).json["data"];
        const Answer saved =
            post(QStringLiteral("/api/v1/user/order/save"),
                 "{\"plan_id\": 1, \"period\": \"month_price\", \"coupon_code\": \"DEMO10\"}", token);
        QCOMPARE(saved.status, 200);
        const std::string tradeNo = saved.json["data"];
        const QByteArray trade =
            QByteArray::fromStdString(Json({{"trade_no", tradeNo}, {"method", 1}}).dump());
        // A second order is refused while the first is unpaid; the message says to try again later
        // or to cancel the open one.
        QVERIFY((post(QStringLiteral("/api/v1/user/order/save"),
                      "{\"plan_id\": 2, \"period\": \"onetime_price\"}", token)
                     .json["message"]) == "您有未付款或开通中的订单，请稍后再试或将其取消");
        // The newest order comes first in the list, so index 0 is the one just saved.
        const Json order = get(QStringLiteral("/api/v1/user/order/fetch"), token).json["data"][0];
        QVERIFY((order["discount_amount"]) == 150);              // 10 % of 15.00
        QVERIFY((order["balance_amount"]) == before["balance"]); // the balance of 10.00 goes first
        // 1500 less the discount of 150 leaves 1350; with the balance of 1000 taken off, 350
        // remains to be paid.
        QVERIFY((order["total_amount"]) == 1350 - before["balance"].get<qint64>());

        const Answer checkout = post(QStringLiteral("/api/v1/user/order/checkout"), trade, token);
        // Type 1 means that "data" is the address of a payment page; the QR method further down
        // answers with type 0.
        QVERIFY((checkout.json["type"]) == 1);
        const QUrl page(QString::fromStdString(checkout.json["data"].get<std::string>()));
        const QString check =
            QStringLiteral("/api/v1/user/order/check?trade_no=") + QString::fromStdString(tradeNo);
        QVERIFY((get(check, token).json["data"]) == 0);
        QVERIFY(get(page.path()).body.contains("<form method=\"post\">"));
        // Asked again after the page was opened: looking at it must not pay the order, only
        // posting its form does.
        QVERIFY((get(check, token).json["data"]) == 0);
        // Left empty on purpose: the payment page takes the form without the user's token.
        HttpRequestOptions form;
        QVERIFY(fakes::waitFor(m_http->post(page, {}, "application/x-www-form-urlencoded", form)).isOk());
        QVERIFY((get(check, token).json["data"]) == 3);
        const Json after = get(QStringLiteral("/api/v1/user/info"), token).json["data"];
        QVERIFY((after["balance"]) == 0);
        // A month is 30 days, or 2,592,000 seconds, added to the old expiry and not to the current
        // time, so the days left are kept.
        QVERIFY((after["expired_at"].get<qint64>()) == before["expired_at"].get<qint64>() + 30 * 24 * 3600);

        // A deposit, paid in full from nothing: the QR method; then cancelled, which the panel allows.
        const Answer deposit =
            post(QStringLiteral("/api/v1/user/order/save"),
                 "{\"period\": \"deposit\", \"deposit_amount\": 5000, \"plan_id\": 0}", token);
        // The same body serves the checkout and the cancellation, which both find the order by its
        // "trade_no". The deposit of 5000 is 50.00.
        const QByteArray pay =
            QByteArray::fromStdString(Json({{"trade_no", deposit.json["data"]}, {"method", 2}}).dump());
        QVERIFY((post(QStringLiteral("/api/v1/user/order/checkout"), pay, token).json["type"]) == 0);
        QCOMPARE(post(QStringLiteral("/api/v1/user/order/cancel"), pay, token).status, 200);
        // Status 2 is a cancelled order, beside 0 for unpaid and 3 for finished.
        QVERIFY((get(QStringLiteral("/api/v1/user/order/fetch"), token).json["data"][0]["status"]) == 2);
    }

    // Registration with the code the panel printed, through an invitation; then a restart keeps
    // the account, and a panel killed while it writes leaves a state it can start from.
    void registrationAndState() {
        const QByteArray ask = "{\"email\": \"new@example.com\"}";
        QCOMPARE(post(QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), ask).status, 200);
        QCOMPARE(post(QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), ask).status, 500); // too soon
        // The code comes from what the panel prints, which may reach the test after the HTTP
        // answer, so it has to be waited for.
        QTRY_VERIFY(m_panel->emailCode(QStringLiteral("new@example.com")).has_value());
        const std::string code = m_panel->emailCode(QStringLiteral("new@example.com"))->toStdString();
        // The message expected for this body says that the e-mail code is wrong. The refusal must
        // not use the real code up, since the registration below still needs it.
        const Json wrongCode = {
            {"email", "new@example.com"}, {"password", "new-password"}, {"email_code", "000000x"}};
        QVERIFY((post(QStringLiteral("/api/v1/passport/auth/register"),
                      QByteArray::fromStdString(wrongCode.dump()))
                     .json["message"]) == "邮箱验证码有误");
        // The code is a real one, but the address lies outside the allowed domains, and the
        // message must name the suffix as the reason.
        const Json outsider = {
            {"email", "new@elsewhere.test"}, {"password", "new-password"}, {"email_code", code}};
        QVERIFY((post(QStringLiteral("/api/v1/passport/auth/register"),
                      QByteArray::fromStdString(outsider.dump()))
                     .json["message"]) == "邮箱后缀不处于白名单中");
        const Json body = {{"email", "new@example.com"},
                           {"password", "new-password"},
                           {"email_code", code},
                           {"invite_code", "DEMOINV1"}};
        const Answer registered =
            post(QStringLiteral("/api/v1/passport/auth/register"), QByteArray::fromStdString(body.dump()));
        QCOMPARE(registered.status, 200);
        QVERIFY(registered.json["data"]["auth_data"].is_string());

        // Started again on the same state: the sign-in after it succeeds only if the new account
        // was written to the state file and read back.
        QVERIFY(m_panel->start());
        QVERIFY(!signIn("new@example.com", "new-password").isEmpty());
        const Json invite = get(QStringLiteral("/api/v1/user/invite/fetch"), signIn()).json["data"];
        // The list is read as the demo user, who owns the invitation code, so the count shows that
        // the registration was credited to it.
        QVERIFY((invite["stat"][0]) == 2); // the seeded friend and the new account

        // Writes as fast as the panel takes them, then a kill without warning.
        const QByteArray token = signIn();
        // Each save replaces the file: a new file (another file or a later time) is a write that landed.
        const auto fileId = [this] {
            // Inode and modification time, down to the nanosecond, identify one saved version of
            // the file. A missing file gives all zeros, which differs from any real one, so its
            // first appearance counts as a write too.
            struct stat info {};
            if (::stat(QFile::encodeName(m_panel->stateFile()).constData(), &info) != 0)
                return std::tuple<ino_t, time_t, long>{};
            return std::tuple<ino_t, time_t, long>{info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        };
        const auto before = fileId();
        // None of the 40 requests is waited for, so they overlap the kill. The value alternates
        // between 0 and 1, so each request asks for a change from the one before.
        for (int i = 0; i < 40; ++i)
            m_http->post(m_panel->url(QStringLiteral("/api/v1/user/update")),
                         i % 2 ? QByteArray("{\"auto_renewal\": 1}") : QByteArray("{\"auto_renewal\": 0}"),
                         "application/json", withToken(token));
        // Without this wait the kill could come before anything was written, and the test would
        // prove nothing about interrupted saves.
        QTRY_VERIFY_WITH_TIMEOUT(fileId() != before, 10000);
        m_panel->kill();
        QFile file(m_panel->stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is read before the panel starts again, so this judges what the kill left
        // behind: a half-written file would not parse to an object.
        QVERIFY(Json::parse(file.readAll().toStdString(), nullptr, false).is_object());
        QVERIFY(m_panel->start());
        QVERIFY(!signIn("new@example.com", "new-password").isEmpty());
    }

    // A request whose header announces more than the panel takes is answered as soon as its
    // header is read, without waiting for (or gathering) the body.
    void oversizedRequests_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("status");
        // Ends after a header line and without the blank line, so each row decides whether and how
        // the header is finished.
        const QByteArray request = "POST /api/v1/passport/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\n";
        // 52,428,800 bytes are announced but only 64 KiB follow. A panel that waited for the whole
        // body would never answer.
        QTest::newRow("50 MiB body announced")
            << request + "Content-Length: 52428800\r\n\r\n" + QByteArray(64 * 1024, '[') << QByteArray("413");
        // The chunk size 10000 is hexadecimal, 65,536 bytes, which matches the 64 KiB sent. No
        // closing chunk follows, so the total length stays open.
        QTest::newRow("body of unknown length")
            << request + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + QByteArray(64 * 1024, '[')
            << QByteArray("411");
        QByteArray endless = request;
        // 40 lines of a little over 1,000 bytes come to more than 40,000 bytes, and the blank line
        // that would end the header never comes.
        for (int i = 0; i < 40; ++i)
            endless += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'x') + "\r\n";
        QTest::newRow("header without end") << endless << QByteArray("431");
    }
    void oversizedRequests() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, status);
        QSslSocket socket;
        trustDemoAuthority(socket);
        QByteArray received;
        // Collected as it arrives, because the answer may come in pieces and the checks below look
        // at its start.
        connect(&socket, &QIODevice::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_panel->port());
        QTRY_VERIFY(socket.isEncrypted());
        // Written on a raw socket, since these requests are broken or incomplete and have to reach
        // the panel byte for byte.
        socket.write(head);
        QTRY_VERIFY(received.startsWith(QByteArray("HTTP/1.1 " + status)));
        // The test never closes the socket itself, so reaching this state means that the panel
        // ended the connection.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!signIn().isEmpty());
    }

    // Connections that never start TLS do not fill the panel's queue, and none stays open silent.
    void silentConnections() {
        // The sockets are kept to the end of the test, because destroying one would close its
        // connection and free its place at the panel.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 120; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, m_panel->port());
        }
        std::optional<int> status;
        // The pointers are passed as parameters and not captured: the lambda is a temporary that
        // is gone after this statement, while a coroutine keeps its parameters until it ends.
        auto request = [](TstDemoPanel *self, std::optional<int> *out) -> QCoro::Task<> {
            const HttpReply reply = co_await self->m_http->get(
                self->m_panel->url(QStringLiteral("/config.json")), self->withToken({}));
            *out = self->take(reply).status;
        }(this, &status);
        // The default wait of five seconds is shorter than the client's own 15 s, so an answer
        // held up behind the silent connections fails here.
        QTRY_VERIFY(status.has_value());
        QCOMPARE(*status, 200);

        // A connection that never starts TLS, and one that finishes it and then sends nothing, are
        // closed by the panel.
        QTcpSocket plain;
        QSslSocket tls;
        trustDemoAuthority(tls);
        plain.connectToHost(QHostAddress::LocalHost, m_panel->port());
        tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_panel->port());
        // Both must be fully open first. A new socket starts out unconnected, so the checks below
        // would otherwise pass before anything had happened.
        QTRY_VERIFY(plain.state() == QAbstractSocket::ConnectedState && tls.isEncrypted());
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(tls.state(), QAbstractSocket::UnconnectedState, 30'000);
    }

    // A second start on a port that is taken ends at once and names the port and what holds it:
    // plainly a demo panel from an earlier run when it is one (this test's panel), or the other
    // program (this test) with its process id.
    void takenPort_data() {
        QTest::addColumn<QString>("option");
        // Chooses the holder of the port and with it the message expected: the panel started by
        // init, or a listener inside this test process.
        QTest::addColumn<bool>("heldByPanel");
        QTest::newRow("panel port held by a demo panel") << QStringLiteral("--port") << true;
        QTest::newRow("node port held by another program") << QStringLiteral("--http-proxy-port") << false;
        QTest::newRow("node port held by a demo panel") << QStringLiteral("--socks-proxy-port") << true;
    }

    void takenPort() {
        QFETCH(QString, option);
        QFETCH(bool, heldByPanel);
        QTcpServer other;
        // Port 0 lets the system pick a free port, and the server holds it until the test function
        // returns.
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        quint16 taken = other.serverPort();
        qint64 holder = QCoreApplication::applicationPid();
        if (heldByPanel) {
            // The panel prints the ports of its two nodes when it starts. The first group is the
            // HTTP port, the second the SOCKS5 port.
            static const QRegularExpression nodes(
                QStringLiteral("HTTP 127\\.0\\.0\\.1:(\\d+), SOCKS5 127\\.0\\.0\\.1:(\\d+)"));
            const QRegularExpressionMatch ports = nodes.match(m_panel->output());
            QVERIFY(ports.hasMatch());
            // The row for "--port" takes the panel's main port; the other row held by a panel
            // takes the SOCKS5 port, the second group.
            taken = option == u"--port" ? m_panel->port() : quint16(ports.captured(2).toUInt());
            holder = m_panel->processId();
        }

        // A state directory of its own keeps the second panel away from the state of the one
        // already running.
        const QTemporaryDir state;
        const QString tls = testing::buildDir() + QStringLiteral("/demo-panel");
        QProcess second;
        // Only the option under test is given a port, the taken one; the certificate and key come
        // from the build directory.
        second.start(testing::binDir() + QStringLiteral("/demo-panel"),
                     {QStringLiteral("--state-dir"), state.path(), QStringLiteral("--cert"),
                      tls + QStringLiteral("/server.crt"), QStringLiteral("--key"),
                      tls + QStringLiteral("/server.key"), option, QString::number(taken)});
        // The second panel has to end by itself, and with exit code 1. One that kept running or
        // trying again would fail at this wait.
        QVERIFY(second.waitForFinished(30'000));
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        const QString where = QStringLiteral("127.0.0.1:") + QString::number(taken);
        QVERIFY2(said.contains(where + QStringLiteral(": The bound address is already in use")),
                 qPrintable(said));
        // A leftover panel is named with the command that stops it, any other program with its
        // process name. In the first text arg() fills both places marked %1 with the same process
        // id.
        const QString named =
            heldByPanel
                ? where + QStringLiteral(" is held by a demo panel left running by an earlier run "
                                         "(process %1): stop it (kill %1)")
                              .arg(holder)
                : where + QStringLiteral(" is held by the process %1 (tst_demo_panel): stop that process")
                              .arg(holder);
        QVERIFY2(said.contains(named), qPrintable(said));
        // The failed start must leave the panel that was already running alone.
        QVERIFY(m_panel->isRunning());
    }
};

QTEST_GUILESS_MAIN(TstDemoPanel)
#include "tst_demo_panel.moc"
