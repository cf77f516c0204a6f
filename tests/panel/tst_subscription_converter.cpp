// SPDX-License-Identifier: GPL-3.0-or-later
// The subscription converter: format detection, share links and JSON lists to Clash YAML, exact
// text and what a YAML reader makes of it.
#include "panel/subscription_converter/subscription_converter.h"
#include "test_paths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <string>
#include <yaml-cpp/yaml.h>

using namespace ravik;
using namespace Qt::StringLiterals;

namespace {

// Feeds share links, JSON lists and odd bodies to SubscriptionConverter and compares the exact
// YAML text as well as what yaml-cpp reads back from it. The first helpers build input bodies;
// entryBlock cuts the proxy entries out of the output, and fields flattens a parsed entry into
// key=value lines whose marks tell text from null, boolean, number and date. With those marks the
// tables can show that a value neither changes its type nor adds a field. logLines swaps the
// process-wide message handler and category filter, and has to put both back before its checks,
// because a failed check returns at once.
QByteArray base64(const QString &text, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
    return text.toUtf8().toBase64(options);
}

QString vmess(const QString &json) {
    return u"vmess://" + QString::fromLatin1(base64(json));
}

// Encodes the entire method:password@server:port text, unlike the SIP002 form, where only the part
// before the at sign is Base64. The fragment is appended as given, so callers percent-encode it
// themselves; an empty one drops the # as well.
QString ssLegacy(const QString &plain, const QString &fragment = {}) {
    return u"ss://" + QString::fromLatin1(base64(plain)) + (fragment.isEmpty() ? QString() : u'#' + fragment);
}

// Escapes all but letters, digits and - . _ ~ as UTF-8 bytes, so that a #, & or @ inside a text
// cannot end the link part it is placed in: a@b becomes a%40b.
QString encoded(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A JSON string literal holding the text, for building vmess and JSON bodies.
QString jsonString(const QString &text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// Encodes the body as UTF-8, so it suits bodies that are valid text. Rows that need exact bytes,
// such as malformed UTF-8, hold a QByteArray and call the converter directly.
QByteArray convert(const QString &body) {
    return SubscriptionConverter::convertToClashYaml(body.toUtf8());
}

QByteArray fixture(const char *name) {
    QFile file(ravik::testing::fixturesDir() + QStringLiteral("/subscription_converter/") +
               QLatin1String(name));
    // qFatal ends the run. QVERIFY would not compile here, since it returns without a value.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The proxy entries of a link-list document, without the "proxies:" line and the groups.
QString entryBlock(const QByteArray &yaml) {
    const QString text = QString::fromUtf8(yaml);
    const qsizetype start = text.indexOf(u"proxies:\n");
    const qsizetype end = text.indexOf(u"\nproxy-groups:\n");
    // Output of another shape is returned whole, so that the failed comparison shows all of it.
    if (start != 0 || end < 0)
        return text;
    // 9 is the length of "proxies:\n". The end mark starts at the line feed of the blank line
    // before the groups, so the last entry keeps its own line end, as the expected texts have it.
    return text.mid(9, end - 9);
}

// What a YAML 1.1 reader (and a liberal number parser) makes of a plain scalar.
QString plainScalar(const std::string &text) {
    // Anchors a pattern at both ends, alternatives included; without that, a name such as HK 1
    // would count as a number because of its last character.
    auto whole = [](const QString &pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    };
    static const QRegularExpression nullPattern = whole(u"~|null|Null|NULL"_s);
    static const QRegularExpression boolPattern =
        whole(u"y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"_s);
    // Takes the loosest view of a number: 1_000, 0o17, the base-60 form 1:30, and even 0x_ without
    // a digit. If the converter leaves such a text bare, the reading gets a # and the comparison
    // fails.
    static const QRegularExpression numberPattern = whole(
        u"[-+]?[0-9][0-9_]*|[-+]?0b[01_]+|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+"
        "(\\.[0-9_]*)?|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+|"
        "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"_s);
    // 2001-12-14 alone is a date; anything after the day must start with T, t, a blank or a tab.
    static const QRegularExpression datePattern = whole(u"[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt \\t].*)?"_s);
    const QString value = QString::fromStdString(text);
    // An empty plain value is null in YAML, so it gets the same mark as a written null.
    if (value.isEmpty() || nullPattern.match(value).hasMatch())
        return QStringLiteral("~");
    if (boolPattern.match(value).hasMatch())
        return u'?' + value;
    // The decimal alternative also matches a lone dot, as the digits on both sides are optional; a
    // dot by itself is text.
    if (value != u"." && numberPattern.match(value).hasMatch())
        return u'#' + value;
    if (datePattern.match(value).hasMatch())
        return u'@' + value;
    return value;
}

// "~" null, "?" boolean, "#" number and "@" timestamp mark what is not a text.
QString scalarText(const YAML::Node &node) {
    // yaml-cpp turns an empty value, and a bare null or ~, into a Null node, so these do not reach
    // the tag check below.
    if (node.IsNull())
        return QStringLiteral("~");
    // yaml-cpp tags an unquoted scalar "?" and a quoted one "!". Only unquoted scalars are open to
    // being read as another type: a bare 8388 becomes #8388, while a quoted one stays 8388.
    if (node.Tag() == "?")
        return plainScalar(node.Scalar());
    return QString::fromStdString(node.Scalar());
}

QString flowText(const YAML::Node &node);

// Recurses into lists and maps and writes them on one line, such as [h2,http/1.1]. Items are
// joined without quoting or escaping, so a comma inside an item looks the same as one between
// items.
QString flowText(const YAML::Node &node) {
    if (node.IsSequence()) {
        QStringList items;
        for (const YAML::Node &item : node)
            items.append(flowText(item));
        return u'[' + items.join(u',') + u']';
    }
    if (node.IsMap()) {
        QStringList items;
        for (const auto &pair : node)
            items.append(QString::fromStdString(pair.first.Scalar()) + u'=' + flowText(pair.second));
        return u'{' + items.join(u',') + u'}';
    }
    return scalarText(node);
}

// One "key=value" line per field, nested maps as "outer.inner=value", in document order.
QStringList fields(const YAML::Node &map, const QString &prefix = {}) {
    QStringList out;
    for (const auto &pair : map) {
        const QString key = prefix + QString::fromStdString(pair.first.Scalar());
        // An empty map has no inner lines and would vanish from the result; it is written as
        // key={} instead.
        if (pair.second.IsMap() && pair.second.size() > 0)
            out += fields(pair.second, key + u'.');
        else
            out.append(key + u'=' + flowText(pair.second));
    }
    return out;
}

// Keeps the document's order, so comparing the list also checks the order of the sections.
QStringList topKeys(const YAML::Node &document) {
    QStringList keys;
    for (const auto &pair : document)
        keys.append(QString::fromStdString(pair.first.Scalar()));
    return keys;
}

// Throws YAML::Exception on malformed text; hostileValues catches it to print the document with
// the message.
YAML::Node load(const QByteArray &yaml) {
    return YAML::Load(yaml.toStdString());
}

// The sections, in order, of a link list with at least one usable proxy. JSON lists yield proxies
// alone, and a link list whose links are all skipped yields an empty proxies list.
const QStringList linkListKeys = {QStringLiteral("proxies"), QStringLiteral("proxy-groups"),
                                  QStringLiteral("rules")};

// Texts that are not safe bare in some place of a YAML line.
QStringList hostileTexts() {
    // The first text would, if written bare, end its line and add a skip-cert-verify key to the
    // proxy. The others cover YAML indicators, flow brackets, blanks at the ends, control and line
    // separator characters, and words or digits that a YAML 1.1 reader takes for null, booleans,
    // numbers or dates.
    return {QStringLiteral("evil.example.com\nskip-cert-verify: true"), QStringLiteral("a\r\nb"),
            QStringLiteral("quote\"d"), QStringLiteral("back\\slash"), QStringLiteral("\"quoted\""),
            QStringLiteral("'single'"), QStringLiteral("- dash"), QStringLiteral("-dash"),
            QStringLiteral("? question"), QStringLiteral("[list]"), QStringLiteral("{map: 1}"),
            QStringLiteral("&anchor x"), QStringLiteral("*alias"), QStringLiteral("!!int 1"),
            QStringLiteral("| block"), QStringLiteral("> folded"), QStringLiteral("%TAG"),
            QStringLiteral("@at"), QStringLiteral("`tick"), QStringLiteral("#comment"),
            QStringLiteral("a #comment"), QStringLiteral("key: value"), QStringLiteral("trailing:"),
            QStringLiteral("a:b"), QStringLiteral("a, b"), QStringLiteral("/path?ed=2048"),
            QStringLiteral("a]b}"), QStringLiteral(" leading"), QStringLiteral("trailing "),
            QStringLiteral("tab\there"), QStringLiteral("nul\u0001ctl\u007F"),
            QStringLiteral("nel\u0085ls\u2028ps\u2029"), QStringLiteral("bom\uFEFF"), QStringLiteral("~"),
            QStringLiteral("null"), QStringLiteral("NULL"), QStringLiteral("yes"), QStringLiteral("on"),
            QStringLiteral("Off"), QStringLiteral("y"), QStringLiteral("true"), QStringLiteral("08"),
            QStringLiteral("0x1f"), QStringLiteral("0o17"), QStringLiteral("0b101"),
            // Underscores where the digits should be: YAML 1.1 patterns take these for numbers.
            QStringLiteral("0x_"), QStringLiteral("0x__"), QStringLiteral("+0x_"), QStringLiteral("0b_"),
            QStringLiteral("0b__"), QStringLiteral("+0b_"), QStringLiteral("._"), QStringLiteral("-._e+1"),
            QStringLiteral("1e3"), QStringLiteral("1_000"), QStringLiteral("-12"), QStringLiteral("+.5"),
            QStringLiteral(".inf"), QStringLiteral("-.INF"), QStringLiteral(".NaN"), QStringLiteral("1:30"),
            QStringLiteral("2001-12-14"), QStringLiteral("<<"), QStringLiteral("="), QStringLiteral("---"),
            QStringLiteral("...")};
}

QString describe(const QString &text) {
    QString out;
    for (QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() > 0x7E
                   ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                   : QString(c);
    return out;
}

// Qt takes the handler and the filter as plain function pointers, which cannot carry state, so
// what they need lives in these variables.
QtMessageHandler previousHandler = nullptr;
QStringList *capturedLines = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Lines of the ravik.converter category are collected and not printed; messages of other
// categories go on to the handler that was there before, as does everything while capturedLines is
// null.
void captureConverterLines(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (capturedLines && context.category && qstrcmp(context.category, "ravik.converter") == 0) {
        capturedLines->append(message);
        return;
    }
    previousHandler(type, context, message);
}

// An installed filter replaces the earlier one, so that one is called from here to keep its
// settings. The converter's debug output is switched on afterwards, so that the earlier filter
// cannot turn it off again.
void enableConverterDebug(QLoggingCategory *category) {
    // Installing the filter runs it once before the previous filter is known.
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "ravik.converter") == 0)
        category->setEnabled(QtDebugMsg, true);
}

} // namespace

// QTest runs the slots in the order declared and calls each _data slot to fill the table of its
// namesake; formatText and logLines have no table.
class TestSubscriptionConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatText();
    void detectFormat_data();
    void detectFormat();
    void passThrough_data();
    void passThrough();
    void decodeBase64_data();
    void decodeBase64();
    void shareLinks_data();
    void shareLinks();
    void skippedLinks_data();
    void skippedLinks();
    void wholeDocument_data();
    void wholeDocument();
    void uniqueNames_data();
    void uniqueNames();
    void jsonList_data();
    void jsonList();
    void hostileValues_data();
    void hostileValues();
    void logLines();
};

// The text has the type name and a dot before the enumerator, so renaming an enumerator shows up
// here.
void TestSubscriptionConverter::formatText() {
    QCOMPARE(subscriptionFormatText(SubscriptionFormat::yaml), u"SubscriptionFormat.yaml");
    QCOMPARE(subscriptionFormatText(SubscriptionFormat::base64), u"SubscriptionFormat.base64");
    QCOMPARE(subscriptionFormatText(SubscriptionFormat::uriList), u"SubscriptionFormat.uriList");
    QCOMPARE(subscriptionFormatText(SubscriptionFormat::json), u"SubscriptionFormat.json");
    QCOMPARE(subscriptionFormatText(SubscriptionFormat::unknown), u"SubscriptionFormat.unknown");
}

void TestSubscriptionConverter::detectFormat_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<SubscriptionFormat>("format");

