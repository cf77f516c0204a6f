// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in frame's rules and the header's logic as tables: the e-mail domains, the full
// address, the form checks in their order, the update offer and the chat address.
#include "auth_rules.h"
#include "header_actions.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace ravik;

// Checks the pure functions behind the sign-in form and the header by comparing their results with
// fixed values, without a window, a server or a running client. Qt Test pairs a slot with the one
// of the same name ending in `_data`: the latter adds columns and rows, and the former runs once
// per row and reads the values back by column name with QFETCH. A column's name and type must
// therefore match in both, and each row must fill the columns in their order. Form errors are
// compared as message keys, with an empty text meaning that the input passed.
class TstAuthRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tells apart three states that look alike: not initialised and an empty configuration both
    // give the default domains, while a filled configuration without a usable list gives none.
    void emailSuffixes_data() {
        QTest::addColumn<bool>("initialized");
        QTest::addColumn<QVariantMap>("siteConfig");
        QTest::addColumn<QStringList>("expected");
        const QStringList defaults = AuthRules::defaultEmailSuffixes();
        // The 42 is an integer on purpose: an entry that is not text has to come back as "42" and
        // not be dropped.
        const QVariantMap withList{
            {QStringLiteral("email_suffix"), QVariantList{QStringLiteral("a.com"), 42}}};
        const QVariantMap withoutList{{QStringLiteral("is_email_verify"), 1}};
        // The list is handed over here as well, so the row shows that the flag decides before the
        // configuration is read.
        QTest::newRow("not initialised") << false << withList << defaults;
        QTest::newRow("empty configuration") << true << QVariantMap() << defaults;
        QTest::newRow("list, numbers as text")
            << true << withList << QStringList{QStringLiteral("a.com"), QStringLiteral("42")};
        QTest::newRow("no whitelist") << true << withoutList << QStringList();
        // A single text is not taken for a list of one: "a.com" under the key gives no domains at
        // all.
        QTest::newRow("not a list") << true
                                    << QVariantMap{{QStringLiteral("email_suffix"), QStringLiteral("a.com")}}
                                    << QStringList();
    }
    void emailSuffixes() {
        QFETCH(bool, initialized);
        QFETCH(QVariantMap, siteConfig);
        QFETCH(QStringList, expected);
        QCOMPARE(AuthRules::emailSuffixes(initialized, siteConfig), expected);
    }

    // The fallback must stay the first default, whatever the domains are; the size check makes a
    // change to the list show up here.
    void defaults() {
        QCOMPARE(AuthRules::defaultEmailSuffixes().size(), 4);
        QCOMPARE(AuthRules::fallbackSuffix(), AuthRules::defaultEmailSuffixes().constFirst());
    }

    void fullEmail() {
        const QStringList suffixes{QStringLiteral("a.com"), QStringLiteral("b.com")};
        // An invalid QVariant stands for no domain chosen, and the first of the offered ones is
        // then used.
        QCOMPARE(AuthRules::registerEmail(QStringLiteral(" me "), suffixes, QVariant()),
                 QStringLiteral("me@a.com"));
        QCOMPARE(AuthRules::registerEmail(QStringLiteral("me"), suffixes, QStringLiteral("b.com")),
                 QStringLiteral("me@b.com"));
        // A plain field: the address as typed, trimmed, no "@" added.
        QCOMPARE(AuthRules::registerEmail(QStringLiteral(" me@c.org "), {}, QVariant()),
                 QStringLiteral("me@c.org"));
        QCOMPARE(AuthRules::resetEmail(QStringLiteral(" me "), AuthRules::fallbackSuffix()),
                 QStringLiteral("me@") + AuthRules::fallbackSuffix());
    }

    // Rows with several faults fix the order of the checks: e-mail, code, password present,
    // password length, confirmation. Only the first fault is reported.
    void passwordForm_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all empty: e-mail first") << ""
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "auth_emailRequired";
        QTest::newRow("blank e-mail") << "   "
                                      << "123456"
                                      << "secret1"
                                      << "secret1"
                                      << "auth_emailRequired";
        QTest::newRow("blank code") << "me"
                                    << " "
                                    << "secret1"
                                    << "secret1"
                                    << "auth_codeRequired";
        QTest::newRow("no password") << "me"
                                     << "1"
                                     << ""
                                     << ""
                                     << "auth_passwordRequired";
        QTest::newRow("5 characters") << "me"
                                      << "1"
                                      << "12345"
                                      << "12345"
                                      << "auth_passwordTooShort";
        // "12345" is both too short and different from "x"; the length has to win.
        QTest::newRow("short before mismatch") << "me"
                                               << "1"
                                               << "12345"
                                               << "x"
                                               << "auth_passwordTooShort";
        QTest::newRow("6 characters") << "me"
                                      << "1"
                                      << "123456"
                                      << "123456"
                                      << "";
        // Two digits and four spaces make six characters. Trimming the password would leave two
        // and turn this row into a length error.
        QTest::newRow("spaces count") << "me"
                                      << "1"
                                      << "  12  "
                                      << "  12  "
                                      << "";
        QTest::newRow("trailing space in confirmation") << "me"
                                                        << "1"
                                                        << "secret1"
                                                        << "secret1 "
                                                        << "auth_passwordMismatch";
        // The length is counted in UTF-16 units: four digits plus the two units of U+1F600 make 6,
        // which is just enough, though a reader sees five characters.
        QTest::newRow("surrogate pair counts twice") << "me"
                                                     << "1"
                                                     << "1234\U0001F600"
                                                     << "1234\U0001F600"
                                                     << "";
    }
    void passwordForm() {
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, expected);
        QCOMPARE(AuthRules::passwordFormError(email, code, password, confirm), expected);
    }

    void loginAndSendChecks() {
        QCOMPARE(AuthRules::loginError({}, QStringLiteral("x")), QStringLiteral("auth_fillAllFields"));
        QCOMPARE(AuthRules::loginError(QStringLiteral("x"), {}), QStringLiteral("auth_fillAllFields"));
        // Emptiness is tested as typed; the form of the address on the trimmed text.
        QCOMPARE(AuthRules::loginError(QStringLiteral("  "), QStringLiteral("x")),
                 QStringLiteral("auth_emailInvalid"));
        QCOMPARE(AuthRules::loginError(QStringLiteral(" demo@example.com "), QStringLiteral("x")), QString());
        // Each entry breaks the address in another way. A mismatch ends the function at that
        // entry, and the report shows the two message keys, not the address that caused it.
        for (const char *malformed : {"demo", "demo@", "@example.com", "demo@example", "de mo@example.com",
                                      "demo@exa@mple.com", "demo@.com", "demo@example."})
            QCOMPARE(AuthRules::loginError(QLatin1String(malformed), QStringLiteral("x")),
                     QStringLiteral("auth_emailInvalid"));
        // 300 letters and the 12 characters of "@example.com" make 312. The form is otherwise that
        // of an accepted address, so this row covers the length alone.
        QCOMPARE(
            AuthRules::loginError(QString(300, u'a') + QStringLiteral("@example.com"), QStringLiteral("x")),
            QStringLiteral("auth_emailInvalid"));
        // Blank text counts as missing here, whereas the sign-in check above calls the same kind
        // of input invalid.
        QCOMPARE(AuthRules::sendCodeError(QStringLiteral("  ")), QStringLiteral("auth_emailRequired"));
        QCOMPARE(AuthRules::sendCodeError(QStringLiteral("me")), QString());
    }

    // The offer depends on the version texts being different, not on which is higher, so "0.0.1"
    // and "v1.0.0" are both offered against "1.0.0".
    void updateOffer_data() {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        const QString url = QStringLiteral("https://example.com/setup.exe");
        QTest::newRow("newer") << "9.9.9" << url << true;
        QTest::newRow("lower is offered too") << "0.0.1" << url << true;
        QTest::newRow("same") << "1.0.0" << url << false;
        QTest::newRow("no version") << "" << url << false;
        QTest::newRow("no address") << "9.9.9"
                                    << "" << false;
        QTest::newRow("text differs only by a v") << "v1.0.0" << url << true;
    }
    void updateOffer() {
        QFETCH(QString, latest);
        QFETCH(QString, url);
        QFETCH(bool, offered);
        // The running version is fixed here; the "same" row relies on this very text.
        QCOMPARE(HeaderActions::isUpdateOffered(latest, url, QStringLiteral("1.0.0")), offered);
    }

    void chatUrl_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("value"); // the website_id read back; empty: no address
        QTest::newRow("plain") << QVariant(QStringLiteral("abc-123")) << "abc-123";
        QTest::newRow("number") << QVariant(12345) << "12345";
        // Unescaped, the "&" would begin a second query item and the "#" a fragment, cutting the
        // id short.
        QTest::newRow("query syntax") << QVariant(QStringLiteral("a&b=c#d?e/f")) << "a&b=c#d?e/f";
        // The "%20" is part of the id and must come back as three characters, not as a space.
        QTest::newRow("spaces and percent") << QVariant(QStringLiteral("a b%20")) << "a b%20";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("absent") << QVariant() << "";
        // Unlike the absent id, this is a valid QVariant, so the key does get into the
        // configuration with a null value.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
    }
    void chatUrl() {
        QFETCH(QVariant, id);
        QFETCH(QString, value);
        QVariantMap config{{QStringLiteral("invite_url"), QStringLiteral("https://example.com/")}};
        // False for the "absent" row alone, which leaves the key out altogether.
        if (id.isValid())
            config.insert(QStringLiteral("crisp_website_id"), id);
        const QString address = HeaderActions::chatUrl(config);
        // Without an id there must be no address at all, and the checks below would fail on an
        // empty one.
        if (value.isEmpty()) {
            QVERIFY(address.isEmpty());
            return;
        }
        // Strict parsing rejects a badly escaped address, where the tolerant mode would quietly
        // repair it.
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), HeaderActions::chatHost);
        QCOMPARE(url.path(), QStringLiteral("/chat/embed/"));
        QVERIFY(!url.hasFragment());
        const QUrlQuery query(url);
        // One item proves that nothing in the id was read as a separator.
        QCOMPARE(query.queryItems().size(), 1);
        // Full decoding is needed to compare with the raw id, since the default form can leave
        // characters such as the percent sign escaped.
        QCOMPARE(query.queryItemValue(QStringLiteral("website_id"), QUrl::FullyDecoded), value);
    }
};

QTEST_MAIN(TstAuthRules)
#include "tst_auth_rules.moc"
