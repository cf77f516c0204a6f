// SPDX-License-Identifier: GPL-3.0-or-later
// What the HTTP client makes of the bytes a server or a proxy sends: framings, interim answers,
// content codings, and the answers it refuses, each written as it is on a real loopback
// connection; what it never sends twice, the redirects it refuses, and the authorities it trusts.
#include "fakes/await_task.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_origin.h"
#include "fakes/fixed_proxy.h"
#include "fakes/small_disk.h"
#include "fakes/threaded_http_server.h"
#include "foundation/http/http_client.h"
#include "foundation/path.h"
#include "resident_memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <limits>
#include <memory>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ravik;
using namespace ravik::fakes;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using K = HttpError::Kind;
using C = HttpError::Cause;

namespace {

// What a download may hold besides its body, at its peak: the network thread's buffers, and the
// room's pages that the body's last piece does not fill.
constexpr double peakAllowanceMiB = 4;

// A server on 127.0.0.1, port 0, that answers the first request head it reads with exactly
// `wire`, then hangs up when told to (else it keeps the connection open), or goes on sending
// `endless` for as long as the client reads. Every later request head, on any connection, is
// answered with `next` (else with nothing); `late` follows the first answer a moment after it. It counts the
// bytes it wrote and the requests it read.
class WireServer : public QObject {
public:
    WireServer(QByteArray wire, bool closes, QByteArray endless = {}, QByteArray next = {},
               QByteArray late = {})
        : m_wire(std::move(wire))
        , m_next(std::move(next))
        , m_late(std::move(late))
        , m_endless(std::move(endless))
        , m_closes(closes) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 written) {
                    m_bytesSent += written;
                    if (!m_endless.isEmpty() && socket->bytesToWrite() < 256 * 1024 &&
                        m_bytesSent < 4LL * 1024 * 1024 * 1024)
                        socket->write(m_endless);
                });
            }
        });
    }
    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort()));
    }
    [[nodiscard]] qint64 bytesSent() const { return m_bytesSent; }
    [[nodiscard]] int requests() const { return m_requests; }
    // The late bytes have been handed to the system.
    [[nodiscard]] bool lateSent() const { return m_lateSent; }

private:
    void answer(QTcpSocket *socket) {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        qsizetype end = head.indexOf("\r\n\r\n");
        while (end >= 0) {
            head.remove(0, end + 4);
            ++m_requests;
            const bool first = m_requests == 1;
            if (first || !m_next.isEmpty())
                socket->write(first ? m_wire : m_next);
            if (first && !m_endless.isEmpty())
                socket->write(m_endless);
            if (first && !m_late.isEmpty()) {
                // Apart from the answer, so that the client has read the answer alone.
                QTimer::singleShot(100ms, socket, [this, socket] {
                    socket->write(m_late);
                    socket->flush();
                    m_lateSent = true;
                });
            }
            if (m_closes)
                socket->disconnectFromHost();
            end = head.indexOf("\r\n\r\n");
        }
    }

    QTcpServer m_server;
    QByteArray m_wire;
    QByteArray m_next;
    QByteArray m_late;
    QByteArray m_endless;
    bool m_closes;
    qint64 m_bytesSent = 0;
    int m_requests = 0;
    bool m_lateSent = false;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// Writes all of `bytes` to a blocking socket; false when the peer has gone.