    const QString links = QStringLiteral("trojan://pw@a.example.com:443#A\nhy2://pw@b.example.com#B\n");
    QTest::newRow("proxies") << QByteArray("proxies:\n  - name: a\n") << SubscriptionFormat::yaml;
    // The three bytes of the mark are skipped for detection only; passThrough checks that they
    // stay in the returned body.
    QTest::newRow("byte-order mark, then proxies")
        << QByteArray("\xEF\xBB\xBFproxies: []\n") << SubscriptionFormat::yaml;
    // A first line starting with # is enough for yaml; mode: rule in first place is not, as a
    // later row shows.
    QTest::newRow("comment first") << QByteArray("# profile\nmode: rule\n") << SubscriptionFormat::yaml;
    QTest::newRow("port") << QByteArray("  \nport: 7890\n") << SubscriptionFormat::yaml;
    QTest::newRow("mixed-port") << QByteArray("mixed-port: 7890\n") << SubscriptionFormat::yaml;
    QTest::newRow("proxy-groups") << QByteArray("proxy-groups: []\n") << SubscriptionFormat::yaml;
    // What comes first decides: a proxies key on the second line does not help. Such a body counts
    // as unknown and is handed back unchanged, so it is still usable YAML.
    QTest::newRow("yaml starting with mode")
        << QByteArray("mode: rule\nproxies: []\n") << SubscriptionFormat::unknown;
    QTest::newRow("prefix is case-sensitive") << QByteArray("Proxies: []\n") << SubscriptionFormat::unknown;
    QTest::newRow("json object") << QByteArray("\n {\"proxies\": []}") << SubscriptionFormat::json;
    QTest::newRow("json array") << QByteArray("[1, 2]") << SubscriptionFormat::json;
    // An opening brace or bracket settles the format without parsing; malformed JSON is only
    // noticed during conversion.
    QTest::newRow("json-looking garbage") << QByteArray("{not json") << SubscriptionFormat::json;
    QTest::newRow("links") << links.toUtf8() << SubscriptionFormat::uriList;
    QTest::newRow("links, Windows line ends")
        << QString(links).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8()
        << SubscriptionFormat::uriList;
    // The marker may stand anywhere in the body, not just at the start of a line.
    QTest::newRow("marker inside text") << QByteArray("see tuic://x here") << SubscriptionFormat::uriList;
    // The format is uriList even though ssr links are not converted; skippedLinks shows that they
    // are dropped later.
    QTest::newRow("only ssr") << QByteArray("ssr://abc") << SubscriptionFormat::uriList;
    QTest::newRow("marker is case-sensitive") << QByteArray("VMESS://abc") << SubscriptionFormat::unknown;
    QTest::newRow("base64") << base64(links) << SubscriptionFormat::base64;
    // The later position is inserted first, so that the earlier insertion does not shift it.
    QTest::newRow("base64 with line breaks")
        << base64(links).insert(20, "\r\n").insert(8, "\n ") << SubscriptionFormat::base64;
    // The > signs after x= make the encoded text contain -, where the standard alphabet has +, so
    // this row does exercise the other alphabet.
    QTest::newRow("base64 url-safe, no padding")
        << base64(QStringLiteral("vless://id@h.example.com:443?x=>>>?~?#n"),
                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        << SubscriptionFormat::base64;
    QTest::newRow("base64 with escaped padding")
        << base64(QStringLiteral("ss://a")).replace("=", "%3D") << SubscriptionFormat::base64;
    // Cuts valid Base64 down to a length that leaves 1 when divided by 4. One leftover character
    // holds six bits, less than a byte, so no encoder produces such a length. At most three
    // characters are removed.
    QByteArray oneTooMany = base64(links);
    oneTooMany.replace("=", "");
    while (oneTooMany.size() % 4 != 1)
        oneTooMany.chop(1);
    QTest::newRow("base64, remainder of one") << oneTooMany << SubscriptionFormat::unknown;
    // Decoding succeeds, but the decoded text has no link marker, and that is needed for base64.
    QTest::newRow("base64 of plain text")
        << base64(QStringLiteral("hello world")) << SubscriptionFormat::unknown;
    QTest::newRow("empty") << QByteArray() << SubscriptionFormat::unknown;
    QTest::newRow("white space only") << QByteArray(" \r\n\t") << SubscriptionFormat::unknown;
    QTest::newRow("malformed UTF-8") << QByteArray("\xFF\xFE\x80 text") << SubscriptionFormat::unknown;
}

void TestSubscriptionConverter::detectFormat() {
    QFETCH(QByteArray, body);
    QFETCH(SubscriptionFormat, format);
    QCOMPARE(SubscriptionConverter::detectFormat(body), format);
}

void TestSubscriptionConverter::passThrough_data() {
    QTest::addColumn<QByteArray>("body");

    // The mark and the Windows line end must both survive, as the comparison is byte for byte.
    QTest::newRow("yaml with byte-order mark") << QByteArray("\xEF\xBB\xBFproxies: []\r\n");
    QTest::newRow("yaml starting with mode") << QByteArray("mode: rule\nproxies:\n  - {name: a}\n");
    QTest::newRow("unknown text") << QByteArray("  hello\n");
    // The explicit size is needed because the first byte is zero, where a plain C string would
    // end.
    QTest::newRow("unknown binary") << QByteArray("\x00\x01\xFF", 3);
    // This and the next rows are detected as JSON but offer no list to convert, so the body comes
    // back as it was, not as an empty document.
    QTest::newRow("json: proxies is an object") << QByteArray(R"({"proxies": {"name": "a"}})");
    QTest::newRow("json: proxies is a text") << QByteArray(R"({"proxies": "a"})");
    // An empty list is returned untouched, whereas a list that has items but no objects gives a
    // bare proxies: line in jsonList.
    QTest::newRow("json: empty list") << QByteArray(R"({"proxies": []})");
    QTest::newRow("json: no list key") << QByteArray(R"({"other": [{"name": "a"}]})");
    QTest::newRow("json: every list key null") << QByteArray(R"({"proxies": null, "servers": null})");
    QTest::newRow("json: malformed") << QByteArray(R"([{"name": "a"},)");
    QTest::newRow("json: trailing garbage") << QByteArray(R"([{"name": "a"}] x)");
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is not a valid second byte.
    QTest::newRow("json: malformed UTF-8") << QByteArray("[{\"name\": \"\xC3\x28\"}]");
    // 1 + 70 opening brackets meet 71 closing ones, so the text is balanced and only its depth can
    // be the reason for refusing it.
    QTest::newRow("json: nested too deep") << QByteArray("[") + QByteArray(70, '[') + QByteArray(71, ']');
}

void TestSubscriptionConverter::passThrough() {
    QFETCH(QByteArray, body);
    QCOMPARE(SubscriptionConverter::convertToClashYaml(body), body);
}

void TestSubscriptionConverter::decodeBase64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("decoded");

