// SPDX-License-Identifier: GPL-3.0-or-later
// The public-IP check: the race of the IP-information services (local fakes in place of the real
// list) and the debounced, superseding checks that publish the detection state.
#include "fakes/await_task.h"
#include "fakes/fake_http_server.h"
#include "foundation/debouncer.h"
#include "foundation/request/detection_state.h"
#include "foundation/request/request.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravik;
using namespace ravik::fakes;
using namespace std::chrono_literals;
using ServerMode = FakeResponse::Mode;

namespace {

// Seven local services with the key pairs of the real table, one server each (a client opens
// at most six connections to one server, and the real services are seven hosts).
struct Services {
    // The tests declare their Services before the Request that uses them, so the servers outlive
    // the requests sent to them.
    std::array<FakeHttpServer, 7> servers;

    // Each service stalls until a test gives it an answer. A test therefore sets only the services
    // it is about, and the rest can neither win the race nor end it early by failing.
    Services() {
        for (auto &server : servers)
            server.setRoute("/", FakeResponse::withMode(ServerMode::stall));
    }
    // Service `n`, counted from 1 as in the table.
    FakeHttpServer &operator[](int n) { return servers[size_t(n - 1)]; }
    void set(int n, FakeResponse response) { (*this)[n].setRoute("/", std::move(response)); }

    // The position decides which members are read: service 4 takes ip and cc, service 5 takes
    // query and countryCode. To be usable, a body must have the names of the service it is given
    // to.
    [[nodiscard]] QList<IpService> list() const {
        const QList<QPair<QString, QString>> keys{
            {u"ip"_qs, u"country_code"_qs},   {u"ip"_qs, u"cc"_qs},
            {u"ip"_qs, u"country_code"_qs},   {u"ip"_qs, u"cc"_qs},
            {u"query"_qs, u"countryCode"_qs}, {u"ip"_qs, u"country_code"_qs},
            {u"ip"_qs, u"country"_qs}};
        QList<IpService> out;
        // The index runs over both lists, so a server added to the array needs a key pair as well.
        for (size_t i = 0; i < servers.size(); ++i)
            out.append({servers[i].url(), keys[qsizetype(i)].first, keys[qsizetype(i)].second});
        return out;
    }
    [[nodiscard]] int requests() const {
        int n = 0;
        for (const auto &server : servers)
            n += int(server.exchanges().size());
        return n;
    }
    // A connection counts even when no request was recorded on it, which makes zero here a
    // stronger sign of silence than zero from requests().
    [[nodiscard]] int connections() const {
        int n = 0;
        for (const auto &server : servers)
            n += server.connectionCount();
        return n;
    }
};

// The default of 10 s is longer than the 5 s a QTRY macro waits by default, so a stalled service
// does not time out while a test is waiting for something else.
Request::Settings settingsFor(const Services &services, std::chrono::milliseconds timeout = 10s) {
    Request::Settings settings;
    settings.ipServices = services.list();
    settings.ipServiceTimeout = timeout;
    return settings;
}

// The usable bodies below carry this address and country, so one expected value serves whichever
// service answers.
const IpInfo kIp{QStringLiteral("203.0.113.7"), QStringLiteral("CN")};

} // namespace

