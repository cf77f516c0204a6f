// SPDX-License-Identifier: GPL-3.0-or-later
// The UI kit's rules that live in C++: the success-toast slot's timing, the code input's digit
// filter and the send button's countdown, each on a clock the test moves by hand.
#include "ui/widgets/dora_dialogs/toast_slot.h"
#include "ui/widgets/dora_inputs/verify_code.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace ravik;

namespace {

// (time, duration) of a show; (time, index of the toast shown, or -1) of a reading.
using Moments = QList<QPair<int, int>>;

struct ManualClock {
    qint64 now = 0;
    std::function<qint64()> reader() {
        return [this] { return now; };
    }
};

} // namespace

class TstUiKitLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Toasts are shown at given times with given durations; the slot is read at given times.
    void toastSlot_data() {
        QTest::addColumn<Moments>("shows");
        QTest::addColumn<Moments>("expect");

        QTest::newRow("one toast, default time") << Moments{{0, 2000}} << Moments{{1999, 0}, {2000, -1}};
        // The second replaces the first at once; the first call's end takes the second off; the
        // second call's own end then finds the slot empty.
        QTest::newRow("two calls one second apart")
            << Moments{{0, 2000}, {1000, 2000}}
            << Moments{{999, 0}, {1000, 1}, {1999, 1}, {2000, -1}, {3000, -1}};
        QTest::newRow("a short toast after a long one")
            << Moments{{0, 5000}, {1000, 1200}} << Moments{{2199, 1}, {2200, -1}, {5000, -1}};
        QTest::newRow("a third toast after the first call ended")
            << Moments{{0, 2000}, {1000, 2000}, {2500, 2000}}
            << Moments{{2500, 2}, {2999, 2}, {3000, -1}, {4500, -1}};
    }
    void toastSlot() {
        QFETCH(Moments, shows);
        QFETCH(Moments, expect);
        ManualClock clock;
        DoraToastSlot slot;
        slot.setClock(clock.reader());
        QSignalSpy released(&slot, &DoraToastSlot::released);
        QSignalSpy finished(&slot, &DoraToastSlot::finished);
        std::vector<std::unique_ptr<QObject>> toasts;
        for (int i = 0; i < shows.size(); ++i)
            toasts.push_back(std::make_unique<QObject>());

        // Walk the clock through every moment named by the table, in order.
        QList<int> moments;
        for (const auto &[t, d] : shows)
            moments << t;
        for (const auto &[t, i] : expect)
            moments << t;
        std::ranges::sort(moments);
        for (const int t : moments) {
            clock.now = t;
            slot.processDue();
            for (int i = 0; i < shows.size(); ++i)
                if (shows[i].first == t && !toasts[i]->property("shown").toBool()) {
                    toasts[i]->setProperty("shown", true);
                    slot.show(toasts[i].get(), shows[i].second);
                }
            for (const auto &[when, index] : expect)
                if (when == t)
                    QCOMPARE(slot.current(), index < 0 ? nullptr : toasts[index].get());
        }
        // Every toast left the window once; every call finished once.
        QCOMPARE(released.size(), shows.size());
        QCOMPARE(finished.size(), shows.size());
    }

    void toastSlotRunsOnItsOwnTimer() {
        DoraToastSlot slot;
        QObject toast;
        QSignalSpy finished(&slot, &DoraToastSlot::finished);
        const int call = slot.show(&toast, 10);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toInt(), call);
        QCOMPARE(slot.current(), nullptr);
    }

    void digitFilter_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        QTest::newRow("pasted letters and nine digits") << "ab123456789"
                                                        << "123456";
        QTest::newRow("a seventh digit typed") << "1234567"
                                               << "123456";
        QTest::newRow("letters only") << "abc"
                                      << "";
        QTest::newRow("blanks and signs") << " 12-34 "
                                          << "1234";
        QTest::newRow("full-width digits are not 0 to 9") << QStringLiteral("１２3") << "3";
        QTest::newRow("empty") << ""
                               << "";
    }
    void digitFilter() {
        QFETCH(QString, input);
        QFETCH(QString, kept);
        QCOMPARE(DoraVerifyCode::filter(input), kept);
    }

    void countdown() {
        ManualClock clock;
        DoraCountdown countdown;
        countdown.setClock(clock.reader());
        QSignalSpy finished(&countdown, &DoraCountdown::finished);
        countdown.start(60);
        QCOMPARE(countdown.remaining(), 60);
        QVERIFY(countdown.running());

        // (elapsed ms, seconds shown): a late tick does not lose or stretch a second.
        const QList<QPair<int, int>> steps{{999, 60},   {1000, 59},  {1500, 59}, {31'000, 29},
                                           {59'001, 1}, {60'000, 0}, {70'000, 0}};
        for (const auto &[elapsed, shown] : steps) {
            clock.now = elapsed;
            countdown.refresh();
            QCOMPARE(countdown.remaining(), shown);
        }
        QCOMPARE(finished.size(), 1);
        QVERIFY(!countdown.running());

        // Restarted, then stopped by hand: no end reported.
        countdown.start(5);
        countdown.stop();
        QCOMPARE(countdown.remaining(), 0);
        QCOMPARE(finished.size(), 1);
        // Nothing to count.
        countdown.start(0);
        QVERIFY(!countdown.running());
    }

    // A code sent to an address: its cooldown outlives the form that sent it.
    void countdownPerAddress() {
        ManualClock clock;
        auto first = std::make_unique<DoraCountdown>();
        first->setClock(clock.reader());
        first->setKey(QStringLiteral("a@example.com"));
        first->start(60);
        clock.now = 20'000;
        first.reset();

        DoraCountdown again;
        again.setClock(clock.reader());
        QVERIFY(!again.running());
        again.setKey(QStringLiteral("A@Example.com"));
        QCOMPARE(again.remaining(), 40);
        again.setKey(QStringLiteral("b@example.com"));
        QVERIFY(!again.running());
        again.setKey(QStringLiteral("a@example.com"));
        QCOMPARE(again.remaining(), 40);
        clock.now = 61'000;
        again.refresh();
        QVERIFY(!again.running());
        again.setKey(QString());
        again.setKey(QStringLiteral("a@example.com"));
        QVERIFY(!again.running());
    }
};

QTEST_GUILESS_MAIN(TstUiKitLogic)
#include "tst_ui_kit_logic.moc"