bool sendAll(int peer, const QByteArray &bytes) {
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(peer, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray chunked(const QByteArray &body) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        const QByteArray piece = body.mid(at, 1000);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A server on 127.0.0.1, port 0, that holds one conversation with each client: for each step it
// reads a number of bytes (or a head, up to its blank line), then writes the step's answer; after
// the last it keeps the connection open, or hangs up when told to. A proxy's side of its
// handshake, written by hand.
class Conversation : public QObject {
public:
    static constexpr qsizetype head = -1;
    using Step = std::pair<qsizetype, QByteArray>;

    // `cut`: the last answer goes out in two writes, the rest of it from byte `cut` on a moment
    // after the first part, so that the client reads them apart.
    explicit Conversation(QList<Step> steps, bool closes = false, qsizetype cut = -1)
        : m_steps(std::move(steps))
        , m_closes(closes)
        , m_cut(cut) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { go(socket); });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void go(QTcpSocket *socket) {
        QByteArray &in = m_in[socket];
        qsizetype &at = m_at[socket];
        in += socket->readAll();
        while (at < m_steps.size()) {
            const auto &[need, answer] = m_steps[at];
            const qsizetype end = need == head ? in.indexOf("\r\n\r\n") : -1;
            const qsizetype taken = need == head ? (end < 0 ? -1 : end + 4) : (in.size() >= need ? need : -1);
            if (taken < 0)
                return;
            in.remove(0, taken);
            ++at;
            if (at == m_steps.size() && m_cut >= 0) {
                socket->write(answer.left(m_cut));
                const QPointer<QTcpSocket> held(socket);
                const QByteArray rest = answer.mid(m_cut);
                QTimer::singleShot(200, this, [held, rest] {
                    if (held)
                        held->write(rest);
                });
                return;
            }
            socket->write(answer);
            if (at == m_steps.size() && m_closes)
                socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QList<Step> m_steps;
    bool m_closes;
    qsizetype m_cut;
    QHash<QTcpSocket *, QByteArray> m_in;
    QHash<QTcpSocket *, qsizetype> m_at;
};

} // namespace

class TestHttpAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The client's files (the authorities it trusts among them) go to a home of the test's own.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        setAppPath(AppPath(m_home.path()));
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("closes"); // the connection ends after the bytes
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Empty for an answer; else the error the request fails with, for the bytes it got.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("verb");
        const auto row = [](const char *name, const QByteArray &wire, bool closes, int status,
                            const QByteArray &body, const HttpError &error = HttpError(K::unknown),
                            const QByteArray &verb = "GET") {
            QTest::newRow(name) << wire << closes << status << body
                                << (error.kind() == K::unknown ? QString() : error.toText()) << verb;
        };
        const HttpError broken(K::badResponse);
        const HttpError closed(K::connectionError, C::closed);
        const HttpError encoding(K::badResponse, C::encoding);
        row("content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello");
        row("chunked, extension and trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
            "1\r\n\r\n",
            false, 200, "hello world");
        row("chunk extension of 15 KiB",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=" + QByteArray(15 * 1024, 'e') +
                "\r\nhello\r\n0\r\n\r\n",
            false, 200, "hello");
        row("interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, 201,
            "ok");
        row("until the connection ends", "HTTP/1.0 200 OK\r\n\r\nall of it", true, 200, "all of it");
        row("bare LF line ends", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", false, 404, "no",
            HttpError::status(404));
        row("no body after 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, 204, "");
        // An answer without a body announces any length it likes: none of it is room to make.
        for (const QByteArray length : {"17179869184", "999999999999999", "9223372036854775807"}) {
            const QByteArray announced = "Content-Length: " + length + "\r\n\r\n";
            QTest::newRow(QByteArray("204, length " + length).constData())
                << "HTTP/1.1 204 No Content\r\n" + announced << false << 204 << QByteArray() << QString()
                << QByteArray("GET");
            QTest::newRow(QByteArray("304, length " + length).constData())
                << "HTTP/1.1 304 Not Modified\r\n" + announced << false << 304 << QByteArray()
                << HttpError::status(304).toText() << QByteArray("GET");
            QTest::newRow(QByteArray("HEAD, length " + length).constData())
                << "HTTP/1.1 200 OK\r\n" + announced << false << 200 << QByteArray() << QString()
                << QByteArray("HEAD");
            QTest::newRow(QByteArray("HEAD 404, length " + length).constData())
                << "HTTP/1.1 404 Not Found\r\n" + announced << false << 404 << QByteArray()
                << HttpError::status(404).toText() << QByteArray("HEAD");
        }
        row("length 2^63-1 with a body", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nab",
            false, 0, "", HttpError::tooLarge(HttpClient::defaultMaxBodySize));
        row("cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 0, "", closed);
        row("cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, 0, "",
            closed);
        row("cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, 0, "", closed);
        row("nothing at all", "", true, 0, "", closed);
        row("not HTTP", "\x16\x03\x01 junk\r\n\r\n", true, 0, "", broken);
        row("garbage before the status line", "hello\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
            false, 0, "", broken);
        row("bad status line", "HTTP/1.1 2x0 OK\r\n\r\n", true, 0, "", broken);
        row("status line without a status", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false, 0, "", broken);
        row("folded first header", "HTTP/1.1 200 OK\r\n folded\r\nContent-Length: 0\r\n\r\n", false, 0, "",
            broken);
        row("bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", true, 0, "", broken);
        row("overflowing length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nab",
            false, 0, "", broken);
        row("lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
            true, 0, "", broken);
        row("bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, 0, "",
            broken);
        row("chunk size in 0x form",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", false, 0, "",
            broken);
        row("chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n",
            true, 0, "", broken);
        row("header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", true, 0, "", broken);
        row("endless trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                QByteArray("X-T: 1\r\n").repeated(101),
            true, 0, "", broken);
        row("trailer line of 17 KiB",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + QByteArray(17 * 1024, 't') +
                "\r\n\r\n",
            false, 0, "", broken);
        // No upgrade was asked for: what follows is not an answer, and nothing waits for more.
        row("switching protocols, then garbage",
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\ngarbage", false, 0, "", broken);

        // Compressed bodies: whole streams only, every coding unpacked.
        const QByteArray text = QByteArray("node-").repeated(20000);
        const QByteArray packed = gzipped(text);
        const QByteArray cut = packed.first(packed.size() / 2);
        const QByteArray gzipHead = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n";
        row("gzip cut short, chunked", gzipHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(cut), false,
            0, "", encoding);
        row("gzip cut short, until close", gzipHead + "Connection: close\r\n\r\n" + cut, true, 0, "",
            encoding);
        row("gzip without its trailer",
            gzipHead + "Content-Length: " + QByteArray::number(packed.size() - 8) + "\r\n\r\n" +
                packed.chopped(8),
            false, 0, "", encoding);
        row("gzip whole, until close", gzipHead + "Connection: close\r\n\r\n" + packed, true, 200, text);
        const QByteArray members = gzipped(text) + gzipped("and the rest");
        row("two gzip members",
            gzipHead + "Content-Length: " + QByteArray::number(members.size()) + "\r\n\r\n" + members, false,
            200, text + "and the rest");
        const QByteArray twice = gzipped(gzipped(text));
        row("gzip, gzip in one header",
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip, gzip\r\nContent-Length: " +
                QByteArray::number(twice.size()) + "\r\n\r\n" + twice,
            false, 200, text);
        const QByteArray thrice = gzipped(twice);
        row("gzip in three headers",
            gzipHead + "Content-Encoding: gzip\r\ncontent-encoding: gzip\r\nContent-Length: " +
                QByteArray::number(thrice.size()) + "\r\n\r\n" + thrice,
            false, 200, text);
        // deflate as servers send it: in its zlib wrapping, or bare.
        const QByteArray wrapped = qCompress(text).sliced(4);
        const QByteArray bare = wrapped.sliced(2).chopped(4);
        for (const auto &[name, deflated] :
             {std::pair{"deflate, zlib wrapped", wrapped}, {"deflate, bare", bare}})
            row(name,
                "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                    QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated,
                false, 200, text);
        row("bare deflate cut short",
            "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nConnection: close\r\n\r\n" +
                bare.first(bare.size() / 2),
            true, 0, "", encoding);
        row("a coding not asked for",
            "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 4\r\n\r\nabcd", false, 0, "",
            encoding);
    }

    void answers() {
        QFETCH(QByteArray, wire);
        QFETCH(bool, closes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QByteArray, verb);
        WireServer server(wire, closes);
        HttpClient::Options options;
        options.totalTimeout = 15s; // a guard: every row ends on the bytes, long before
        HttpClient client(options);
        const auto reply = awaitTask(client.send(verb, server.url(), {}, {}), 30000);
        QVERIFY(reply);
        if (error.isEmpty()) {
            QVERIFY2(reply->isOk(), qPrintable(reply->error().toText()));
            QCOMPARE(reply->response().statusCode, status);
            QVERIFY(reply->response().body == body);
            return;
        }
        QVERIFY(!reply->isOk());
        QCOMPARE(reply->error().toText(), error);
        if (status != 0) {
            QCOMPARE(reply->error().statusCode(), status);
            QVERIFY(reply->errorAnswer() && reply->errorAnswer()->body == body);
        } else {
            QVERIFY(!reply->errorAnswer());
        }
    }

    // A chunked answer reads the same however the connection cuts it: here at every byte of its
    // framing, the rest a moment later, with more bytes than a line may have after its end (which
    // are not the body's, and no line of its framing).
    void chunkedCutAnywhere() {
        const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        std::vector<std::unique_ptr<WireServer>> servers;
        std::vector<std::pair<QByteArray, QCoro::Task<HttpReply>>> replies;
        HttpClient::Options options;
        options.totalTimeout = 15s; // a guard
        HttpClient client(options);
        for (const QByteArray &trailer : {QByteArray(), QByteArray("X-T: 1\r\n")}) {
            const QByteArray framed = "5;x=1\r\nhello\r\n6\r\n world\r\n0\r\n" + trailer + "\r\n";
            for (qsizetype cut = 1; cut < framed.size(); ++cut) {
                servers.push_back(
                    std::make_unique<WireServer>(head + framed.first(cut), false, QByteArray(), QByteArray(),
                                                 framed.sliced(cut) + QByteArray(20 * 1024, 'x')));
                replies.emplace_back(framed.first(cut), client.get(servers.back()->url()));
            }
        }
        for (auto &[first, task] : replies) {
            const auto reply = awaitTask(std::move(task), 30000);
            QVERIFY(reply);
            QVERIFY2(reply->isOk(),
                     qPrintable(u"cut after "_s + QString::fromLatin1(first.toPercentEncoding()) + u": "_s +
                                reply->error().toText()));
            QCOMPARE(reply->response().body, QByteArray("hello world"));
        }
    }

    // A line of the framing without end (a chunk's extensions, which curl skips unseen, a trailer
    // line, a line end of carriage returns) or a trailer without end is refused having taken in
    // little: the server gets out less than a line's bound (16 KiB) and 1 MiB.
    void endlessFraming_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("endless");
        QTest::newRow("chunk extension") << QByteArray("5;x=") << QByteArray(64 * 1024, 'e');
        QTest::newRow("trailer line") << QByteArray("0\r\nX-T: ") << QByteArray(64 * 1024, 't');
        QTest::newRow("trailer lines") << QByteArray("0\r\n") << QByteArray("X-T: 1\r\n").repeated(8192);
        QTest::newRow("chunk line end") << QByteArray("5\r\nhello") << QByteArray(64 * 1024, '\r');
    }
    void endlessFraming() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, endless);
        // As fast as the connection takes it, from a thread of its own: curl reads on while data
        // is waiting (a client that stops only between curl's reads takes in tens of MB).
        std::atomic<qint64> sent = 0;
        ThreadedHttpServer server([&](int peer) {
            // What the system holds for the connection on this side is a small part of the count.
            const int buffer = 64 * 1024;
            ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            bool ok = sendAll(peer, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + start);
            while (ok && sent < 1024LL * 1024 * 1024) {
                ok = sendAll(peer, endless);
                sent += ok ? endless.size() : 0;
            }
        });
        std::optional<HttpReply> reply;
        {
            HttpClient client(HttpClient::Options{}); // no time-out of any kind
            reply = awaitTask(client.get(QUrl(u"http://127.0.0.1:%1/x"_s.arg(server.port()))), 60000);
        }
        server.stop(); // the client's connection has closed
        QVERIFY(reply && !reply->isOk());
        QCOMPARE(reply->error().toText(), HttpError(K::badResponse).toText());
        qInfo("the server got out %lld bytes", qint64(sent));
        QVERIFY2(sent < 16 * 1024 + 1024 * 1024, qPrintable(QString::number(sent)));
    }

    // No exception leaves curl's callbacks: room for a body the bound allows and memory does not
    // fails the request as a bad answer that names memory, not the server, and the process goes on. Room is
    // made for an announced length at the end of the head, and for a body of unknown length (chunked, or
    // until the connection ends) once it has grown past its first MiB, in the middle of the body.
    void noRoomForTheBody_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("endless"); // what follows the head for as long as it is read
        const QByteArray block(64 * 1024, 'b');
        QTest::newRow("announced") << QByteArray(
                                          "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nab")
                                   << QByteArray();
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                 << QByteArray(QByteArray::number(block.size(), 16) + "\r\n" + block +
                                               "\r\n");
        QTest::newRow("until the connection ends")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << block;
    }
    void noRoomForTheBody() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, endless);
        WireServer server(head, false, endless);
        HttpClient::Options options;
        options.maxBodySize = std::numeric_limits<qint64>::max();
        options.totalTimeout = 15s; // a guard
        HttpClient client(options);
        const auto reply = awaitTask(client.get(server.url()), 30000);
        QVERIFY(reply && !reply->isOk());
        QCOMPARE(reply->error().toText(), HttpError(K::badResponse, C::noMemory).toText());
    }

    // A body of unknown length (chunked, or until the connection ends) holds itself and little
    // more at its peak, up to the bound: grown by doubling, it would hold the old room and the new
    // one while it is copied, twice a body just past a power of two (past half the bound here).
    // Measured in a process that has done nothing else (body_peak): on top of the heap that earlier
    // tests left resident, much of a body's growth would not show.
    void bodyMemoryAtTheBound_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("size");
        const qint64 atTheBound = HttpClient::defaultMaxBodySize - 512 * 1024;
        const qint64 pastHalf = HttpClient::defaultMaxBodySize / 2 + 512 * 1024;
        QTest::newRow("chunked, at the bound") << true << atTheBound;
        QTest::newRow("until the connection ends, at the bound") << false << atTheBound;
        QTest::newRow("chunked, past half the bound") << true << pastHalf;
        QTest::newRow("until the connection ends, past half the bound") << false << pastHalf;
    }
    void bodyMemoryAtTheBound() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator holds freed memory back");
