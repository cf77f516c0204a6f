// SPDX-License-Identifier: GPL-3.0-or-later
// The helper client against the real stand-in helper (run from a folder of its own, beside a
// stand-in core) and against a fake helper that answers wrongly, stalls or drops the connection.
#include "corelink/system/helper_client.h"
#include "fakes/fake_helper.h"
#include "fakes/other_user.h"
#include "fakes/run_task.h"
#include "helper_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

using namespace ravik;
using namespace ravik::testing;
using ravik::fakes::FakeHelper;
using ravik::fakes::runTask;

namespace {

struct RawAnswer {
    int status = 0; // 0: the connection ended without an answer
    QByteArray body;
};

// Sends bytes as they are, so tests can send what no HTTP client library would.
RawAnswer rawRequest(quint16 port, const QByteArray &request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray data;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        data += socket.readAll();
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = data.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length =
                at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (data.size() >= headEnd + 4 + length)
                break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    RawAnswer answer;
    if (data.startsWith("HTTP/1.1 "))
        answer.status = data.mid(9, 3).toInt();
    answer.body = data.mid(data.indexOf("\r\n\r\n") + 4);
    return answer;
}

QByteArray postRequest(const QByteArray &host, const QByteArray &path, const QByteArray &body,
                       const QByteArray &extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

HelperClient::Options clientOptions(quint16 port, const QString &corePath = {},
                                    const QString &handshake = {}) {
    HelperClient::Options options;
    options.port = port;
    options.corePath = corePath;
    options.handshake = handshake;
    return options;
}

QByteArray startBody(const QString &path, const QString &arg) {
    return "{\"path\":\"" + path.toUtf8() + "\",\"arg\":\"" + arg.toUtf8() + "\"}";
}

// What another local user's process reads back after sending the request to the port.
QByteArray otherUsersAnswer(quint16 port, const QByteArray &request) {
    QProcess attacker;
    fakes::startAsOtherUser(attacker,
                            QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/$1 || exit 0; printf '%s' \"$2\" >&3; "
                                           "timeout 5 cat <&3"),
                            {QString::number(port), QString::fromUtf8(request)});
    if (!attacker.waitForFinished(20000))
        attacker.kill();
    return attacker.readAllStandardOutput();
}

} // namespace

