// SPDX-License-Identifier: GPL-3.0-or-later
// The global state's tick against a scripted core over the real socket, with a short pause
// between passes: tasks in order, passes never overlapping, a failing task not stopping the
// tick, one chain however often it is started, stops during a pass, while waiting and while the
// core is still answering, and the rest while nothing shown reads what the tick brings.
#include "corelink/controller.h"
#include "fakes/core_link_fixture.h"
#include "fakes/fake_core.h"
#include "fakes/pass_timers.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "state/global_state.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace ravik;
using fakes::FakeCore;

// Holds a task until released; once released it stays open.
class Gate : public QObject {
    Q_OBJECT

public:
    bool open = false;
    void release() {
        open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

namespace {

// What the tasks saw: how many ran at once at most, how often each ran, in which order.
struct Probe {
    int running = 0;
    int maxRunning = 0;
    QStringList order;

    void enter(const QString &name) {
        order << name;
        maxRunning = std::max(maxRunning, ++running);
    }
    void leave() { --running; }
    [[nodiscard]] qsizetype count(const QString &name) const { return order.count(name); }
};

GlobalState::UpdateTask gatedTask(Probe &probe, Gate &gate) {
    return [&probe, &gate]() -> QCoro::Task<void> {
        probe.enter(QStringLiteral("gated"));
        if (!gate.open) {
            auto opening = qCoro(&gate, &Gate::opened);
            co_await opening;
        }
        probe.leave();
    };
}

GlobalState::UpdateTask quickTask(Probe &probe, QString name) {
    return [&probe, name]() -> QCoro::Task<void> {
        probe.enter(name);
        probe.leave();
        co_return;
    };
}

} // namespace

class TstTick : public QObject {
    Q_OBJECT

    static constexpr auto interval = 5ms;

    fakes::TestHome m_home;
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    std::unique_ptr<GlobalState> m_state;
    // Listener requests the fake core keeps unanswered until the test answers them.
    bool m_holdStart = false;
    bool m_holdStop = false;
    QList<FakeCore::Json> m_held;
    // What the tasks touch outlives every pass: a test may end while one is still running.
    Probe m_probe;
    std::unique_ptr<Gate> m_gate;
    int m_failingCalls = 0;

    [[nodiscard]] qsizetype sent(const char *method) const {
        return m_link->core.methods().count(QLatin1StringView(method));
    }

    void answerHeld() {
        m_holdStart = m_holdStop = false;
        for (const auto &request : std::as_const(m_held))
            m_link->core.reply(request, true);
        m_held.clear();
    }

    // Runs the event loop until a timer twenty intervals long, started now, has fired: a live
    // tick's next pass, armed before it, would have run by then, however slow the machine.
    [[nodiscard]] static bool settle() { return fakes::passTimers(20 * interval); }

    QCoro::Task<void> startDetached(std::optional<QList<GlobalState::UpdateTask>> tasks, bool *done) {
        co_await m_state->handleStart(std::move(tasks));
        *done = true;
    }
    QCoro::Task<void> stopDetached(bool *done) {
        co_await m_state->handleStop();
        *done = true;
    }

private Q_SLOTS:
    void initTestCase() { setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath())); }