    // The encoded text contains both / and +, the two characters that the url-safe row below
    // writes as _ and -.
    QTest::newRow("standard") << QStringLiteral("b2s/fj4+") << true << QStringLiteral("ok?~>>");
    QTest::newRow("url-safe") << QStringLiteral("b2s_fj4-") << true << QStringLiteral("ok?~>>");
    QTest::newRow("padding") << QStringLiteral("aGk=") << true << QStringLiteral("hi");
    QTest::newRow("no padding") << QStringLiteral("aGk") << true << QStringLiteral("hi");
    // The escape is recognised with either case of the hex digit.
    QTest::newRow("escaped padding") << QStringLiteral("aQ%3d%3D") << true << QStringLiteral("i");
    QTest::newRow("white space anywhere") << QStringLiteral(" aG\r\n k=\t") << true << QStringLiteral("hi");
    // Empty input is valid and decodes to an empty text, which is why failure is reported as an
    // absent value and not as an empty one.
    QTest::newRow("empty") << QString() << true << QString();
    // /w is the single byte 0xFF. Bytes that are not UTF-8 become U+FFFD and do not make the
    // decoding fail.
    QTest::newRow("malformed UTF-8 replaced") << QStringLiteral("/w") << true << QStringLiteral("\uFFFD");
    // The first four characters hold the three bytes of hi1; the fifth adds six bits, too few for
    // another byte.
    QTest::newRow("remainder of one") << QStringLiteral("aGkxa") << false << QString();
    QTest::newRow("foreign character") << QStringLiteral("aG.k") << false << QString();
    // Padding may only stand at the end.
    QTest::newRow("padding inside") << QStringLiteral("aG=k") << false << QString();
    // A single data character cannot form a byte, however much padding follows it.
    QTest::newRow("too much padding") << QStringLiteral("a===") << false << QString();
    QTest::newRow("non-ASCII") << QStringLiteral("aGké") << false << QString();
}

void TestSubscriptionConverter::decodeBase64() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, decoded);
    const std::optional<QString> result = SubscriptionConverter::decodeBase64(text);
    QCOMPARE(result.has_value(), valid);
    // The comparison above has already returned if the two disagree, so the value is present when
    // it is read here.
    if (valid)
        QCOMPARE(*result, decoded);
}

