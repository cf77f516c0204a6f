// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/error_helper.h"
#include "foundation/http/http_error.h"

#include <QTest>
#include <stdexcept>

using namespace ravik;
using Kind = HttpError::Kind;
using Cause = HttpError::Cause;
using namespace std::chrono_literals;

namespace {
// The expected texts, compared character for character: a change of wording in the helper has to
// be made here too.
const QString kConnection = QStringLiteral("网络连接失败，请检查网络设置");
const QString kTimeout = QStringLiteral("网络请求超时，请稍后重试");
const QString kOffline = QStringLiteral("无法连接到网络，请检查网络连接");
const QString kSecure = QStringLiteral("安全连接失败，请检查网络环境");
const QString kResolve = QStringLiteral("无法解析服务器地址，请检查网络");
// For a text that starts as an HTTP client error but fits no group; other texts that fit none get
// the general one below.
const QString kRequest = QStringLiteral("网络请求失败，请稍后重试");
const QString kGeneral = QStringLiteral("操作失败，请稍后重试");
} // namespace

// Checks the sentence shown to the user for three kinds of input: plain strings, HttpError values
// and standard exceptions. Nothing is sent over a network; the errors are built in place.
class TestErrorHelper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void friendlyMessage_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");

        // Messages the panel wrote for the user.
        QTest::newRow("panel chinese") << "V2BoardException: 邮箱已被注册"
                                       << "邮箱已被注册";
        // The prefix is dropped and the rest is shown as it is, in English, not replaced by one of
        // the fixed sentences.
        QTest::newRow("exception invalid coupon") << "Exception: Invalid coupon code"
                                                  << "Invalid coupon code";
        // "connection refused" alone would give the connection sentence; the Chinese characters
        // make the whole text a message for the user. The blanks at its end are trimmed.
        QTest::newRow("chinese wins over network words") << "Error: connection refused 服务器维护中  "
                                                         << "connection refused 服务器维护中";
        QTest::newRow("error prefix with blanks") << "Error:    Plan quota reached   "
                                                  << "Plan quota reached";
        // Several prefixes are stripped one after the other when they stand in this order.
        QTest::newRow("prefixes in order") << "V2BoardException: Exception: Error: balance low"
                                           << "balance low";
        // "Error: " in the middle of a text is part of the message and stays.
        QTest::newRow("prefix only at start") << "Oops Error: coupon used"
                                              << "Oops Error: coupon used";
        QTest::newRow("prefix case as written") << "error: coupon used"
                                                << "error: coupon used";
        // Without its colon the name is no prefix, so nothing is stripped and the text comes back
        // unchanged.
        QTest::newRow("type name alone") << "V2BoardException"
                                         << "V2BoardException";
        // Has the look of a TLS failure, yet it comes back as written, first word included:
        // "HandshakeException: " is not among the prefixes taken off.
        QTest::newRow("certificate with invalid is business") << "HandshakeException: certificate invalid"
                                                              << "HandshakeException: certificate invalid";

        // Network failures by keyword, in group order.
        QTest::newRow("refused") << "SocketException: Connection refused (OS Error: errno = 111)"
                                 << kConnection;
        // Holds words of two groups, lookup and timeout; the connection group is tried first and
        // decides.
        QTest::newRow("lookup before timeout") << "Failed host lookup: x (timeout)" << kConnection;
        QTest::newRow("receive timeout") << "The request timed out" << kTimeout;
        // Contains "connection" as well, but the offline sentence must win over the connection
        // one.
        QTest::newRow("offline") << "No Internet connection" << kOffline;
        QTest::newRow("tls") << "TlsException: handshake failed" << kSecure;
        QTest::newRow("resolve") << "getaddrinfo ENOTFOUND" << kResolve;
        QTest::newRow("plain programming error") << "Null check operator used on a null value" << kGeneral;
        // Empty input still gives a sentence to show, never an empty message.
        QTest::newRow("empty") << "" << kGeneral;

        // Client errors that match no group: by the word connection.
        QTest::newRow("client error with connection")
            << "HttpError [unknown]: connection reset" << kConnection;
        // The same prefix as the row above, but no word of a group and no "connection": the
        // request sentence is what remains.
        QTest::newRow("client error without") << "HttpError [bad response]: HTTP status 502" << kRequest;
        // The word "connection" counts only in a client error; in any other text it leads to the
        // general sentence.
        QTest::newRow("not a client error") << "Something about a connection" << kGeneral;
    }
    void friendlyMessage() {
        QFETCH(QString, error);
        QFETCH(QString, expected);
        QCOMPARE(ErrorHelper::getFriendlyMessage(error), expected);
    }

    // Every text the HTTP clients make is classified as its kind: none of them carries a word
    // that would make it read as the panel's own message.
    void httpErrorTexts_data() {
        QTest::addColumn<HttpError>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bad url") << HttpError(Kind::badUrl) << kRequest;
        QTest::newRow("redirect scheme") << HttpError(Kind::badUrl, Cause::redirectScheme) << kRequest;
        QTest::newRow("redirect downgrade") << HttpError(Kind::badUrl, Cause::redirectDowngrade) << kRequest;
        // The same kind with and without a known limit: the two texts may differ, but both have to
        // read as a time-out.
        QTest::newRow("connect timeout") << HttpError::timeout(Kind::connectionTimeout, 15s) << kTimeout;
        QTest::newRow("connect timeout unknown") << HttpError(Kind::connectionTimeout) << kTimeout;
        QTest::newRow("receive timeout") << HttpError::timeout(Kind::receiveTimeout, 30s) << kTimeout;
        // A limit that is not a whole number of seconds, so that its different wording is
        // classified too.
        QTest::newRow("whole-answer timeout") << HttpError::timeout(Kind::receiveTimeout, 2500ms) << kTimeout;
        QTest::newRow("bad certificate") << HttpError(Kind::badCertificate) << kSecure;
        QTest::newRow("tls failure") << HttpError(Kind::tlsFailure) << kSecure;
        // One kind with each of its causes and then with none; whatever the cause adds to the
        // text, the connection sentence must come out.
        QTest::newRow("refused") << HttpError(Kind::connectionError, Cause::refused) << kConnection;
        QTest::newRow("closed") << HttpError(Kind::connectionError, Cause::closed) << kConnection;
        QTest::newRow("host lookup") << HttpError(Kind::connectionError, Cause::hostLookup) << kConnection;
        QTest::newRow("unreachable") << HttpError(Kind::connectionError, Cause::unreachable) << kConnection;
        QTest::newRow("proxy") << HttpError(Kind::connectionError, Cause::proxy) << kConnection;
        QTest::newRow("other connection") << HttpError(Kind::connectionError) << kConnection;
        QTest::newRow("status 404") << HttpError::status(404) << kRequest;
        QTest::newRow("status 500") << HttpError::status(500) << kRequest;
        QTest::newRow("malformed") << HttpError(Kind::badResponse) << kRequest;
        QTest::newRow("redirects") << HttpError(Kind::badResponse, Cause::redirects) << kRequest;
        // 64 MiB, given in bytes. The text speaks of a size, which must not make it pass for a
        // message of the panel.
        QTest::newRow("too large") << HttpError::tooLarge(64 * 1024 * 1024) << kRequest;
        QTest::newRow("cancelled") << HttpError(Kind::cancelled) << kRequest;
        QTest::newRow("unknown") << HttpError(Kind::unknown) << kRequest;
    }
    void httpErrorTexts() {
        QFETCH(HttpError, error);
        QFETCH(QString, expected);
        // The fallback to the request sentence depends on this start, so a change of the text's
        // form shows here first, not as a wrong sentence below.
        QVERIFY(error.toText().startsWith(u"HttpError ["));
        QCOMPARE(ErrorHelper::getFriendlyMessage(error), expected);
    }

    void exceptionsByText() {
        // The exception goes in as an object; its what() text gets the same treatment as a string,
        // with "Exception: " stripped.
        QCOMPARE(ErrorHelper::getFriendlyMessage(std::runtime_error("Exception: already subscribed")),
                 QStringLiteral("already subscribed"));
    }
};

// Runs with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestErrorHelper)
#include "tst_error_helper.moc"
