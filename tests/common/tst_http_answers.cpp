// SPDX-License-Identifier: GPL-3.0-or-later
// What the HTTP client makes of the bytes a server sends: framings, interim answers, content
// codings, and the answers it refuses, each written as it is on a real loopback connection.
#include "fakes/await_task.h"
#include "fakes/fake_http_server.h"
#include "foundation/http/http_client.h"

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace ravik;
using namespace ravik::fakes;
using namespace std::chrono_literals;

namespace {

// A server on 127.0.0.1, port 0, that reads a request's head and answers with exactly `wire`,
// then hangs up when told to (else it keeps the connection open).
class WireServer : public QObject {
public:
    WireServer(QByteArray wire, bool closes)
        : m_wire(std::move(wire))
        , m_closes(closes) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort()));
    }

private:
    void answer(QTcpSocket *socket) {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n") || m_answered.contains(socket))
            return;
        m_answered.insert(socket);
        socket->write(m_wire);
        if (m_closes)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_wire;
    bool m_closes;
    QHash<QTcpSocket *, QByteArray> m_heads;
    QSet<QTcpSocket *> m_answered;
};

QByteArray chunked(const QByteArray &body) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        const QByteArray piece = body.mid(at, 1000);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

class TestHttpAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("closes"); // the connection ends after the bytes
        QTest::addColumn<bool>("ok");     // an answer (else the request fails for the bytes it got)
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char *name, const QByteArray &wire, bool closes, bool ok, int status,
                            const QByteArray &body) {
            QTest::newRow(name) << wire << closes << ok << status << body;
        };
        row("content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, true, 200, "hello");
        row("chunked, extension and trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
            "1\r\n\r\n",
            false, true, 200, "hello world");
        row("interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, true,
            201, "ok");
        row("until the connection ends", "HTTP/1.0 200 OK\r\n\r\nall of it", true, true, 200, "all of it");
        row("bare LF line ends", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", false, false, 404, "no");
        row("no body after 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, true, 204,
            "");
        row("cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false, 0, "");
        row("cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, false, 0,
            "");
        row("cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, false, 0, "");
        row("not HTTP", "\x16\x03\x01 junk\r\n\r\n", true, false, 0, "");
        row("bad status line", "HTTP/1.1 2x0 OK\r\n\r\n", true, false, 0, "");
        row("bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", true, false, 0, "");
        row("lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
            true, false, 0, "");
        row("bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, false, 0,
            "");
        row("chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n",
            true, false, 0, "");
        row("header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", true, false, 0, "");
        row("endless trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                QByteArray("X-T: 1\r\n").repeated(101),
            true, false, 0, "");

        // Compressed bodies: whole streams only, every coding unpacked.
        const QByteArray text = QByteArray("node-").repeated(20000);
        const QByteArray packed = gzipped(text);
        const QByteArray cut = packed.first(packed.size() / 2);
        const QByteArray gzipHead = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n";
        row("gzip cut short, chunked", gzipHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(cut), false,
            false, 0, "");
        row("gzip cut short, until close", gzipHead + "Connection: close\r\n\r\n" + cut, true, false, 0, "");
        row("gzip without its trailer",
            gzipHead + "Content-Length: " + QByteArray::number(packed.size() - 8) + "\r\n\r\n" +
                packed.chopped(8),
            false, false, 0, "");
        row("gzip whole, until close", gzipHead + "Connection: close\r\n\r\n" + packed, true, true, 200,
            text);
        const QByteArray members = gzipped(text) + gzipped("and the rest");
        row("two gzip members",
            gzipHead + "Content-Length: " + QByteArray::number(members.size()) + "\r\n\r\n" + members, false,
            true, 200, text + "and the rest");
        const QByteArray twice = gzipped(gzipped(text));
        row("gzip, gzip in one header",
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip, gzip\r\nContent-Length: " +
                QByteArray::number(twice.size()) + "\r\n\r\n" + twice,
            false, true, 200, text);
        const QByteArray thrice = gzipped(twice);
        row("gzip in three headers",
            gzipHead + "Content-Encoding: gzip\r\ncontent-encoding: gzip\r\nContent-Length: " +
                QByteArray::number(thrice.size()) + "\r\n\r\n" + thrice,
            false, true, 200, text);
        row("a coding not asked for",
            "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 4\r\n\r\nabcd", false, false, 0, "");
    }

    void answers() {
        QFETCH(QByteArray, wire);
        QFETCH(bool, closes);
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        WireServer server(wire, closes);
        HttpClient::Options options;
        options.totalTimeout = 15s; // a guard: every row ends on the bytes, long before
        HttpClient client(options);
        const auto reply = awaitTask(client.get(server.url()), 30000);
        QVERIFY(reply);
        if (ok) {
            QVERIFY2(reply->isOk(), qPrintable(reply->error().toText()));
            QCOMPARE(reply->response().statusCode, status);
            QVERIFY(reply->response().body == body);
            return;
        }
        QVERIFY(!reply->isOk());
        const HttpError &error = reply->error();
        QVERIFY2(error.kind() != HttpError::Kind::receiveTimeout, qPrintable(error.toText()));
        if (status != 0) {
            QCOMPARE(error.statusCode(), status);
            QVERIFY(reply->errorAnswer() && reply->errorAnswer()->body == body);
        } else {
            QVERIFY2(error.kind() == HttpError::Kind::badResponse ||
                         error.kind() == HttpError::Kind::connectionError,
                     qPrintable(error.toText()));
            QVERIFY(!reply->errorAnswer());
        }
    }

    // A folded header line continues the value above it; names are found whatever their case.
    void headers() {
        WireServer server("HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\nsubscription-userinfo: upload=1\r\n"
                          "Content-Length: 0\r\n\r\n",
                          false);
        HttpClient client(HttpClient::Options{});
        const auto reply = awaitTask(client.get(server.url()));
        QVERIFY(reply && reply->isOk());
        QCOMPARE(reply->response().header("x-a"), QByteArray("one two"));
        QCOMPARE(reply->response().header("Subscription-Userinfo"), QByteArray("upload=1"));
    }
};

QTEST_GUILESS_MAIN(TestHttpAnswers)
#include "tst_http_answers.moc"