// The tests up to noServices await Request::checkIp directly. The later ones go through
// DetectionState and a Debouncer with delays of a few milliseconds, and still send real requests
// to the fakes. Each test builds its own servers, so no state passes between them.
class TestIpCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstUsableAnswerWins() {
        Services server;
        server.set(1, FakeResponse::json("{}", 500));
        // Unusable on two counts: the address is a number, and service 3 reads country_code, which
        // is missing here.
        server.set(3, FakeResponse::json(R"({"ip": 1234, "cc": "US"})"));
        // The extra member must not spoil an otherwise usable answer.
        FakeResponse good = FakeResponse::json(R"({"ip":"203.0.113.7","cc":"CN","extra":[1]})");
        good.delayMs = 100; // after the failures above
        server.set(4, good);
        Request request(settingsFor(server));
        // Nothing in the test cancels this token, so finding it cancelled afterwards shows that
        // the race did it.
        auto token = std::make_shared<CancelToken>();
        const auto result = awaitTask(request.checkIp(token));
        QVERIFY(result && result->isSuccess());
        QCOMPARE(result->data, std::optional<IpInfo>(kIp));
        QVERIFY(token->isCancelled()); // the stalled services are ended with the race
    }

    void readersOfEachShape_data() {
        QTest::addColumn<int>("service");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("root ip/country_code")
            << 1 << QByteArray(R"({"ip":"203.0.113.7","country_code":"CN"})");
        QTest::newRow("ip-api query/countryCode")
            << 5 << QByteArray(R"({"query":"203.0.113.7","countryCode":"CN"})");
        QTest::newRow("ip/country") << 7 << QByteArray(R"({"ip":"203.0.113.7","country":"CN"})");
    }
    // The other six services stall, so the address can only have come from the body under test,
    // read with that service's own names. The null token shows that a check runs without one.
    void readersOfEachShape() {
        QFETCH(int, service);
        QFETCH(QByteArray, body);
        Services server;
        server.set(service, FakeResponse::json(body));
        Request request(settingsFor(server));
        const auto result = awaitTask(request.checkIp(nullptr));
        QCOMPARE(result->data, std::optional<IpInfo>(kIp));
    }

    // Each service fails in its own way, and the race ends only because all seven do. Finding no
    // address is still a success, with empty data; a cancelled check, by contrast, is not a
    // success.
    void everyServiceFailing() {
        Services server;
        server.set(1, FakeResponse::json(R"({"error":true})", 500));
        server.set(2, FakeResponse::withMode(ServerMode::garbage));
        server.set(3, FakeResponse::withMode(ServerMode::close));
        // The member names are right for service 4, so the numeric address alone makes this answer
        // unusable.
        server.set(4, FakeResponse::json(R"({"ip":1234,"cc":"CN"})"));
        server.set(5, FakeResponse::json(""));
        // The body would be usable for service 6; the status 204 is what rules it out.
        server.set(6, FakeResponse::json(R"({"ip":"203.0.113.7","country_code":"CN"})", 204));
        server.set(7, FakeResponse::text("<html>not json</html>"));
        Request request(settingsFor(server));
        const auto result = awaitTask(request.checkIp(nullptr));
        QVERIFY(result && result->isSuccess());
        QVERIFY(!result->data);
    }

    // Six quick failures must not end the race while the seventh service still has time: its
    // answer comes after 300 ms of the 10 s allowed.
    void slowServiceWithinItsTime() {
        Services server;
        for (int i = 1; i <= 6; ++i)
            server.set(i, FakeResponse::json("{}", 503));
        FakeResponse late = FakeResponse::json(R"({"ip":"203.0.113.7","country":"CN"})");
        late.delayMs = 300;
        server.set(7, late);
        Request request(settingsFor(server, 10s));
        QCOMPARE(awaitTask(request.checkIp(nullptr))->data, std::optional<IpInfo>(kIp));

        // Past its time the same service only adds the last failure.
        server.set(7, FakeResponse::withMode(ServerMode::stall));
        // The timeout is part of the settings given at construction, hence a second Request.
        // Services 1 to 6 still answer 503, so the result comes once the 200 ms of service 7 run
        // out.
        Request hurried(settingsFor(server, 200ms));
        const auto result = awaitTask(hurried.checkIp(nullptr));
        QVERIFY(result && result->isSuccess() && !result->data);
    }

    void cancelledRace() {
        Services server;
        Request request(settingsFor(server));
        auto token = std::make_shared<CancelToken>();
        std::optional<Result<IpInfo>> result;
        // The task starts at once and runs on after the returned Task is dropped. The inputs are
        // parameters, not captures: the closure is a temporary that dies with this statement,
        // while parameters live in the coroutine's frame. The reference stays good because result
        // belongs to the test function.
        [](QCoro::Task<Result<IpInfo>> t, std::optional<Result<IpInfo>> &out) -> QCoro::Task<> {
            out = co_await t;
        }(request.checkIp(token), result);
        // All seven requests must have arrived, so that the cancel meets a race in full progress.
        QTRY_COMPARE(server.requests(), 7);
        token->cancel();
        // The event loop does not run between the cancel and this line, so cancel() itself has to
        // bring the check to its end.
        QVERIFY(result);
        QVERIFY(!result->isSuccess());
        QCOMPARE(result->message, QStringLiteral("cancelled"));
    }

    // With nobody to ask, the check must finish by itself instead of waiting for an answer that
    // cannot come.
    void noServices() {
        Request::Settings settings;
        settings.ipServices.clear();
        Request request(settings);
        const auto result = awaitTask(request.checkIp(nullptr));
        QVERIFY(result->isSuccess() && !result->data);
    }

    // ---- the debounced check ----

    void nothingBeforeInit() {
        Services server;
        Request request(settingsFor(server));
        Debouncer debouncer;
        DetectionState detection(request, debouncer,
                                 [] {
                                     return DetectionState::AppStatus{false, false};
                                 },
                                 {20ms, 30ms});
        detection.startCheck();
        // startCheck() only queues the check; whether it goes on is decided after the debounce
        // delay has passed.
        QVERIFY(debouncer.isPending(FunctionTag::checkIp));
        QTRY_VERIFY(!debouncer.isPending(FunctionTag::checkIp));
        // A check that went on would have marked its start before it asked anyone.
        QCOMPARE(detection.lastIsStart(), std::nullopt);
        // A time is the only marker for a connection never made; a slow machine may only miss one.
        QTest::qWait(50);
        QCOMPARE(server.connections(), 0);
        QCOMPARE(detection.state(), (NetworkDetectionState{true, std::nullopt}));
    }

    void burstRunsOneCheckAndPublishes() {
        Services server;
        server.set(1, FakeResponse::json(R"({"ip":"203.0.113.7","country_code":"CN"})"));
        Request request(settingsFor(server));
        Debouncer debouncer;
        DetectionState detection(request, debouncer,
                                 [] {
                                     return DetectionState::AppStatus{true, false};
                                 },
                                 {20ms, 30ms});
        QSignalSpy spy(&detection, &DetectionState::stateChanged);
        detection.startCheck();
        detection.startCheck();
        detection.startCheck();
        // The state is loading from the beginning, so the start of this check changes nothing and
        // the single signal already carries the result.
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].value<NetworkDetectionState>(), (NetworkDetectionState{false, kIp}));
        QCOMPARE(int(server[1].exchanges().size()), 1);
        QCOMPARE(detection.lastIsStart(), std::optional<bool>(false));
    }

    void allFailingShowsNoAddressAfterPause() {
        Services server;
        for (int i = 1; i <= 7; ++i)
            server.set(i, FakeResponse::json("{}", 500));
        Request request(settingsFor(server));
        Debouncer debouncer;
        DetectionState detection(request, debouncer,
                                 [] {
                                     return DetectionState::AppStatus{true, true};
                                 },
                                 {10ms, 50ms});
        QSignalSpy spy(&detection, &DetectionState::stateChanged);
        QVERIFY(!detection.state().ipInfo);
        // tryStartCheck() acts only when a check has ended without an address. Here the state goes
        // from loading, where it does nothing, to {false, nullopt} after seven failures, where it
        // queues a new check.
        detection.tryStartCheck(); // still loading from the start: nothing
        QVERIFY(!debouncer.isPending(FunctionTag::checkIp));
        detection.startCheck();
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].value<NetworkDetectionState>(), (NetworkDetectionState{false, std::nullopt}));
        detection.tryStartCheck(); // done without an address: tries again
        QVERIFY(debouncer.isPending(FunctionTag::checkIp));
    }

    void proxyStateDecidesRechecks() {
        Services server;
        server.set(1, FakeResponse::json(R"({"ip":"203.0.113.7","country_code":"CN"})"));
        Request request(settingsFor(server));
        Debouncer debouncer;
        // The status callback reads this variable through a reference, so changing it later in the
        // test changes what the next check sees.
        bool running = false;
        DetectionState detection(request, debouncer,
                                 [&running] {
                                     return DetectionState::AppStatus{true, running};
                                 },
                                 {10ms, 30ms});
        detection.startCheck();
        QTRY_COMPARE(detection.state(), (NetworkDetectionState{false, kIp}));
        QCOMPARE(int(server[1].exchanges().size()), 1);

        // Proxy still off, address known: nothing to do.
        detection.startCheck();
        QTRY_VERIFY(!debouncer.isPending(FunctionTag::checkIp));
        // The state below would show a check that went on at once; a time is the only marker for
        // a request never sent, and a slow machine may only miss one.
        QTest::qWait(30);
        QCOMPARE(int(server[1].exchanges().size()), 1);
        QCOMPARE(detection.state(), (NetworkDetectionState{false, kIp}));

        // Started: every trigger checks again.
        running = true;
        // The count starts at 2 because the first check sent one request and the skipped one sent
        // none.
        for (int round = 2; round <= 3; ++round) {
            detection.startCheck();
            // The request is waited for first: the state still reads {false, kIp} from the round
            // before and would pass at once.
            QTRY_COMPARE(int(server[1].exchanges().size()), round);
            QTRY_COMPARE(detection.state(), (NetworkDetectionState{false, kIp}));
            QCOMPARE(detection.lastIsStart(), std::optional<bool>(true));
        }
    }

    void newerCheckSupersedesRunningOne() {
        Services server;
        int s1Requests = 0;
        // The first race's request to service 1 stalls; the second one's is answered.
        QObject::connect(&server[1], &FakeHttpServer::received, &server[1], [&] {
            // Only the first request swaps the answer, so the stalled route becomes a usable one
            // exactly once.
            if (++s1Requests == 1)
                server.set(1, FakeResponse::json(R"({"ip":"203.0.113.7","country_code":"CN"})"));
        });
        Request request(settingsFor(server));
        Debouncer debouncer;
        DetectionState detection(request, debouncer,
                                 [] {
                                     return DetectionState::AppStatus{true, true};
                                 },
                                 {10ms, 30ms});
        QSignalSpy spy(&detection, &DetectionState::stateChanged);
        detection.startCheck();
        // Without this wait the debouncer could merge the two calls into one check, and there
        // would be no running race to supersede.
        QTRY_COMPARE(s1Requests, 1);
        QCOMPARE(detection.state(), (NetworkDetectionState{true, std::nullopt}));
        detection.startCheck();
        QTRY_COMPARE(detection.state(), (NetworkDetectionState{false, kIp}));
        // The first check's cancelled result changed nothing that anyone saw.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(s1Requests, 2);
    }
};

QTEST_GUILESS_MAIN(TestIpCheck)
#include "tst_ip_check.moc"
