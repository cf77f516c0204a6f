// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded lists of the application state and the state's identity rule for them.
#include "foundation/models/app.h"

#include <QTest>
#include <algorithm>

using namespace ravik;

class TstAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedListDropsOldest() {
        auto list = FixedList<int>::create(3);
        for (int i = 1; i <= 4; ++i)
            list->add(i);
        QCOMPARE(list->list(), (QList<int>{2, 3, 4}));
        QCOMPARE(list->at(0), 2);
        QList<int> copy = list->list();
        copy.append(9); // the copy handed out does not change the list
        QCOMPARE(list->size(), 3);

        auto unbounded = FixedList<int>::create(0);
        for (int i = 0; i < 2000; ++i)
            unbounded->add(i);
        QCOMPARE(unbounded->size(), 2000);

        auto given = std::make_shared<QList<int>>(QList<int>{1, 2, 3, 4, 5});
        auto over = FixedList<int>::create(2, given);
        QCOMPARE(*given, (QList<int>{4, 5})); // the same list object, truncated in place
        over->clear();
        QVERIFY(given->isEmpty());
        QCOMPARE(over->maxLength(), 2);
    }

    void copySharesItemsButNotIdentity() {
        AppState first;
        first.logs->add(Log::app(QStringLiteral("a")));
        AppState second = first;
        QCOMPARE(second, first);
        QCOMPARE(qHash(second), qHash(first));
        second.logs = first.logs->copy();
        second.logs->add(Log::app(QStringLiteral("b")));
        QCOMPARE(first.logs->size(), 2); // the first object sees the new item too
        QVERIFY(second != first);

        AppState fresh;
        QVERIFY(fresh != AppState{}); // separately made lists are different objects
        QCOMPARE(fresh.requests->maxLength(), 1000);
        QCOMPARE(fresh.traffics->maxLength(), 30);
    }

    void delayOrdering() {
        QList<qint64> delays{0, 300, -1, 50, 0, -5};
        std::sort(delays.begin(), delays.end(), [](qint64 a, qint64 b) {
            return DelayState{a, false}.compareTo(DelayState{b, true}) < 0;
        });
        QCOMPARE(delays, (QList<qint64>{50, 300, 0, 0, -5, -1}));
    }

    void needSetup() {
        SetupState now;
        now.profileId = QStringLiteral("1");
        QVERIFY(now.needSetup(std::nullopt));
        QVERIFY(!now.needSetup(now));
        SetupState otherDns = now;
        otherDns.dns.listen = QStringLiteral("0.0.0.0:53");
        QVERIFY(!now.needSetup(otherDns)); // the override is off
        SetupState overriding = now;
        overriding.overrideDns = true;
        SetupState overridingOther = otherDns;
        overridingOther.overrideDns = true;
        QVERIFY(overriding.needSetup(overridingOther));
        QVERIFY(overriding.needSetup(now));
        SetupState empty = now;
        empty.profileId = QString();
        SetupState none = now;
        none.profileId.reset();
        QVERIFY(none.needSetup(empty));
        // A change of the overwrite type alone needs no set-up.
        SetupState script = now;
        script.overwriteType = OverwriteType::script;
        QVERIFY(!script.needSetup(now));
        script.scriptContent = QStringLiteral("function main(c) { return c }");
        QVERIFY(script.needSetup(now));
        SetupState rules = now;
        rules.addedRules = {Rule{QStringLiteral("1"), QStringLiteral("MATCH,DIRECT")}};
        QVERIFY(rules.needSetup(now));
        // Script on both sides: the added rules do not count, the script text does.
        SetupState scriptRules = rules;
        scriptRules.overwriteType = OverwriteType::script;
        SetupState scriptOnly = now;
        scriptOnly.overwriteType = OverwriteType::script;
        QVERIFY(!scriptRules.needSetup(scriptOnly));
    }
};

QTEST_GUILESS_MAIN(TstAppState)
#include "tst_app_state.moc"