void TestSubscriptionConverter::shareLinks_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("yaml");
    // The same entry as a YAML reader sees it: port=#8388 is a number, udp=?true a boolean, and
    // text, quoted or bare, has no mark.
    QTest::addColumn<QStringList>("fields");

    const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");

    // The part before the at sign is Base64 of method and password; host and port stay readable.
    QTest::newRow("ss SIP002") << QStringLiteral(
                                      "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS%20Node")
                               << QStringLiteral("  - name: \"SS Node\"\n"
                                                 "    type: ss\n"
                                                 "    server: ss.example.com\n"
                                                 "    port: 8388\n"
                                                 "    cipher: \"aes-256-gcm\"\n"
                                                 "    password: \"secret\"\n"
                                                 "    udp: true\n")
                               << QStringList{u"name=SS Node"_s,
                                              u"type=ss"_s,
                                              u"server=ss.example.com"_s,
                                              u"port=#8388"_s,
                                              u"cipher=aes-256-gcm"_s,
                                              u"password=secret"_s,
                                              u"udp=?true"_s};
    // The decoded credentials split at the first colon, so the password keeps its own colon and at
    // sign: p:w@d. The host is lower-cased, the slash before the query is accepted, and the plugin
    // parameter leaves no field.
    QTest::newRow("ss SIP002, escaped padding, upper-case host, plugin ignored, emoji name")
        << QStringLiteral("ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwOndAZA%3D%3D@SS.Example.COM:443/"
                          "?plugin=obfs-local%3Bobfs%3Dhttp#%F0%9F%87%AD%F0%9F%87%B0%20HK")
        << QStringLiteral("  - name: \"🇭🇰 HK\"\n"
                          "    type: ss\n"
                          "    server: ss.example.com\n"
                          "    port: 443\n"
                          "    cipher: \"chacha20-ietf-poly1305\"\n"
                          "    password: \"p:w@d\"\n"
                          "    udp: true\n")
        << QStringList{u"name=🇭🇰 HK"_s,
                       u"type=ss"_s,
                       u"server=ss.example.com"_s,
                       u"port=#443"_s,
                       u"cipher=chacha20-ietf-poly1305"_s,
                       u"password=p:w@d"_s,
                       u"udp=?true"_s};
    // The brackets belong to the link syntax and are removed from the server value.
    QTest::newRow("ss SIP002, IPv6 host")
        << QStringLiteral("ss://YWVzLTI1Ni1nY206c2VjcmV0@[2001:DB8::1]:8388#v6")
        << QStringLiteral("  - name: \"v6\"\n"
                          "    type: ss\n"
                          "    server: 2001:db8::1\n"
                          "    port: 8388\n"
                          "    cipher: \"aes-256-gcm\"\n"
                          "    password: \"secret\"\n"
                          "    udp: true\n")
        << QStringList{u"name=v6"_s,
                       u"type=ss"_s,
                       u"server=2001:db8::1"_s,
                       u"port=#8388"_s,
                       u"cipher=aes-256-gcm"_s,
                       u"password=secret"_s,
                       u"udp=?true"_s};
    QTest::newRow("ss older form") << ssLegacy(QStringLiteral("aes-128-gcm:p@ss:w@1.2.3.4:8388"),
                                               QStringLiteral("Legacy%20%E6%97%A5"))
                                   << QStringLiteral("  - name: \"Legacy 日\"\n"
                                                     "    type: ss\n"
                                                     "    server: 1.2.3.4\n"
                                                     "    port: 8388\n"
                                                     "    cipher: \"aes-128-gcm\"\n"
                                                     "    password: \"p@ss:w\"\n"
                                                     "    udp: true\n")
                                   << QStringList{u"name=Legacy 日"_s,     u"type=ss"_s,
                                                  u"server=1.2.3.4"_s,     u"port=#8388"_s,
                                                  u"cipher=aes-128-gcm"_s, u"password=p@ss:w"_s,
                                                  u"udp=?true"_s};
    // %FF is not UTF-8 once decoded. The older ss form then keeps the raw fragment as the name,
    // whereas a vless link with an undecodable name is skipped.
    QTest::newRow("ss older form, IPv6 server, undecodable fragment kept raw")
        << ssLegacy(QStringLiteral("aes-128-gcm:pw@[2001:db8::1]:8388"), QStringLiteral("%FFraw"))
        << QStringLiteral("  - name: \"%FFraw\"\n"
                          "    type: ss\n"
                          "    server: 2001:db8::1\n"
                          "    port: 8388\n"
                          "    cipher: \"aes-128-gcm\"\n"
                          "    password: \"pw\"\n"
                          "    udp: true\n")
        << QStringList{u"name=%FFraw"_s,        u"type=ss"_s,     u"server=2001:db8::1"_s, u"port=#8388"_s,
                       u"cipher=aes-128-gcm"_s, u"password=pw"_s, u"udp=?true"_s};

    // The port arrives as text and is written as a number. In the JSON, host becomes the Host
    // header inside ws-opts and sni becomes servername, while v and type leave no trace.
    QTest::newRow("vmess with ws, TLS and sni")
        << vmess(
               uR"({"v":"2","ps":"JP 01","add":"jp.example.com","port":"443","id":")"_s + uuid +
               uR"(","aid":"0","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"sni.example.com"})"_s)
        << QStringLiteral("  - name: \"JP 01\"\n"
                          "    type: vmess\n"
                          "    server: jp.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"b831381d-6324-4d53-ad4f-8cda48b30811\"\n"
                          "    alterId: 0\n"
                          "    cipher: \"auto\"\n"
                          "    udp: true\n"
                          "    network: \"ws\"\n"
                          "    tls: true\n"
                          "    servername: \"sni.example.com\"\n"
                          "    ws-opts: {path: /ray, headers: {Host: cdn.example.com}}\n")
        << QStringList{u"name=JP 01"_s,
                       u"type=vmess"_s,
                       u"server=jp.example.com"_s,
                       u"port=#443"_s,
                       u"uuid="_s + uuid,
                       u"alterId=#0"_s,
                       u"cipher=auto"_s,
                       u"udp=?true"_s,
                       u"network=ws"_s,
                       u"tls=?true"_s,
                       u"servername=sni.example.com"_s,
                       u"ws-opts.path=/ray"_s,
                       u"ws-opts.headers.Host=cdn.example.com"_s};
    // Shows the defaults when fields are absent: alterId 0, cipher auto and network tcp, with no
    // tls line at all. A numeric port is accepted like a text one.
    QTest::newRow("vmess, fewest fields, numeric port")
        << vmess(uR"({"add":"1.2.3.4","port":8443,"id":"uuid-2","ps":"plain"})"_s)
        << QStringLiteral("  - name: \"plain\"\n"
                          "    type: vmess\n"
                          "    server: 1.2.3.4\n"
                          "    port: 8443\n"
                          "    uuid: \"uuid-2\"\n"
                          "    alterId: 0\n"
                          "    cipher: \"auto\"\n"
                          "    udp: true\n"
                          "    network: \"tcp\"\n")
        << QStringList{u"name=plain"_s,  u"type=vmess"_s,  u"server=1.2.3.4"_s,
                       u"port=#8443"_s,  u"uuid=uuid-2"_s, u"alterId=#0"_s,
                       u"cipher=auto"_s, u"udp=?true"_s,   u"network=tcp"_s};
    // remarks supplies the name when ps is absent, and an aid that is not a number falls back to
    // 0. The empty host is still written, with nothing after the colon, and therefore reads back
    // as null.
    QTest::newRow("vmess url-safe, ws path / and empty host, remarks, aid not a number")
        << u"vmess://"_s +
               QString::fromLatin1(base64(
                   uR"({"add":"ws.example.com","port":"80","id":"uuid-3","net":"ws","path":"/","host":"","remarks":"R","aid":"x"})"_s,
                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        << QStringLiteral("  - name: \"R\"\n"
                          "    type: vmess\n"
                          "    server: ws.example.com\n"
                          "    port: 80\n"
                          "    uuid: \"uuid-3\"\n"
                          "    alterId: 0\n"
                          "    cipher: \"auto\"\n"
                          "    udp: true\n"
                          "    network: \"ws\"\n"
                          "    ws-opts: {path: /, headers: {Host: }}\n")
        << QStringList{u"name=R"_s,      u"type=vmess"_s,     u"server=ws.example.com"_s, u"port=#80"_s,
                       u"uuid=uuid-3"_s, u"alterId=#0"_s,     u"cipher=auto"_s,           u"udp=?true"_s,
                       u"network=ws"_s,  u"ws-opts.path=/"_s, u"ws-opts.headers.Host=~"_s};
    // A null path is treated as absent and leaves no key, unlike the empty host in the row above.
    // An empty sni drops servername but tls stays, and without ps or remarks the name is Proxy.
    QTest::newRow("vmess TLS with empty sni, numeric aid, ws with host only")
        << vmess(
               uR"({"add":"h.example.com","port":"443","id":"u","aid":64,"tls":"tls","sni":"","net":"ws","host":"cdn.example.com","path":null})"_s)
        << QStringLiteral("  - name: \"Proxy\"\n"
                          "    type: vmess\n"
                          "    server: h.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"u\"\n"
                          "    alterId: 64\n"
                          "    cipher: \"auto\"\n"
                          "    udp: true\n"
                          "    network: \"ws\"\n"
                          "    tls: true\n"
                          "    ws-opts: {headers: {Host: cdn.example.com}}\n")
        << QStringList{u"name=Proxy"_s,
                       u"type=vmess"_s,
                       u"server=h.example.com"_s,
                       u"port=#443"_s,
                       u"uuid=u"_s,
                       u"alterId=#64"_s,
                       u"cipher=auto"_s,
                       u"udp=?true"_s,
                       u"network=ws"_s,
                       u"tls=?true"_s,
                       u"ws-opts.headers.Host=cdn.example.com"_s};
    // The upper-case link would not be detected alone, so the ssr line in front makes the body a
    // link list and is then skipped itself. With neither path nor host there is no ws-opts line,
    // and a tls value other than tls writes no tls line.
    QTest::newRow("vmess ws without path and host, tls not tls, upper-case scheme after a detected line")
        << u"ssr://skipped\nVMESS://"_s +
               QString::fromLatin1(base64(
                   uR"({"add":"h.example.com","port":"443","id":"u","net":"ws","tls":"none","ps":"U"})"_s))
        << QStringLiteral("  - name: \"U\"\n"
                          "    type: vmess\n"
                          "    server: h.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"u\"\n"
                          "    alterId: 0\n"
                          "    cipher: \"auto\"\n"
                          "    udp: true\n"
                          "    network: \"ws\"\n")
        << QStringList{u"name=U"_s,      u"type=vmess"_s, u"server=h.example.com"_s,
                       u"port=#443"_s,   u"uuid=u"_s,     u"alterId=#0"_s,
                       u"cipher=auto"_s, u"udp=?true"_s,  u"network=ws"_s};

    // encryption and fp are accepted but leave no field. reality-opts is a one-line flow map,
    // written between servername and flow.
    QTest::newRow("vless REALITY, every parameter")
        << u"vless://"_s + uuid +
               u"@vl.example.com:443?encryption=none&security=reality&sni=www.microsoft.com&fp=chrome"
               "&pbk=Zl9Xk0_Ab-c&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#VL%20Reality"_s
        << QStringLiteral("  - name: \"VL Reality\"\n"
                          "    type: vless\n"
                          "    server: vl.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"b831381d-6324-4d53-ad4f-8cda48b30811\"\n"
                          "    udp: true\n"
                          "    network: \"tcp\"\n"
                          "    tls: true\n"
                          "    servername: \"www.microsoft.com\"\n"
                          "    reality-opts: {public-key: Zl9Xk0_Ab-c, short-id: 6ba85179e30d4fc2}\n"
                          "    flow: \"xtls-rprx-vision\"\n")
        << QStringList{u"name=VL Reality"_s,
                       u"type=vless"_s,
                       u"server=vl.example.com"_s,
                       u"port=#443"_s,
                       u"uuid="_s + uuid,
                       u"udp=?true"_s,
                       u"network=tcp"_s,
                       u"tls=?true"_s,
                       u"servername=www.microsoft.com"_s,
                       u"reality-opts.public-key=Zl9Xk0_Ab-c"_s,
                       u"reality-opts.short-id=6ba85179e30d4fc2"_s,
                       u"flow=xtls-rprx-vision"_s};
    // A missing sid still writes its key, with no value, which reads back as null.
    QTest::newRow("vless REALITY, pbk without sid")
        << QStringLiteral("vless://id@vl.example.com:443?security=reality&pbk=KEY#R")
        << QStringLiteral("  - name: \"R\"\n"
                          "    type: vless\n"
                          "    server: vl.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"id\"\n"
                          "    udp: true\n"
                          "    network: \"tcp\"\n"
                          "    tls: true\n"
                          "    reality-opts: {public-key: KEY, short-id: }\n")
        << QStringList{u"name=R"_s,
                       u"type=vless"_s,
                       u"server=vl.example.com"_s,
                       u"port=#443"_s,
                       u"uuid=id"_s,
                       u"udp=?true"_s,
                       u"network=tcp"_s,
                       u"tls=?true"_s,
                       u"reality-opts.public-key=KEY"_s,
                       u"reality-opts.short-id=~"_s};
    // A missing pbk is written as null. The sid is quoted because a bare 08 could be read as a
    // number and lose its leading zero.
    QTest::newRow("vless REALITY, no pbk, numeric-looking sid")
        << QStringLiteral("vless://id@vl.example.com:443?security=reality&sid=08#R")
        << QStringLiteral("  - name: \"R\"\n"
                          "    type: vless\n"
                          "    server: vl.example.com\n"
                          "    port: 443\n"
                          "    uuid: \"id\"\n"
                          "    udp: true\n"
                          "    network: \"tcp\"\n"
                          "    tls: true\n"
                          "    reality-opts: {public-key: null, short-id: \"08\"}\n")
        << QStringList{u"name=R"_s,
                       u"type=vless"_s,
                       u"server=vl.example.com"_s,
                       u"port=#443"_s,
                       u"uuid=id"_s,
                       u"udp=?true"_s,
                       u"network=tcp"_s,
                       u"tls=?true"_s,
                       u"reality-opts.public-key=~"_s,
                       u"reality-opts.short-id=08"_s};
    // The uuid is percent-decoded, and an empty flow writes no line. For vless, type=ws sets only
    // the network; this row has no ws-opts.
    QTest::newRow("vless TLS over ws, IPv6 host, empty flow, escaped uuid")
        << QStringLiteral(
               "vless://b831381d%2D6324@[2001:db8::2]:8443?security=tls&type=ws&sni=a.example.com&flow=#V6")
        << QStringLiteral("  - name: \"V6\"\n"
                          "    type: vless\n"
                          "    server: 2001:db8::2\n"
                          "    port: 8443\n"
                          "    uuid: \"b831381d-6324\"\n"
                          "    udp: true\n"
                          "    network: \"ws\"\n"
                          "    tls: true\n"
                          "    servername: \"a.example.com\"\n")
        << QStringList{u"name=V6"_s,    u"type=vless"_s,         u"server=2001:db8::2"_s,
                       u"port=#8443"_s, u"uuid=b831381d-6324"_s, u"udp=?true"_s,
                       u"network=ws"_s, u"tls=?true"_s,          u"servername=a.example.com"_s};
    // sni only counts together with a security setting, and an empty type writes no network line.
    // Without a fragment the name is Proxy.
    QTest::newRow("vless without security ignores sni")
        << QStringLiteral("vless://id@vl.example.com:80?sni=x.example.com&type=")
        << QStringLiteral("  - name: \"Proxy\"\n"
                          "    type: vless\n"
                          "    server: vl.example.com\n"
                          "    port: 80\n"
                          "    uuid: \"id\"\n"
                          "    udp: true\n")
        << QStringList{u"name=Proxy"_s, u"type=vless"_s, u"server=vl.example.com"_s,
                       u"port=#80"_s,   u"uuid=id"_s,    u"udp=?true"_s};

    // The password is decoded as UTF-8: %E2%82%AC are the three bytes of the euro sign.
    // allowInsecure is dropped, so a link cannot switch certificate checks off in the written
    // entry.
    QTest::newRow("trojan, escaped password, insecure flag ignored")
        << QStringLiteral("trojan://p%40ss%2Fw%3Ard%E2%82%AC@tr.example.com:443?sni=tr.example.com&type=ws"
                          "&allowInsecure=1#TR")
        << QStringLiteral("  - name: \"TR\"\n"
                          "    type: trojan\n"
                          "    server: tr.example.com\n"
                          "    port: 443\n"
                          "    password: \"p@ss/w:rd€\"\n"
                          "    udp: true\n"
                          "    sni: \"tr.example.com\"\n"
                          "    network: \"ws\"\n")
        << QStringList{u"name=TR"_s,
                       u"type=trojan"_s,
                       u"server=tr.example.com"_s,
                       u"port=#443"_s,
                       u"password=p@ss/w:rd€"_s,
                       u"udp=?true"_s,
                       u"sni=tr.example.com"_s,
                       u"network=ws"_s};
    // The last at sign ends the password, so the raw one in p@ss belongs to it. A plus means a
    // blank in the query, where a+b gives "a b", but stays a plus in the fragment, where A+B%2BC
    // gives A+B+C.
    QTest::newRow("trojan, raw at sign in password, plus signs")
        << QStringLiteral("trojan://p@ss@tr.example.com:443/?type=a+b&sni=#A+B%2BC")
        << QStringLiteral("  - name: \"A+B+C\"\n"
                          "    type: trojan\n"
                          "    server: tr.example.com\n"
                          "    port: 443\n"
                          "    password: \"p@ss\"\n"
                          "    udp: true\n"
                          "    network: \"a b\"\n")
        << QStringList{u"name=A+B+C"_s, u"type=trojan"_s,   u"server=tr.example.com"_s,
                       u"port=#443"_s,  u"password=p@ss"_s, u"udp=?true"_s,
                       u"network=a b"_s};
    // Cleaning a name removes double quotes, carriage returns and line feeds and trims the ends;
    // the inner tab and the backslash stay and are escaped in the YAML.
    QTest::newRow("trojan, name with quotes, line feeds, tab and backslash")
        << QStringLiteral("trojan://pw@tr.example.com:443#%20%22Quoted%22%0AName%0D%0A%09x%5C ")
        << QStringLiteral("  - name: \"QuotedName\\tx\\\\\"\n"
                          "    type: trojan\n"
                          "    server: tr.example.com\n"
                          "    port: 443\n"
                          "    password: \"pw\"\n"
                          "    udp: true\n")
        << QStringList{u"name=QuotedName\tx\\"_s,  u"type=trojan"_s,
                       u"server=tr.example.com"_s, u"port=#443"_s,
                       u"password=pw"_s,           u"udp=?true"_s};

    // Without a port hy2 falls back to 443, where trojan and vless links are skipped. Both
    // spellings of the scheme write the type hysteria2, and this kind of entry has no udp line.
    QTest::newRow("hy2 without port")
        << QStringLiteral(
               "hy2://secret@hy.example.com?sni=hy.example.com&obfs=salamander&obfs-password=ob+pw#HY2")
        << QStringLiteral("  - name: \"HY2\"\n"
                          "    type: hysteria2\n"
                          "    server: hy.example.com\n"
                          "    port: 443\n"
                          "    password: \"secret\"\n"
                          "    sni: \"hy.example.com\"\n"
                          "    obfs: \"salamander\"\n"
                          "    obfs-password: \"ob pw\"\n")
        << QStringList{u"name=HY2"_s,        u"type=hysteria2"_s,     u"server=hy.example.com"_s,
                       u"port=#443"_s,       u"password=secret"_s,    u"sni=hy.example.com"_s,
                       u"obfs=salamander"_s, u"obfs-password=ob pw"_s};
    // The escaped colon does not split the user part: user:pass is one password.
    QTest::newRow("hysteria2 with port, escaped user:pass, insecure ignored")
        << QStringLiteral("hysteria2://user%3Apass@hy.example.com:8443/?insecure=1#H")
        << QStringLiteral("  - name: \"H\"\n"
                          "    type: hysteria2\n"
                          "    server: hy.example.com\n"
                          "    port: 8443\n"
                          "    password: \"user:pass\"\n")
        << QStringList{u"name=H"_s, u"type=hysteria2"_s, u"server=hy.example.com"_s, u"port=#8443"_s,
                       u"password=user:pass"_s};
    // Port 0 counts as no port and becomes 443. The server is quoted because it starts with a
    // colon, while 2001:db8::1 in the rows above stays bare.
    QTest::newRow("hysteria2 port 0") << QStringLiteral("hysteria2://pw@[::1]:0")
                                      << QStringLiteral("  - name: \"Proxy\"\n"
                                                        "    type: hysteria2\n"
                                                        "    server: \"::1\"\n"
                                                        "    port: 443\n"
                                                        "    password: \"pw\"\n")
                                      << QStringList{u"name=Proxy"_s, u"type=hysteria2"_s, u"server=::1"_s,
                                                     u"port=#443"_s, u"password=pw"_s};
}

void TestSubscriptionConverter::shareLinks() {
    QFETCH(QString, body);
    QFETCH(QString, yaml);
    QFETCH(QStringList, fields);

    // The exact text comes first and the parsed form second: the text pins quoting and layout, the
    // parsed form shows that a reader gets the intended types.
    const QByteArray output = convert(body);
    QCOMPARE(entryBlock(output), yaml);

    const YAML::Node document = load(output);
    QCOMPARE(topKeys(document), linkListKeys);
    // Checked before indexing, so that element 0 exists below.
    QCOMPARE(document["proxies"].size(), size_t(1));
    // The local variable made by QFETCH hides the function of the same name; the leading ::
    // reaches the function.
    QCOMPARE(::fields(document["proxies"][0]), fields);
}

void TestSubscriptionConverter::skippedLinks_data() {
    QTest::addColumn<QString>("body");

    // No default applies here, unlike for hy2 links, where a missing port means 443.
    QTest::newRow("trojan without port") << QStringLiteral("trojan://pw@tr.example.com#x");
    QTest::newRow("trojan with port 0") << QStringLiteral("trojan://pw@tr.example.com:0");
    QTest::newRow("trojan without password") << QStringLiteral("trojan://tr.example.com:443");
    // 65535 is the highest port that 16 bits can hold, so 65536 is the first value refused.
    QTest::newRow("trojan with port above 65535") << QStringLiteral("trojan://pw@tr.example.com:65536");
    QTest::newRow("trojan with port not a number") << QStringLiteral("trojan://pw@tr.example.com:44x");
    QTest::newRow("trojan with undecodable password") << QStringLiteral("trojan://%FF@tr.example.com:443");
    QTest::newRow("trojan without host") << QStringLiteral("trojan://pw@:443");
    QTest::newRow("trojan, space in host") << QStringLiteral("trojan://pw@tr example.com:443");
    QTest::newRow("trojan, unclosed IPv6") << QStringLiteral("trojan://pw@[::1:443");
    QTest::newRow("vless without port") << QStringLiteral("vless://id@vl.example.com?security=tls");
    QTest::newRow("vless without uuid") << QStringLiteral("vless://@vl.example.com:443");
    // %C3%28 does not decode to UTF-8, and for vless that drops the whole link instead of keeping
    // the raw name.
    QTest::newRow("vless with undecodable name") << QStringLiteral("vless://id@vl.example.com:443#%C3%28");
    QTest::newRow("vless with undecodable parameter")
        << QStringLiteral("vless://id@vl.example.com:443?sni=%FF");
    QTest::newRow("hy2 without password") << QStringLiteral("hy2://hy.example.com:443");
    QTest::newRow("hy2 without host") << QStringLiteral("hy2://pw@");
    // The credentials must be Base64; the readable method:password form is refused, as the colon
    // is not in either alphabet.
    QTest::newRow("ss SIP002, plain method and password")
        << QStringLiteral("ss://aes-256-gcm:secret@ss.example.com:8388");
    QTest::newRow("ss SIP002 without port") << QStringLiteral("ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com");
    // The decoded text ends with the colon, so a method is there but the password is empty.
    QTest::newRow("ss SIP002 without password")
        << u"ss://"_s + QString::fromLatin1(base64(u"aes-256-gcm:"_s)) + u"@ss.example.com:8388"_s;
    QTest::newRow("ss SIP002 without colon")
        << u"ss://"_s + QString::fromLatin1(base64(u"aes-256-gcm"_s)) + u"@ss.example.com:8388"_s;
    QTest::newRow("ss older form without at sign") << ssLegacy(QStringLiteral("aes-128-gcm:pw"));
    // With the at sign first there is no method or password, although server and port are
    // complete.
    QTest::newRow("ss older form, at sign first") << ssLegacy(QStringLiteral("@1.2.3.4:8388"));
    QTest::newRow("ss older form without method colon") << ssLegacy(QStringLiteral("aes@1.2.3.4:8388"));
    QTest::newRow("ss older form without port") << ssLegacy(QStringLiteral("aes:pw@1.2.3.4"));
    QTest::newRow("ss older form, port not a number") << ssLegacy(QStringLiteral("aes:pw@1.2.3.4:8x"));
    QTest::newRow("ss older form, empty method") << ssLegacy(QStringLiteral(":pw@1.2.3.4:8388"));
    QTest::newRow("ss older form, not Base64") << QStringLiteral("ss://not*base64#x");
    QTest::newRow("vmess not Base64") << QStringLiteral("vmess://***");
    QTest::newRow("vmess not JSON") << u"vmess://"_s + QString::fromLatin1(base64(u"add=x"_s));
    QTest::newRow("vmess JSON array") << vmess(uR"([{"add":"h","port":1,"id":"u"}])"_s);
    QTest::newRow("vmess without add") << vmess(uR"({"port":443,"id":"u"})"_s);
    QTest::newRow("vmess with empty add") << vmess(uR"({"add":"","port":443,"id":"u"})"_s);
    QTest::newRow("vmess without port") << vmess(uR"({"add":"h","id":"u"})"_s);
    QTest::newRow("vmess with port 0") << vmess(uR"({"add":"h","port":"0","id":"u"})"_s);
    // 443.0 is a real number in JSON and is refused although its value is whole.
    QTest::newRow("vmess with fractional port") << vmess(uR"({"add":"h","port":443.0,"id":"u"})"_s);
    QTest::newRow("vmess with port text") << vmess(uR"({"add":"h","port":"https","id":"u"})"_s);
    QTest::newRow("vmess with port above 65535") << vmess(uR"({"add":"h","port":70000,"id":"u"})"_s);
    // A null id is treated like a missing one.
    QTest::newRow("vmess without id") << vmess(uR"({"add":"h","port":443,"id":null})"_s);
    // add, port and id are all valid and the brackets balance, so the depth is the only ground for
    // skipping this link.
    QTest::newRow("vmess nested too deep") << vmess(uR"({"add":"h","port":443,"id":"u","x":)"_s +
                                                    QString(100, u'[') + QString(100, u']') + u'}');
    // The ssr and tuic markers make the body a link list, then each of its lines is dropped in
    // turn, the blank one and the one without a scheme included.
    QTest::newRow("ssr, tuic, hysteria, other schemes, no scheme") << QStringLiteral(
        "ssr://abc\r\ntuic://u:p@h:1\n\nhysteria://h:1?auth=x\nhttp://example.com\nno link here\n");
}

void TestSubscriptionConverter::skippedLinks() {
    QFETCH(QString, body);
    // A link list without a usable link still becomes a document, with an empty list and no groups
    // or rules. It is not handed back as it came, which is what happens to an unknown body.
    QCOMPARE(convert(body), QByteArray("proxies: []\n"));
}

void TestSubscriptionConverter::wholeDocument_data() {
    QTest::addColumn<QByteArray>("body");

    // The rows below are disguises of this one text, and all must give the same YAML.
    const QByteArray links = fixture("mixed_links.txt");
    QTest::newRow("links") << links;
    QByteArray padded = links;
    // Puts blanks before one link, and both blanks and a blank-only line before another, so each
    // line has to be trimmed on its own.
    padded.replace("\nvless", "\n \t vless").replace("\ntuic", " \t \ntuic");
    QTest::newRow("links with blank padding") << padded;
    // Works on a copy, as replace changes the array in place and the rows below still need the
    // original.
    QTest::newRow("Windows line ends") << QByteArray(links).replace("\n", "\r\n");
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + links;
    // Position 76 goes first, so that it counts in the untouched text.
    QTest::newRow("Base64 with line breaks")
        << QByteArray(links.toBase64()).insert(76, "\n").insert(10, "\r\n");
    QTest::newRow("Base64 url-safe, no padding")
        << links.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

void TestSubscriptionConverter::wholeDocument() {
    QFETCH(QByteArray, body);
    const QByteArray expected = fixture("mixed_links.yaml");
    const QByteArray output = SubscriptionConverter::convertToClashYaml(body);
    // Compared as text so that a mismatch prints readable lines.
    QCOMPARE(QString::fromUtf8(output), QString::fromUtf8(expected));

    const YAML::Node document = load(output);
    QCOMPARE(topKeys(document), linkListKeys);
    // The names are taken from the output itself, so the checks below show that the groups refer
    // to exactly the proxies written, in the same order.
    QStringList names;
    for (const YAML::Node &proxy : document["proxies"])
        names.append(QString::fromStdString(proxy["name"].Scalar()));
    const YAML::Node groups = document["proxy-groups"];
    QCOMPARE(groups.size(), size_t(2));
    // The first group offers the automatic group ahead of the proxies; the second holds the
    // proxies alone, so the groups do not refer to each other in a circle.
    QCOMPARE(flowText(groups[0]["proxies"]), u"[♻️ 自动选择,"_s + names.join(u',') + u']');
    QCOMPARE(flowText(groups[1]["proxies"]), u'[' + names.join(u',') + u']');
    // Each rule contains commas itself, so the three rules run together in this flattened form:
    // GEOIP,CN,DIRECT, then GEOIP,PRIVATE,DIRECT, then MATCH with its group.
    QCOMPARE(flowText(document["rules"]), u"[GEOIP,CN,DIRECT,GEOIP,PRIVATE,DIRECT,MATCH,🚀 节点选择]"_s);
}

void TestSubscriptionConverter::uniqueNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("repeats and no name")
        << QStringList{u"HK"_s, u"HK"_s, QString()} << QStringList{u"HK"_s, u"HK 1"_s, u"Proxy"_s};
    QTest::newRow("plain repeats") << QStringList{u"HK"_s, u"HK"_s, u"HK"_s}
                                   << QStringList{u"HK"_s, u"HK 1"_s, u"HK 2"_s};
    // The second HK has already taken HK 1, so the link that really has that name gets a number of
    // its own: HK 1 1.
    QTest::newRow("a repeat meets a numbered name")
        << QStringList{u"HK"_s, u"HK"_s, u"HK 1"_s} << QStringList{u"HK"_s, u"HK 1"_s, u"HK 1 1"_s};
    // HK 1 is in use when the second HK arrives, so counting moves on to HK 2, and the next repeat
    // gets HK 3.
    QTest::newRow("a numbered name comes first") << QStringList{u"HK"_s, u"HK 1"_s, u"HK"_s, u"HK"_s}
                                                 << QStringList{u"HK"_s, u"HK 1"_s, u"HK 2"_s, u"HK 3"_s};
    // Names are cleaned before they are compared: all three inputs reduce to HK.
    QTest::newRow("names equal after clean-up")
        << QStringList{u"\"HK\""_s, u" HK\n"_s, u"H\r\nK"_s} << QStringList{u"HK"_s, u"HK 1"_s, u"HK 2"_s};
    // A fragment of blanks is cleaned to an empty name and does not fall back to Proxy, which
    // stands for a missing name only. The repeat then gets a blank and a number.
    QTest::newRow("spaces only") << QStringList{u"  "_s, u" "_s} << QStringList{QString(), u" 1"_s};
    // These names count as taken from the start, so even their first use gets a number. The
    // comparison is case-sensitive, so direct stays as it is.
    QTest::newRow("names the core or the groups hold")
        << QStringList{u"DIRECT"_s, u"REJECT"_s, u"GLOBAL"_s, u"🚀 节点选择"_s, u"♻️ 自动选择"_s,
                       u"direct"_s}
        << QStringList{
               u"DIRECT 1"_s, u"REJECT 1"_s, u"GLOBAL 1"_s, u"🚀 节点选择 1"_s, u"♻️ 自动选择 1"_s,
               u"direct"_s};
}

void TestSubscriptionConverter::uniqueNames() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);

    QStringList links;
    // An empty name leaves out the # too, which is how a link without a name looks.
    for (const QString &name : names)
        links.append(u"trojan://pw@h.example.com:443"_s +
                     (name.isEmpty() ? QString() : u'#' + encoded(name)));
    const YAML::Node document = load(convert(links.join(u'\n')));
    QStringList written;
    for (const YAML::Node &proxy : document["proxies"])
        written.append(QString::fromStdString(proxy["name"].Scalar()));
    QCOMPARE(written, expected);
    // The group must list the names after numbering; an original name here would point to the
    // wrong proxy or to none.
    QCOMPARE(flowText(document["proxy-groups"][1]["proxies"]), u'[' + expected.join(u',') + u']');

    // The name table on its own, as a fresh table has it.
    SubscriptionConverter::NameTable table;
    // The four calls share one table, so each result depends on those before it: HK 1 is already
    // taken by the second call when the third asks for it.
    QCOMPARE(SubscriptionConverter::uniqueName(table, u"HK"_s), u"HK");
    QCOMPARE(SubscriptionConverter::uniqueName(table, u"HK"_s), u"HK 1");
    QCOMPARE(SubscriptionConverter::uniqueName(table, u"HK 1"_s), u"HK 1 1");
    QCOMPARE(SubscriptionConverter::uniqueName(table, QString()), u"Proxy");
}

