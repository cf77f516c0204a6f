// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up state family: its value is the global state's set-up state for the key, and only
// the inputs of a set-up reach its listeners.
#include "state/providers/state_hub.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravik;

class TstSetupStateProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsItsInputs() {
        GlobalState state;
        Config start;
        Profile profile;
        profile.id = QStringLiteral("1");
        profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000123);
        start.profiles = {profile};
        start.currentProfileId = profile.id;
        start.rules = {Rule{QStringLiteral("r1"), QStringLiteral("DOMAIN,a.example,DIRECT")}};
        state.setConfig(start);
        StateHub hub(state);

        auto &setup = hub.setupStateProvider(QStringLiteral("1"));
        QCOMPARE(&hub.setupStateProvider(QStringLiteral("1")), &setup);
        QVERIFY(&hub.setupStateProvider(QString()) != &setup);
        QCOMPARE(setup.value(), state.getSetupState(QStringLiteral("1")));
        QCOMPARE(setup.value().profileId, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(setup.value().profileLastUpdateDate, std::optional<qint64>(1700000000123));
        QCOMPARE(setup.value().addedRules, start.rules);
        QSignalSpy spy(&setup, &StateNode::changed);

        // Not an input: the outbound mode, the profile's label.
        hub.patchClashConfigProvider().update([](ClashConfig c) {
            c.mode = Mode::global;
            return c;
        });
        profile.label = QStringLiteral("renamed");
        hub.profilesProvider().setProfile(profile);
        QCOMPARE(spy.count(), 0);

        // Inputs: the shared rules, the profile's overwrite.
        hub.rulesProvider().setValue(
            {start.rules[0], Rule{QStringLiteral("r2"), QStringLiteral("DOMAIN,b.example,REJECT")}});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(setup.value().addedRules.size(), 2);
        profile.overwrite.standardOverwrite.disabledRuleIds = {QStringLiteral("r1")};
        hub.profilesProvider().setProfile(profile);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(setup.value().addedRules.size(), 1);
        QCOMPARE(setup.value(), state.getSetupState(QStringLiteral("1")));
    }
};

QTEST_GUILESS_MAIN(TstSetupStateProvider)
#include "tst_setup_state_provider.moc"
