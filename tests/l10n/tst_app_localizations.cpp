// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue: locale names and the rule that finds a table for one, loading and what it
// installs, the English fallback, the look-up by name, the choice among the supported locales and
// the switch; the accessors against the catalogue, and each language table against the key set
// it must hold and the texts given for it (tests/fixtures/l10n/given_texts.tsv).
#include "l10n/app_localization_delegate.h"
#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"
#include "l10n/messages_all.h"
#include "test_paths.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace ravik;

namespace {

// Checks the localisation layer from locale names up to the language tables. Pure name functions
// come first, then the loading of tables, both into registries made by a test and into the one
// shared catalogue, then the choice among supported locales, and last the accessors and tables
// against the catalogue's entries. Helpers at the top state which keys each table may lack and
// read any text by its key, so the slots can walk the whole catalogue. The catalogue keeps the
// language of the last load, which makes the load at the start of a test part of its check.
LocaleTag tag(const char *language, const char *script = nullptr, const char *country = nullptr) {
    LocaleTag locale{QString::fromLatin1(language), std::nullopt, std::nullopt};
    if (script)
        locale.scriptCode = QString::fromLatin1(script);
    // The pointer is tested, not the text: an empty string sets a country that is there but empty,
    // which localeNames_data() treats as a different input from an absent one.
    if (country)
        locale.countryCode = QString::fromLatin1(country);
    return locale;
}

// A locale no table fits, so every text is its English default.
LocaleTag noTable() {
    // Neither "fr" nor a part of it names a table, so loading it also clears away the language an
    // earlier test left behind.
    return tag("fr");
}

// Keys that only the Russian table holds, and the purchase-flow keys that only the English,
// Simplified Chinese and Russian tables hold.
const QStringList &onlyRussian() {
    // Built once and returned by reference. keySets() takes these two keys out of what every table
    // but the Russian one must hold.
    static const QStringList keys = {QStringLiteral("v2board_orderPaid"),
                                     QStringLiteral("v2board_threeYearPrice")};
    return keys;
}

// The pieces of the literal are joined before the split, so each but the last has to end in a
// space; without it two keys would merge into one. The result is 25 keys, which keySets() takes
// out of what zh_TW, ja and ko must hold.
const QStringList &purchaseFlow() {
    static const QStringList keys =
        QStringLiteral(
            "v2board_amountDue v2board_autoDetectPayment v2board_balanceDeduction v2board_buy v2board_buyNow "
            "v2board_buyPlan v2board_cancelOrderFailed v2board_checkFailed v2board_checkingPaymentStatus "
            "v2board_confirm v2board_couponCode v2board_couponDiscount v2board_couponInvalid "
            "v2board_enterCouponCode v2board_orderNo v2board_paymentCompleted v2board_paymentMethod "
            "v2board_paymentNotCompleted v2board_paymentSuccess v2board_paymentSuccessMsg v2board_planPrice "
            "v2board_save v2board_selectPeriod v2board_verify v2board_waitingPayment")
            .split(u' ');
    return keys;
}

// The order counts as well as the names: supportedLocalesInOrder() compares the delegate's list
// with this one, element by element. noEmptyTexts() also walks the tables by it, so a table left
// out here would go unchecked there.
const QStringList &tableNames() {
    static const QStringList names = {QStringLiteral("en"), QStringLiteral("ja"),    QStringLiteral("ko"),
                                      QStringLiteral("ru"), QStringLiteral("zh_CN"), QStringLiteral("zh_TW")};
    return names;
}

// A set swallows duplicates without a sign; a key entered twice is caught in
// everyKeyHasItsAccessorAndEnglish() instead.
QSet<QString> catalogueKeys() {
    QSet<QString> keys;
    for (const CatalogueEntry &entry : catalogueEntries())
        keys.insert(entry.key.toString());
    return keys;
}

// Gives null for a key the catalogue lacks. shown() tests for that, while noEmptyTexts() uses the
// result at once and so relies on each table key being a catalogue key, which keySets() checks.
const CatalogueEntry *entryFor(const QString &key) {
    for (const CatalogueEntry &entry : catalogueEntries()) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// What the catalogue shows for a key in the current language, through its accessor (or the
// look-up by name for the keys without one); `value` goes to a message that takes one.
QString shown(const QString &key, const QString &value = QStringLiteral("3")) {
    // The bracketed markers, here and for a failed call below, make a missing key or method
    // visible in the failed comparison, where an empty string would say little.
    const CatalogueEntry *entry = entryFor(key);
    if (!entry)
        return QStringLiteral("<no such key>");
    AppLocalizations &catalogue = AppLocalizations::current();
    switch (entry->kind) {
    case MessageKind::simple:
        // Read by name through the meta-object. A missing property gives an invalid QVariant and
        // so an empty string, which cannot equal an English text, since those are checked to be
        // non-empty.
        return catalogue.property(key.toLatin1().constData()).toString();
    case MessageKind::argument: {
        QString out;
        // The method is looked up at run time by its name and argument type, and the direct
        // connection runs it within this call, so `out` is filled before it is read. The call
        // returns false when no such method takes a QString.
        const bool called =
            QMetaObject::invokeMethod(&catalogue, key.toLatin1().constData(), Qt::DirectConnection,
                                      Q_RETURN_ARG(QString, out), Q_ARG(QString, value));
        return called ? out : QStringLiteral("<no accessor>");
    }
    case MessageKind::byName:
        return catalogue.byName(key);
    }
    // Each case above returns, so this is reached only by a value outside the three kinds; it
    // keeps the function from ending without a result.
    return {};
}

// Undoes the escapes of a fixture cell: a backslash and n become a line break, a backslash before
// another character gives that character. Two backslashes followed by n therefore give one
// backslash and the letter n, not a line break.
QString unescaped(const QString &cell) {
    QString out;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        // The bound keeps the look ahead inside the cell: a lone backslash at the very end has
        // nothing to escape and is copied as it is.
        if (cell.at(i) == u'\\' && i + 1 < cell.size()) {
            // Steps over the escaped character. Without it the second of two backslashes would be
            // read again and start an escape of its own.
            ++i;
            out += cell.at(i) == u'n' ? QChar(u'\n') : cell.at(i);
        } else {
            out += cell.at(i);
        }
    }
    return out;
}

// One line of the fixture with the escapes of its text already undone, so the text can be compared
// directly once the value is in place.
struct GivenText {
    QString table;
    QString key;
    QString text; // "{}" where the value goes
};

QList<GivenText> givenTexts() {
    QFile file(ravik::testing::fixturesDir() + QStringLiteral("/l10n/given_texts.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<GivenText> rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        // A line with a tab too many or too few is left out; only the total is checked later, in
        // givenTextsVerbatim_data(). Cells are split first and unescaped afterwards, and only the
        // text has escapes.
        if (cells.size() == 3)
            rows.append({cells[0], cells[1], unescaped(cells[2])});
    }
    return rows;
}

} // namespace

// QtTest runs these slots in the order they are declared and fills each one's rows from the slot
// of the same name ending in _data. No init or cleanup slot resets the shared catalogue in
// between, so a new test that reads it has to load its locale first.
class TstAppLocalizations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- locale names and the matching rule ----------------------------------------------

