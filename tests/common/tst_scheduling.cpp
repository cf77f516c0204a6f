// SPDX-License-Identifier: GPL-3.0-or-later
// The tag-keyed debouncer and throttler. Timer delays are kept short; the checks are about order
// and counts, never about how long something took.
#include "fakes/pass_timers.h"
#include "foundation/debouncer.h"

#include <QTest>
#include <QTimer>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

using fakes::passTimers;

} // namespace

// Checks which of several calls under one tag gets to run, and when the tag opens again. The
// debouncer keeps the last call and restarts its wait, while the throttler keeps the first and
// turns later ones away until its timer ends. Each case builds its own object, so no pending tag
// carries over from one to the next. Delayed functions get their chance while a QTRY_ macro or
// passTimers runs the event loop, so a plain check right after a call sees the state before a
// timer could fire.
class TestScheduling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void debounceBurstRunsLastCallOnce() {
        Debouncer debouncer;
        QList<int> runs;
        // Each function holds its own copy of i, so the list shows which call ran: 3 alone means
        // that calls 1 and 2 were replaced.
        for (int i = 1; i <= 3; ++i)
            debouncer.call(
                FunctionTag::applyProfile, [&runs, i] { runs.append(i); }, 50ms);
        QVERIFY(runs.isEmpty());
        QVERIFY(debouncer.isPending(FunctionTag::applyProfile));
        QTRY_COMPARE(runs, QList<int>{3});
        QVERIFY(!debouncer.isPending(FunctionTag::applyProfile));
        // A timer that fired again would come before a later one three of its times long.
        QVERIFY(passTimers(150ms));
        QCOMPARE(runs, QList<int>{3});
    }

    void debounceRestartsTimerOnEachCall() {
        Debouncer debouncer;
        debouncer.call(
            FunctionTag::savePreferences, [] {}, 10s);
        // At least 50ms must pass before the next call, or a restarted timer could not be told
        // from one left running.
        QTRY_VERIFY(debouncer.remainingTime(FunctionTag::savePreferences) <= 10s - 50ms);
        const auto before = debouncer.remainingTime(FunctionTag::savePreferences);
        QVERIFY(before < 10s);
        debouncer.call(
            FunctionTag::savePreferences, [] {}, 10s);
        QVERIFY(debouncer.remainingTime(FunctionTag::savePreferences) > before);
        debouncer.call(
            FunctionTag::savePreferences, [] {}, 20s);
        // More than 10s left proves that the latest call's delay counts; a restart with the old
        // delay could give 10s at most.
        QVERIFY(debouncer.remainingTime(FunctionTag::savePreferences) > 10s);
    }

    void debounceTagsAreIndependent() {
        Debouncer debouncer;
        QStringList runs;
        debouncer.call(
            FunctionTag::updateGroups, [&runs] { runs.append(QStringLiteral("groups")); }, 30ms);
        debouncer.call(
            FunctionTag::changeProxy, [&runs] { runs.append(QStringLiteral("proxy")); }, 30ms);
        QTRY_COMPARE(runs.size(), 2);
        // The order is left open because both delays are 30ms; what matters is that neither tag
        // replaced the other's function.
        QVERIFY(runs.contains(u"groups"_qs) && runs.contains(u"proxy"_qs));
    }

    void debounceDefaultDelayAndReentry() {
        Debouncer debouncer;
        QCOMPARE(Debouncer::defaultDuration, 600ms);
        int runs = 0;
        // A function that schedules its own tag again is scheduled anew, not lost.
        std::function<void()> again = [&] {
            // The first run makes the count 1 and schedules another; the second makes it 2 and
            // stops the chain.
            if (++runs < 2)
                debouncer.call(FunctionTag::checkIp, again, 10ms);
        };
        debouncer.call(FunctionTag::checkIp, again, 10ms);
        QTRY_COMPARE(runs, 2);
    }

    void throttleWithoutFire() {
        Throttler throttler;
        QList<int> runs;
        // The result tells whether the call was turned away: false when the tag was open and took
        // it, true when it was already pending.
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { runs.append(1); }, 150ms));
        QVERIFY(throttler.call(
            FunctionTag::renderPause, [&runs] { runs.append(2); }, 150ms));
        QVERIFY(runs.isEmpty());
        QVERIFY(throttler.isPending(FunctionTag::renderPause));
        QTRY_COMPARE(runs, QList<int>{1}); // the first pending call runs, the later one was dropped
        QVERIFY(!throttler.isPending(FunctionTag::renderPause));
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { runs.append(3); }, 10ms));
        QTRY_COMPARE(runs, (QList<int>{1, 3}));
    }

    void throttleWithFireRunsNowAndClosesTag() {
        Throttler throttler;
        int runs = 0;
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { ++runs; }, 100ms, true));
        // With the last argument true the function runs inside the call itself, so the count is 1
        // before any timer fires.
        QCOMPARE(runs, 1);
        QVERIFY(throttler.call(
            FunctionTag::renderPause, [&runs] { ++runs; }, 100ms, true));
        QCOMPARE(runs, 1);
        QTRY_VERIFY(!throttler.isPending(FunctionTag::renderPause));
        QCOMPARE(runs, 1); // the closing timer runs nothing
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { ++runs; }, 100ms, true));
        QCOMPARE(runs, 2);
    }

    void throttleKeepsFirstTimer() {
        Throttler throttler;
        int runs = 0;
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { ++runs; }, 10s));
        QTRY_VERIFY(throttler.remainingTime(FunctionTag::renderPause) <= 10s - 50ms);
        const auto before = throttler.remainingTime(FunctionTag::renderPause);
        QVERIFY(throttler.call(
            FunctionTag::renderPause, [&runs] { runs += 100; }, 20s));
        // A timer restarted by the second call would show nearly 20s here, above the value read
        // before.
        QVERIFY(throttler.remainingTime(FunctionTag::renderPause) <= before);
        throttler.cancel();
        QCOMPARE(runs, 0);
    }

    void throttleCancelOpensRenderPauseOnly() {
        Throttler throttler;
        int runs = 0;
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { ++runs; }, 10s));
        QVERIFY(!throttler.call(
            FunctionTag::autoLaunch, [&runs] { ++runs; }, 10s));
        throttler.cancel();
        QVERIFY(!throttler.isPending(FunctionTag::renderPause));
        QVERIFY(throttler.isPending(FunctionTag::autoLaunch));
        // The steps differ so that the total names the caller: 10 is this call alone, 11 would
        // include a cancelled one.
        QVERIFY(!throttler.call(
            FunctionTag::renderPause, [&runs] { runs += 10; }, 20ms));
        QTRY_COMPARE(runs, 10); // the cancelled function never ran
    }

    void processInstances() {
        // Equal addresses show that repeated calls hand out the same object, so tags pending in it
        // are shared by its callers.
        QCOMPARE(&debouncer(), &debouncer());
        QCOMPARE(&throttler(), &throttler());
    }
};

// The timers need an application object and its event loop, but no display.
QTEST_GUILESS_MAIN(TestScheduling)
#include "tst_scheduling.moc"
