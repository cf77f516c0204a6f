// SPDX-License-Identifier: GPL-3.0-or-later
// The YAML writer: its exact text for each shape of input, its failures, and that what it writes
// reads back (with yaml-cpp) as the same values.
#include "foundation/yaml.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using ravik::Json;

namespace {

// A JSON value in a test table (Json itself converts from too many types for a QVariant).
struct Doc {
    Json json;
};

// An empty return can only mean failure, since even an empty map is written as "{}" and a line
// feed.
std::string encoded(const Json &map) {
    const auto bytes = ravik::yaml().encode(map);
    if (!bytes) {
        qWarning() << "encode failed:" << bytes.error();
        return {};
    }
    return bytes->toStdString();
}

// A YAML node as JSON, reading scalars as the YAML core schema does: a quoted or block scalar is a
// text; a plain one is null, a flag, an integer, a real (.nan/.inf included) or else a text.
Json toJson(const YAML::Node &node) {
    // Recursive: maps and lists convert their children first, and scalars fall through to the
    // checks below the switch.
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        // Starting from an explicit object keeps an empty map a map; a default Json would be null.
        // The same goes for the list below. Keys are taken as raw text, so a key 7890 looks the
        // same quoted or plain, and only comparing the written text can tell them apart.
        Json map = Json::object();
        for (const auto &entry : node)
            map[entry.first.Scalar()] = toJson(entry.second);
        return map;
    }
    case YAML::NodeType::Sequence: {
        Json list = Json::array();
        for (const auto &item : node)
            list.push_back(toJson(item));
        return list;
    }
    case YAML::NodeType::Scalar:
        break;
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return nullptr;
    }
    const std::string &text = node.Scalar();
    // yaml-cpp tags quoted and block scalars "!" and plain ones "?". This check has to come first,
    // or a quoted "true" would turn into a flag and "7890" into a number.
    if (node.Tag() == "!")
        return text;
    if (text == "true" || text == "false")
        return text == "true";
    // Signed comes before unsigned: -9223372036854775808 fits only the first, 18446744073709551615
    // only the second.
    std::int64_t integer = 0;
    if (YAML::convert<std::int64_t>::decode(node, integer))
        return integer;
    std::uint64_t unsignedInteger = 0;
    if (YAML::convert<std::uint64_t>::decode(node, unsignedInteger))
        return unsignedInteger;
    double real = 0;
    // Digits alone that exceed 64 bits, such as 99999999999999999999, hold none of these
    // characters and stay a text. As a double they would silently lose digits.
    if (text.find_first_of(".eEn") != std::string::npos && YAML::convert<double>::decode(node, real))
        return real;
    return text;
}

// Throws a YAML::Exception when the text cannot be parsed.
Json readBack(const std::string &yamlText) {
    return toJson(YAML::Load(yamlText));
}

QByteArray differs(const Json &actual, const Json &expected) {
    const auto text = [](const Json &json) {
        // Escaping everything beyond ASCII makes characters such as U+2028 visible in the message.
        // The replace handler matters because dump() throws on invalid UTF-8 by default, which
        // would hide the actual failure.
        return json.dump(-1, ' ', true, Json::error_handler_t::replace);
    };
    return QByteArray::fromStdString("got " + text(actual) + "\nwanted " + text(expected));
}

} // namespace

Q_DECLARE_METATYPE(Doc)

class TestYaml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a test with its table by the _data suffix, so renaming one of the two cuts the
    // test off from its rows.
    void encodeText_data();
    void encodeText();
    void reals_data();
    void reals();
    void failures_data();
    void failures();
    void nestingLimit();
    void awkwardTextsReadBack_data();
    void awkwardTextsReadBack();
    void randomTextsReadBack();
    void accessorAndThreads();
};

