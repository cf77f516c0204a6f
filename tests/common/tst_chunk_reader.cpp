// SPDX-License-Identifier: GPL-3.0-or-later
// The framing of a chunked body as the HTTP client reads it: each case whole, cut in two at every
// byte, and one byte at a time, which must all read the same.
#include "foundation/http/chunk_reader.h"

#include <QTest>

using namespace ravik;
using State = ChunkReader::State;

namespace {

// Small bounds, so that the cases reach them.
constexpr ChunkReader::Bounds bounds{32, 2, 64};

// What one reading of the bytes came to; readings of the same bytes in different pieces must give
// equal outcomes.
struct Outcome {
    State state = State::reading;
    QByteArray data;
    QByteArray after; // what came after the body's end

    // Compares all three members, so a byte that slips from the body into what follows it fails
    // the case even when the states agree.
    bool operator==(const Outcome &) const = default;
};

// Reads `pieces` one after the other.
Outcome read(const QList<QByteArrayView> &pieces) {
    ChunkReader reader(bounds);
    Outcome outcome;
    for (QByteArrayView piece : pieces) {
        // After the end the reader is given nothing more: later pieces go whole to `after`.
        if (outcome.state == State::ended) {
            outcome.after += piece;
            continue;
        }
        // Relies on next() shortening `piece` as it consumes it. A broken state stops the loop
        // too, and the rest of that piece is dropped.
        while (reader.state() == State::reading && !piece.isEmpty())
            outcome.data += reader.next(piece);
        outcome.state = reader.state();
        // The end may fall inside a piece: "HTTP/1.1 200" behind the last blank line is still in
        // `piece` here.
        if (outcome.state == State::ended)
            outcome.after += piece;
    }
    return outcome;
}

} // namespace

class TestChunkReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("after");
        const auto row = [](const char *name, const QByteArray &bytes, State state,
                            const QByteArray &data = {}, const QByteArray &after = {}) {
            QTest::newRow(name) << bytes << int(state) << data << after;
        };
        row("chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", State::ended, "hello world");
        row("extensions and blanks", "5 ;a=1;b=\"x\"\r\nhello\r\n0;end\r\n\r\n", State::ended, "hello");
        row("trailer", "3\r\nabc\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n", State::ended, "abc");
        row("bare LF line ends", "3\nabc\n0\nX-A: 1\n\n", State::ended, "abc");
        row("upper case size, leading zeros", "000A\r\n0123456789\r\n0\r\n\r\n", State::ended, "0123456789");
        row("bytes after the end", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200", State::ended, "x", "HTTP/1.1 200");
        row("not yet ended", "5\r\nhel", State::reading, "hel");
        row("last line end not yet whole", "0\r\n\r", State::reading);
        // 2^63-1, the largest signed 64-bit size. The two bytes that came are handed out without
        // waiting for the rest of the chunk.
        row("largest size", "7fffffffffffffff\r\nab", State::reading, "ab");
        row("size over 63 bits", "8000000000000000\r\n", State::broken);
        // The value is only 1, but leading zeros count as digits: sixteen pass in the row of the
        // largest size, seventeen do not.
        row("seventeen digits", "00000000000000001\r\nx\r\n", State::broken);
        row("no digits", "\r\n", State::broken);
        row("not hexadecimal", "zz\r\n", State::broken);
        row("size in 0x form", "0x5\r\nhello\r\n", State::broken);
        // The fault shows only after the chunk's two bytes, so they have already been handed out.
        row("chunk without its line end", "2\r\nokX\r\n", State::broken, "ok");
        // 2 + 29 bytes and the carriage return make 32, the line bound; the next row has one byte
        // more.
        row("size line at its bound", "1;" + QByteArray(29, 'e') + "\r\nx\r\n0\r\n\r\n", State::ended, "x");
        row("size line past its bound", "1;" + QByteArray(30, 'e') + "\r\n", State::broken);
        row("endless carriage returns", "1\r\nx" + QByteArray(40, '\r'), State::broken, "x");
        row("trailer line past its bound", "0\r\nX: " + QByteArray(40, 't') + "\r\n\r\n", State::broken);
        row("trailer lines past their bound", "0\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", State::broken);
        // Each line is 31 bytes before its line end and there are only two, so both other bounds
        // hold; with line ends they make 66 bytes, over 64.
        row("trailer past its bytes",
            "0\r\nA: " + QByteArray(28, 'a') + "\r\nB: " + QByteArray(28, 'b') + "\r\n\r\n", State::broken);
    }

    void framing() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, after);
        const Outcome expected{State(state), data, after};
        QCOMPARE(read({bytes}), expected);
        // Runs from 1 to size - 1, so neither half is empty. Both are views into `bytes`, which
        // outlives them.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            const Outcome outcome =
                read({QByteArrayView(bytes).first(cut), QByteArrayView(bytes).sliced(cut)});
            QVERIFY2(outcome == expected, qPrintable(u"cut after %1 bytes"_qs.arg(cut)));
        }
        // One-byte pieces make the reader carry its place across every boundary, inside sizes and
        // line ends alike.
        QList<QByteArrayView> bytewise;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytewise.append(QByteArrayView(bytes).sliced(i, 1));
        QCOMPARE(read(bytewise), expected);
    }
};

QTEST_APPLESS_MAIN(TestChunkReader)
#include "tst_chunk_reader.moc"