    void init() {
        m_probe = Probe();
        m_gate = std::make_unique<Gate>();
        m_failingCalls = 0;
        m_holdStart = m_holdStop = false;
        m_held.clear();
        m_link = std::make_unique<testing::CoreLinkFixture>();
        m_link->core.setHandler([this](FakeCore &core, const FakeCore::Json &request) {
            if ((m_holdStart && request["method"] == "startListener") ||
                (m_holdStop && request["method"] == "stopListener")) {
                m_held << request;
                return;
            }
            core.reply(request, true);
        });
        QVERIFY(m_link->start());

        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_link->controller);
        m_state->setTickInterval(interval);
    }

    void cleanup() {
        answerHeld();
        QCoro::waitFor(m_state->handleStop());
        m_gate->release();
        QTRY_COMPARE(m_probe.running, 0);
        m_state.reset();
        m_link.reset();
    }

    // Without tasks ever given, a start only starts the core's listener; tasks given later start
    // the tick and keep the first start time.
    void startWithoutTasks() {
        QCoro::waitFor(m_state->handleStart());
        QCOMPARE(sent("startListener"), qsizetype(1));
        const auto started = m_state->startTime();
        QVERIFY(started.has_value());
        QVERIFY(settle());

        Probe &probe = m_probe;
        QCoro::waitFor(m_state->handleStart(QList{quickTask(probe, QStringLiteral("a"))}));
        QTRY_VERIFY(probe.count(QStringLiteral("a")) >= 3);
        QCOMPARE(m_state->startTime(), started);
        QVERIFY(m_state->isStart());
    }

    // Each pass runs the tasks in order, one after another; the next pass waits for the last.
    void passesInOrderWithoutOverlap() {
        Probe &probe = m_probe;
        auto slow = [&probe]() -> QCoro::Task<void> {
            probe.enter(QStringLiteral("slow"));
            auto pause = QCoro::sleepFor(4 * interval);
            co_await pause;
            probe.leave();
        };
        QCoro::waitFor(m_state->handleStart(
            QList<GlobalState::UpdateTask>{slow, quickTask(probe, QStringLiteral("b"))}));
        QTRY_VERIFY(probe.count(QStringLiteral("b")) >= 4);
        QCOMPARE(probe.maxRunning, 1);
        for (qsizetype i = 0; i + 1 < probe.order.size(); i += 2)
            QCOMPARE(probe.order.mid(i, 2), (QStringList{QStringLiteral("slow"), QStringLiteral("b")}));
    }

    // A task that fails in one pass is logged at warning level; the rest of that pass and the
    // later passes still run.
    void failingTaskKeepsTicking() {
        m_state->setAppController(nullptr);
        int &calls = m_failingCalls;
        Probe &probe = m_probe;
        auto failing = [&calls]() -> QCoro::Task<void> {
            if (++calls == 2)
                throw std::runtime_error("traffic query broke");
            co_return;
        };
        QCoro::waitFor(m_state->handleStart(
            QList<GlobalState::UpdateTask>{failing, quickTask(probe, QStringLiteral("b"))}));
        QTRY_VERIFY(probe.count(QStringLiteral("b")) >= 4);
        QVERIFY(calls >= 4);
        const QList<Log> logs = m_state->appState().logs->list();
        const auto warning = std::find_if(logs.cbegin(), logs.cend(), [](const Log &log) {
            return log.logLevel == LogLevel::warning && log.payload.contains(u"traffic query broke");
        });
        QVERIFY(warning != logs.cend());
    }

    // A second start keeps the first start time and starts no second chain.
    void secondStartKeepsTimeAndChain() {
        Probe &probe = m_probe;
        Gate &gate = *m_gate;
        const QList tasks{gatedTask(probe, gate)};
        QCoro::waitFor(m_state->handleStart(tasks));
        QTRY_COMPARE(probe.count(QStringLiteral("gated")), qsizetype(1));
        const auto started = m_state->startTime();
        QTRY_VERIFY(QDateTime::currentDateTime() > *started); // the clock moves on
        QCoro::waitFor(m_state->handleStart(tasks));
        QCOMPARE(m_state->startTime(), started);
        QVERIFY(settle());
        QCOMPARE(probe.count(QStringLiteral("gated")), qsizetype(1));

        gate.release();
        QTRY_VERIFY(probe.count(QStringLiteral("gated")) >= 4);
        QCOMPARE(probe.maxRunning, 1);
    }

    // A stop during a pass: that pass ends and no further pass runs.
    void stopDuringPass() {
        Probe &probe = m_probe;
        Gate &gate = *m_gate;
        QCoro::waitFor(m_state->handleStart(QList{gatedTask(probe, gate)}));
        QTRY_COMPARE(probe.count(QStringLiteral("gated")), qsizetype(1));
        QCoro::waitFor(m_state->handleStop());
        QCOMPARE(sent("stopListener"), qsizetype(1));
        QVERIFY(!m_state->startTime().has_value());
        gate.release();
        QTRY_COMPARE(probe.running, 0);
        QVERIFY(settle());
        QCOMPARE(probe.count(QStringLiteral("gated")), qsizetype(1));
    }

    // A stop and a new start during one pass: the chain goes on, still only one.
    void stopThenStartDuringPass() {
        Probe &probe = m_probe;
        Gate &gate = *m_gate;
        QCoro::waitFor(m_state->handleStart(QList{gatedTask(probe, gate)}));
        QTRY_COMPARE(probe.count(QStringLiteral("gated")), qsizetype(1));
        QCoro::waitFor(m_state->handleStop());
        QCoro::waitFor(m_state->handleStart());
        gate.release();
        QTRY_VERIFY(probe.count(QStringLiteral("gated")) >= 4);
        QCOMPARE(probe.maxRunning, 1);
    }

    // A stop between two passes ends the tick.
    void stopWhileWaiting() {
        Probe &probe = m_probe;
        QCoro::waitFor(m_state->handleStart(QList{quickTask(probe, QStringLiteral("a"))}));
        QTRY_VERIFY(probe.count(QStringLiteral("a")) >= 2);
        QCoro::waitFor(m_state->handleStop());
        const qsizetype passes = probe.count(QStringLiteral("a"));
        QVERIFY(settle());
        QCOMPARE(probe.count(QStringLiteral("a")), passes);
        QVERIFY(!m_state->isStart());
    }

    // A stop whose core answer comes late must not end the tick of a start made meanwhile.
    void lateStopAnswerKeepsNewStart() {
        Probe &probe = m_probe;
        QCoro::waitFor(m_state->handleStart(QList{quickTask(probe, QStringLiteral("a"))}));
        QTRY_VERIFY(probe.count(QStringLiteral("a")) >= 1);
        m_holdStop = true;
        bool stopped = false;
        stopDetached(&stopped);
        QTRY_COMPARE(m_held.size(), qsizetype(1));
        QCoro::waitFor(m_state->handleStart());
        const qsizetype before = probe.count(QStringLiteral("a"));
        QTRY_VERIFY(probe.count(QStringLiteral("a")) >= before + 2);
        answerHeld();
        QTRY_VERIFY(stopped);
        const qsizetype after = probe.count(QStringLiteral("a"));
        QTRY_VERIFY(probe.count(QStringLiteral("a")) >= after + 3);
        QVERIFY(m_state->isStart());
    }

    // A stop while the start still waits for the core: no tick once the core answers.
    void stopBeforeListenerAnswer() {
        Probe &probe = m_probe;
        m_holdStart = true;
        bool started = false;
        startDetached(QList{quickTask(probe, QStringLiteral("a"))}, &started);
        QTRY_COMPARE(m_held.size(), qsizetype(1));
        QCoro::waitFor(m_state->handleStop());
        answerHeld();
        QTRY_VERIFY(started);
        QVERIFY(settle());
        QCOMPARE(probe.count(QStringLiteral("a")), qsizetype(0));
        QVERIFY(!m_state->isStart());
    }

    // Unwatched, the tick rests: no pass and no armed timer, the proxy still counted running.
    // Watched again, a pass runs at once and the chain goes on. Rested from the start, and rested
    // during a pass, it behaves the same.
    void restsWhileUnwatched_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("between passes") << QStringLiteral("between");
        QTest::newRow("before the start") << QStringLiteral("before");
        QTest::newRow("during a pass") << QStringLiteral("during");
    }
    void restsWhileUnwatched() {
        QFETCH(QString, when);
        Probe &probe = m_probe;
        Gate &gate = *m_gate;
        const QString name = when == u"during" ? QStringLiteral("gated") : QStringLiteral("a");
        const GlobalState::UpdateTask task =
            when == u"during" ? gatedTask(probe, gate) : quickTask(probe, QStringLiteral("a"));
        if (when == u"before")
            m_state->setTickWatched(false);
        QCoro::waitFor(m_state->handleStart(QList{task}));
        if (when == u"between")
            QTRY_VERIFY(probe.count(name) >= 2);
        if (when == u"during")
            QTRY_COMPARE(probe.running, 1);
        m_state->setTickWatched(false);
        gate.release();
        QTRY_COMPARE(probe.running, 0);
        const qsizetype rested = probe.count(name);
        QVERIFY(settle());
        QCOMPARE(probe.count(name), rested);
        QVERIFY(!m_state->tickArmed());
        QVERIFY(m_state->isStart());

        m_state->setTickWatched(true);
        QCOMPARE(probe.count(name), rested + 1);
        QTRY_VERIFY(probe.count(name) >= rested + 3);
        QCOMPARE(probe.maxRunning, 1);
        // A stop and a start while unwatched leave the tick resting.
        m_state->setTickWatched(false);
        QTRY_COMPARE(probe.running, 0);
        QCoro::waitFor(m_state->handleStop());
        QCoro::waitFor(m_state->handleStart());
        const qsizetype restarted = probe.count(name);
        QVERIFY(settle());
        QCOMPARE(probe.count(name), restarted);
        m_state->setTickWatched(true);
        QTRY_VERIFY(probe.count(name) >= restarted + 2);
    }
};

QTEST_GUILESS_MAIN(TstTick)
#include "tst_tick.moc"