void TestYaml::encodeText_data() {
    QTest::addColumn<Doc>("input");
    QTest::addColumn<QByteArray>("yaml");

    // In the raw string inputs a backslash escape is read by the JSON parser, in the expected
    // texts by the C++ compiler. So \n in an input is a line feed inside the value, while in the
    // output it ends a line.
    const auto row = [](const char *name, const char *json, const char *yamlText) {
        QTest::newRow(name) << Doc{Json::parse(json)} << QByteArray(yamlText);
    };

    // The shapes of a document.
    row("empty map", R"({})", "{}\n");
    row("number under a plain key", R"({"mixed-port": 7890})", "mixed-port: 7890\n");
    // The real 2.0 keeps its ".0"; as a bare 2 it would read back as an integer.
    row("scalars", R"({"a": null, "b": true, "c": false, "d": -5, "e": 1.5, "f": 2.0})",
        "a: null\nb: true\nc: false\nd: -5\ne: 1.5\nf: 2.0\n");
    // These are the lowest signed and the highest unsigned 64-bit values. A detour through double
    // would change their digits.
    row("big integers", R"({"min": -9223372036854775808, "max": 18446744073709551615})",
        "min: -9223372036854775808\nmax: 18446744073709551615\n");
    row("nested map", R"({"dns": {"enable": true, "ipv6": false}, "mode": "rule"})",
        "dns:\n  enable: true\n  ipv6: false\nmode: \"rule\"\n");
    // Empty containers are written inline, because a key with nothing after it would read back as
    // null.
    row("empty map and list values", R"({"hosts": {}, "rules": []})", "hosts: {}\nrules: []\n");
    row("list of texts", R"({"rules": ["MATCH,DIRECT", "GEOIP,CN,DIRECT"]})",
        "rules:\n  - \"MATCH,DIRECT\"\n  - \"GEOIP,CN,DIRECT\"\n");
    // The first key shares the line with the dash, and later keys of the same map must line up
    // with it, two columns to the right of the dash.
    row("list of two maps", R"({"proxies": [{"name": "a", "port": 1}, {"name": "b", "port": 2}]})",
        "proxies:\n  - name: \"a\"\n    port: 1\n  - name: \"b\"\n    port: 2\n");
    // An inner list opens on the dash line of its parent, and its next item lines up under the
    // inner dash.
    row("list in list", R"({"k": [[1, 2], 3, [], {}]})", "k:\n  - - 1\n    - 2\n  - 3\n  - []\n  - {}\n");
    row("map in list in list", R"({"k": [[{"a": 1, "b": {"c": [true]}}]]})",
        "k:\n  - - a: 1\n      b:\n        c:\n          - true\n");
    // This holds only as long as Json itself keeps insertion order; a sorting map type would put
    // "a" before "z" before the writer saw them.
    row("deep insertion order kept", R"({"z": 1, "a": {"y": 2, "b": 3}})", "z: 1\na:\n  y: 2\n  b: 3\n");

    // Text values: always double-quoted, only quote and backslash escaped on a printable line.
    row("empty text", R"({"k": ""})", "k: \"\"\n");
    row("text that looks like other values", R"({"a": "true", "b": "7890", "c": "null"})",
        "a: \"true\"\nb: \"7890\"\nc: \"null\"\n");
    row("quote and backslash", R"({"k": "say \"hi\" C:\\dir"})", "k: \"say \\\"hi\\\" C:\\\\dir\"\n");
    row("tab, hash, colon and unicode stay raw", "{\"k\": \"a\\tb # c: d \u00e9 \u4e2d \U0001F600\"}",
        "k: \"a\tb # c: d \u00e9 \u4e2d \U0001F600\"\n");

    // Multi-line texts as literal block scalars.
    row("two lines", R"({"k": "a\nb"})", "k: |-\n  a\n  b\n");
    // The sign after the bar records how the text ends: a bare "|" keeps one final line feed, "|-"
    // keeps none.
    row("two lines with final line feed", R"({"k": "a\nb\n"})", "k: |\n  a\n  b\n");
    row("empty line inside keeps the indentation", R"({"k": "a\n\nb"})", "k: |-\n  a\n  \n  b\n");
    row("leading empty line", R"({"k": "\na"})", "k: |-\n  \n  a\n");
    // Only the two columns of indentation belong to the layout; blanks beyond them are part of the
    // text, so the line "  b " starts with four.
    row("blanks inside later lines stay", R"({"k": "a\n  b \n\tc"})", "k: |-\n  a\n    b \n  \tc\n");
    row("block scalar in a nested map", R"({"m": {"s": "x\ny"}})", "m:\n  s: |-\n    x\n    y\n");
    row("block scalar as a list item", R"({"l": ["x\ny"]})", "l:\n  - |-\n    x\n    y\n");
    // The content stands at six columns: four for the key inside the list item and two more for
    // the block.
    row("block scalar in a map in a list", R"({"l": [{"s": "x\ny\n"}]})", "l:\n  - s: |\n      x\n      y\n");

    // Mended: a first content line starting with a blank needs an explicit indentation.
    row("first line starts with blanks", R"({"k": "  a\nb"})", "k: |2-\n    a\n  b\n");
    row("first line starts with a tab", R"({"k": "\ta\nb\n"})", "k: |2\n  \ta\n  b\n");
    // A reader takes the indentation from the first line that is not empty, so a leading empty
    // line does not remove the need for the digit.
    row("blank line first, then indented", R"({"k": "\n  a"})", "k: |2-\n  \n    a\n");
    // Three blanks of text on top of two of indentation make the first line deeper than the "a"
    // below it, which would mislead a reader working out the indentation for itself.
    row("first line only blanks", R"({"k": "   \na"})", "k: |2-\n     \n  a\n");
    // The digit counts from the parent and not from the margin: the content is indented by four
    // columns in all and the digit is still 2.
    row("indented first line in a list", R"({"l": [" x\ny"]})", "l:\n  - |2-\n     x\n    y\n");
    // Mended: trailing empty lines need the keep indicator.
    row("two final line feeds", R"({"k": "a\n\n"})", "k: |+\n  a\n  \n");
    // With a bare "|" a text of nothing but line feeds would read back as empty.
    row("only a line feed", R"({"k": "\n"})", "k: |+\n  \n");
    row("only line feeds", R"({"k": "\n\n\n"})", "k: |+\n  \n  \n  \n");
    row("indented and trailing empty lines", R"({"k": " a\n\n"})", "k: |2+\n   a\n  \n");

    // Mended: characters a reader folds or rejects are escaped, multi-line texts then on one line.
    row("carriage return", R"({"k": "a\rb"})", "k: \"a\\rb\"\n");
    // A block scalar cannot carry this, since readers turn a carriage return with line feed into a
    // plain line feed. The whole text therefore moves into one quoted line.
    row("windows line ends", R"({"k": "a\r\nb\r\n"})", "k: \"a\\r\\nb\\r\\n\"\n");
    // Characters with a short YAML escape of their own use it; the others get two hex digits, or
    // four when two are not enough.
    row("control characters",
        R"({"k": "\u0000\u0007\b\u000b\f\u001b\u0001\u007f\u0080\u0085\u009f\u2028\u2029\ufffe\uffff"})",
        "k: \"\\0\\a\\b\\v\\f\\e\\x01\\x7F\\x80\\x85\\x9F\\L\\P\\uFFFE\\uFFFF\"\n");
    row("multi-line with a control character", R"({"k": "a\u0001\n\"b\"\n"})",
        "k: \"a\\x01\\n\\\"b\\\"\\n\"\n");

    // Keys: plain unless the quoting rule matches.
    row("key of digits", R"({"7890": 1, "-1.5": 2, ".5": 3, "1.2.3": 4})",
        "\"7890\": 1\n\"-1.5\": 2\n\".5\": 3\n1.2.3: 4\n");
    // The words match in this exact spelling only: "True" stays plain in a row further down.
    row("reserved word keys", R"({"true": 1, "false": 2, "null": 3, "~": 4, "?": 5, ":": 6, "-": 7})",
        "\"true\": 1\n\"false\": 2\n\"null\": 3\n\"~\": 4\n\"?\": 5\n\":\": 6\n\"-\": 7\n");
    // At the start of a key each of these characters would begin something other than a plain
    // scalar, such as a comment, an alias or an inline list.
    row("indicator first",
        R"({"#a": 1, "{a": 2, "[a": 3, "]a": 4, "}a": 5, ">a": 6, ",a": 7, "&a": 8,)"
        R"( "*a": 9, "|a": 10, "@a": 11, "%a": 12})",
        "\"#a\": 1\n\"{a\": 2\n\"[a\": 3\n\"]a\": 4\n\"}a\": 5\n\">a\": 6\n\",a\": 7\n\"&a\": 8\n"
        "\"*a\": 9\n\"|a\": 10\n\"@a\": 11\n\"%a\": 12\n");
    // A plain key would lose blanks at its ends, be split at a colon followed by a blank, and be
    // cut off at a blank followed by a hash.
    row("blanks and colons",
        R"({" a": 1, "a ": 2, "a: b": 3, "a:": 4, "a:  ": 5, "- a": 6, "? a": 7, "a #b": 8})",
        "\" a\": 1\n\"a \": 2\n\"a: b\": 3\n\"a:\": 4\n\"a:  \": 5\n\"- a\": 6\n\"? a\": 7\n\"a #b\": 8\n");
    row("unicode white space at the ends", "{\"\u3000a\": 1, \"a\u00a0\": 2}",
        "\"\u3000a\": 1\n\"a\u00a0\": 2\n");
    // The same characters do no harm here: no blank follows the colon, dash or question mark, none
    // precedes the hash, and the quote and backslash are not in first place.
    row("plain keys", R"({"a:b": 1, "a#b": 2, "-a": 3, "?a": 4, "a b": 5, "True": 6, "x\"y": 7, "c\\d": 8})",
        "a:b: 1\na#b: 2\n-a: 3\n?a: 4\na b: 5\nTrue: 6\nx\"y: 7\nc\\d: 8\n");
    row("plain non-ascii key", "{\"\u4ee3\u7406\": 1, \"\U0001F1ED\U0001F1F0 HK\": 2}",
        "\u4ee3\u7406: 1\n\U0001F1ED\U0001F1F0 HK: 2\n");
    row("quoted key escapes quote and backslash", R"({"#\"\\": 1})", "\"#\\\"\\\\\": 1\n");
    // Mended: keys a plain scalar cannot carry.
    row("key with line breaks", R"({"a\nb": 1, "a\rb": 2})", "\"a\\nb\": 1\n\"a\\rb\": 2\n");
    row("key with a control character", R"({"a\u0001b": 1, "a\u2028": 2})", "\"a\\x01b\": 1\n\"a\\L\": 2\n");
    row("empty key", R"({"": 1})", "\"\": 1\n");
    row("quote, tag and backquote first", R"({"'a'": 1, "\"a\"": 2, "!a": 3, "`a": 4})",
        "\"'a'\": 1\n\"\\\"a\\\"\": 2\n\"!a\": 3\n\"`a\": 4\n");
    // Plain "<<" would merge the value into the map, and "---" followed by a blank would start a
    // new document. "...:" and "---x" are no markers, because other characters follow directly.
    row("merge key and document markers", R"({"<<": 1, "--- a": 2, "...": 3, "---x": 4, "<<a": 5})",
        "\"<<\": 1\n\"--- a\": 2\n...: 3\n---x: 4\n<<a: 5\n");
    // A tab after an indicator counts just as a blank does.
    row("indicator then tab", R"({"-\ta": 1, "?\ta": 2, ":\ta": 3})",
        "\"-\ta\": 1\n\"?\ta\": 2\n\":\ta\": 3\n");
    row("quoted key over a block value", R"({"1": {"2": [3]}})", "\"1\":\n  \"2\":\n    - 3\n");
}

