// SPDX-License-Identifier: GPL-3.0-or-later
// The reader for outside JSON: nesting counted outside strings only, refused past the limit
// before anything is built, and errors that quote nothing of the text.
#include "foundation/json_reader.h"

#include <QTest>

using namespace ravik;

namespace {

QByteArray nested(int depth, const QByteArray &inner = {}) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

class TstJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QString tooDeep = QStringLiteral("JSON nested deeper than %1 levels").arg(maxJsonNesting);
        QTest::newRow("flat") << QByteArray(R"({"a": [1, {"b": null}]})") << QString();
        QTest::newRow("at the limit") << nested(maxJsonNesting) << QString();
        QTest::newRow("one past the limit") << nested(maxJsonNesting + 1) << tooDeep;
        QTest::newRow("objects count too") << QByteArray("{\"a\":").repeated(maxJsonNesting + 1) + "1" +
                                                  QByteArray("}").repeated(maxJsonNesting + 1)
                                           << tooDeep;
        QTest::newRow("a hundred thousand deep, unclosed") << QByteArray(100000, '[') << tooDeep;
        QTest::newRow("brackets inside a string") << "[\"" + QByteArray(5000, '[') + "\"]" << QString();
        QTest::newRow("an escaped quote keeps the string open")
            << "[\"\\\"" + QByteArray(5000, '{') + "\"]" << QString();
        QTest::newRow("an escaped backslash closes it")
            << "[\"\\\\\", " + nested(maxJsonNesting) + "]" << tooDeep;
        QTest::newRow("not JSON, no text quoted")
            << QByteArray(R"({"password": "hunter2")") << QStringLiteral("not valid JSON");
        QTest::newRow("bad UTF-8") << QByteArray("[\"\xff\"]") << QStringLiteral("not valid JSON");
    }

    void reading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Expected<Json> read = readJson(QByteArrayView(text));
        QCOMPARE(read.error(), error);
        // The same answer through the text overload the stored settings use.
        if (!text.contains('\xff'))
            QCOMPARE(readJson(QString::fromUtf8(text)).error(), error);
    }

    void ownLimit() {
        QVERIFY(readJson(QByteArrayView(nested(64)), 64));
        QVERIFY(!readJson(QByteArrayView(nested(65)), 64));
    }
};

QTEST_GUILESS_MAIN(TstJsonReader)
#include "tst_json_reader.moc"
