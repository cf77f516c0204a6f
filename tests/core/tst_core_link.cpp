// SPDX-License-Identifier: GPL-3.0-or-later
// The core link against a scripted fake core over the real loopback socket: line framing,
// reply matching, events, time-outs and empty results, connection adoption and shut-down.
#include "corelink/controller.h"
#include "corelink/system/socket_owner.h"
#include "fakes/fake_core.h"
#include "fakes/other_user.h"
#include "fakes/script_core.h"
#include "fakes/test_home.h"
#include "foundation/memory_release.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace ravik;
using fakes::FakeCore;
using Json = ravik::Json;

namespace {

struct RecordingListener : CoreEventListener {
    QStringList seen;
    QString name;
    explicit RecordingListener(QString n)
        : name(std::move(n)) {}
    void onLog(const Log &log) override { seen << name + QStringLiteral(":log:") + log.payload; }
    void onDelay(const Delay &d) override { seen << name + QStringLiteral(":delay:") + d.name; }
    void onLoaded(const QString &p) override { seen << name + QStringLiteral(":loaded:") + p; }
    void onCrash(const QString &m) override { seen << name + QStringLiteral(":crash:") + m; }
    void onStaleDisconnect() override { seen << name + QStringLiteral(":stale"); }
};

// Says "another user" for the connections that come from the given local ports.
struct SimulatedOwners : SocketOwners {
    QSet<quint16> foreignPorts;
    std::optional<uint> peerOwner(const QTcpSocket &socket) const override {
        return foreignPorts.contains(socket.peerPort()) ? currentUserId() + 1 : currentUserId();
    }
};

} // namespace

class TstCoreLink : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;
    std::unique_ptr<CoreEventManager> m_events;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
    std::unique_ptr<FakeCore> m_core;
    int m_helperStops = 0;
    // Runs in the pending start, before the fake core connects.
    std::function<QCoro::Task<void>(quint16 port)> m_beforeCore;

    // A link whose "helper" connects the fake core, so the start is a real pending start. Its
    // waits are the product's own: a test shortens one only where the wait itself is under test,
    // against a side that never answers (`shorten`).
    void makeLink(const std::function<void(CoreService::Options &)> &shorten = {},
                  const SocketOwners *owners = nullptr) {
        m_events = std::make_unique<CoreEventManager>();
        m_core = std::make_unique<FakeCore>();
        CoreService::Options options;
        options.events = m_events.get();
        options.corePath = m_home.filePath(QStringLiteral("no-such-core"));
        options.helper.isRunning = []() -> QCoro::Task<bool> { co_return true; };
        options.owners = owners;
        options.helper.startCore = [this](QString arg) -> QCoro::Task<bool> {
            if (m_beforeCore)
                co_await m_beforeCore(quint16(arg.toUInt()));
            m_core->connectTo(quint16(arg.toUInt()));
            co_return true;
        };
        options.helper.stopCore = [this]() -> QCoro::Task<void> {
            ++m_helperStops;
            co_return;
        };
        if (shorten)
            shorten(options);
        m_service = std::make_unique<CoreService>(options);
        m_controller = std::make_unique<CoreController>(*m_service);
    }
    // The reply and delay time-outs cut to `wait`, for a core that never answers.
    static std::function<void(CoreService::Options &)> replyWithin(std::chrono::milliseconds wait) {
        return [wait](CoreService::Options &options) {
            options.replyTimeout = wait;
            options.delayTimeout = wait;
        };
    }

    QCoro::Task<void> callUpdate(QString *verdict, bool *finished) {
        UpdateParams params;
        *verdict = co_await m_controller->updateConfig(params);
        *finished = true;
    }

    static QCoro::Task<void> callService(CoreService *service, std::optional<ActionResult> *out,
                                         bool *finished) {
        *out = co_await service->invoke(ActionMethod::getIsInit, nullptr);
        *finished = true;
    }

    // The link's end of the connection to the core.
    QTcpSocket *connectedSocket() const {
        const QList<QTcpSocket *> sockets = m_service->findChildren<QTcpSocket *>();
        const auto link = std::find_if(sockets.cbegin(), sockets.cend(), [](const QTcpSocket *socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
        return link == sockets.cend() ? nullptr : *link;
    }

    // The log's lines about unreadable lines the link dropped, into `dropped`.
    static void recordDrops(QStringList &dropped) {
        commonPrint().setSink([&dropped](const Log &log) {
            if (log.payload.contains(QStringLiteral("core link: dropped")))
                dropped << log.payload;
        });
    }

    void startLink() {
        QCOMPARE(QCoro::waitFor(m_controller->preload()), QString());
        QTRY_VERIFY(m_service->isCompleted());
    }

private Q_SLOTS:
    void initTestCase() {
        setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath()));
        // The C library's allocator as the client holds it.
        holdMallocThresholds();
    }

    void init() {
        m_helperStops = 0;
        makeLink();
        startLink();
    }

    void cleanup() {
        m_beforeCore = nullptr;
        commonPrint().setSink({});
        m_controller.reset();
        m_service.reset();
        m_core.reset();
        m_events.reset();
    }

    // Requests carry method, data and id in that order; replies are matched by id.
    void requestShapeAndMatching() {
        m_core->setHandler([](FakeCore &core, const Json &r) {
            if (r["method"] == "getIsInit")
                core.reply(r, true);
            if (r["method"] == "changeProxy")
                core.reply(r, "unknown proxy");
        });
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        const Json &first = m_core->requests().first();
        QCOMPARE(first.dump().substr(0, 32), std::string(R"({"method":"getIsInit","data":nul)"));
        QVERIFY(QString::fromStdString(first["id"]).startsWith(u"getIsInit#"));
        QCOMPARE(QCoro::waitFor(m_controller->changeProxy({QStringLiteral("g"), QStringLiteral("p")})),
                 QStringLiteral("unknown proxy"));
        QVERIFY(m_core->requests().last()["data"] == Json(R"({"group-name":"g","proxy-name":"p"})"));
    }

    // An answered call keeps nothing once it has returned: its time-out goes with the wait, and
    // the reply with it. Kept for the whole time-out, large replies would pile up call by call.
    void answeredCallsKeepNothing() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator is not the C library's, whose figures this reads");