void TestSubscriptionConverter::jsonList_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("yaml");

    // name moves to the front and the other keys keep their order. Texts on a line of their own
    // are quoted, texts in a flow map or list only where needed, such as the key n, which YAML 1.1
    // reads as a boolean. A null field is dropped at the top (x) but kept inside a map, and 1e20
    // gets a decimal point so that YAML 1.1 readers still see a number.
    QTest::newRow("array, key order kept, every kind of value")
        << QByteArray(R"([{"type":"ss","server":"1.2.3.4","port":8388,"name":"A","cipher":"aes-128-gcm",)"
                      R"("password":"","udp":true,"tfo":false,"plugin-opts":{"mode":"websocket","tls":false,)"
                      R"("n":null,"deep":{"k":[1,"x"]}},"alpn":["h2","http/1.1"],"x":null,"ratio":1.5,)"
                      R"("big":1e20,"neg":-3,"empty":[],"none":{}}])")
        << QStringLiteral("proxies:\n"
                          "  - name: \"A\"\n"
                          "    type: \"ss\"\n"
                          "    server: \"1.2.3.4\"\n"
                          "    port: 8388\n"
                          "    cipher: \"aes-128-gcm\"\n"
                          "    password: \"\"\n"
                          "    udp: true\n"
                          "    tfo: false\n"
                          "    plugin-opts: {mode: websocket, tls: false, \"n\": null, deep: {k: [1, x]}}\n"
                          "    alpn: [h2, http/1.1]\n"
                          "    ratio: 1.5\n"
                          "    big: 1.0e+20\n"
                          "    neg: -3\n"
                          "    empty: []\n"
                          "    none: {}\n");
    // tag serves as the name and is not written again as a field; where both are present, name
    // wins and tag is dropped. Items that are not objects leave no entry.
    QTest::newRow("outbounds with tag, non-objects skipped")
        << QByteArray(
               R"({"outbounds":[{"type":"vless","tag":"T","server":"v.example.com","server_port":443},)"
               R"("skip",42,null,{"name":"N","tag":"ignored"}]})")
        << QStringLiteral("proxies:\n"
                          "  - name: \"T\"\n"
                          "    type: \"vless\"\n"
                          "    server: \"v.example.com\"\n"
                          "    server_port: 443\n"
                          "  - name: \"N\"\n");
    // A null list does not end the search, and the next known key is tried. The entry has neither
    // name nor tag and becomes Proxy.
    QTest::newRow("proxies null, then outbounds")
        << QByteArray(R"({"proxies":null,"outbounds":[{"x":1}]})")
        << QStringLiteral("proxies:\n  - name: \"Proxy\"\n    x: 1\n");
    // Unlike names from links, these keep their quotes, repeats and emptiness; the number 3
    // becomes the text "3".
    QTest::newRow("servers, names neither cleaned nor made unique")
        << QByteArray(R"({"servers":[{"name":"a\"b"},{"name":"a\"b"},{"name":3},{"name":""}]})")
        << QStringLiteral(
               "proxies:\n  - name: \"a\\\"b\"\n  - name: \"a\\\"b\"\n  - name: \"3\"\n  - name: \"\"\n");
    // The list has items but none is an object, so only the heading is written.
    QTest::newRow("array of numbers") << QByteArray("[1, 2, 3]") << QStringLiteral("proxies:\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[{\"name\":\"B\"}]")
                                     << QStringLiteral("proxies:\n  - name: \"B\"\n");
}

