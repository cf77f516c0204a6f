// SPDX-License-Identifier: GPL-3.0-or-later
// The reader for outside JSON: nesting counted outside strings only, refused past the limit
// before anything is built, and errors that quote nothing of the text.
#include "foundation/json_reader.h"

#include <QTest>

using namespace ravik;

namespace {

// For example, nested(2, "1") gives [[1]]. With no inner text the innermost array is empty, so the
// depth is exactly the number asked for.
QByteArray nested(int depth, const QByteArray &inner = {}) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// The text read as it would come over a connection: in pieces of `size` bytes, each after an
// empty one.
Expected<Json> readInPieces(const QByteArray &text, qsizetype size) {
    // Offset of the first byte not yet handed over. An empty text ends at the first call, without
    // a single piece.
    qsizetype at = 0;
    bool empty = true;
    return readJsonPieces([&](std::string_view &piece) {
        if (at >= text.size())
            return false;
        // Flipped before use, so the first piece carries bytes and the empty ones fall in between:
        // five bytes at size 2 arrive as 2, 0, 2, 0, 1. An empty piece must not be taken for the
        // end, which only the false return marks.
        empty = !empty;
        const qsizetype taken = empty ? 0 : std::min(size, text.size() - at);
        piece = std::string_view(text.constData() + at, std::size_t(taken));
        at += taken;
        return true;
    });
}

} // namespace

class TstJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty error column means that the text must be accepted.
    void reading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QString tooDeep = QStringLiteral("JSON nested deeper than %1 levels").arg(maxJsonNesting);
        QTest::newRow("flat") << QByteArray(R"({"a": [1, {"b": null}]})") << QString();
        // This row and the next fix the boundary: the limit itself is allowed, one level more is
        // not.
        QTest::newRow("at the limit") << nested(maxJsonNesting) << QString();
        QTest::newRow("one past the limit") << nested(maxJsonNesting + 1) << tooDeep;
        QTest::newRow("objects count too") << QByteArray("{\"a\":").repeated(maxJsonNesting + 1) + "1" +
                                                  QByteArray("}").repeated(maxJsonNesting + 1)
                                           << tooDeep;
        // The text is also incomplete, yet the depth error is expected: the limit must be noticed
        // on the way in, before the missing end.
        QTest::newRow("a hundred thousand deep, unclosed") << QByteArray(100000, '[') << tooDeep;
        QTest::newRow("brackets inside a string") << "[\"" + QByteArray(5000, '[') + "\"]" << QString();
        // A scan that took the escaped quote for the end of the string would count the 5000 braces
        // after it as levels.
        QTest::newRow("an escaped quote keeps the string open")
            << "[\"\\\"" + QByteArray(5000, '{') + "\"]" << QString();
        // The string holds one backslash and ends there, so the brackets after it count. The outer
        // array adds one level to maxJsonNesting, which is one too many.
        QTest::newRow("an escaped backslash closes it")
            << "[\"\\\\\", " + nested(maxJsonNesting) + "]" << tooDeep;
        QTest::newRow("not JSON, no text quoted")
            << QByteArray(R"({"password": "hunter2")") << QStringLiteral("not valid JSON");
        QTest::newRow("bad UTF-8") << QByteArray("[\"\xff\"]") << QStringLiteral("not valid JSON");
    }

    // A successful read has an empty error, so one comparison covers both outcomes. The text
    // overload is skipped for the row with the byte 0xff, since QString::fromUtf8 would replace
    // that byte and leave valid JSON. Pieces of one byte cut through every escape and literal,
    // while 4096 takes the short texts whole.
    void reading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Expected<Json> read = readJson(QByteArrayView(text));
        QCOMPARE(read.error(), error);
        // The same answer through the text overload the stored settings use.
        if (!text.contains('\xff'))
            QCOMPARE(readJson(QString::fromUtf8(text)).error(), error);
        // And read as it comes, however the pieces split it.
        for (const qsizetype size : {1, 7, 4096})
            QCOMPARE(readInPieces(text, size).error(), error);
    }

    // The value read is the library parser's, member for member and in order: a key named again
    // keeps its first place and takes its last value, at any depth, in small and large objects.
    void sameValueAsTheLibrary_data() {
        QTest::addColumn<QByteArray>("text");
        QByteArray many = "{";
        // Keys k0 to k39 come twice and k40 to k59 once: k0 is first 0 and then 60, so it must
        // stay in first place with the value 60.
        for (int i = 0; i < 100; ++i)
            many += "\"k" + QByteArray::number(i % 60) + "\":" + QByteArray::number(i) + ",";
        many += R"("end":[1,{"k1":1,"k1":[5]}]})";
        // Valid and invalid texts are mixed on purpose, because the reader must also refuse
        // exactly what the library refuses. Among them are the extremes of 64-bit integers, a lone
        // surrogate and a number too large for a double.
        const char *const texts[] = {"{}",
                                     "[]",
                                     "1",
                                     "-1",
                                     "18446744073709551615",
                                     "-9223372036854775808",
                                     "1.5e300",
                                     "0.1",
                                     "\"x\"",
                                     "null",
                                     "true",
                                     R"({"a":1,"b":2,"a":3})",
                                     R"({"a":{"x":1},"b":0,"a":[1,2]})",
                                     R"({"a":{"a":{"a":1,"a":2}},"b":[{},{"c":[]}]})",
                                     R"([[[]],[{}],{"k":[1,{"z":0,"y":1,"z":2}]}])",
                                     R"({"\u0000":"\ud83d\ude00","":""})",
                                     R"({"a":1,})",
                                     "[1,]",
                                     R"({"a" 1})",
                                     "{} x",
                                     "",
                                     " ",
                                     R"({"a":1)",
                                     R"([{"a":1})",
                                     "\"\\ud800\"",
                                     "[1e400]",
                                     "[01]"};
        for (const char *text : texts)
            QTest::newRow(text) << QByteArray(text);
        QTest::newRow("a hundred members, repeated") << many;
    }
    void sameValueAsTheLibrary() {
        QFETCH(QByteArray, text);
        // With exceptions turned off, the library reports invalid text as a discarded value.
        const Json library = Json::parse(text.cbegin(), text.cend(), nullptr, false);
        const Expected<Json> read = readJson(QByteArrayView(text));
        QCOMPARE(bool(read), !library.is_discarded());
        if (read) {
            // The dumps show differences that the comparison below passes over, such as 1 against
            // 1.0.
            QCOMPARE(read->dump(), library.dump());
            QVERIFY(*read == library);
        }
        // The whole-text result is the yardstick here: the pieces must give the same value or the
        // same error, wherever the cuts fall.
        for (const qsizetype size : {1, 3, 4096}) {
            const Expected<Json> pieces = readInPieces(text, size);
            QCOMPARE(bool(pieces), bool(read));
            if (pieces)
                QCOMPARE(pieces->dump(), read->dump());
            else
                QCOMPARE(pieces.error(), read.error());
        }
    }

    // The limit passed by the caller is inclusive, like the default one: 64 levels pass and 65 do
    // not. The views refer to temporaries, which last until the end of each statement.
    void ownLimit() {
        QVERIFY(readJson(QByteArrayView(nested(64)), 64));
        QVERIFY(!readJson(QByteArrayView(nested(65)), 64));
    }
};

QTEST_GUILESS_MAIN(TstJsonReader)
#include "tst_json_reader.moc"