    void localeNames_data() {
        QTest::addColumn<LocaleTag>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("language and country") << tag("zh", nullptr, "CN") << QStringLiteral("zh_CN");
        QTest::newRow("language alone") << tag("en") << QStringLiteral("en");
        // An empty country is not the same as none: it drops the script too and leaves "zh", while
        // the row below with no country at all keeps the script as "zh_Hant".
        QTest::newRow("empty country: language alone") << tag("zh", "Hant", "") << QStringLiteral("zh");
        QTest::newRow("script and country") << tag("zh", "Hant", "TW") << QStringLiteral("zh_Hant_TW");
        QTest::newRow("script, no country") << tag("zh", "Hant") << QStringLiteral("zh_Hant");
        // An empty script, in contrast to an empty country, is merely left out, and the country
        // stays.
        QTest::newRow("empty script") << tag("en", "", "GB") << QStringLiteral("en_GB");
    }

    void localeNames() {
        QFETCH(LocaleTag, locale);
        QFETCH(QString, name);
        QCOMPARE(localeNameOf(locale), name);
    }

    // QLocale always names a country and a script; the script is kept only where it is not the
    // usual one.
    void tagsOfQLocales_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << QStringLiteral("zh_CN");
        QTest::newRow("zh_TW") << QLocale(QLocale::Chinese, QLocale::Taiwan) << QStringLiteral("zh_TW");
        // Built from the language alone, the QLocale fills in the United States as the likely
        // country, so the name is "en_US" and not "en".
        QTest::newRow("English alone") << QLocale(QLocale::English) << QStringLiteral("en_US");
        // Cyrillic is the usual script for Serbian in Serbia, so Latin has to stay in the name to
        // tell the two apart. The Chinese rows above lose theirs because each is the usual one for
        // its country.
        QTest::newRow("unusual script") << QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia)
                                        << QStringLiteral("sr_Latn_RS");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("C");
    }

    // Two conversions run in a row, QLocale to tag and tag to name, so the expected name also pins
    // which parts the first one leaves unset.
    void tagsOfQLocales() {
        QFETCH(QLocale, locale);
        QFETCH(QString, name);
        QCOMPARE(localeNameOf(LocaleTag::fromQLocale(locale)), name);
    }

    void canonicalAndLanguagePart_data() {
        // Together the rows mark out the rule: a hyphen becomes an underscore, and a second part
        // of two or three letters is upper-cased, a longer one kept. So "sr-lat" gives "sr_LAT",
        // but "zh-hant" gives "zh_hant". The language is what stands before the first separator.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("language");
        QTest::newRow("en-us") << QStringLiteral("en-us") << QStringLiteral("en_US") << QStringLiteral("en");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("zh");
        QTest::newRow("long subtag kept")
            << QStringLiteral("zh_Hant_TW") << QStringLiteral("zh_Hant_TW") << QStringLiteral("zh");
        QTest::newRow("three-letter language")
            << QStringLiteral("fil-ph") << QStringLiteral("fil_PH") << QStringLiteral("fil");
        QTest::newRow("three-letter subtag upper-cased")
            << QStringLiteral("sr-lat") << QStringLiteral("sr_LAT") << QStringLiteral("sr");
        QTest::newRow("four-letter subtag kept")
            << QStringLiteral("zh-hant") << QStringLiteral("zh_hant") << QStringLiteral("zh");
        // There is a separator here, but the whole name has only four characters and is kept: the
        // single "u" is not raised as a two-letter country would be.
        QTest::newRow("four characters")
            << QStringLiteral("en_u") << QStringLiteral("en_u") << QStringLiteral("en");
        // The canonical form leaves a name without a separator alone, yet the language part is
        // lower-cased. The "C" row further down is the exception that keeps its capital in both.
        QTest::newRow("upper-case language")
            << QStringLiteral("EN") << QStringLiteral("EN") << QStringLiteral("en");
        QTest::newRow("no separator")
            << QStringLiteral("english") << QStringLiteral("english") << QStringLiteral("english");
        QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("C") << QStringLiteral("C");
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void canonicalAndLanguagePart() {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QFETCH(QString, language);
        QCOMPARE(canonicalizedLocale(name), canonical);
        QCOMPARE(shortLocale(name), language);
        // The candidates are the name as given, its canonical form and its language, in that order
        // and with repeats kept: "zh_CN" gives zh_CN, zh_CN, zh. Look-ups take them in turn, so
        // the closest name has to stand first.
        QCOMPARE(localeCandidates(name), (QStringList{name, canonical, language}));
    }

    // ---- loading ---------------------------------------------------------------------------

    // Which table a locale gets: a name, its canonical form or its language part must name one
    // of the six, so zh alone, zh_HK and zh_Hant_TW get none and show English.
    void loading_data() {
        QTest::addColumn<LocaleTag>("locale");
        QTest::addColumn<bool>("fits");
        // The name the catalogue reports is the canonical form of the locale asked for, not the
        // name of the table: en_GB stays "en_GB" though its table is "en", and zh_HK is reported
        // though it has no table.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("add");
        // This column tells the English table from the English fallback: the table says "Rule",
        // while without a table a look-up by name gives the key itself, "rule". The `add` column
        // cannot, as it reads "Add" in both cases.
        QTest::addColumn<QString>("rule");
        QTest::newRow("zh_CN") << tag("zh", nullptr, "CN") << true << QStringLiteral("zh_CN")
                               << QStringLiteral("添加") << QStringLiteral("规则");
        QTest::newRow("zh_TW") << tag("zh", nullptr, "TW") << true << QStringLiteral("zh_TW")
                               << QStringLiteral("新增") << QStringLiteral("規則");
        QTest::newRow("en_US") << tag("en", nullptr, "US") << true << QStringLiteral("en_US")
                               << QStringLiteral("Add") << QStringLiteral("Rule");
        QTest::newRow("en_GB") << tag("en", nullptr, "GB") << true << QStringLiteral("en_GB")
                               << QStringLiteral("Add") << QStringLiteral("Rule");
        QTest::newRow("ja_JP") << tag("ja", nullptr, "JP") << true << QStringLiteral("ja_JP")
                               << QStringLiteral("追加") << QStringLiteral("ルール");
        QTest::newRow("ko_KR") << tag("ko", nullptr, "KR") << true << QStringLiteral("ko_KR")
                               << QStringLiteral("추가") << QStringLiteral("규칙");
        QTest::newRow("ru_RU") << tag("ru", nullptr, "RU") << true << QStringLiteral("ru_RU")
                               << QStringLiteral("Добавить") << QStringLiteral("Правила");
        // The tag's name is "zh_cn"; canonicalising turns it into "zh_CN" before the tables are
        // searched, and that is also the name reported afterwards.
        QTest::newRow("lower-case country") << tag("zh", nullptr, "cn") << true << QStringLiteral("zh_CN")
                                            << QStringLiteral("添加") << QStringLiteral("规则");
        // The candidates are zh_HK, zh_HK and zh, and none of them names a table. The step from
        // here to Simplified Chinese belongs to the delegate's resolve(), not to loading.
        QTest::newRow("zh_HK") << tag("zh", nullptr, "HK") << false << QStringLiteral("zh_HK")
                               << QStringLiteral("Add") << QStringLiteral("rule");
        QTest::newRow("zh alone") << tag("zh") << false << QStringLiteral("zh") << QStringLiteral("Add")
                                  << QStringLiteral("rule");
        QTest::newRow("zh_SG") << tag("zh", nullptr, "SG") << false << QStringLiteral("zh_SG")
                               << QStringLiteral("Add") << QStringLiteral("rule");
        // The script stays in the name, so the candidates are zh_Hant_TW and zh and the zh_TW
        // table is passed by. resolve_data() has the same tag reaching it.
        QTest::newRow("zh_Hant_TW") << tag("zh", "Hant", "TW") << false << QStringLiteral("zh_Hant_TW")
                                    << QStringLiteral("Add") << QStringLiteral("rule");
        QTest::newRow("fr") << tag("fr") << false << QStringLiteral("fr") << QStringLiteral("Add")
                            << QStringLiteral("rule");
    }

    void loading() {
        QFETCH(LocaleTag, locale);
        QFETCH(bool, fits);
        QFETCH(QString, current);
        QFETCH(QString, add);
        QFETCH(QString, rule);
        // A registry of the row's own starts empty, so the count shows what this one call
        // installed, whatever earlier rows loaded into the shared catalogue.
        MessageRegistry fresh;
        QCOMPARE(initializeMessages(canonicalizedLocale(localeNameOf(locale)), fresh), fits);
        QCOMPARE(fresh.installedTableCount(), fits ? qsizetype(1) : qsizetype(0));

        // Rows without a table are loaded too: the load has to drop the language of the row
        // before, or its texts would still show here in place of the English ones.
        AppLocalizations &catalogue = AppLocalizations::load(locale);
        QCOMPARE(catalogue.localeName(), current);
        QCOMPARE(catalogue.add(), add);
        QCOMPARE(catalogue.byName(QStringLiteral("rule")), rule);
    }

    // en_US installs the English table under "en" alone; zh_CN, en and zh_CN again install two
    // tables, the second zh_CN nothing.
    void installs() {
        MessageRegistry registry;
        QVERIFY(initializeMessages(QStringLiteral("en_US"), registry));
        QCOMPARE(registry.installedNames(), QStringList{QStringLiteral("en")});

        MessageRegistry switching;
        QVERIFY(initializeMessages(QStringLiteral("zh_CN"), switching));
        QVERIFY(initializeMessages(QStringLiteral("en"), switching));
        QCOMPARE(switching.installedTableCount(), qsizetype(2));
        // Taken before zh_CN is asked for again, so that a change among the names would show even
        // with the count still at two.
        const QStringList before = switching.installedNames();
        QVERIFY(initializeMessages(QStringLiteral("zh_CN"), switching));
        QCOMPARE(switching.installedTableCount(), qsizetype(2));
        QCOMPARE(switching.installedNames(), before);

        // A look-up goes by the current name's candidates among what is installed.
        switching.setCurrentLocale(QStringLiteral("en_AU"));
        // Nothing is installed as en_AU, but its last candidate, the language part "en", finds the
        // English table.
        QCOMPARE(switching.lookup(u"v2board_shop")->apply(), QStringLiteral("Shop"));
        switching.setCurrentLocale(QStringLiteral("zh_HK"));
        // zh_HK comes down to "zh", which is not installed, so the result is null although zh_CN
        // is there. Falling back to English is the catalogue's work; the registry only reports
        // that it has nothing.
        QCOMPARE(switching.lookup(u"v2board_shop"), nullptr);
    }

    // An exact search and a search by candidates are kept apart: messagesExistFor() denies ko_KR,
    // while findGeneratedMessagesFor() reaches ko through the language part. zh_HK reaches nothing
    // even that way, because no table is named plain "zh".
    void loaderFindsTablesByExactName() {
        QCOMPARE(messages_all::findExact(QStringLiteral("zh_CN"))->localeName(), QStringLiteral("zh_CN"));
        QCOMPARE(messages_all::findExact(QStringLiteral("zh")), nullptr);
        QVERIFY(messages_all::messagesExistFor(QStringLiteral("ko")));
        QVERIFY(!messages_all::messagesExistFor(QStringLiteral("ko_KR")));
        QCOMPARE(messages_all::findGeneratedMessagesFor(QStringLiteral("ko_KR"))->localeName(),
                 QStringLiteral("ko"));
        QCOMPARE(messages_all::findGeneratedMessagesFor(QStringLiteral("zh_HK")), nullptr);
    }

    // ---- fallback and look-up by name --------------------------------------------------------

    // A key the current table lacks shows English, with its value in place.
    void absentKeyShowsEnglish() {
        // The reference is kept over the later loads, as there is one instance: each load changes
        // what these same accessors return. Japanese lacks both the purchase-flow and the
        // Russian-only keys, and the shop text at the end shows that its table is in force all the
        // same.
        AppLocalizations &catalogue = AppLocalizations::load(tag("ja"));
        QCOMPARE(catalogue.v2board_buyNow(), QStringLiteral("Buy Now"));
        QCOMPARE(catalogue.v2board_paymentMethod(), QStringLiteral("Payment Method"));
        QCOMPARE(catalogue.v2board_buyPlan(QStringLiteral("Pro")), QStringLiteral("Buy Pro"));
        QCOMPARE(catalogue.v2board_orderPaid(), QStringLiteral("Paid"));
        QCOMPARE(catalogue.v2board_threeYearPrice(), QStringLiteral("Three Years"));
        QCOMPARE(catalogue.v2board_shop(), QStringLiteral("ショップ"));

        // Simplified Chinese does hold the purchase flow, so only the two Russian-only keys fall
        // back to English here; the weekly price proves that the table was loaded.
        AppLocalizations::load(tag("zh", nullptr, "CN"));
        QCOMPARE(catalogue.v2board_orderPaid(), QStringLiteral("Paid"));
        QCOMPARE(catalogue.v2board_threeYearPrice(), QStringLiteral("Three Years"));
        QCOMPARE(catalogue.v2board_weeklyPrice(), QStringLiteral("周付"));

        AppLocalizations::load(noTable());
        QCOMPARE(catalogue.v2board_currentBalance(QStringLiteral("12.50")),
                 QStringLiteral("Current Balance: ¥12.50"));
        // An empty value still goes through the message, which leaves the label with the space
        // after its colon.
        QCOMPARE(catalogue.v2board_orderNo(QString()), QStringLiteral("Order No: "));
        // These pairs of keys have similar names but different texts: "tip" against "Tip", and
        // "Confirm" against "OK". Neither key of a pair may stand in for the other.
        QCOMPARE(catalogue.tip(), QStringLiteral("tip"));
        QCOMPARE(catalogue.v2board_tip(), QStringLiteral("Tip"));
        QCOMPARE(catalogue.confirm(), QStringLiteral("Confirm"));
        QCOMPARE(catalogue.v2board_confirm(), QStringLiteral("OK"));
        QCOMPARE(catalogue.v2board_subscriptionExpiredOrTrafficUsed(),
                 QStringLiteral("Your subscription has expired or traffic is exhausted\nPlease purchase or "
                                "renew in the shop"));
    }

    void byName_data() {
        QTest::addColumn<LocaleTag>("locale");
        QTest::addColumn<QStringList>("modes");
        QTest::newRow("zh_CN") << tag("zh", nullptr, "CN")
                               << QStringList{QStringLiteral("规则"), QStringLiteral("全局"),
                                              QStringLiteral("直连")};
        QTest::newRow("zh_TW") << tag("zh", nullptr, "TW")
                               << QStringList{QStringLiteral("規則"), QStringLiteral("全域"),
                                              QStringLiteral("直連")};
        QTest::newRow("en") << tag("en")
                            << QStringList{QStringLiteral("Rule"), QStringLiteral("Global"),
                                           QStringLiteral("Direct")};
        // The three modes have no accessor, so without a table their keys come back as they are,
        // hence the lower-case words.
        QTest::newRow("no table") << noTable()
                                  << QStringList{QStringLiteral("rule"), QStringLiteral("global"),
                                                 QStringLiteral("direct")};
    }

    // The tray's mode labels; an unknown key and a message that needs a value give the key.
    void byName() {
        QFETCH(LocaleTag, locale);
        QFETCH(QStringList, modes);
        AppLocalizations &catalogue = AppLocalizations::load(locale);
        QCOMPARE(
            (QStringList{catalogue.byName(QStringLiteral("rule")), catalogue.byName(QStringLiteral("global")),
                         catalogue.byName(QStringLiteral("direct"))}),
            modes);
        QCOMPARE(catalogue.byName(QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
        // The zh_CN and en tables hold this message, so in those rows the key comes back because
        // byName() is given no value to put in, not because a text is missing.
        QCOMPARE(catalogue.byName(QStringLiteral("v2board_orderNo")), QStringLiteral("v2board_orderNo"));
    }

    // ---- one instance, switching -------------------------------------------------------------

    // The one instance reads the language of the moment; a switch is told once, loading the
    // same locale again tells nothing.
    void oneInstanceFollowsSwitch() {
        AppLocalizations &catalogue = AppLocalizations::load(tag("zh", nullptr, "CN"));
        QCOMPARE(&appLocalizations(), &catalogue);
        // The spy is made after the first load, so the count below starts at nought whatever
        // language the previous slot left behind.
        QSignalSpy switches(&catalogue, &AppLocalizations::languageChanged);
        QCOMPARE(catalogue.cancel(), QStringLiteral("取消"));
        QCOMPARE(&AppLocalizations::load(tag("en")), &catalogue);
        QCOMPARE(catalogue.cancel(), QStringLiteral("Cancel"));
        QCOMPARE(switches.count(), 1);
        AppLocalizations::load(tag("en"));
        QCOMPARE(switches.count(), 1);
        // Going back to a language loaded before is a switch like any other: its table is already
        // installed, but the texts on show change, so the signal comes again.
        AppLocalizations::load(tag("zh", nullptr, "CN"));
        QCOMPARE(catalogue.cancel(), QStringLiteral("取消"));
        QCOMPARE(switches.count(), 2);
    }

    void isSupported_data() {
        QTest::addColumn<LocaleTag>("locale");
        QTest::addColumn<bool>("supported");
        // The language alone decides here: zh_HK counts as supported although loading_data() finds
        // no table for it, since resolve() later turns it into zh_CN.
        QTest::newRow("zh_HK") << tag("zh", nullptr, "HK") << true;
        QTest::newRow("en_GB") << tag("en", nullptr, "GB") << true;
        QTest::newRow("zh alone") << tag("zh") << true;
        QTest::newRow("ja") << tag("ja") << true;
        QTest::newRow("fr") << tag("fr") << false;
    }

    void isSupported() {
        QFETCH(LocaleTag, locale);
        QFETCH(bool, supported);
        QCOMPARE(AppLocalizationDelegate::isSupported(locale), supported);
        // Replacing one delegate by another is no reason to load again. The answer does not depend
        // on the row.
        QVERIFY(!AppLocalizationDelegate::shouldReload(AppLocalizationDelegate()));
    }

    void resolve_data() {
        // The rows follow the order of preference: the exact locale, then language and country,
        // then the language, then the country, and en when nothing fits.
        QTest::addColumn<LocaleTag>("requested");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("exact") << tag("zh", nullptr, "TW") << QStringLiteral("zh_TW");
        // No supported name carries a script, so language and country decide and zh_TW is found,
        // where loading the tag directly finds no table.
        QTest::newRow("script dropped") << tag("zh", "Hant", "TW") << QStringLiteral("zh_TW");
        QTest::newRow("language, unknown country") << tag("zh", nullptr, "HK") << QStringLiteral("zh_CN");
        QTest::newRow("language alone, first in order") << tag("zh") << QStringLiteral("zh_CN");
        QTest::newRow("country ignored for en") << tag("en", nullptr, "US") << QStringLiteral("en");
        QTest::newRow("ja_JP") << tag("ja", nullptr, "JP") << QStringLiteral("ja");
        // No supported locale has the language "ug", so the country CN picks zh_CN. In the next
        // row TW leads a French speaker to zh_TW in the same way.
        QTest::newRow("by country") << tag("ug", nullptr, "CN") << QStringLiteral("zh_CN");
        QTest::newRow("by country TW") << tag("fr", nullptr, "TW") << QStringLiteral("zh_TW");
        QTest::newRow("nothing matches") << tag("fr", nullptr, "FR") << QStringLiteral("en");
        QTest::newRow("C") << LocaleTag::fromQLocale(QLocale::c()) << QStringLiteral("en");
    }

    void resolve() {
        QFETCH(LocaleTag, requested);
        QFETCH(QString, resolved);
        const LocaleTag chosen = AppLocalizationDelegate::resolve(requested);
        QCOMPARE(localeNameOf(chosen), resolved);
        // The whole tag is compared here, not just its name: tags that differ in an empty against
        // an absent script share a name, and only one of them is in the list.
        QVERIFY(AppLocalizationDelegate::supportedLocales().contains(chosen));
    }

    // The order is part of what resolve() promises: a bare "zh" gives the first Chinese entry, so
    // with zh_TW ahead of zh_CN the rows for zh and zh_HK would come out differently.
    void supportedLocalesInOrder() {
        QStringList names;
        for (const LocaleTag &locale : AppLocalizationDelegate::supportedLocales())
            names << localeNameOf(locale);
        QCOMPARE(names, tableNames());
    }

    // The scope loads what the requested locale resolves to, once per change: zh_HK shows
    // Simplified Chinese, and en_GB after en_US changes nothing.
    void scopeSwitches() {
        // Starts from a locale that none of the steps below resolves to, so the first setLocale()
        // is a change whatever the previous test left.
        AppLocalizations::load(noTable());
        LocalizationScope scope;
        QSignalSpy switches(&AppLocalizations::current(), &AppLocalizations::languageChanged);
        QVERIFY(scope.setLocale(QLocale(QLocale::Chinese, QLocale::HongKong)));
        QCOMPARE(appLocalizations().localeName(), QStringLiteral("zh_CN"));
        QCOMPARE(appLocalizations().v2board_shop(), QStringLiteral("商店"));
        // The result tells whether the resolved locale changed, not the requested one: zh_HK
        // already led to zh_CN, so asking for zh_CN itself gives false.
        QVERIFY(!scope.setLocale(QLocale(QLocale::Chinese, QLocale::China)));
        QVERIFY(scope.setLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
        QCOMPARE(appLocalizations().v2board_shop(), QStringLiteral("Shop"));
        QVERIFY(!scope.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)));
        // Four calls but two switches: to zh_CN and then to en.
        QCOMPARE(switches.count(), 2);
        // The scope keeps the resolved tag, en without a country, and not the en_GB that was asked
        // for last.
        QCOMPARE(scope.locale(), std::optional<LocaleTag>(tag("en")));
    }

    // ---- the catalogue and its accessors -----------------------------------------------------

    // 201 keys: 183 fixed texts with a property, 15 with a value and a method, 3 by name with
    // neither; every one has an English text, which is what it shows when no table fits.
    void everyKeyHasItsAccessorAndEnglish() {
        // With no table in force each accessor has to show the English text of its own entry, so
        // one wired to another key's text fails as well.
        AppLocalizations &catalogue = AppLocalizations::load(noTable());
        const QMetaObject *meta = catalogue.metaObject();
        const QMetaMethod changed = QMetaMethod::fromSignal(&AppLocalizations::languageChanged);
        int simple = 0;
        int argument = 0;
        int byName = 0;
        QSet<QString> seen;
        for (const CatalogueEntry &entry : catalogueEntries()) {
            const QString key = entry.key.toString();
            const QByteArray name = key.toLatin1();
            // Checked before the insert, as neither a set nor entryFor(), which stops at the first
            // match, would show that a key was entered twice.
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
            QVERIFY2(!entry.english.apply().isEmpty(), qPrintable(key));
            const int property = meta->indexOfProperty(name.constData());
            // A method is found only by its full signature, here with one QString. A search that
            // finds nothing gives -1, so the checks below can demand one kind of accessor and rule
            // out the other.
            const int method = meta->indexOfMethod(QByteArray(name + "(QString)").constData());
            switch (entry.kind) {
            case MessageKind::simple:
                ++simple;
                QVERIFY2(property >= 0 && method < 0, qPrintable(key));
                QCOMPARE(meta->property(property).metaType(), QMetaType::fromType<QString>());
                QVERIFY2(!meta->property(property).isWritable(), qPrintable(key));
                // With languageChanged as its notifier a bound property is read again at each
                // switch; with another signal or none the old language would stay on display.
                QCOMPARE(meta->property(property).notifySignal(), changed);
                QCOMPARE(shown(key), entry.english.apply());
                break;
            case MessageKind::argument:
                ++argument;
                QVERIFY2(method >= 0 && property < 0, qPrintable(key));
                // The method and the entry get the same marker, so an accessor that drops or
                // alters its value does not match.
                QCOMPARE(shown(key, QStringLiteral("<v>")), entry.english.apply(QStringLiteral("<v>")));
                break;
            case MessageKind::byName:
                ++byName;
                // Such a key may be reached neither as a property nor as a method, with or without
                // an argument. The signature with empty brackets is searched for here because
                // `method` covers only the one with a QString.
                QVERIFY2(property < 0 && meta->indexOfMethod(QByteArray(name + "()").constData()) < 0 &&
                             method < 0,
                         qPrintable(key));
                QCOMPARE(shown(key), key);
                break;
            }
        }
        // The counts pin the catalogue: 208 + 34 + 3 = 245. A new key raises the count of its
        // kind, the total, and the sizes in keySets_data() of the tables that hold it.
        QCOMPARE(simple, 208);
        QCOMPARE(argument, 34);
        QCOMPARE(byName, 3);
        QCOMPARE(seen.size(), qsizetype(245));
    }

    // ---- the language tables -----------------------------------------------------------------

    void keySets_data() {
        // The sizes follow from the 245 keys of the catalogue. Russian holds them all; English and
        // Simplified Chinese lack the two of onlyRussian(), 245 - 2 = 243; the other three also
        // lack the 25 of purchaseFlow(), 243 - 25 = 218.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("size");
        QTest::newRow("en") << QStringLiteral("en") << 243;
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << 243;
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW") << 218;
        QTest::newRow("ja") << QStringLiteral("ja") << 218;
        QTest::newRow("ko") << QStringLiteral("ko") << 218;
        QTest::newRow("ru") << QStringLiteral("ru") << 245;
    }

    // Each table holds exactly its keys, and with one of them current every key it lacks shows
    // English.
    void keySets() {
        QFETCH(QString, table);
        QFETCH(int, size);
        // Starts from the whole catalogue and takes keys away, so a new key is demanded of every
        // table unless one of the two lists excuses it.
        QSet<QString> expected = catalogueKeys();
        if (table != QStringLiteral("ru")) {
            for (const QString &key : onlyRussian())
                expected.remove(key);
        }
        if (table != QStringLiteral("en") && table != QStringLiteral("zh_CN") &&
            table != QStringLiteral("ru")) {
            for (const QString &key : purchaseFlow())
                expected.remove(key);
        }
        const MessageLookup *lookup = messages_all::findExact(table);
        QVERIFY(lookup);
        const QStringList keys = lookup->keys();
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), expected);
        // The set comparison above would pass a key listed twice; the length of the list does not.
        QCOMPARE(keys.size(), qsizetype(size));

        // Turns the table's name back into a tag: "zh_CN" gives zh and CN, "ko" gives ko and a
        // null country. The byte arrays behind these pointers live until the end of the statement
        // and tag() copies the text; a pointer stored beforehand would dangle.
        AppLocalizations::load(
            tag(table.section(u'_', 0, 0).toLatin1().constData(), nullptr,
                table.contains(u'_') ? table.section(u'_', 1).toLatin1().constData() : nullptr));
        for (const CatalogueEntry &entry : catalogueEntries()) {
            const QString key = entry.key.toString();
            // The value "3" is the one shown() passes when given none, so both sides are filled
            // alike.
            if (!expected.contains(key))
                QCOMPARE(shown(key), entry.english.apply(QStringLiteral("3")));
        }
    }

    // No message of any table is empty, with or without its value, and a message takes a value
    // exactly when its catalogue entry does.
    void noEmptyTexts() {
        for (const QString &table : tableNames()) {
            const MessageLookup *lookup = messages_all::findExact(table);
            QVERIFY(lookup);
            for (const QString &key : lookup->keys()) {
                const Message *message = lookup->find(key);
                const QString where = table + u' ' + key;
                // Applied without a value, a message made of nothing but its value or of spaces
                // comes out blank and fails here.
                QVERIFY2(!message->apply().trimmed().isEmpty(), qPrintable(where));
                // Spaces at either end are allowed only in a message with a value, where they
                // separate the text from it: "Order No: " ends in one once the value is empty.
                QVERIFY2(message->apply() == message->apply().trimmed() || message->takesValue,
                         qPrintable(where));
                // The kind in the catalogue decides how a text is read, so a table text with a
                // value under a fixed key would be shown without it.
                QCOMPARE(message->takesValue, entryFor(key)->kind == MessageKind::argument);
            }
        }
    }

    void givenTextsVerbatim_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const QList<GivenText> rows = givenTexts();
        // A fixture that cannot be opened gives an empty list, and this turns that into a failure
        // instead of a test with no rows.
        QVERIFY(rows.size() > 150);
        for (const GivenText &row : rows)
            QTest::addRow("%s %s", qPrintable(row.table), qPrintable(row.key))
                << row.table << row.key << row.text;
    }

    // Every given text is in its table exactly as given (punctuation, spaces beside the value,
    // "¥", line breaks); every message with a value is tried with a sample value.
    void givenTextsVerbatim() {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, text);
        const MessageLookup *lookup = messages_all::findExact(table);
        QVERIFY(lookup);
        const Message *message = lookup->find(key);
        QVERIFY(message);
        // The braces in the fixture mark the place of the value, and so also say whether the
        // message has to take one.
        QCOMPARE(message->takesValue, text.contains(QStringLiteral("{}")));
        const QString sample = QStringLiteral("12.50");
        // For a fixed text there is nothing to replace, and the message has to ignore the sample.
        // replace() changes the string in place, hence the copy.
        QCOMPARE(message->apply(sample), QString(text).replace(QStringLiteral("{}"), sample));
    }

    // A value is put in as given, an empty one included: the texts beside it stay whole.
    void valuesAsGiven_data() {
        QTest::addColumn<LocaleTag>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("en invited") << tag("en") << QStringLiteral("v2board_invitedCount")
                                    << QStringLiteral("3") << QStringLiteral("3 people");
        QTest::newRow("en rate") << tag("en") << QStringLiteral("v2board_commissionRate")
                                 << QStringLiteral("10") << QStringLiteral("Commission Rate 10%");
        QTest::newRow("zh_CN empty order number")
            << tag("zh", nullptr, "CN") << QStringLiteral("v2board_orderNo") << QString()
            << QStringLiteral("订单号: ");
        QTest::newRow("ko no space") << tag("ko") << QStringLiteral("v2board_invitedCount")
                                     << QStringLiteral("3") << QStringLiteral("3명");
        QTest::newRow("ru empty rate") << tag("ru") << QStringLiteral("v2board_commissionRate") << QString()
                                       << QStringLiteral("Ставка комиссии %");
        // Buying a plan belongs to the purchase flow, which Japanese lacks, so the value has to
        // end up in the English text.
        QTest::newRow("ja buyPlan in English") << tag("ja") << QStringLiteral("v2board_buyPlan")
                                               << QStringLiteral("Pro") << QStringLiteral("Buy Pro");
        // Russian counts read right whatever the number: an abbreviated word after it.
        QTest::newRow("ru invited") << tag("ru") << QStringLiteral("v2board_invitedCount")
                                    << QStringLiteral("2") << QStringLiteral("2 чел.");
        QTest::newRow("ru expiring") << tag("ru") << QStringLiteral("v2board_packageExpiringMsg")
                                     << QStringLiteral("2")
                                     << QStringLiteral(
                                            "Ваш пакет истекает через 2 дн. Пожалуйста, продлите вовремя.");
        QTest::newRow("zh_TW expiring")
            << tag("zh", nullptr, "TW") << QStringLiteral("v2board_packageExpiringMsg") << QStringLiteral("3")
            << QStringLiteral("您的套餐將於 3 天後到期，請及時續費以免影響使用。");
    }

    void valuesAsGiven() {
        QFETCH(LocaleTag, locale);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, text);
        AppLocalizations::load(locale);
        // Read through the accessor by way of shown(), so this also covers the method handing the
        // value on, where givenTextsVerbatim() asks the table itself.
        QCOMPARE(shown(key, value), text);
    }

    // Sentences joined from two texts keep each language's spacing: Chinese and Japanese follow
    // "。" directly, the others leave one space; the words of both stay whole.
    void joinSentences_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("spaced");
        for (const char *name : {"en", "ko", "ru"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name : {"zh_CN", "zh_TW", "ja"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void joinSentences() {
        QFETCH(QString, language);
        QFETCH(bool, spaced);
        const AppLocalizations &texts = AppLocalizations::load(QLocale(language));
        // The texts are fetched after the load, as each accessor gives the language in force when
        // it is called. In the first pair one text is the value of another, so a join also has to
        // cope with a sentence built that way.
        const QList<std::pair<QString, QString>> pairs{
            {texts.core_notStarted(), texts.core_profileDownloadFailed(texts.v2board_panelUnreachable())},
            {texts.core_exitedSignal(QStringLiteral("9")),
             texts.core_lastOutput(QStringLiteral("fatal: bad port"))},
            {texts.core_portUnavailable(QStringLiteral("7890")), texts.core_portMaybeHeld()},
            {texts.core_stoppedTooOften(QStringLiteral("4")), texts.core_systemProxyRestored()}};
        for (const auto &[first, second] : pairs) {
            const QString joined = texts.joinSentences(first, second);
            QCOMPARE(joined, spaced ? QString(first + u' ' + second) : QString(first + second));
            // U+3002 is the ideographic full stop and U+FF1A the fullwidth colon. Both bring their
            // own spacing, so a space may not follow them, inside the joined texts either.
            QVERIFY2(!joined.contains(QStringLiteral("\u3002 ")) &&
                         !joined.contains(QStringLiteral("\uFF1A ")),
                     qPrintable(joined));
        }
        // A cause without a stop of its own is closed before the next sentence starts.
        const QString open = texts.v2board_panelUnreachable();
        // Makes sure the case below is the one meant: a text already ending in a stop would only
        // repeat the check of the pairs above.
        QVERIFY(open.back().isLetterOrNumber());
        const QString closed = texts.joinSentences(open, texts.core_systemProxyRestored());
        // An open text gets the stop of its language, and a space after it only where the language
        // uses one.
        QCOMPARE(closed, spaced ? QString(open + u". " + texts.core_systemProxyRestored())
                                : QString(open + u'\u3002' + texts.core_systemProxyRestored()));
        // With either side empty the other comes back unchanged, without a stray space or stop.
        QCOMPARE(texts.joinSentences(QString(), texts.core_notStarted()), texts.core_notStarted());
        QCOMPARE(texts.joinSentences(texts.core_notStarted(), QString()), texts.core_notStarted());
        // Leaves the shared catalogue in English instead of the row's language. A failed
        // comparison above returns from the slot first, so later tests cannot count on it.
        AppLocalizations::load(QLocale(QStringLiteral("en")));
    }
};

// Runs with a QCoreApplication and thus needs no display. The include below brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs there.
QTEST_GUILESS_MAIN(TstAppLocalizations)

#include "tst_app_localizations.moc"