class TestHelperService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_folder = std::make_unique<HelperFolder>();
        QVERIFY(m_folder->isValid());
        m_helper = std::make_unique<RunningHelper>(m_folder->helperPath());
        QVERIFY2(m_helper->port() != 0, "the helper did not report its port");
    }

    void ping_data() {
        QTest::addColumn<QString>("handshake");
        QTest::addColumn<bool>("expected");
        QString changed = helperHandshake();
        changed[10] = changed[10] == u'0' ? u'1' : u'0';
        QTest::newRow("built-in handshake") << QString() << true;
        QTest::newRow("one digit differs") << changed << false;
        QTest::newRow("upper case") << helperHandshake().toUpper() << false;
    }
    void ping() {
        QFETCH(QString, handshake);
        QFETCH(bool, expected);
        HelperClient client(clientOptions(m_helper->port(), {}, handshake));
        QCOMPARE(runTask(client.pingHelper()), expected);
    }

    void pingAgainstFake_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        const QByteArray key = helperHandshake().toUtf8();
        const auto answer = int(FakeHelper::Behaviour::answer);
        QTest::newRow("the handshake") << answer << 200 << key << true;
        QTest::newRow("another key") << answer << 200 << QByteArray(64, 'a') << false;
        QTest::newRow("handshake and a line feed") << answer << 200 << key + '\n' << false;
        QTest::newRow("handshake with status 500") << answer << 500 << key << false;
        QTest::newRow("handshake behind a redirect") << answer << 302 << key << false;
        QTest::newRow("handshake in an oversized body")
            << answer << 200 << key + QByteArray(64 * 1024, ' ') << false;
        QTest::newRow("stalls") << int(FakeHelper::Behaviour::stall) << 200 << key << false;
        QTest::newRow("drops the connection") << int(FakeHelper::Behaviour::drop) << 200 << key << false;
        QTest::newRow("garbage") << int(FakeHelper::Behaviour::garbage) << 200 << key << false;
    }
    void pingAgainstFake() {
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        FakeHelper fake;
        fake.behaviour = FakeHelper::Behaviour(behaviour);
        // A redirect leads to a path that would answer the handshake: it is never followed.
        fake.answers.insert("/ping", {status, body, status == 302 ? QByteArray("/moved") : QByteArray()});
        fake.answers.insert("/moved", {200, helperHandshake().toUtf8()});
        HelperClient client(clientOptions(fake.port()));
        QCOMPARE(runTask(client.pingHelper()), expected);
        // The network layer may send a request again on a connection that closed without an
        // answer; the client itself never retries.
        QVERIFY(!fake.requests.isEmpty());
        QCOMPARE(fake.requests.first().method, QByteArray("GET"));
        QCOMPARE(fake.requests.first().path, QByteArray("/ping"));
        QVERIFY(std::none_of(fake.requests.cbegin(), fake.requests.cend(),
                             [](const auto &request) { return request.path == "/moved"; }));
    }

    void pingWithNothingListening() {
        HelperClient client(clientOptions(freePort()));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!runTask(client.pingHelper()));
        qInfo("refused ping answered in %lld ms", timer.elapsed());
    }

    // The client's side of start and stop: body format, and what counts as success.
    void startAndStopAgainstFake_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200, empty") << 200 << QByteArray() << true;
        QTest::newRow("200 with a body") << 200 << QByteArray("ok") << false;
        QTest::newRow("403") << 403 << QByteArray() << false;
    }
    void startAndStopAgainstFake() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        FakeHelper fake;
        fake.answers.insert("/start", {status, body});
        fake.answers.insert("/stop", {status, body});
        HelperClient client(clientOptions(fake.port(), QStringLiteral("/opt/ra vik/TarnixCore")));
        QCOMPARE(runTask(client.startCoreByHelper(QStringLiteral("40123"))), expected);
        QCOMPARE(runTask(client.stopCoreByHelper()), expected);
        QCOMPARE(fake.requests.size(), 2);
        QCOMPARE(fake.requests[0].method, QByteArray("POST"));
        QCOMPARE(fake.requests[0].path, QByteArray("/start"));
        QCOMPARE(fake.requests[0].body,
                 QByteArray("{\"path\":\"/opt/ra vik/TarnixCore\",\"arg\":\"40123\"}"));
        QCOMPARE(fake.requests[1].path, QByteArray("/stop"));
        QCOMPARE(fake.requests[1].body, QByteArray());
    }

    void startReplaceAndStopThroughHelper() {
        HelperClient client(clientOptions(m_helper->port(), m_folder->corePath()));

        CoreListener first;
        QVERIFY(runTask(client.startCoreByHelper(first.portText())));
        const auto core1 = first.waitForCore();
        QVERIFY(core1);
        QCOMPARE(core1->arguments, QStringList{first.portText()});
        // The core has a session of its own: a terminal's signals to the helper's group miss it.
        QVERIFY(core1->pid > 0);
        QCOMPARE(qint64(::getsid(pid_t(core1->pid))), core1->pid);

        // A second start replaces the first core.
        CoreListener second;
        QVERIFY(runTask(client.startCoreByHelper(second.portText())));
        const auto core2 = second.waitForCore();
        QVERIFY(core2);
        QCOMPARE(core2->arguments, QStringList{second.portText()});
        QTRY_VERIFY_WITH_TIMEOUT(core1->connection->state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(core2->connection->state(), QAbstractSocket::ConnectedState);

        QVERIFY(runTask(client.stopCoreByHelper()));
        QTRY_VERIFY_WITH_TIMEOUT(core2->connection->state() == QAbstractSocket::UnconnectedState, 10000);
        // Stopping with no core running is no failure.
        QVERIFY(runTask(client.stopCoreByHelper()));
    }

    void refusesAllButItsOwnCore_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_helper->port());
        const QString port = m_refusals.portText();
        const QString core = m_folder->corePath();
        const auto start = [&](const QByteArray &body, const QByteArray &headers = {}) {
            return postRequest(host, "/start", body, headers);
        };
        // The same program, but not the file beside the helper.
        QTest::newRow("another copy of the core") << start(startBody(standinCoreProgram(), port)) << 403;
        QTest::newRow("another program") << start(startBody(QStringLiteral("/bin/sh"), port)) << 403;
        QTest::newRow("a missing file")
            << start(startBody(m_folder->path() + QStringLiteral("/Missing"), port)) << 403;
        QTest::newRow("a bare name") << start(startBody(QStringLiteral("TarnixCore"), port)) << 403;
        QTest::newRow("an option as argument") << start(startBody(core, QStringLiteral("--help"))) << 400;
        QTest::newRow("two words as argument") << start(startBody(core, port + QStringLiteral(" 1"))) << 400;
        QTest::newRow("port out of range") << start(startBody(core, QStringLiteral("70000"))) << 400;
        QTest::newRow("empty argument") << start(startBody(core, QString())) << 400;
        QTest::newRow("not JSON") << start("path=x&arg=1") << 400;
        QTest::newRow("a JSON array") << start("[\"x\",\"1\"]") << 400;
        QTest::newRow("path not text") << start("{\"path\":1,\"arg\":\"1\"}") << 400;
        QTest::newRow("no argument") << start("{\"path\":\"" + core.toUtf8() + "\"}") << 400;
        QTest::newRow("from a web page")
            << start(startBody(core, port), "Origin: http://example.invalid\r\n") << 403;
        QTest::newRow("for another host name")
            << postRequest("example.invalid:" + QByteArray::number(m_helper->port()), "/start",
                           startBody(core, port))
            << 403;
        QTest::newRow("ping by POST") << postRequest(host, "/ping", {}) << 404;
    }
    void refusesAllButItsOwnCore() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QCOMPARE(rawRequest(m_helper->port(), request).status, status);
    }

    // Runs after the refusals: none of them may have started anything.
    void refusalsStartedNothing() {
        HelperClient client(clientOptions(m_helper->port(), m_folder->corePath()));
        CoreListener listener;
        QVERIFY(runTask(client.startCoreByHelper(listener.portText())));
        QVERIFY(listener.waitForCore());
        QVERIFY(runTask(client.stopCoreByHelper()));
        QVERIFY(!m_refusals.waitForCore(200));
    }

    void boundsRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_helper->port());
        const QByteArray padded =
            startBody(m_folder->corePath(), QStringLiteral("1")) + QByteArray(9 * 1024, ' ');
        QTest::newRow("body over its bound") << postRequest(host, "/start", padded) << 413;
        // Cut off without an answer.
        QTest::newRow("a megabyte of body") << postRequest(host, "/start", QByteArray(1024 * 1024, '{')) << 0;
        QTest::newRow("a flood of headers")
            << postRequest(host, "/start", "{}", "X-Fill: " + QByteArray(64 * 1024, 'x') + "\r\n") << 0;
    }
    void boundsRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QCOMPARE(rawRequest(m_helper->port(), request).status, status);
        HelperClient client(clientOptions(m_helper->port()));
        QVERIFY(runTask(client.pingHelper()));
    }

    // Another user's process is served nothing, neither a stop of the running core nor a start
    // of one pointed at a port of its own; a helper with raised rights installed for a user
    // serves that user, and only that one.
    void otherUsersRefused() {
        if (!fakes::canRunAsOtherUser())
            QSKIP("running as another user needs root and setpriv");
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_helper->port());
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        HelperClient client(clientOptions(m_helper->port(), m_folder->corePath()));
        CoreListener ours;
        QVERIFY(runTask(client.startCoreByHelper(ours.portText())));
        const auto core = ours.waitForCore();
        QVERIFY(core);

        CoreListener theirs;
        QCOMPARE(otherUsersAnswer(m_helper->port(), postRequest(host, "/stop", {})), QByteArray());
        QCOMPARE(
            otherUsersAnswer(m_helper->port(),
                             postRequest(host, "/start", startBody(m_folder->corePath(), theirs.portText()))),
            QByteArray());
        QCOMPARE(otherUsersAnswer(m_helper->port(), ping), QByteArray());
        QVERIFY(!theirs.waitForCore(500));
        QCOMPARE(core->connection->state(), QAbstractSocket::ConnectedState);
        QVERIFY(runTask(client.stopCoreByHelper()));

        RunningHelper raised(m_folder->helperPath(),
                             {QStringLiteral("--user"), QString::number(fakes::otherUserId)});
        QVERIFY(raised.port() != 0);
        const QByteArray raisedPing =
            "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(raised.port()) + "\r\n\r\n";
        QVERIFY(otherUsersAnswer(raised.port(), raisedPing).startsWith("HTTP/1.1 200"));
        HelperClient ownerOfNothing(clientOptions(raised.port()));
        QVERIFY(!runTask(ownerOfNothing.pingHelper()));
    }

    // Half-sent requests hold at most the cap of connections (the rest are closed at once), and
    // only for the request time; then the helper answers again.
    void boundsConnections() {
        constexpr int cap = 32; // the helper's own
        RunningHelper helper(m_folder->helperPath(),
                             {QStringLiteral("--request-timeout"), QStringLiteral("5")});
        QVERIFY(helper.port() != 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < cap + 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, helper.port());
            QVERIFY(socket->waitForConnected(5000));
            socket->write("POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
            socket->flush();
            sockets.push_back(std::move(socket));
        }
        const auto open = [&sockets] {
            return std::count_if(sockets.cbegin(), sockets.cend(), [](const auto &socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(open(), cap, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 30000);
        HelperClient client(clientOptions(helper.port()));
        QVERIFY(runTask(client.pingHelper()));
    }

private:
    std::unique_ptr<HelperFolder> m_folder;
    std::unique_ptr<RunningHelper> m_helper;
    CoreListener m_refusals;
};

QTEST_GUILESS_MAIN(TestHelperService)
#include "tst_helper_service.moc"
