// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of HTTP answers on its own: framings, interim answers, and what it refuses, each fed
// whole and one byte at a time.
#include "foundation/http/http_response_reader.h"

#include <QTest>

using namespace ravik;
using Status = HttpResponseReader::Status;

// Feeds raw response bytes to the reader and checks the status it ends in, the status code and the
// body it hands out. The reader appends body bytes to the caller's buffer as they arrive, and a
// separate call to end tells it that the connection has closed. Every framing row runs twice with
// a fresh reader, whole and byte by byte, so the result must not depend on how the input is split.
// A last test looks at header lookup and the parsed length.
class TestHttpResponseReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framings_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("closes"); // the connection ends after the bytes
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        // A literal passed as wire is converted up to its first zero byte, so a row containing one
        // would be cut short.
        const auto row = [](const char *name, const QByteArray &wire, bool closes, int status,
                            const QByteArray &body, Status outcome) {
            QTest::newRow(name) << wire << closes << status << body << int(outcome);
        };
        row("content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello",
            Status::complete);
        // The body is 5 + 6 = 11 bytes. The extension after the semicolon, the chunk line ends and
        // the trailer line must not reach it.
        row("chunked, extension and trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
            "1\r\n\r\n",
            false, 200, "hello world", Status::complete);
        row("interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, 201,
            "ok", Status::complete);
        // With neither a length nor chunks, only the end of the connection completes the body.
        // Where a length was announced, as in "cut in the body" with 3 of 10 bytes, the same end
        // means truncated.
        row("until the connection ends", "HTTP/1.0 200 OK\r\n\r\nall of it", true, 200, "all of it",
            Status::complete);
        row("bare LF line ends", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", false, 404, "no",
            Status::complete);
        // The announced ten bytes never come. A reader that believed the length would keep
        // waiting, since this row does not close the connection.
        row("no body after 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, 204, "",
            Status::complete);
        row("cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 200, "abc",
            Status::truncated);
        row("cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, 200,
            "hel", Status::truncated);
        row("cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, 200, "", Status::truncated);
        row("not HTTP", "\x16\x03\x01 junk\r\n\r\n", false, 0, "", Status::notHttp);
        row("bad status line", "HTTP/1.1 2x0 OK\r\n\r\n", false, 0, "", Status::malformed);
        // The leading digits are not accepted as 12: one stray character refuses the whole value.
        row("bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", false, 200, "",
            Status::malformed);
        row("lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
            false, 200, "", Status::malformed);
        row("bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 200, "",
            Status::malformed);
        // After the two bytes "ok" a line end is due, and X is refused. The "ok" was already
        // handed out by then, so a caller must check the status before trusting the body.
        row("chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n",
            false, 200, "ok", Status::malformed);
        row("header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", false, 200, "",
            Status::malformed);
        // The 101 trailer lines have no closing blank line and the connection stays open, so the
        // reader must give up by itself instead of reading on.
        row("endless trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                QByteArray("X-T: 1\r\n").repeated(101),
            false, 200, "", Status::malformed);
    }

    void framings() {
        QFETCH(QByteArray, wire);
        QFETCH(bool, closes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        for (const bool byByte : {false, true}) {
            HttpResponseReader reader;
            QByteArray got;
            if (byByte) {
                // The loop does not stop at a final status, so bytes after a failure, such as
                // "hello!" after the conflicting lengths, must change neither the status nor the
                // body.
                for (qsizetype i = 0; i < wire.size(); ++i)
                    reader.read(QByteArrayView(wire).sliced(i, 1), got);
            } else {
                reader.read(wire, got);
            }
            if (closes)
                reader.end();
            QCOMPARE(int(reader.status()), outcome);
            QCOMPARE(got, body);
            // The expected code counts only once a head was read, so the 0 in the rows refused at
            // the status line is a filler.
            if (reader.hasHead())
                QCOMPARE(reader.statusCode(), status);
        }
    }

    // A folded header line continues the value above it; names are found whatever their case.
    void headers() {
        HttpResponseReader reader;
        QByteArray body;
        const QByteArray wire = "HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\nsubscription-userinfo: upload=1\r\n"
                                "Content-Length: 0\r\n\r\n";
        QCOMPARE(reader.read(wire, body), Status::complete);
        // The line break and both leading spaces of the folded line collapse into a single space.
        QCOMPARE(reader.header("x-a"), QByteArray("one two"));
        QCOMPARE(reader.header("Subscription-Userinfo"), QByteArray("upload=1"));
        // The optional keeps a stated length of 0 apart from no length at all.
        QCOMPARE(reader.contentLength(), std::optional<qint64>(0));
    }
};

QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_http_response_reader.moc"