void TestSubscriptionConverter::jsonList() {
    QFETCH(QByteArray, body);
    QFETCH(QString, yaml);
    const QByteArray output = SubscriptionConverter::convertToClashYaml(body);
    QCOMPARE(QString::fromUtf8(output), yaml);
    const YAML::Node document = load(output);
    // A JSON list gives no groups and no rules.
    QCOMPARE(topKeys(document), QStringList{u"proxies"_s});
}

void TestSubscriptionConverter::hostileValues_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");

    // The fields of the smallest vmess entry without name and server, in document order.
    const QStringList vmessFields = {u"type=vmess"_s,  u"port=#443"_s, u"uuid=u"_s,     u"alterId=#0"_s,
                                     u"cipher=auto"_s, u"udp=?true"_s, u"network=tcp"_s};
    // Puts name and server back in their places: name, then type from element 0, then server, then
    // the rest from element 1 on.
    auto vmessExpected = [&](const QString &server) {
        return QStringList{u"name=Proxy"_s, vmessFields[0], u"server="_s + server} + vmessFields.mid(1);
    };
    // Each text yields five rows, one for each kind of place that a value from outside can reach
    // in the output.
    for (const QString &text : hostileTexts()) {
        const QString shown = describe(text);
        // The server is written bare when it is harmless, so this row checks the decision to quote
        // it.
        QTest::addRow("vmess server %s", qPrintable(shown))
            << vmess(uR"({"add":)"_s + jsonString(text) + uR"(,"port":443,"id":"u"})"_s).toUtf8()
            << vmessExpected(text);
        // short-id sits in a flow map, where a comma or closing bracket would also end the value.
        // Percent-encoding carries the text through the link unharmed.
        QTest::addRow("vless short-id %s", qPrintable(shown))
            << (u"vless://id@h.example.com:443?security=reality&pbk=K&sid="_s + encoded(text)).toUtf8()
            << QStringList{u"name=Proxy"_s,
                           u"type=vless"_s,
                           u"server=h.example.com"_s,
                           u"port=#443"_s,
                           u"uuid=id"_s,
                           u"udp=?true"_s,
                           u"network=tcp"_s,
                           u"tls=?true"_s,
                           u"reality-opts.public-key=K"_s,
                           u"reality-opts.short-id="_s + text};
        // Both values share one flow map with a nested one, so a value that breaks out of the
        // inner map would disturb the outer keys as well.
        QTest::addRow("vmess ws path and host %s", qPrintable(shown))
            << vmess(uR"({"add":"h","port":443,"id":"u","net":"ws","path":)"_s + jsonString(text) +
                     uR"(,"host":)"_s + jsonString(text) + u'}')
                   .toUtf8()
            << QStringList{u"name=Proxy"_s,
                           u"type=vmess"_s,
                           u"server=h"_s,
                           u"port=#443"_s,
                           u"uuid=u"_s,
                           u"alterId=#0"_s,
                           u"cipher=auto"_s,
                           u"udp=?true"_s,
                           u"network=ws"_s,
                           u"ws-opts.path="_s + text,
                           u"ws-opts.headers.Host="_s + text};
        // The text has to be encoded, or an @, / or # in it would change how the link is split.
        QTest::addRow("trojan password and sni %s", qPrintable(shown))
            << (u"trojan://"_s + encoded(text) + u"@h.example.com:443?sni="_s + encoded(text)).toUtf8()
            << QStringList{u"name=Proxy"_s,       u"type=trojan"_s, u"server=h.example.com"_s, u"port=#443"_s,
                           u"password="_s + text, u"udp=?true"_s,   u"sni="_s + text};
        // One entry holds the text as a key, a plain value, a nested key and its value, and a list
        // item. The 1 after the first key must remain a number.
        QTest::addRow("json key and values %s", qPrintable(shown))
            << (u"[{\"name\":\"n\","_s + jsonString(text) + u":1,\"v\":"_s + jsonString(text) +
                u",\"o\":{"_s + jsonString(text) + u':' + jsonString(text) + u"},\"a\":["_s +
                jsonString(text) + u"]}]"_s)
                   .toUtf8()
            << QStringList{u"name=n"_s, text + u"=#1"_s, u"v="_s + text, u"o."_s + text + u'=' + text,
                           u"a=["_s + text + u']'};
    }
    // The last colon marks the port, so the line feed and the key-like text both end up in the
    // server value and must stay inside it.
    QTest::newRow("ss older form, server with a line feed")
        << ssLegacy(QStringLiteral("aes-128-gcm:pw@evil.example.com\nskip-cert-verify: true:8388")).toUtf8()
        << QStringList{u"name=Proxy"_s,
                       u"type=ss"_s,
                       u"server=evil.example.com\nskip-cert-verify: true"_s,
                       u"port=#8388"_s,
                       u"cipher=aes-128-gcm"_s,
                       u"password=pw"_s,
                       u"udp=?true"_s};
    // The first colon in the decoded credentials ends the cipher; the second one, after sni,
    // belongs to the password.
    QTest::newRow("ss SIP002, cipher and password with quotes and line feeds")
        << (u"ss://"_s + QString::fromLatin1(base64(u"aes\"x\\:pw\nsni: x"_s)) + u"@h.example.com:1"_s)
               .toUtf8()
        << QStringList{u"name=Proxy"_s, u"type=ss"_s,         u"server=h.example.com"_s,
                       u"port=#1"_s,    u"cipher=aes\"x\\"_s, u"password=pw\nsni: x"_s,
                       u"udp=?true"_s};
    // The host is percent-decoded to a quote and a backslash, the two characters that need
    // escaping inside a double-quoted YAML text.
    QTest::newRow("trojan, escaped host")
        << QByteArray("trojan://pw@a%22b%5C:443")
        << QStringList{u"name=Proxy"_s, u"type=trojan"_s, u"server=a\"b\\"_s,
                       u"port=#443"_s,  u"password=pw"_s, u"udp=?true"_s};
    QTest::newRow("vmess name with control characters")
        << vmess(uR"({"add":"h","port":443,"id":"u","ps":"a\u0000b\u001bc\\d\u2028e\"\r\nf"})"_s).toUtf8()
        << vmessExpected(u"h"_s).replaceInStrings(u"name=Proxy"_s, u"name=a\u0000b\u001bc\\d\u2028ef"_s);
}

