// SPDX-License-Identifier: GPL-3.0-or-later
// The core link and its controller against the real stand-in core started beside the client:
// start, initialisation, set-up, groups, a node change, traffic, delay tests and shut-down.
#include "corelink/controller.h"
#include "fakes/fake_origin.h"
#include "fakes/refused_port.h"
#include "fakes/test_home.h"
#include "foundation/path.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace ravik;

namespace {

// A profile whose one node is a port that refuses connections.
QByteArray profile(quint16 nodePort) {
    return "mixed-port: 0\n"
           "mode: rule\n"
           "proxies:\n"
           "  - {name: node-a, type: http, server: 127.0.0.1, port: " +
           QByteArray::number(nodePort) +
           "}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [node-a, DIRECT]}\n"
           "rules:\n"
           "  - MATCH,Proxy\n";
}

} // namespace

class TstCoreReal : public QObject {
    Q_OBJECT

    fakes::TestHome m_home;
    fakes::RefusedPort m_refused;
    std::unique_ptr<CoreEventManager> m_events;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;

    QList<Group> groups() {
        const auto result = QCoro::waitFor(m_controller->getProxiesGroups({}, {}, {}, ProxiesSortType::none));
        return result.value();
    }

    // Initialises the running core and sets up the profile, its node chosen in its group.
    void setUp() {
        QVERIFY(QCoro::waitFor(m_controller->init(10)));
        QVERIFY(QCoro::waitFor(m_controller->isInit()));

        QFile config(appPath().configFilePath());
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(profile(m_refused.port()));
        config.close();
        SetupParams params;
        params.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("node-a"));
        params.testUrl = QStringLiteral("http://127.0.0.1:%1/").arg(m_refused.port());
        QCOMPARE(QCoro::waitFor(m_controller->setupConfig(params)), QString());
    }

private Q_SLOTS:
    void initTestCase() {
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        m_events = std::make_unique<CoreEventManager>();
        CoreService::Options options;
        options.events = m_events.get();
        m_service = std::make_unique<CoreService>(options);
        m_controller = std::make_unique<CoreController>(*m_service);
    }

    void cleanupTestCase() {
        QCoro::waitFor(m_controller->destroy());
        m_controller.reset();
        m_service.reset();
    }

    // Each function has a core of its own.
    void init() {
        QCOMPARE(QCoro::waitFor(m_controller->preload()), QString());
        QVERIFY(m_controller->isCompleted());
    }

    void cleanup() { QCoro::waitFor(m_controller->shutdown()); }

    void initialiseAndSetUp() {
        QCOMPARE(QCoro::waitFor(m_controller->isInit()), false);
        setUp();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("GEOSITE.dat"))));

        const QList<Group> list = groups();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name, QStringLiteral("GLOBAL"));
        QCOMPARE(list.at(1).name, QStringLiteral("Proxy"));
        QCOMPARE(list.at(1).now, std::optional<QString>(QStringLiteral("node-a")));
    }

    void validateThroughTheCore() {
        QCOMPARE(QCoro::waitFor(m_controller->validateConfigFormBytes(profile(m_refused.port()))), QString());
        const QString verdict = QCoro::waitFor(m_controller->validateConfigFormBytes("proxies: 12\n"));
        QVERIFY2(!verdict.isEmpty(), "a profile whose proxies are no list is refused");
        QVERIFY(QDir(m_home.filePath(QStringLiteral("temp"))).isEmpty());
    }

    void nodeChange() {
        setUp();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(
            QCoro::waitFor(m_controller->changeProxy({QStringLiteral("Proxy"), QStringLiteral("DIRECT")})),
            QString());
        QCOMPARE(groups().at(1).now, std::optional<QString>(QStringLiteral("DIRECT")));
        QVERIFY(!QCoro::waitFor(m_controller->changeProxy({QStringLiteral("Proxy"), QStringLiteral("nope")}))
                     .isEmpty());
    }

    void trafficAndDelay() {
        setUp();
        if (QTest::currentTestFailed())
            return;
        const auto traffic = QCoro::waitFor(m_controller->getTotalTraffic(false));
        QVERIFY2(traffic, qPrintable(traffic.error()));
        QCOMPARE(*traffic, Traffic{});

        fakes::FakeHttpOrigin origin;
        QVERIFY(origin.listen());
        const QString url = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(origin.port());
        const auto delay = QCoro::waitFor(m_controller->getDelay(url, QStringLiteral("DIRECT")));
        QVERIFY2(delay, qPrintable(delay.error()));
        QVERIFY2(delay->value.value_or(-1) > 0, qPrintable(delay->toText()));
    }

    // A light call (the listener, a node switch, traffic) to a core that stopped ends at the light
    // bound the link has by default, 5 s, and not at the profile calls' longer one: a start
    // waits no longer on a hung core, and the liveness check judges one that soon.
    void lightCallBound() {
        pid_t core = 0;
        for (const QProcess *process : m_service->findChildren<QProcess *>())
            if (process->state() == QProcess::Running)
                core = pid_t(process->processId());
        QVERIFY(core > 0);
        QCOMPARE(::kill(core, SIGSTOP), 0);
        QElapsedTimer waited;
        waited.start();
        const std::optional<bool> listening = QCoro::waitFor(m_controller->startListener());
        const qint64 ms = waited.elapsed();
        ::kill(core, SIGCONT);
        QVERIFY(!listening.has_value());
        qInfo("the light call ended after %lld ms", ms);
        QVERIFY2(ms >= 4000 && ms < 6500, qPrintable(QString::number(ms)));
    }

    // A shut-down answers an open call before it returns, and a new start brings up a new core.
    void shutdownAndRestart() {
        setUp();
        if (QTest::currentTestFailed())
            return;
        fakes::FakeSilentServer silent;
        QVERIFY(silent.listen());
        bool done = false;
        Delay result;
        auto pending = [&]() -> QCoro::Task<void> {
            const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
            const auto delay = co_await m_controller->getDelay(url, QStringLiteral("DIRECT"));
            result = delay.value();
            done = true;
        };
        auto task = pending();
        // The core's delay test has reached the server, which never answers.
        QTRY_VERIFY_WITH_TIMEOUT(silent.connectionCount() > 0, 20000);
        QVERIFY(!done);
        QCoro::waitFor(m_controller->shutdown());
        QVERIFY(done);
        QCOMPARE(result.value, std::optional<qint64>(-1));

        QCOMPARE(QCoro::waitFor(m_controller->preload()), QString());
        QCOMPARE(QCoro::waitFor(m_controller->isInit()), false); // a fresh core
    }
};

QTEST_GUILESS_MAIN(TstCoreReal)
#include "tst_core_real.moc"