void TestYaml::encodeText() {
    QFETCH(Doc, input);
    QFETCH(QByteArray, yaml);

    const auto bytes = ravik::yaml().encode(input.json);
    QVERIFY2(bytes, qPrintable(bytes.error()));
    // The exact text pins the layout; reading it back then guards against a table row whose
    // expected text is itself wrong YAML.
    QCOMPARE(*bytes, yaml);
    // Whatever the layout, a reader must see the same document.
    const Json back = readBack(bytes->toStdString());
    QVERIFY2(back == input.json, differs(back, input.json).constData());
}

// The rows pin the notation: the fewest digits that give the same double back, always with a
// decimal point, and an exponent from 1e21 upwards and below 1e-6. The boundary rows stand in
// pairs, 1e20 with 1e21 and 1e-6 with 1.25e-7.
void TestYaml::reals_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
    // The sum is not the double nearest to 0.3, so writing 0.3 would bring back a different value.
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("whole") << 100.0 << QByteArray("100.0");
    QTest::newRow("1e20 plain") << 1e20 << QByteArray("100000000000000000000.0");
    QTest::newRow("1e21 exponent") << 1e21 << QByteArray("1.0e+21");
    QTest::newRow("1.5e300") << 1.5e300 << QByteArray("1.5e+300");
    QTest::newRow("1e-6 plain") << 1e-6 << QByteArray("0.000001");
    QTest::newRow("1.25e-7 exponent") << 1.25e-7 << QByteArray("1.25e-7");
    // Its shortest form is 5e-324; the ".0" goes in front of the exponent, not at the end.
    QTest::newRow("smallest subnormal")
        << std::numeric_limits<double>::denorm_min() << QByteArray("5.0e-324");
    QTest::newRow("largest") << std::numeric_limits<double>::max() << QByteArray("1.7976931348623157e+308");
    QTest::newRow("negative") << -12.75 << QByteArray("-12.75");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray(".nan");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray(".inf");
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << QByteArray("-.inf");
}