#endif
        cleanup();
        makeLink();
        startLink();
        const QByteArray big = '"' + QByteArray(2 * 1024 * 1024, 'x') + '"';
        m_core->setHandler([&big](FakeCore &core, const Json &r) { core.replyRaw(r, big); });
        const auto call = [this] {
            const std::optional<ActionResult> result =
                QCoro::waitFor(m_service->invoke(ActionMethod::getProxies, nullptr));
            return result && result->data.is_string() &&
                   result->data.get_ref<const std::string &>().size() == 2 * 1024 * 1024;
        };
        const auto heapInUse = [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        QVERIFY(call());
        const size_t before = heapInUse();
        for (int i = 0; i < 20; ++i)
            QVERIFY(call());
        const size_t after = heapInUse();
        // Twenty kept replies would be 40 MB and more.
        QVERIFY2(after < before + 10 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 MB more").arg((after - before) >> 20)));
        QCOMPARE(m_service->pendingCount(), 0);
    }

    // A short reply read in its turn takes the room it needs, no more: the run time and speeds ask
    // the core twice a second, and under the client's allocator settings a read that takes room
    // for a whole chunk is fresh pages mapped and unmapped for each reply (a page fault, and a
    // flush of every thread's address translations).
    void shortRepliesMapNoPages() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator is not the C library's, whose behaviour this shows");
#endif
        m_core->setHandler([](FakeCore &core, const Json &r) { core.reply(r, R"({"up":0,"down":0})"); });
        const auto call = [this] {
            const std::optional<ActionResult> result =
                QCoro::waitFor(m_service->invoke(ActionMethod::getTraffic, false));
            return result && result->data.is_string();
        };
        const auto faults = [] {
            rusage usage{};
            ::getrusage(RUSAGE_THREAD, &usage);
            return usage.ru_minflt;
        };
        for (int i = 0; i < 20; ++i)
            QVERIFY(call());
        constexpr int calls = 200;
        const long before = faults();
        for (int i = 0; i < calls; ++i)
            QVERIFY(call());
        // Each reply once mapped is two faults or more; the fake's growing list of the requests it
        // took is a few dozen in all.
        const long faulted = faults() - before;
        QVERIFY2(faulted < calls / 2,
                 qPrintable(QStringLiteral("%1 page faults in %2 replies").arg(faulted).arg(calls)));
    }

    // Framing: several lines per chunk, a line over several chunks, CR and CRLF ends, garbage.
    void framing() {
        RecordingListener listener(QStringLiteral("a"));
        m_events->addListener(&listener);
        const auto logLine = [](const char *text) -> QByteArray {
            return QByteArray(R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":")") +
                   text + QByteArray(R"("}}})");
        };
        m_core->sendRaw(logLine("one") + "\n" + logLine("two") +
                        "\r\n\n   \n[1,2]\nnot json\n{\"method\":\"nope\"}\n");
        QTRY_COMPARE(listener.seen.size(), qsizetype(2));
        const QByteArray split = logLine("three") + "\r";
        // Each piece is read before the next is sent: the link's socket reads it, then the spy sees it.
        QTcpSocket *const link = connectedSocket();
        QVERIFY(link);
        QSignalSpy reads(link, &QTcpSocket::readyRead);
        m_core->sendRaw(split.left(10));
        QTRY_VERIFY(!reads.isEmpty());
        reads.clear();
        m_core->sendRaw(split.mid(10, 20));
        QTRY_VERIFY(!reads.isEmpty());
        m_core->sendRaw(split.mid(30) + logLine("four") + "\r");
        m_core->sendRaw("\n" + logLine("five") + "\n");
        QTRY_COMPARE(listener.seen, (QStringList{QStringLiteral("a:log:one"), QStringLiteral("a:log:two"),
                                                 QStringLiteral("a:log:three"), QStringLiteral("a:log:four"),
                                                 QStringLiteral("a:log:five")}));
        m_events->removeListener(&listener);
    }

    // Events reach every listener in the order they were added, one event at a time.
    void eventsFanOut() {
        RecordingListener a(QStringLiteral("a")), b(QStringLiteral("b"));
        m_events->addListener(&a);
        m_events->addListener(&b);
        QStringList order;
        m_core->sendEvent(Json::parse(R"({"type":"loaded","data":"p1"})"));
        m_core->sendEvent(Json::parse(R"({"type":"delay","data":{"name":"n","url":"u","value":3}})"));
        m_core->sendEvent(Json::parse(R"({"type":"delay","data":{"url":"u"}})")); // malformed: dropped
        m_core->sendEvent(Json::parse(R"({"type":"unknown","data":1})"));
        QTRY_COMPARE(a.seen.size(), 2);
        QCOMPARE(a.seen, (QStringList{QStringLiteral("a:loaded:p1"), QStringLiteral("a:delay:n")}));
        QCOMPARE(b.seen, (QStringList{QStringLiteral("b:loaded:p1"), QStringLiteral("b:delay:n")}));
    }

    // A silent core: read-only queries give their empty values, calls that must be confirmed fail.
    void silentCoreEmptyResults() {
        cleanup();
        makeLink(replyWithin(300ms));
        startLink();
        QCOMPARE(QCoro::waitFor(m_controller->isInit()), false);
        QCOMPARE(QCoro::waitFor(m_controller->changeProxy({})), QString());
        QCOMPARE(QCoro::waitFor(m_controller->deleteFile(QStringLiteral("/x"))), QString());
        QCOMPARE(QCoro::waitFor(m_controller->getTraffic(false)).value(), Traffic{});
        // No profile is no empty profile: an empty map would be applied as a configuration.
        QCOMPARE(QCoro::waitFor(m_controller->getConfig(QStringLiteral("1"))).error(),
                 QStringLiteral("the core did not send the profile's configuration"));
        QVERIFY(QCoro::waitFor(m_controller->getProxiesGroups({}, {}, {}, ProxiesSortType::none))
                    .value()
                    .isEmpty());
        QVERIFY(QCoro::waitFor(m_controller->getExternalProviders()).value().isEmpty());
        QCOMPARE(QCoro::waitFor(m_controller->getExternalProvider(QStringLiteral("p"))).value(),
                 std::nullopt);
        const Delay delay =
            QCoro::waitFor(m_controller->getDelay(QStringLiteral("u"), QStringLiteral("n"))).value();
        QCOMPARE(delay, (Delay{QStringLiteral("n"), QStringLiteral("u"), -1}));

        QCOMPARE(QCoro::waitFor(m_controller->updateConfig({})), CoreController::noAnswerText());
        QCOMPARE(QCoro::waitFor(m_controller->setupConfig({})), CoreController::noAnswerText());
        QCOMPARE(QCoro::waitFor(m_controller->validateConfigFormBytes("a: 1")),
                 CoreController::noAnswerText());
        QVERIFY(QDir(m_home.filePath(QStringLiteral("temp"))).isEmpty()); // the temporary file is gone
        QTRY_COMPARE(m_service->pendingCount(), 0); // every entry settled after its time-out
    }

    // Garbage and wrongly typed replies give the call's empty or error value.
    void wrongTypesAndErrors() {
        m_core->setHandler([](FakeCore &core, const Json &r) {
            const std::string method = r["method"];
            if (method == "getTraffic")
                core.reply(r, "{not json");
            else if (method == "getConfig")
                core.reply(r, "yaml: line 3: bad indentation", -1);
            else if (method == "getIsInit")
                core.reply(r, "yes"); // a text where a boolean belongs
            else if (method == "getExternalProvider")
                core.reply(
                    r,
                    R"({"name":"p","type":"Proxy","count":1,"vehicle-type":"HTTP","update-at":"2024-01-01T00:00:00Z"})");
        });
        QVERIFY(!QCoro::waitFor(m_controller->getTraffic(true)));
        QVERIFY(m_core->requests().last()["data"] == Json(true));
        const auto config = QCoro::waitFor(m_controller->getConfig(QStringLiteral("17")));
        QCOMPARE(config.error(),
                 appLocalizations().core_profileRefused(QStringLiteral("yaml: line 3: bad indentation")));
        QCOMPARE(QString::fromStdString(m_core->requests().last()["data"]),
                 m_home.filePath(QStringLiteral("profiles/17.yaml")));
        QCOMPARE(QCoro::waitFor(m_controller->isInit()), false);
        QCOMPARE(QCoro::waitFor(m_controller->getExternalProvider(QStringLiteral("p"))).value()->count, 1);
    }

    // No connection at all: the call waits, logs and yields nothing without writing a request.
    void noConnection() {
        cleanup();
        // Never started: nothing ever connects.
        makeLink([](CoreService::Options &options) { options.connectionWait = 300ms; });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(QCoro::waitFor(m_controller->isInit()), false);
        QVERIFY(timer.elapsed() >= 250);
        QVERIFY(m_core->requests().isEmpty());
    }

    // Only the core being started may connect: a foreign connection is refused, ours is kept.
    void foreignConnectionRefused() {
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, m_service->port());
        QVERIFY(intruder.waitForConnected(2000));
        QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
        m_core->setHandler([](FakeCore &core, const Json &r) { core.reply(r, true); });
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        QVERIFY(m_core->isConnected());
    }

    // The core's owner is asked of the kernel for its one socket, not looked for in the machine's
    // socket tables, which the kernel prints whole: on a machine with many connections that read
    // held the window for a third of a second at every start. Here the tables are pipes that
    // never answer, and the core is still taken at once.
    void ownerAskedOfTheKernel() {
        QTemporaryDir net;
        QVERIFY(net.isValid());
        QList<QByteArray> tables;
        for (const char *name : {"tcp", "tcp6"}) {
            tables << net.filePath(QLatin1StringView(name)).toLocal8Bit();
            QCOMPARE(::mkfifo(tables.constLast().constData(), 0600), 0);
        }
        // A lookup stuck on the tables is let go (they read as empty) once the test has failed,
        // so that the failure is told rather than the test hanging.
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread release([&] {
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, std::chrono::seconds(30), [&done] { return done; }))
                return;
            // A reader waiting to open a pipe opens with this writer and reads its end.
            while (!ended.wait_for(lock, std::chrono::milliseconds(10), [&done] { return done; }))
                for (const QByteArray &table : std::as_const(tables))
                    if (const int fd = ::open(table.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                        ::close(fd);
        });
        const auto endRelease = qScopeGuard([&] {
            {
                const std::lock_guard lock(mutex);
                done = true;
            }
            ended.notify_all();
            release.join();
        });
        const ProcSocketOwners owners(net.path());
        makeLink({}, &owners);
        startLink();
        m_core->setHandler([](FakeCore &core, const Json &r) { core.reply(r, true); });
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        QVERIFY(m_core->isConnected());
        // Another user's socket is told apart the same way (the pipes would leave it unknown).
        QTcpSocket own;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        own.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(own.waitForConnected(5000));
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        QCOMPARE(owners.peerOwner(*accepted), std::optional<uint>(currentUserId()));
    }

    void foreignUserRefused_data() {
        QTest::addColumn<bool>("realUser");
        QTest::newRow("another user") << true;
        QTest::newRow("simulated owner") << false;
    }

    // While a start is pending, another user's process connecting in a loop is refused (even
    // first), receives nothing, and the core of this user is adopted; the refusals are logged
    // a line at a time, not a line each.
    void foreignUserRefused() {
        QFETCH(bool, realUser);
        if (realUser && !fakes::canRunAsOtherUser())
            QSKIP("running as another user needs root and setpriv");
        cleanup();
        QStringList refusals;
        commonPrint().setSink([&refusals](const Log &log) {
            if (log.payload.contains(QStringLiteral("refused a connection")))
                refusals << log.payload;
        });
        SimulatedOwners owners;
        QProcess attacker;
        QTcpSocket intruder;
        QByteArray heard;
        m_beforeCore = [&](quint16 port) -> QCoro::Task<void> {
            if (realUser) {
                const QString loop =
                    QStringLiteral("while :; do exec 3<>/dev/tcp/127.0.0.1/$1 || exit 0; echo connected; "
                                   "timeout 1 cat <&3; exec 3<&-; done");
                fakes::startAsOtherUser(attacker, loop, {QString::number(port)});
                for (int i = 0; i < 400 && heard.count("connected") < 3; ++i) {
                    co_await QCoro::sleepFor(25ms);
                    heard += attacker.readAllStandardOutput();
                }
            } else {
                intruder.connectToHost(QHostAddress::LocalHost, port);
                intruder.waitForConnected(5000);
                owners.foreignPorts.insert(intruder.localPort());
            }
        };
        QElapsedTimer elapsed;
        elapsed.start();
        makeLink({}, realUser ? nullptr : &owners);
        startLink();
        m_core->setHandler([](FakeCore &core, const Json &r) { core.reply(r, true); });
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        QVERIFY(m_core->isConnected());
        if (realUser) {
            // Each of the other user's attempts starts a shell command: slow on a loaded machine.
            QTRY_VERIFY_WITH_TIMEOUT((heard += attacker.readAllStandardOutput()).count("connected") >= 10,
                                     60000);
            attacker.kill();
            attacker.waitForFinished(5000);
            heard += attacker.readAllStandardOutput();
            QCOMPARE(QString::fromUtf8(heard).remove(QStringLiteral("connected\n")), QString());
        } else {
            QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
        }
        QVERIFY(!refusals.isEmpty());
        QVERIFY2(refusals.size() <= 1 + elapsed.elapsed() / 10000, qPrintable(refusals.join(u'\n')));
    }

    // A burst of garbage: the unreadable lines are counted, not each logged, and the link goes on.
    void garbageBurstCounted() {
        QStringList dropped;
        recordDrops(dropped);
        RecordingListener listener(QStringLiteral("a"));
        m_events->addListener(&listener);
        constexpr int burst = 20000;
        QByteArray garbage;
        for (int i = 0; i < burst; ++i)
            garbage += "not json " + QByteArray::number(i) + '\n';
        m_core->sendRaw(garbage);
        m_core->sendEvent(Json::parse(R"({"type":"loaded","data":"after"})"));
        QTRY_COMPARE(listener.seen, QStringList{QStringLiteral("a:loaded:after")});
        const auto counted = [&dropped] {
            int total = 0;
            static const QRegularExpression more(QStringLiteral("dropped (\\d+) more"));
            for (const QString &line : std::as_const(dropped)) {
                const QRegularExpressionMatch match = more.match(line);
                total += match.hasMatch() ? match.captured(1).toInt() : 1;
            }
            return total;
        };
        QTRY_COMPARE(counted(), burst);
        QVERIFY2(dropped.size() <= 20, qPrintable(QString::number(dropped.size())));
        m_events->removeListener(&listener);
    }

    // A line nested a hundred thousand deep is dropped before it is built (it overflowed the
    // stack), and the link goes on; a profile answer longer than 16 MiB arrives whole.
    void deepAndLongLines() {
        cleanup();
        makeLink();
        startLink();
        m_core->sendRaw("{\"id\":\"nobody#1\",\"data\":" + QByteArray(100000, '[') + QByteArray(100000, ']') +
                        "}\n");
        constexpr qsizetype bigSize = 20 * 1024 * 1024;
        const QByteArray profile = "{\"proxies\":[],\"big\":\"" + QByteArray(bigSize, 'x') + "\"}";
        m_core->setHandler([&profile](FakeCore &core, const Json &r) {
            if (r["method"] == "getConfig")
                core.replyRaw(r, profile);
            else
                core.reply(r, true);
        });
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        const Expected<Json> read = QCoro::waitFor(m_controller->getConfig(QStringLiteral("p")));
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE((*read)["big"].get_ref<const std::string &>().size(), std::size_t(bigSize));
    }

    // A long line is read aside; the lines after it wait for it: a long reply, a short event, a
    // long event, a short one and the end of the connection are handled in the order they came.
    void longLinesKeepOrder() {
        RecordingListener listener(QStringLiteral("o"));
        m_events->addListener(&listener);
        const std::string longText(1024 * 1024, 'x');
        const auto log = [](const std::string &payload) {
            return Json{{"type", "log"}, {"data", {{"Payload", payload}}}};
        };
        m_core->setHandler([&](FakeCore &core, const Json &r) {
            core.reply(r, longText);
            core.sendEvent(log("one"));
            core.sendEvent(log(std::string(300 * 1024, 'y')));
            core.sendEvent(log("two"));
            core.drop();
        });
        const auto call = [](CoreService *service, QStringList *seen) -> QCoro::Task<void> {
            const std::optional<ActionResult> reply =
                co_await service->invoke(ActionMethod::getProxies, nullptr);
            const bool whole = reply && reply->data.is_string() &&
                               reply->data.get_ref<const std::string &>().size() == 1024 * 1024;
            *seen << (whole ? QStringLiteral("reply") : QStringLiteral("no whole reply"));
        };
        auto calling = call(m_service.get(), &listener.seen);
        QTRY_COMPARE_WITH_TIMEOUT(listener.seen.size(), 5, 30000);
        for (QString &seen : listener.seen)
            seen.truncate(20);
        QCOMPARE(listener.seen,
                 (QStringList{QStringLiteral("reply"), QStringLiteral("o:log:one"),
                              QStringLiteral("o:log:yyyyyyyyyyyyyy"), QStringLiteral("o:log:two"),
                              QStringLiteral("o:crash:socket done")}));
        m_events->removeListener(&listener);
    }

    // A long line is parsed as its pieces come, read as a short one is: trimmed of blanks at its
    // ends (wherever the pieces split them), nothing when it is blank, dropped when it is not JSON
    // or longer than the bound; the line after it is read in its turn either way.
    void longLinePieces_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("dropped");
        const Json log{{"method", "message"},
                       {"id", ""},
                       {"data", {{"type", "log"}, {"data", {{"Payload", std::string(300 * 1024, 'p')}}}}}};
        const QByteArray event = QByteArray::fromStdString(log.dump());
        QTest::newRow("an event") << event << true << QString();
        QTest::newRow("blanks at its ends")
            << QByteArray(" \t\v\f", 4) + event + QByteArray(70 * 1024, ' ') + "\f \v" << true << QString();
        QTest::newRow("blanks only") << QByteArray(400 * 1024, ' ') << false << QString();
        QTest::newRow("not JSON") << QByteArray(400 * 1024, 'x') << false << QStringLiteral("not valid JSON");
        QTest::newRow("cut short") << event.left(event.size() - 3) << false
                                   << QStringLiteral("not valid JSON");
        QTest::newRow("past the bound")
            << event + QByteArray(800 * 1024, ' ') << false << QStringLiteral("longer than");
    }
    void longLinePieces() {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        QFETCH(QString, dropped);
        cleanup();
        makeLink([](CoreService::Options &options) { options.maxLineBytes = 1024 * 1024; });
        startLink();
        QStringList drops;
        recordDrops(drops);
        RecordingListener listener(QStringLiteral("p"));
        m_events->addListener(&listener);
        QTcpSocket *const link = connectedSocket();
        QVERIFY(link);
        // Nine pieces, each read before the next is sent.
        QSignalSpy reads(link, &QTcpSocket::readyRead);
        const qsizetype size = line.size() / 9 + 1;
        for (qsizetype at = 0; at < line.size(); at += size) {
            reads.clear();
            m_core->sendRaw(line.mid(at, size));
            QTRY_VERIFY(!reads.isEmpty());
        }
        m_core->sendRaw("\n");
        m_core->sendEvent(Json::parse(R"({"type":"loaded","data":"after"})"));
        QStringList expected;
        if (read)
            expected << QStringLiteral("p:log:ppp");
        expected << QStringLiteral("p:loaded:after");
        QTRY_COMPARE(listener.seen.size(), expected.size());
        for (QString &seen : listener.seen)
            seen.truncate(seen.startsWith(u"p:log:") ? 9 : seen.size());
        QCOMPARE(listener.seen, expected);
        if (dropped.isEmpty())
            QCOMPARE(drops, QStringList());
        else
            QVERIFY2(drops.size() == 1 && drops.constFirst().contains(dropped),
                     qPrintable(drops.join(u'\n')));
        m_events->removeListener(&listener);
    }

    // The link's end while a long line is half-way: the worker waiting for the rest of it ends,
    // and so does the call waiting for it, with nothing.
    void destroyedMidLine() {
        QByteArray sent;
        m_core->setHandler([&sent](FakeCore &core, const Json &r) {
            sent = QByteArray("{\"method\":\"getProxies\",\"data\":\"") + QByteArray(300 * 1024, 'x');
            core.sendRaw(sent);
            Q_UNUSED(r)
        });
        std::optional<ActionResult> answered = ActionResult{};
        bool ended = false;
        auto waiting = callService(m_service.get(), &answered, &ended);
        QTcpSocket *const link = connectedSocket();
        QVERIFY(link);
        QSignalSpy reads(link, &QTcpSocket::readyRead);
        QTRY_VERIFY(!sent.isEmpty());
        // Past the length from which a line is parsed as it comes, all that came taken off the
        // socket.
        QTRY_VERIFY(!reads.isEmpty() && link->bytesAvailable() == 0);
        QVERIFY(!ended);
        m_controller.reset();
        m_service.reset();
        QVERIFY(ended);
        QVERIFY(!answered);
    }

    // A call's time-out is one of silence, over the real socket: a reply whose pieces come with
    // short gaps until its wait has outlasted the time-out is taken whole; one that stops half-way
    // runs out, and so does one whose bytes never end, at the bound on the whole wait.
    void replyArrivingSlowly_data() {
        QTest::addColumn<int>("timeoutMs");
        // Of the reply's 16 pieces, those sent; 0: a hundredth of it at a time, every fiftieth of
        // the time-out, until the call has waited longer than its time-out, then the rest; -1:
        // bytes without end.
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("whole");
        // The gaps leave the time-out's 49 fiftieths for the machine's hiccups.
        QTest::newRow("pieces past the time-out") << 5000 << 0 << true;
        QTest::newRow("silent half-way") << 1000 << 8 << false;
        QTest::newRow("bytes without end") << 1000 << -1 << false;
    }
    void replyArrivingSlowly() {
        QFETCH(int, timeoutMs);
        QFETCH(int, pieces);
        QFETCH(bool, whole);
        cleanup();
        const std::chrono::milliseconds timeout(timeoutMs);
        makeLink(replyWithin(timeout));
        startLink();
        constexpr qsizetype payloadSize = 64 * 1024;
        QByteArray line;
        qsizetype sentBytes = 0;
        int sent = 0;
        QElapsedTimer waited;
        QTimer pacer;
        pacer.setInterval(pieces == 0 ? timeout / 50 : timeout / 8);
        connect(&pacer, &QTimer::timeout, this, [&] {
            if (pieces < 0) {
                m_core->sendRaw(sent++ == 0 ? line.left(line.indexOf("xxx")) : QByteArray("x"));
                return;
            }
            if (pieces == 0) {
                // The line's end only once the wait has outlasted the time-out.
                const bool last = waited.elapsed() > timeoutMs;
                const qsizetype size = last ? line.size() - sentBytes
                                            : std::min(line.size() / 100 + 1, line.size() - 1 - sentBytes);
                m_core->sendRaw(line.mid(sentBytes, size));
                sentBytes += size;
                if (last)
                    pacer.stop();
                return;
            }
            const qsizetype size = line.size() / 16 + 1;
            m_core->sendRaw(line.mid(sent * size, size));
            if (++sent == pieces)
                pacer.stop();
        });
        m_core->setHandler([&](FakeCore &, const Json &r) {
            line = R"({"method":"getProxies","data":")" + QByteArray(payloadSize, 'x') + R"(","id":)" +
                   QByteArray::fromStdString(r["id"].dump()) + "}\n";
            pacer.start();
        });
        waited.start();
        std::optional<ActionResult> reply;
        bool finished = false;
        auto calling = [](CoreService *service, std::optional<ActionResult> *out,
                          bool *done) -> QCoro::Task<void> {
            *out = co_await service->invoke(ActionMethod::getProxies, nullptr);
            *done = true;
        }(m_service.get(), &reply, &finished);
        // Bounded far past the wait's own bound, which is the subject.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60'000);
        pacer.stop();
        m_core->setHandler({});
        QCOMPARE(reply.has_value(), whole);
        if (whole) {
            QCOMPARE(reply->data.get_ref<const std::string &>().size(), std::size_t(payloadSize));
            QVERIFY2(waited.elapsed() > timeoutMs, "the reply came within the time-out");
        }
    }

    // The silence is the call's own: a core that keeps sending events, and answers another call
    // meanwhile, while it never answers this one, lets it run out at its time-out, not at the
    // bound on the whole wait (four times as long).
    void eventsDoNotStretchAnUnansweredCall() {
        cleanup();
        constexpr auto timeout = 1000ms;
        makeLink(replyWithin(timeout));
        startLink();
        QTimer chatter;
        chatter.setInterval(timeout / 10);
        connect(&chatter, &QTimer::timeout, this,
                [this] { m_core->sendEvent(Json::parse(R"({"type":"loaded","data":"p"})")); });
        m_core->setHandler([](FakeCore &core, const Json &r) {
            if (r["method"] == "getIsInit")
                core.reply(r, true);
        });
        std::optional<ActionResult> reply = ActionResult{};
        bool finished = false;
        QElapsedTimer waited;
        waited.start();
        auto calling = [](CoreService *service, std::optional<ActionResult> *out,
                          bool *done) -> QCoro::Task<void> {
            *out = co_await service->invoke(ActionMethod::getProxies, nullptr);
            *done = true;
        }(m_service.get(), &reply, &finished);
        chatter.start();
        QVERIFY(QCoro::waitFor(m_controller->isInit()));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60'000);
        const qint64 elapsed = waited.elapsed();
        chatter.stop();
        m_core->setHandler({});
        QVERIFY(!reply.has_value());
        // Between its time-out and the whole bound: a late timer on a loaded machine is allowed
        // for, a wait stretched by the events is not.
        QVERIFY2(elapsed < 3 * timeout.count(), qPrintable(QString::number(elapsed)));
    }

    // The core's end of a live connection is "socket done"; a dropped (stale) one is not.
    void connectionLoss() {
        RecordingListener listener(QStringLiteral("l"));
        m_events->addListener(&listener);
        m_core->drop();
        QTRY_COMPARE(listener.seen, QStringList{QStringLiteral("l:crash:socket done")});

        // Restart: the client drops the old connection itself; its end is stale.
        listener.seen.clear();
        auto old = std::move(m_core);
        m_core = std::make_unique<FakeCore>();
        QCOMPARE(QCoro::waitFor(m_controller->preload()), QString());
        QTRY_VERIFY(m_core->isConnected());
        QCoro::waitFor(m_controller->shutdown());
        QCOMPARE(m_helperStops, 1);
        QTRY_COMPARE(listener.seen, QStringList{QStringLiteral("l:stale")});
        m_events->removeListener(&listener);
    }

    // A core that lets an awaited light call run out while it sends nothing else is taken as
    // hung: its connection is dropped and its loss told. Not a core that sends something else
    // meanwhile, nor one silent to a call of the profile's (which may take long) or to a call
    // nobody awaits (whose answer the core need not send).
    void hungCoreJudged_data() {
        QTest::addColumn<int>("methodValue");
        QTest::addColumn<bool>("chatty");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<bool>("hung");
        QTest::newRow("light call, silent") << int(ActionMethod::stopListener) << false << false << true;
        QTest::newRow("light call, events meanwhile")
            << int(ActionMethod::stopListener) << true << false << false;
        QTest::newRow("profile's call, silent") << int(ActionMethod::setupConfig) << false << false << false;
        QTest::newRow("call nobody awaits, silent")
            << int(ActionMethod::resetTraffic) << false << true << false;
    }
    void hungCoreJudged() {
        QFETCH(int, methodValue);
        const auto method = ActionMethod(methodValue);
        QFETCH(bool, chatty);
        QFETCH(bool, detached);
        QFETCH(bool, hung);
        cleanup();
        // No asking of its own within the test: only the call under test is judged. The core
        // never answers: the time-out is under test.
        makeLink([](CoreService::Options &options) {
            options.replyTimeout = 1s;
            options.livenessInterval = 1h;
        });
        startLink();
        RecordingListener listener(QStringLiteral("l"));
        m_events->addListener(&listener);
        m_core->setHandler([chatty](FakeCore &core, const Json &) {
            if (chatty)
                core.sendEvent(Json::parse(R"({"type":"loaded","data":"p"})"));
        });
        if (detached) {
            m_service->invokeDetached(method);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->pendingCount(), 0, 10'000);
        } else {
            QVERIFY(!QCoro::waitFor(m_service->invoke(method, nullptr)).has_value());
        }
        QCOMPARE(m_service->isCompleted(), !hung);
        QCOMPARE(m_service->isCoreGone(), hung);
        if (hung)
            QTRY_VERIFY(
                listener.seen.contains(QStringLiteral("l:crash:") + QLatin1StringView(hungCoreMessage)));
        else
            QVERIFY(m_core->isConnected());
        m_events->removeListener(&listener);
    }

    // Shut-down answers every open call at once with its empty value.
    void shutdownAnswersPending() {
        cleanup();
        makeLink();
        startLink();
        bool finished = false;
        QString verdict;
        auto call = callUpdate(&verdict, &finished);
        QTRY_COMPARE(m_core->requests().size(), 1);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(m_controller->shutdown());
        QTRY_VERIFY(finished);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(verdict, CoreController::noAnswerText());
        QVERIFY(!m_service->isCompleted());
    }

    // Destroying the link ends every wait at once, with nothing: a call waiting for its reply and
    // one waiting for a core to connect (a wait left behind would never run again).
    void destroyEndsEveryWait() {
        cleanup();
        makeLink();
        startLink();
        CoreService::Options options;
        options.events = m_events.get();
        options.connectionWait = 60s;
        auto idle = std::make_unique<CoreService>(options); // never started
        std::optional<ActionResult> answered = ActionResult{};
        std::optional<ActionResult> connected = ActionResult{};
        bool replyEnded = false;
        bool connectEnded = false;
        auto waitingReply = callService(m_service.get(), &answered, &replyEnded);
        auto waitingConnection = callService(idle.get(), &connected, &connectEnded);
        QTRY_COMPARE(m_core->requests().size(), 1);
        QVERIFY(!replyEnded && !connectEnded);
        m_controller.reset();
        m_service.reset();
        idle.reset();
        QVERIFY(replyEnded);
        QVERIFY(connectEnded);
        QVERIFY(!answered && !connected);
    }

    // Disposal and the exit path both destroy the link: the second call asks nothing of the
    // helper and leaves the closed link as it is.
    void destroyTwice() {
        cleanup();
        makeLink();
        startLink();
        m_helperStops = 0;
        QCoro::waitFor(m_controller->destroy());
        const int stops = m_helperStops;
        QVERIFY(stops >= 1);
        QCoro::waitFor(m_controller->destroy());
        QCOMPARE(m_helperStops, stops);
        QVERIFY(!m_service->isCompleted());
    }

    // A core that ends before it connects ends its start at once (the wait for its connection is
    // minutes here): the reason says how it ended and its last line, the log its last three, cut,
    // without a terminal's colours and without a secret; calls then fail at once; the next start
    // runs it again.
    void coreEndsBeforeConnecting_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("lastLines"); // as the log has them; the reason, the last
        QTest::newRow("exits at once")
            << QByteArray("echo one >&2; echo >&2; echo two >&2; printf 'three\\r\\nfour' >&2; exit 3")
            << false << QStringLiteral("3")
            << QStringList{QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
        QTest::newRow("killed") << QByteArray("echo loading >&2; kill -KILL $$") << true
                                << QStringLiteral("9 (SIGKILL)") << QStringList{QStringLiteral("loading")};
        QTest::newRow("exits after a second, silent")
            << QByteArray("sleep 1; exit 4") << false << QStringLiteral("4") << QStringList{};
        QTest::newRow("a long line and secrets")
            << QByteArray("head -c 5000 /dev/zero | tr '\\0' x >&2; printf '\\n\\033[31mbad proxy\\033[0m "
                          "http://bob:hunter2@host:80 password: hunter2, \"uuid\":\"abc-1\"' >&2; exit 1")
            << false << QStringLiteral("1")
            << QStringList{QString(159, u'x') + QChar(0x2026),
                           QStringLiteral("bad proxy http://***@host:80 password: ***, \"uuid\":\"***\"")};
    }
    void coreEndsBeforeConnecting() {
        QFETCH(QByteArray, script);
        QFETCH(bool, bySignal);
        QFETCH(QString, ending);
        QFETCH(QStringList, lastLines);
        QTemporaryDir dir;
        const fakes::ScriptCore core(dir.path(), script);
        QVERIFY(core.isWritten());

        const AppLocalizations &texts = appLocalizations();
        QString expected = bySignal ? texts.core_exitedSignal(ending) : texts.core_exitedStatus(ending);
        if (!lastLines.isEmpty())
            expected += u' ' + texts.core_lastOutput(lastLines.last());
        QStringList logged;
        commonPrint().setSink([&logged](const Log &log) {
            if (log.payload.contains(QStringLiteral("before it connected")))
                logged << log.payload;
        });

        std::optional<QString> reason;
        std::optional<ActionResult> answer = ActionResult{};
        bool answered = false;
        CoreService::Options options;
        options.events = m_events.get();
        options.corePath = core.path();
        options.firstConnectLimit = 10min;
        options.connectionWait = 10min;
        CoreService service(options);
        for (int start = 1; start <= 2; ++start) {
            reason.reset();
            auto starting = [](CoreService &link, std::optional<QString> &out) -> QCoro::Task<void> {
                out = co_await link.preload();
            }(service, reason);
            QVERIFY2(QTest::qWaitFor([&reason] { return reason.has_value(); }, 60'000),
                     "the start still waits for a core that has ended");
            QCOMPARE(*reason, expected);
            QCOMPARE(core.runs(), qsizetype(start));
        }
        QString line = QStringLiteral("[APP] the core ended before it connected: ") +
                       (bySignal ? QStringLiteral("signal ") : QStringLiteral("exit status ")) + ending;
        if (!lastLines.isEmpty())
            line += QStringLiteral("; its last output: ") + lastLines.join(QStringLiteral(" | "));
        QCOMPARE(logged, (QStringList{line, line}));
        auto calling = callService(&service, &answer, &answered);
        QVERIFY(answered);
        QVERIFY(!answer);
    }

    // A start given up after its core connected, that connection still queued and not taken,
    // and a new start at once (a connect and a disconnect in one turn): the new start takes its
    // own core's connection, never the ended one's.
    void givenUpCoreNotTakenLater() {
        QTemporaryDir dir;
        const QString home = dir.path();
        // The n-th run connects once "release<n>" is there, then makes "connected<n>" and holds
        // the connection until the link ends it.
        const fakes::ScriptCore core(
            home, QStringLiteral("n=$(wc -l < '%1/runs')\n"
                                 "while [ ! -e '%1/release'$n ]; do sleep 0.01; done\n"
                                 "exec bash -c 'exec 3<>/dev/tcp/127.0.0.1/$0 && touch \"$1\" && "
                                 "while read -r -u 3 _; do :; done' \"$1\" '%1/connected'$n")
                      .arg(home)
                      .toUtf8());
        QVERIFY(core.isWritten());
        const auto release = [&home](int run) {
            return QFile(home + QStringLiteral("/release%1").arg(run)).open(QIODevice::WriteOnly);
        };
        // A run still waiting goes on to its end with the link.
        const auto releaseAll = qScopeGuard([&release] { release(1) && release(2); });
        CoreService::Options options;
        options.events = m_events.get();
        options.corePath = core.path();
        options.firstConnectLimit = 10min;
        options.connectionWait = 10min;
        CoreService service(options);
        const auto starting = [](CoreService &link, std::optional<QString> &out) -> QCoro::Task<void> {
            out = co_await link.start();
        };
        std::optional<QString> first;
        std::optional<QString> second;
        auto one = starting(service, first);
        QTRY_COMPARE(core.runs(), qsizetype(1));
        // The first core connects while the link takes no turn: its connection waits in the
        // port's queue.
        QVERIFY(release(1));
        const QString connected = home + QStringLiteral("/connected1");
        for (int i = 0; i < 3000 && !QFile::exists(connected); ++i)
            std::this_thread::sleep_for(10ms);
        QVERIFY2(QFile::exists(connected), "the first core connected");
        service.abandonStart();
        auto two = starting(service, second);
        QTRY_VERIFY(first.has_value());
        QVERIFY(!first->isEmpty());
        QTRY_COMPARE(core.runs(), qsizetype(2));
        QVERIFY2(!second.has_value(),
                 qPrintable(QStringLiteral("the second start ended before its core connected: ") +
                            second.value_or(QString())));
        QVERIFY(release(2));
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, QString());
        QVERIFY(QFile::exists(home + QStringLiteral("/connected2")));
        QVERIFY(service.isCompleted());
    }

    // initGeo copies only what is missing.
    void geodata() {
        QTemporaryDir home;
        QVERIFY(QFile(home.filePath(QStringLiteral("GEOSITE.dat"))).open(QIODevice::WriteOnly));
        QCOMPARE(CoreController::initGeo(home.path()), QString());
        for (const char *name : {"GEOIP.metadb", "GEOIP.dat", "ASN.mmdb"})
            QVERIFY(QFileInfo(home.filePath(QLatin1StringView(name))).size() > 0);
        QCOMPARE(QFileInfo(home.filePath(QStringLiteral("GEOSITE.dat"))).size(), 0);
    }
    // The listener on a port, read from a machine's tables: only a listening row whose own port
    // it is counts (IPv4 or IPv6), and its process is named when one of the user's processes
    // holds its socket; another user's listener is told without a process.
    void portListener_data() {
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<int>("uidOffset"); // of the listener's row, from this user's
        QTest::addColumn<bool>("found");
        QTest::addColumn<qint64>("pid");
        const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt "
                                "  uid  timeout inode\n";
        const QByteArray listen4 = "   0: 0100007F:1ED2 00000000:0000 0A 00000000:00000000 00:00000000 "
                                   "00000000  %u        0 111 1\n";
        const QByteArray listen6 =
            "   0: 00000000000000000000000000000000:1ED2 00000000000000000000000000000000:0000 0A "
            "00000000:00000000 00:00000000 00000000  %u        0 111 1\n";
        // A connection from port 7890 and one to it: neither listens there.
        const QByteArray others =
            "   1: 0100007F:1ED2 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  %u        0 222 1\n"
            "   2: 0100007F:9C41 0100007F:1ED2 01 00000000:00000000 00:00000000 00000000  %u        0 333 1\n"
            "   3: 0100007F:1ED3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  %u        0 444 "
            "1\n";
        QTest::newRow("IPv4, own process") << head + listen4 << head << 0 << true << qint64(42);
        QTest::newRow("IPv6, own process") << head << head + listen6 << 0 << true << qint64(42);
        QTest::newRow("not listening there") << head + others << head << 0 << false << qint64(0);
        QTest::newRow("another user's") << head + listen4 << head << 1 << true << qint64(0);
    }
    void portListener() {
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(int, uidOffset);
        QFETCH(bool, found);
        QFETCH(qint64, pid);
        QTemporaryDir proc;
        const uint uid = currentUserId() + uint(uidOffset);
        const auto write = [&proc](const QString &name, const QByteArray &bytes) {
            QFile file(proc.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("net")));
        QVERIFY(write(QStringLiteral("net/tcp"), QByteArray(tcp).replace("%u", QByteArray::number(uid))));
        QVERIFY(write(QStringLiteral("net/tcp6"), QByteArray(tcp6).replace("%u", QByteArray::number(uid))));
        // Process 7 holds other sockets; process 42 holds the listener's among them.
        for (const auto &[process, inodes] :
             {std::pair{7, QList<int>{222, 333}}, std::pair{42, QList<int>{5, 111}}}) {
            QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("%1/fd").arg(process)));
            QVERIFY(write(QStringLiteral("%1/comm").arg(process), process == 42 ? "python3\n" : "other\n"));
            for (const int inode : inodes)
                QVERIFY(QFile::link(QStringLiteral("socket:[%1]").arg(inode),
                                    proc.filePath(QStringLiteral("%1/fd/%2").arg(process).arg(inode % 50))));
        }

        const std::optional<PortListener> listener = findPortListener(7890, proc.path());
        QCOMPARE(listener.has_value(), found);
        if (!listener)
            return;
        QCOMPARE(listener->userId, uid);
        QCOMPARE(listener->processId, pid);
        QCOMPARE(listener->program, pid ? QStringLiteral("python3") : QString());
    }
};

QTEST_GUILESS_MAIN(TstCoreLink)
#include "tst_core_link.moc"