void TestSubscriptionConverter::hostileValues() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);

    const QByteArray output = SubscriptionConverter::convertToClashYaml(body);
    YAML::Node document;
    // Without the catch the reader's message would appear alone; here the document that caused it
    // is printed too.
    try {
        document = load(output);
    } catch (const YAML::Exception &error) {
        QFAIL(qPrintable(u"not YAML: "_s + QString::fromStdString(error.what()) + u"\n"_s +
                         QString::fromUtf8(output)));
    }
    // JSON rows start with a bracket and link rows with a scheme; only the latter produce groups
    // and rules.
    const bool json = body.startsWith('[');
    QCOMPARE(topKeys(document), json ? QStringList{u"proxies"_s} : linkListKeys);
    // A second entry would mean that a value had broken out of its own; the field comparison below
    // does the same for added keys.
    QCOMPARE(document["proxies"].size(), size_t(1));
    QCOMPARE(::fields(document["proxies"][0]), fields);
}

void TestSubscriptionConverter::logLines() {
    QStringList lines;
    // Set before the handler is installed, so that it has somewhere to put the first line.
    capturedLines = &lines;
    previousHandler = qInstallMessageHandler(captureConverterLines);
    previousFilter = QLoggingCategory::installFilter(enableConverterDebug);

    const QString secret = QStringLiteral("S3cr3tPa55");
    const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    // Nine items, two of which contain a line feed, make the 11 lines that the log reports. They
    // mix links that parse, a trojan link without a port, an unsupported scheme, text before ://
    // that is no scheme, and two lines without ://.
    const QStringList links = {
        u"ss://"_s + QString::fromLatin1(base64(u"aes-256-gcm:"_s + secret)) + u"@ss.example.com:8388#SS"_s,
        ssLegacy(u"aes-128-gcm:"_s + secret + u"@1.2.3.4:8388"_s),
        vmess(uR"({"add":"h.example.com","port":443,"id":")"_s + uuid + uR"(","ps":"VM"})"_s),
        u"vless://"_s + uuid + u"@vl.example.com:443?security=reality&pbk=KEY#VL\nline"_s,
        u"trojan://"_s + secret + u"@tr.example.com#no-port"_s,
        u"hy2://"_s + secret + u"@hy.example.com"_s,
        u"ssr://"_s + secret,
        secret + u":x://y"_s,
        u"tuic://x\nplain "_s + secret,
    };
    // Sent as Base64, so the lines also pass through the decoding step first.
    const QByteArray output = SubscriptionConverter::convertToClashYaml(base64(links.join(u'\n')));

    // Everything is put back before the first check: a failed check returns at once, and the
    // handler would otherwise keep a pointer to the local list.
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(previousHandler);
    capturedLines = nullptr;

    // Shows that the secret did pass through the conversion, so its absence from the log below
    // means something.
    QVERIFY(output.contains(secret.toUtf8()));
    const QStringList expected = {
        u"[SubscriptionConverter] 解析 11 行 URI"_s,
        u"[SubscriptionConverter] 协议类型: ss"_s,
        u"[SS] fragment/name: SS"_s,
        u"[SS] host: ss.example.com, port: 8388"_s,
        u"[SS] 解析结果: server=ss.example.com, port=8388, method=aes-256-gcm"_s,
        u"[SubscriptionConverter] 成功解析: SS"_s,
        u"[SubscriptionConverter] 协议类型: ss"_s,
        u"[SS] fragment/name: "_s,
        u"[SS] 解析结果: server=1.2.3.4, port=8388, method=aes-128-gcm"_s,
        u"[SubscriptionConverter] 成功解析: Proxy"_s,
    };
    // The first ten lines, the whole trace of the two ss links, must match in order. The older
    // form has no host line, and its missing name ends as Proxy.
    QCOMPARE(lines.mid(0, expected.size()), expected);
    // The other lines may come in any order. hy2 ends as Proxy 1 because the older ss link took
    // Proxy first, and five proxies are left: two ss, vmess, vless and hy2.
    for (const QString &line :
         {u"[SubscriptionConverter] 协议类型: vmess"_s, u"[SubscriptionConverter] 成功解析: VM"_s,
          u"[SubscriptionConverter] 协议类型: vless"_s, u"[SubscriptionConverter] 成功解析: VL"_s,
          u"[SubscriptionConverter] 协议类型: trojan"_s, u"[SubscriptionConverter] 解析失败"_s,
          u"[SubscriptionConverter] 协议类型: hy2"_s, u"[SubscriptionConverter] 成功解析: Proxy 1"_s,
          u"[SubscriptionConverter] 协议类型: ssr"_s, u"[SubscriptionConverter] 不支持的协议: ssr"_s,
          u"[SubscriptionConverter] 协议类型: <invalid>"_s,
          u"[SubscriptionConverter] 不支持的协议: <invalid>"_s,
          u"[SubscriptionConverter] 无效 URI (no ://)"_s, u"[SubscriptionConverter] 共解析 5 个代理"_s})
        QVERIFY2(lines.contains(line), qPrintable(line));
    // The two are the pieces after the line feeds, "line" and the plain text with the secret.
    QCOMPARE(lines.count(u"[SubscriptionConverter] 无效 URI (no ://)"_s), 2);

    // Neither the secrets nor their encoded forms, nor any link, reach a line.
    const QString legacyBlob = links[1].mid(5, 24);
    // Requires a letter or digit directly before ://, since the message for a line without a
    // scheme contains :// after a blank and must not count.
    const QRegularExpression link(u"[a-z0-9]://"_s, QRegularExpression::CaseInsensitiveOption);
    for (const QString &line : lines) {
        // The 24 characters of legacyBlob stand for 18 bytes: the method with its colon, 12, and
        // the first six of the secret. So even the start of the encoded credentials would be
        // noticed.
        for (const QString &secretText : {secret, uuid, legacyBlob, u"KEY"_s})
            QVERIFY2(!line.contains(secretText, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(link), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestSubscriptionConverter)
#include "tst_subscription_converter.moc"