void TestYaml::reals() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);

    Json map = Json::object();
    map["r"] = value;
    // The same value is written as a map value and as a list item, so both positions are covered.
    map["l"] = Json::array({value});
    const auto bytes = ravik::yaml().encode(map);
    QVERIFY2(bytes, qPrintable(bytes.error()));
    QCOMPARE(*bytes, QByteArray("r: " + text + "\nl:\n  - " + text + '\n'));

    // The same double comes back, bit for bit (NaN as a NaN).
    const YAML::Node node = YAML::Load(bytes->toStdString());
    for (const YAML::Node &read : {node["r"], node["l"][0]}) {
        // The tag of a plain scalar; a quoted number would be a text to the reader.
        QCOMPARE(read.Tag(), std::string("?"));
        const auto back = read.as<double>();
        // A NaN never equals itself, so it is only tested for being one. For the rest the bytes
        // are compared, because == would accept 0.0 for -0.0.
        if (std::isnan(value))
            QVERIFY(std::isnan(back));
        else
            QVERIFY(std::memcmp(&back, &value, sizeof value) == 0);
    }
}

void TestYaml::failures_data() {
    QTest::addColumn<Doc>("input");
    // Only a part of the message is listed, and failures() looks for it anywhere in the error, so
    // the wording around it may change.
    QTest::addColumn<QString>("error");

    QTest::newRow("list at the top") << Doc{Json::array({1})} << QStringLiteral("Only a map");
    QTest::newRow("text at the top") << Doc{Json("a")} << QStringLiteral("Only a map");
    QTest::newRow("null at the top") << Doc{Json()} << QStringLiteral("Only a map");

    // Each entry is malformed UTF-8. The row names show the bytes in hex, as they could not be
    // printed as text.
    const std::string broken[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"};
    for (const std::string &bytes : broken) {
        const QByteArray hex = QByteArray::fromStdString(bytes).toHex();
        // The broken bytes sit in a list below the top level, and in the next row in the key of an
        // inner map, so checking only the top level would not pass.
        QTest::addRow("value %s", hex.constData())
            << Doc{Json{{"k", Json::array({"ok", bytes})}}} << QStringLiteral("not valid UTF-8");
        QTest::addRow("key %s", hex.constData())
            << Doc{Json{{"m", Json{{bytes, 1}}}}} << QStringLiteral("not valid UTF-8");
    }
    // Because of its line feed this value would be laid out as a block scalar, so validation has
    // to cover that form as well.
    QTest::newRow("multi-line value") << Doc{Json{{"k", "a\n\xff"}}} << QStringLiteral("not valid UTF-8");
    QTest::newRow("binary") << Doc{Json{{"k", Json::binary({1, 2})}}} << QStringLiteral("binary");
}

void TestYaml::failures() {
    QFETCH(Doc, input);
    QFETCH(QString, error);

    const auto bytes = ravik::yaml().encode(input.json);
    QVERIFY(!bytes);
    QVERIFY2(bytes.error().contains(error), qPrintable(bytes.error()));
}

void TestYaml::nestingLimit() {
    // The top-level map is the first level; each list adds one.
    const auto nested = [](int levels) {
        Json inner = Json::array({1});
        // The map and the innermost list make two levels, so the loop adds levels - 2 more: for 4
        // it runs twice and gives one map around three lists.
        for (int i = 2; i < levels; ++i)
            inner = Json::array({std::move(inner)});
        return Json{{"k", std::move(inner)}};
    };
    // The limit itself must work and one level more must fail, which catches a limit that is off
    // by one in either direction.
    const auto deepest = ravik::yaml().encode(nested(ravik::Yaml::maxDepth));
    QVERIFY2(deepest, qPrintable(deepest.error()));
    QVERIFY(readBack(deepest->toStdString()) == nested(ravik::Yaml::maxDepth));

    const auto tooDeep = ravik::yaml().encode(nested(ravik::Yaml::maxDepth + 1));
    QVERIFY(!tooDeep);
    QVERIFY2(tooDeep.error().contains(QStringLiteral("nest")), qPrintable(tooDeep.error()));
}

void TestYaml::awkwardTextsReadBack_data() {
    QTest::addColumn<QByteArray>("text");

    const char *const texts[] = {
        "\"quoted\"",
        "'single'",
        "back\\slash\\",
        "\\n not a line feed",
        "a\nb",
        "a\nb\n",
        "a\n\n",
        "\n",
        "\n\n",
        "\na\n",
        "a\n\nb",
        "a\r\nb",
        "\r",
        "a\rb\n",
        "  lead",
        "trail  ",
        "  lead\nnext",
        " \n",
        "\t\ttabs\n",
        "a\n\t",
        "a\n  \n",
        "key: value",
        "a #comment",
        "#first",
        "- item",
        "? q",
        "---",
        "--- doc",
        "...",
        "... end",
        "<<",
        "&anchor",
        "*alias",
        "!tag",
        "%dir",
        "@at",
        "`tick",
        "|",
        ">",
        "{a: 1}",
        "[1, 2]",
        "true",
        "null",
        "~",
        "7890",
        "-1.5",
        "0x1F",
        ".inf",
        "1e3",
        "",
        "\u00e9\u4e2d\u6587",
        "\U0001F600\U0001F1ED\U0001F1F0",
        "nel\u0085here",
        "ls\u2028ps\u2029",
        "bom\ufeff",
        "\ufeffbom",
        "nbsp\u00a0",
        "\x01\x02\x1f\x7f",
        "bell\aesc\x1b",
        "a\tb\tc",
        "line\n  indented\n    more\n",
        "last line  \nnext",
        "x: \"y\"\n- z\n# w",
    };
    // Percent-encoding turns control and non-ASCII characters into printable row names; the
    // characters passed as argument stay readable.
    for (const char *text : texts)
        QTest::addRow("%s", QByteArray(text).toPercentEncoding(" :#-?!&*").constData()) << QByteArray(text);
    // The length is given because a constructor from a C string would stop at the zero byte and
    // leave only "a".
    QTest::newRow("nul inside") << QByteArray("a\0b", 3);
}

// Every text as a value in a map, in a list, in a map in a list, and as a key at the top and
// deeper; each must read back as that same text, and every value as a text (never a plain
// scalar that a schema could turn into something else).
void TestYaml::awkwardTextsReadBack() {
    QFETCH(QByteArray, text);
    const std::string s = text.toStdString();

    Json doc = Json::object();
    doc["value"] = s;
    doc["list"] = Json::array({s, Json{{"inner", s}}, Json::array({s})});
    doc[s + "#"] = 1; // first key-position of its own, after the rest
    doc["nested"] = Json{{s, s}};
    // A table text equal to "value", "list" or "nested" would replace that entry here and break
    // the checks below.
    doc[s] = Json{{"k", 1}};
    const std::string yamlText = encoded(doc);
    // Empty means that encoding failed; encoded() has already logged the reason.
    QVERIFY(!yamlText.empty());

    YAML::Node node;
    try {
        node = YAML::Load(yamlText);
    } catch (const YAML::Exception &e) {
        QFAIL(qPrintable(QStringLiteral("not readable: %1\n%2")
                             .arg(QString::fromStdString(e.what()), QString::fromStdString(yamlText))));
    }
    const Json back = toJson(node);
    QVERIFY2(back == doc, differs(back, doc).constData());
    for (const YAML::Node &value :
         {node["value"], node["list"][0], node["list"][1]["inner"], node["list"][2][0]}) {
        // Comparing the documents alone would miss a value written plain when it happens to read
        // as text anyway, so the tag is checked too.
        QCOMPARE(value.Tag(), std::string("!"));
        QCOMPARE(value.Scalar(), s);
    }
}

// Texts pieced together at random from the characters that trouble YAML, as values and keys.
void TestYaml::randomTextsReadBack() {
    // The line feed is listed twice to come up twice as often. No piece contains "v" or "l", so a
    // generated key never collides with the fixed keys of the document below.
    const char *const pieces[] = {" ",      "  ",     "\t",     "\n",     "\n",     "\r",         "a",
                                  "b",      "#",      ":",      "-",      "?",      "\"",         "\\",
                                  "'",      "|",      "---",    "...",    "\u00e9", "\U0001F600", "\x01",
                                  "\u2028", "\u0085", "\ufeff", "\u3000", "true",   "1",          "."};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        // The upper bound is excluded: one to seven pieces.
        const int count = random.bounded(1, 8);
        for (int i = 0; i < count; ++i)
            s += pieces[random.bounded(int(std::size(pieces)))];
        const Json doc = {{"v", s}, {"l", Json::array({s, Json{{s, s}}})}, {s, s}};
        // A failed encoding needs no check of its own: the empty text loads as null, which differs
        // from the document.
        const std::string yamlText = encoded(doc);
        Json back;
        try {
            back = readBack(yamlText);
        } catch (const YAML::Exception &e) {
            QFAIL(qPrintable(QStringLiteral("not readable: %1\n%2")
                                 .arg(QString::fromStdString(e.what()), QString::fromStdString(yamlText))));
        }
        if (back != doc)
            QFAIL(
                qPrintable(QString::fromStdString("read back differs:\n" + yamlText + "\n" +
                                                  back.dump(-1, ' ', true, Json::error_handler_t::replace))));
    }
}