#endif
        QFETCH(bool, chunked);
        QFETCH(qint64, size);
        ThreadedHttpServer server([chunked, size](int peer) {
            static const QByteArray block(256 * 1024, 'b');
            const QByteArray head = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            bool ok = sendAll(peer, head);
            for (qint64 sent = 0; ok && sent < size; sent += block.size()) {
                const QByteArray piece = block.first(qMin<qint64>(block.size(), size - sent));
                ok = sendAll(peer, chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"
                                           : piece);
            }
            if (ok && chunked)
                sendAll(peer, "0\r\n\r\n");
        });
        QProcess download;
        download.start(QCoreApplication::applicationDirPath() + u"/body_peak"_s,
                       {u"http://127.0.0.1:%1/bulk"_s.arg(server.port())});
        QVERIFY2(download.waitForFinished(90000), "the download did not end");
        const QByteArray errors = download.readAllStandardError();
        QVERIFY2(download.exitStatus() == QProcess::NormalExit && download.exitCode() == 0,
                 errors.constData());
        const QList<QByteArray> figures = download.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(figures.size(), 2);
        QCOMPARE(figures.at(0).toLongLong(), size);
        const double peak = figures.at(1).toDouble();
        const double body = double(size) / (1024 * 1024);
        qInfo("peak growth %.1f MiB for a body of %.1f MiB", peak, body);
        QVERIFY2(peak > 0 && peak <= body + peakAllowanceMiB, qPrintable(QString::number(peak)));
    }

    // The HTTP library is loaded at run time: where the loader finds no usable one, every request
    // ends with an error in the loader's words, and the process goes on. A program of its own
    // (body_peak) finds what the test puts first on its library path.
    void aLibraryThatCannotLoad_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("loaderWords");
        QTest::newRow("no library") << QByteArray(256, 'x') << u"invalid ELF header"_s;
        // Another library under its name: it loads, and lacks curl's functions.
        QFile maps(u"/proc/self/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QString zlib;
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.contains("/libz.so"))
                zlib = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        QFile other(zlib);
        QVERIFY2(!zlib.isEmpty() && other.open(QIODevice::ReadOnly), "zlib is not mapped");
        QTest::newRow("another library") << other.readAll() << u"undefined symbol: curl_global_init"_s;
    }
    void aLibraryThatCannotLoad() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, loaderWords);
        const QTemporaryDir libraries;
        QVERIFY(libraries.isValid());
        QFile library(libraries.filePath(u"libcurl.so.4"_s));
        QVERIFY(library.open(QIODevice::WriteOnly) && library.write(contents) == contents.size());
        library.close();
        const ThreadedHttpServer server(
            [](int peer) { sendAll(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
        QProcess download;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString path = environment.value(u"LD_LIBRARY_PATH"_s);
        environment.insert(u"LD_LIBRARY_PATH"_s,
                           libraries.path() + (path.isEmpty() ? QString() : u':' + path));
        download.setProcessEnvironment(environment);
        download.start(QCoreApplication::applicationDirPath() + u"/body_peak"_s,
                       {u"http://127.0.0.1:%1/"_s.arg(server.port())});
        QVERIFY2(download.waitForFinished(60000), "the download did not end");
        const QString errors = QString::fromLocal8Bit(download.readAllStandardError());
        // Exit code 1: the download failed with its error, after the first request had too.
        QVERIFY2(download.exitStatus() == QProcess::NormalExit && download.exitCode() == 1,
                 qPrintable(errors));
        QVERIFY2(errors.contains(u"HttpError [unknown]: the HTTP library could not be loaded: "_s +
                                 library.fileName()),
                 qPrintable(errors));
        QVERIFY2(errors.contains(loaderWords), qPrintable(errors));
    }

    // 204 and 304 have no body: one sent anyway stays on the connection, which is then not kept,
    // so the next request is answered (at once) by its own answer. A HEAD reads no body, so the
    // length it announces is no bound's business.
    void bodilessAnswers() {
        for (const QByteArray status : {"204 No Content", "304 Not Modified"}) {
            const int code = status.first(3).toInt();
            WireServer server("HTTP/1.1 " + status + "\r\nContent-Length: 5\r\n\r\n", false, {},
                              "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond", "stale");
            HttpClient::Options options;
            options.totalTimeout = 15s; // a guard
            HttpClient client(options);
            const auto first = awaitTask(client.get(server.url()), 30000);
            QVERIFY(first);
            // 304 is outside 200 to 299: an error that keeps the answer.
            QVERIFY2(first->isOk() == (code == 204), qPrintable(first->error().toText()));
            QCOMPARE(first->isOk() ? first->response().statusCode : first->errorAnswer()->statusCode, code);
            QTRY_VERIFY(server.lateSent());
            const auto second = awaitTask(client.get(server.url()), 30000);
            QVERIFY(second);
            QVERIFY2(second->isOk(), qPrintable(second->error().toText()));
            QCOMPARE(second->response().body, QByteArray("second"));
            QCOMPARE(server.requests(), 2);
        }
        WireServer server("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", false);
        HttpClient client(HttpClient::Options{});
        const auto head = awaitTask(client.send("HEAD", server.url(), {}, {}), 30000);
        QVERIFY(head);
        QVERIFY2(head->isOk(), qPrintable(head->error().toText()));
        QCOMPARE(head->response().header("content-length"), QByteArray("104857600"));
    }

    // What a proxy says in place of a tunnel is the proxy's, named as such, at once.
    void proxyAnswers_data() {
        QTest::addColumn<bool>("socks");
        QTest::addColumn<QByteArray>("answer"); // to CONNECT, or to a SOCKS5 greeting
        QTest::addColumn<int>("next");          // the bytes of the SOCKS5 client's next message
        QTest::addColumn<QByteArray>("then");   // the answer to it
        QTest::addColumn<QString>("error");
        const QString proxyBroken = HttpError(K::badResponse, C::proxy).toText();
        const QString credentials = HttpError(K::connectionError, C::proxyAuth).toText();
        QTest::newRow("binary answer to CONNECT")
            << false << QByteArray("\x16\x03\x01\x00\x02\xff\xfe\r\n\r\n", 11) << 0 << QByteArray()
            << proxyBroken;
        QTest::newRow("broken status line to CONNECT")
            << false << QByteArray("HTTP/1.1 2x0 Fine\r\n\r\n") << 0 << QByteArray() << proxyBroken;
        QTest::newRow("CONNECT asks for credentials")
            << false << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")
            << 0 << QByteArray() << credentials;
        // Offered no authentication, it accepts none.
        QTest::newRow("SOCKS5 wants credentials")
            << true << QByteArray("\x05\xff", 2) << 0 << QByteArray() << credentials;
        // It picks user name and password all the same, which it was not offered: curl would send
        // it empty ones, and this proxy never answers them.
        QTest::newRow("SOCKS5 picks a method not offered")
            << true << QByteArray("\x05\x02", 2) << 0 << QByteArray() << proxyBroken;
        QTest::newRow("SOCKS5 answers garbage")
            << true << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << 0 << QByteArray() << proxyBroken;
        // Replies to the connect request (for sub.example:80 by name, 18 bytes) that end, or go
        // wrong, before the tenth byte, with the proxy waiting for the tunnel's first bytes.
        const QByteArray granted("\x05\x00", 2);
        QTest::newRow("SOCKS5 reply with an empty domain")
            << true << granted << 18 << QByteArray("\x05\x00\x00\x03\x00\x00\x50", 7) << proxyBroken;
        QTest::newRow("SOCKS5 reply with a two-letter domain") << true << granted << 18
                                                               << QByteArray("\x05\x00\x00\x03\x02"
                                                                             "ab\x00\x50",
                                                                             9)
                                                               << proxyBroken;
        QTest::newRow("SOCKS5 reply of no known address type")
            << true << granted << 18 << QByteArray("\x05\x00\x00\x07", 4) << proxyBroken;
        QTest::newRow("SOCKS4 reply to a SOCKS5 request")
            << true << granted << 18 << QByteArray("\x00\x5a\x00\x50\x7f\x00\x00\x01", 8) << proxyBroken;
        // The tunnel stands: what comes through it is the server's.
        QTest::newRow("garbage after a SOCKS5 reply")
            << true << QByteArray("\x05\x00", 2) << 18
            << QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50garbage\r\n\r\n", 21)
            << HttpError(K::badResponse).toText();
    }
    void proxyAnswers() {
        QFETCH(bool, socks);
        QFETCH(QByteArray, answer);
        QFETCH(int, next);
        QFETCH(QByteArray, then);
        QFETCH(QString, error);
        // A SOCKS5 greeting offering no authentication is 3 bytes.
        const Conversation proxy(socks ? QList<Conversation::Step>{{3, answer}, {next, then}}
                                       : QList<Conversation::Step>{{Conversation::head, answer}});
        const FixedProxy through(QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                                               u"127.0.0.1"_s, proxy.port()));
        HttpClient::Options options;
        options.totalTimeout = 15s; // a guard: every row ends on the bytes, long before
        HttpClient client(options);
        const QUrl url(socks ? u"http://sub.example/x"_s : u"https://sub.example/x"_s);
        const auto reply = awaitTask(client.get(url), 30000);
        QVERIFY(reply && !reply->isOk());
        // Not a time-out's words ("no connection within 15 s"): it ended on the proxy's bytes.
        QCOMPARE(reply->error().toText(), error);
    }

    // A SOCKS5 reply that comes in two reads, cut anywhere (in its head, its domain, its port), is
    // read whole: the tunnel stands and the server's answer through it comes back. With
    // credentials, after the proxy has taken them (the method it picks was offered then).
    void socksReplySplit_data() {
        QTest::addColumn<qsizetype>("cut");
        QTest::addColumn<bool>("credentials");
        for (const bool credentials : {false, true})
            for (const qsizetype cut : {1, 2, 4, 5, 10, 16, 17})
                QTest::addRow("%s, cut at %d", credentials ? "credentials" : "none", int(cut))
                    << cut << credentials;
    }
    void socksReplySplit() {
        QFETCH(qsizetype, cut);
        QFETCH(bool, credentials);
        const QByteArray reply("\x05\x00\x00\x03\x0bsub.example\x00\x50", 18);
        const QByteArray answer = reply + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // Offered no authentication and user name and password (4 bytes), it picks the second and
        // takes "user" and "secret" (13 bytes).
        const Conversation proxy(
            credentials ? QList<Conversation::Step>{{4, QByteArray("\x05\x02", 2)},
                                                    {13, QByteArray("\x01\x00", 2)},
                                                    {18, answer}}
                        : QList<Conversation::Step>{{3, QByteArray("\x05\x00", 2)}, {18, answer}},
            false, cut);
        const FixedProxy through(QNetworkProxy(QNetworkProxy::Socks5Proxy, u"127.0.0.1"_s, proxy.port(),
                                               credentials ? u"user"_s : QString(),
                                               credentials ? u"secret"_s : QString()));
        HttpClient client(HttpClient::Options{});
        const auto reply200 = awaitTask(client.get(QUrl(u"http://sub.example/x"_s)), 30000);
        QVERIFY(reply200);
        QVERIFY2(reply200->isOk(), qPrintable(reply200->error().toText()));
        QCOMPARE(reply200->response().body, QByteArray("ok"));
    }

    // A proxy's answer to CONNECT is never the server's, whatever its status and length: a tunnel
    // granted with a 204 (no body, by its status) or a 200 that announces one is followed by the
    // TLS handshake, which the proxy's stray bytes break; a 304 is a tunnel refused.
    void tunnelAnswers_data() {
        QTest::addColumn<QByteArray>("answer"); // to CONNECT, then the proxy hangs up
        QTest::addColumn<QString>("error");
        const QString tls = HttpError(K::tlsFailure).toText();
        QTest::newRow("204 announcing a body")
            << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 1\r\n\r\nx") << tls;
        QTest::newRow("204 announcing a body, sending none")
            << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 1\r\n\r\n") << tls;
        QTest::newRow("200 with a body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << tls;
        QTest::newRow("304 announcing a body")
            << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 1\r\n\r\nx")
            << HttpError(K::connectionError, C::proxy).toText();
    }
    void tunnelAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        const Conversation proxy({{Conversation::head, answer}}, true);
        const FixedProxy through(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
        HttpClient::Options options;
        options.totalTimeout = 15s; // a guard
        HttpClient client(options);
        const auto reply = awaitTask(client.get(QUrl(u"https://sub.example/x"_s)), 30000);
        QVERIFY(reply);
        QVERIFY2(!reply->isOk(), qPrintable(u"status %1"_s.arg(reply->response().statusCode)));
        QCOMPARE(reply->error().toText(), error); // not a time-out's words
        QVERIFY(!reply->errorAnswer());
    }

    // A request that is not a GET or HEAD goes out once, whoever sends it: a server that reads it
    // whole on a kept connection and hangs up without a word gets it once, and the caller an error.
    void sentOnce_data() {
        QTest::addColumn<QByteArray>("verb");
        for (const char *verb : {"POST", "PUT", "PATCH", "DELETE"})
            QTest::newRow(verb) << QByteArray(verb);
    }
    void sentOnce() {
        QFETCH(QByteArray, verb);
        FakeHttpServer server;
        server.setRoute("/", FakeResponse::text("kept"));
        server.setRoute("/order", FakeResponse::withMode(FakeResponse::Mode::close));
        HttpClient client(HttpClient::Options{});
        const auto warm = awaitTask(client.get(server.url()));
        QVERIFY(warm && warm->isOk());
        const QUrl url = server.url(u"/order"_s);
        const QByteArray body = "order=1&pay=1";
        const QByteArray form = "application/x-www-form-urlencoded";
        auto sending = verb == "POST" ? client.post(url, body, form) : client.send(verb, url, body, form);
        const auto reply = awaitTask(std::move(sending), 30000);
        QVERIFY(reply);
        QVERIFY(!reply->isOk());
        QCOMPARE(std::count_if(server.exchanges().cbegin(), server.exchanges().cend(),
                               [](const HttpExchange &e) { return e.path() == "/order"; }),
                 1);
    }

    // A redirect never sends a request that goes out once again, nor leaves https for http: the
    // request fails, named for it, and the address it pointed to gets nothing.
    void refusedRedirects() {
        const TestCertificate tls = TestCertificate::load(u"fake_server"_s);
        QVERIFY(!tls.isNull());
        const TrustedAuthority trusted(tls.certificate);
        FakeHttpServer plain;
        plain.setRoute("/land", FakeResponse::text("landed"));
        FakeHttpServer secure;
        secure.enableTls(tls.certificate, tls.key);
        secure.setRoute(
            "/away", FakeResponse::text("", 302).withHeader("Location", plain.url(u"/land"_s).toEncoded()));
        secure.setRoute("/again", FakeResponse::text("", 307).withHeader("Location", "/land"));
        HttpClient client(HttpClient::Options{});

        const auto down = awaitTask(client.get(secure.url(u"/away"_s)), 30000);
        QVERIFY(down && !down->isOk());
        QCOMPARE(down->error().toText(), HttpError(K::badUrl, C::redirectDowngrade).toText());
        QCOMPARE(plain.connectionCount(), 0);

        const auto again = awaitTask(client.post(secure.url(u"/again"_s), "pay=1", "text/plain"), 30000);
        QVERIFY(again && !again->isOk());
        QCOMPARE(again->error().toText(), HttpError(K::badResponse, C::redirectResend).toText());
        QVERIFY(!again->error().isBeforeSending());
        QCOMPARE(secure.exchanges().size(), 2);
        QCOMPARE(secure.exchanges().last().body, QByteArray("pay=1"));
    }

    // An authority added to the process's TLS configuration (the build's extra one) is trusted
    // beside the system's, not in their place: those of the system's bundle, and those of curl's
    // folder where the bundle reads empty (curl built with a folder alone, a bundle that cannot
    // be read).
    void addedAuthoritiesBesideTheSystems_data() {
        QTest::addColumn<QString>("where");
        for (const QString &where : {u"bundle"_s, u"folder, an empty bundle"_s, u"folder, no bundle"_s})
            QTest::newRow(qPrintable(where)) << where;
    }
    void addedAuthoritiesBesideTheSystems() {
        QFETCH(QString, where);
        const TestCertificate system = TestCertificate::load(u"panel_test"_s);
        const TestCertificate added = TestCertificate::load(u"fake_server"_s);
        QVERIFY(!system.isNull() && !added.isNull());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QTemporaryFile bundle;
        QVERIFY(bundle.open());
        if (where == u"bundle") {
            bundle.write(system.certificate.toPem());
            bundle.flush();
        } else {
            // Named by OpenSSL's hash of its subject, as curl's folder names its authorities.
            QFile hashed(folder.path() + u"/af2271b2.0"_s);
            QVERIFY(hashed.open(QIODevice::WriteOnly));
            hashed.write(system.certificate.toPem());
            hashed.close();
            HttpClient::setSystemAuthoritiesFolder(folder.path());
        }
        HttpClient::setSystemAuthoritiesFile(where == u"folder, no bundle" ? folder.path() + u"/none.pem"_s
                                                                           : bundle.fileName());
        const auto restore = qScopeGuard([] {
            HttpClient::setSystemAuthoritiesFile({});
            HttpClient::setSystemAuthoritiesFolder({});
        });
        const TrustedAuthority trusted(added.certificate);

        FakeHttpServer bySystem;
        bySystem.enableTls(system.certificate, system.key);
        bySystem.setRoute("/x", FakeResponse::text("system"));
        FakeHttpServer byAdded;
        byAdded.enableTls(added.certificate, added.key);
        byAdded.setRoute("/x", FakeResponse::text("added"));
        HttpClient client(HttpClient::Options{});
        client.setFixedAddresses({u"panel.test:%1:127.0.0.1"_s.arg(bySystem.port())});
        const auto viaSystem =
            awaitTask(client.get(QUrl(u"https://panel.test:%1/x"_s.arg(bySystem.port()))), 30000);
        QVERIFY(viaSystem);
        QVERIFY2(viaSystem->isOk(), qPrintable(viaSystem->error().toText()));
        const auto viaAdded = awaitTask(client.get(byAdded.url(u"/x"_s)), 30000);
        QVERIFY(viaAdded);
        QVERIFY2(viaAdded->isOk(), qPrintable(viaAdded->error().toText()));
    }

    // The authorities go to curl as a file of the client's temporary folder, which curl loads once
    // for every later connection: written at the first request, 0600, loaded by curl, trusted, and the same
    // file (not written again) for the next request on a connection of its own; the files of other
    // authorities that earlier runs left a day ago go, and nothing else there (not the fresh file of
    // another process of the same home, which may be loading it). Where the file cannot be
    // written, the bytes themselves go, and the request still verifies the server.
    void authoritiesAsAFile() {
        const TestCertificate tls = TestCertificate::load(u"fake_server"_s);
        QVERIFY(!tls.isNull());
        const TrustedAuthority trusted(tls.certificate);
        FakeHttpServer secure;
        secure.enableTls(tls.certificate, tls.key);
        secure.setRoute("/x", FakeResponse::text("verified"));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        setAppPath(AppPath(home.path()));
        const auto restore = qScopeGuard([this] { setAppPath(AppPath(m_home.path())); });
        const QString temp = home.path() + u"/temp"_s;
        const auto files = [&temp] {
            return QDir(temp).entryList({u"authorities-*.pem"_s}, QDir::Files | QDir::NoSymLinks);
        };
        // Left by earlier runs, and beside them what is not such a file.
        QVERIFY(QDir().mkpath(temp + u"/authorities-folder.pem"_s));
        const QStringList others{u"authorities-0.txt"_s, u"authorities.pem"_s, u"validate1.yaml"_s};
        const QString another = u"authorities-fedcba9876543210.pem"_s;
        for (const QString &name :
             QStringList{u"authorities-0000.pem"_s, u"authorities-0123456789abcdef.pem"_s, another} +
                 others) {
            QFile stale(temp + u'/' + name);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            if (name != another)
                QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                          QFileDevice::FileModificationTime));
        }
        QFile outside(home.path() + u"/outside.pem"_s);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        QVERIFY(QFile::link(outside.fileName(), temp + u"/authorities-link.pem"_s));
        const auto fetch = [&secure](HttpClient &client, bool post) {
            // A POST goes out once, on a connection of its own: a new TLS handshake.
            auto sending =
                post ? client.post(secure.url(u"/x"_s), "1", "text/plain") : client.get(secure.url(u"/x"_s));
            const auto reply = awaitTask(std::move(sending), 30000);
            return reply ? (reply->isOk() ? QString() : reply->error().toText()) : u"no reply"_s;
        };

        // Who opens a file of the folder by its name: the writer makes the file under another name,
        // so an opening of the file is curl loading it (where curl is handed the bytes, no one does).
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(temp).constData(), IN_OPEN) >= 0);
        HttpClient client(HttpClient::Options{});
        QCOMPARE(fetch(client, false), QString());
        QStringList written = files();
        QVERIFY2(written.removeOne(another), qPrintable(files().join(u' ')));
        QCOMPARE(written.size(), 1);
        QStringList opened;
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t n = 0; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (const char *at = events; at < events + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    opened.append(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        QVERIFY2(opened.contains(written.constFirst()), qPrintable(opened.join(u' ')));
        for (const QString &name :
             others + QStringList{u"authorities-folder.pem"_s, u"authorities-link.pem"_s})
            QVERIFY2(QFileInfo::exists(temp + u'/' + name), qPrintable(name));
        QVERIFY(outside.exists());
        const QString path = temp + u'/' + written.constFirst();
        struct stat first {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
        QCOMPARE(first.st_mode & 07777, mode_t(0600));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(tls.certificate.toPem()));
        QCOMPARE(fetch(client, true), QString());
        struct stat second {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &second), 0);
        QCOMPARE(second.st_ino, first.st_ino);
        QCOMPARE(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
        QCOMPARE(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
        QCOMPARE(secure.connectionCount(), 2);

        // A full disk, one too small for the file, and a read-only one.
        for (const QString &state : {u"full"_s, u"too small"_s, u"read-only"_s}) {
            QTemporaryDir other;
            QVERIFY(other.isValid());
            SmallDisk disk(other.path() + u"/temp"_s, 64);
            if (!disk.mounted())
                QSKIP(qPrintable(disk.why()));
            if (state == u"full")
                QVERIFY(disk.fill());
            else if (state == u"read-only")
                QVERIFY(disk.setReadOnly(true));
            setAppPath(AppPath(other.path()));
            HttpClient again(HttpClient::Options{});
            QVERIFY2(fetch(again, true).isEmpty(), qPrintable(state));
            QVERIFY2(QDir(disk.folder()).entryList({u"authorities-*"_s}, QDir::Files).isEmpty(),
                     qPrintable(state));
        }
    }

    // The file's name is the same for every user of the machine: a link planted at it, or a
    // temporary folder that is a link or that others may write in, never leads the write to
    // another file. The user's file the link names stays as it was, bytes and mode; where the
    // folder is not the user's own, nothing is written there and the bytes go to curl; in the
    // user's own folder the link itself is replaced. A file of ours replaced by a link after it
    // was written is written again, not loaded through the link.
    void authoritiesFollowNoLink_data() {
        QTest::addColumn<QString>("temp"); // what `temp` is
        QTest::addColumn<bool>("written"); // the file is written in it
        QTest::newRow("a link to a folder every user shares") << u"link to shared"_s << false;
        QTest::newRow("a folder others may write in") << u"open to others"_s << false;
        QTest::newRow("a folder its group may write in") << u"open to its group"_s << false;
        QTest::newRow("a link to a private folder of the user's") << u"link to private"_s << false;
        QTest::newRow("a folder of another user") << u"another user's"_s << false;
        QTest::newRow("the user's own, a link at the file's name") << u"own"_s << true;
        QTest::newRow("the user's own, the file replaced by a link") << u"own, replaced later"_s << true;
    }
    void authoritiesFollowNoLink() {
        QFETCH(QString, temp);
        QFETCH(bool, written);
        if (temp == u"another user's" && ::geteuid() != 0)
            QSKIP("a folder of another user is made as root");
        const TestCertificate tls = TestCertificate::load(u"fake_server"_s);
        QVERIFY(!tls.isNull());
        const TrustedAuthority trusted(tls.certificate);
        FakeHttpServer secure;
        secure.enableTls(tls.certificate, tls.key);
        secure.setRoute("/x", FakeResponse::text("verified"));
        const auto restore = qScopeGuard([this] { setAppPath(AppPath(m_home.path())); });
        const auto fetch = [&secure] {
            HttpClient client(HttpClient::Options{});
            // A POST goes out on a connection of its own: a new TLS handshake.
            const auto reply = awaitTask(client.post(secure.url(u"/x"_s), "1", "text/plain"), 30000);
            return reply ? (reply->isOk() ? QString() : reply->error().toText()) : u"no reply"_s;
        };

        // The file's name, from a home of its own.
        QTemporaryDir first;
        QVERIFY(first.isValid());
        setAppPath(AppPath(first.path()));
        QCOMPARE(fetch(), QString());
        const QStringList names =
            QDir(first.path() + u"/temp"_s).entryList({u"authorities-*.pem"_s}, QDir::Files);
        QCOMPARE(names.size(), 1);
        const QString name = names.constFirst();

        // The user's file, and the folder that `temp` is or leads to.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString notes = home.path() + u"/notes.txt"_s;
        const QByteArray kept = "my notes, keep them.\n";
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(kept), kept.size());
        }
        QCOMPARE(::chmod(QFile::encodeName(notes).constData(), 0644), 0);
        const QString tempPath = home.path() + u"/temp"_s;
        QString folder = tempPath;
        mode_t folderMode = 0700;
        if (temp.startsWith(u"link to"))
            folder = home.path() + (temp == u"link to shared" ? u"/shared"_s : u"/private"_s);
        if (temp == u"link to shared")
            folderMode = 01777;
        else if (temp == u"open to others")
            folderMode = 0777;
        else if (temp == u"open to its group")
            folderMode = 0770;
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        if (folder != tempPath)
            QVERIFY(QFile::link(folder, tempPath));
        if (temp == u"another user's")
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        const QString planted = folder + u'/' + name;
        if (temp != u"own, replaced later")
            QVERIFY(QFile::link(notes, planted));
        setAppPath(AppPath(home.path()));

        QCOMPARE(fetch(), QString());
        if (temp == u"own, replaced later") {
            QVERIFY(QFile::remove(planted));
            QVERIFY(QFile::link(notes, planted));
            QCOMPARE(fetch(), QString());
        }
        // The user's file as it was.
        QFile file(notes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(notes).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, folderMode);
        // In the user's own folder the file took the link's place; elsewhere the link is left.
        QCOMPARE(::lstat(QFile::encodeName(planted).constData(), &info), 0);
        QCOMPARE(S_ISREG(info.st_mode), written);
        if (written) {
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
            QFile pem(planted);
            QVERIFY(pem.open(QIODevice::ReadOnly));
            QVERIFY(pem.readAll().contains(tls.certificate.toPem()));
        } else {
            QCOMPARE(QFileInfo(planted).symLinkTarget(), notes);
            QCOMPARE(
                QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                QStringList{name});
        }
    }

    // A deadline on the whole request that runs out before the connection stands (here in a TLS
    // handshake that never ends) is a connect time-out.
    void deadlineBeforeTheConnection() {
        FakeSilentServer silent;
        QVERIFY(silent.listen());
        HttpClient client(HttpClient::Options{});
        HttpRequestOptions options;
        options.timeout = 500ms;
        const auto reply =
            awaitTask(client.get(QUrl(u"https://127.0.0.1:%1/x"_s.arg(silent.port())), options), 30000);
        QVERIFY(reply && !reply->isOk());
        QCOMPARE(reply->error().toText(), HttpError::timeout(K::connectionTimeout, 500ms).toText());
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

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestHttpAnswers)
#include "tst_http_answers.moc"