// Many threads sharing the one writer get the same text as a lone caller.
void TestYaml::accessorAndThreads() {
    // Both calls must return the same object, not two equal ones.
    QCOMPARE(&ravik::yaml(), &ravik::yaml());
    Json doc = Json::object();
    // The entry starts as null, and the first push_back() turns it into a list.
    for (int i = 0; i < 200; ++i)
        doc["proxies"].push_back(Json{{"name", "node " + std::to_string(i)}, {"script", "a\nb"}});
    const QByteArray expected = *ravik::yaml().encode(doc);

    // Sized before any thread starts, because each thread keeps a reference to its own element and
    // growing the vector would move them. With one element per thread and a document that is only
    // read, no lock is needed.
    std::vector<QByteArray> results(8);
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto &result : results) {
        threads.emplace_back(QThread::create([&doc, &result] {
            for (int i = 0; i < 20; ++i)
                result = *ravik::yaml().encode(doc);
        }));
        threads.back()->start();
    }
    // The results may be read only after their threads have ended, and a QThread must not be
    // destroyed while it is still running.
    for (auto &thread : threads)
        QVERIFY(thread->wait());
    for (const QByteArray &result : results)
        QCOMPARE(result, expected);
}

QTEST_GUILESS_MAIN(TestYaml)
#include "tst_yaml.moc"
