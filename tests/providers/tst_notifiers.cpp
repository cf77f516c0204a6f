// SPDX-License-Identifier: GPL-3.0-or-later
// The notifiers of the configuration and of the application state: write-back before listeners,
// the change test, and their own operations.
#include "state/providers/state_hub.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace ravik;

namespace {

// With the default argument the label is absent, not empty, and the rows on missing labels in
// setProfileLabelRule_data() depend on that difference.
Profile profile(const QString &id, const std::optional<QString> &label = std::nullopt) {
    Profile p;
    p.id = id;
    p.label = label;
    return p;
}

// The type and vehicle type are fixed, so two records made here differ only in name and count. The
// tests use the name to find a record and the count to tell whether it was replaced.
ExternalProvider externalProvider(const QString &name, qint64 count) {
    ExternalProvider p;
    p.name = name;
    p.type = QStringLiteral("Proxy");
    p.count = count;
    p.vehicleType = QStringLiteral("HTTP");
    return p;
}

// The order of the list is kept, so comparing the result checks positions as well as membership.
QStringList ids(const QList<Profile> &profiles) {
    QStringList out;
    for (const Profile &p : profiles)
        out.append(p.id);
    return out;
}

QStringList labels(const QList<Profile> &profiles) {
    QStringList out;
    for (const Profile &p : profiles)
        out.append(p.label.value_or(QStringLiteral("<none>")));
    return out;
}

} // namespace

// Each test builds its own GlobalState and a StateHub on top of it, so no value carries over
// between tests. A test that needs special start values writes them with setConfig() or
// setAppState() before it creates the hub. The slots ending in _data supply the rows for the slot
// of the same name.
class TstNotifiers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The listener only records what it sees and the checks follow after the call. A failing
    // QVERIFY returns from the function it stands in, so inside the lambda it would leave the
    // listener and not the test.
    void writeBackBeforeListeners() {
        GlobalState state;
        StateHub hub(state);
        auto &config = hub.configStateProvider();

        bool seenInGlobalState = false;
        bool seenInDerived = false;
        int calls = 0;
        // Sender and receiver live in one thread, so the lambda runs during updateState() and the
        // results are ready when that call returns.
        connect(&hub.appSettingProvider(), &StateNode::changed, this, [&] {
            ++calls;
            seenInGlobalState = state.config().appSetting.autoLaunch;
            // A derived provider read from a listener of its input is already current.
            seenInDerived = config.value().appSetting.autoLaunch;
        });
        // The flag starts as false in a default configuration, so the toggle gives true. The two
        // seen flags also start as false and can only become true if the listener ran and read the
        // new value.
        hub.appSettingProvider().updateState([](AppSettingProps s) {
            s.autoLaunch = !s.autoLaunch;
            return s;
        });
        QCOMPARE(calls, 1);
        QVERIFY(seenInGlobalState);
        QVERIFY(seenInDerived);
        QVERIFY(hub.appSettingProvider().value().autoLaunch);

        // The same for the application state, and only the notifier's field changes.
        const auto logs = state.appState().logs;
        // An optional tells "the listener never ran" apart from a run time of 0.
        std::optional<qint64> seenRunTime;
        connect(&hub.runTimeProvider(), &StateNode::changed, this,
                [&] { seenRunTime = state.appState().runTime; });
        hub.runTimeProvider().setValue(1500);
        QCOMPARE(seenRunTime, std::optional<qint64>(1500));
        QCOMPARE(state.appState().logs, logs);
    }

    void equalRecordTellsNobody() {
        GlobalState state;
        StateHub hub(state);
        // The first spy watches the notifier itself, the second the configuration record derived
        // from it.
        QSignalSpy setting(&hub.appSettingProvider(), &StateNode::changed);
        QSignalSpy config(&hub.configStateProvider(), &StateNode::changed);

        // This is a separate but equal copy, so silence here means that settings are compared by
        // content.
        hub.appSettingProvider().setValue(AppSettingProps(state.config().appSetting));
        hub.themeSettingProvider().update([](ThemeProps t) { return t; });
        // An absent result from the change function means "leave it as it is", and nothing is
        // stored.
        hub.patchClashConfigProvider().updateState([](const ClashConfig &) { return std::nullopt; });
        hub.initProvider().setValue(false);
        QCOMPARE(setting.count(), 0);
        QCOMPARE(config.count(), 0);

        // An exception from the change function leaves the value and the global state alone.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            hub.patchClashConfigProvider().updateState(
                [](const ClashConfig &) -> std::optional<ClashConfig> { throw std::runtime_error("no"); }));
        // No configuration was set in this test, so a default ClashConfig is also the start value.
        QCOMPARE(state.config().patchClashConfig, ClashConfig());
    }

    // Collections count as changed whenever a new one is stored, whatever it holds.
    void newCollectionAlwaysTells_data() {
        // The two counts differ because the tests for change differ: the profile notifier looks at
        // whether it got another list object, while the derived configuration compares contents.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("profileSignals");
        QTest::addColumn<int>("configSignals");
        // Deleting an id that isn't there still stores a newly built list, so the notifier signals
        // once. Its contents equal the old ones, so the configuration stays silent.
        QTest::newRow("delete unknown id") << "deleteUnknown" << 1 << 0;
        QTest::newRow("new list, same profiles") << "sameElements" << 1 << 0;
        // A copied QList shares its data with the original until one of them is modified, so the
        // copy still counts as the same list.
        QTest::newRow("the very same list") << "sameList" << 0 << 0;
        QTest::newRow("delete a profile") << "deleteKnown" << 1 << 1;
        // The profile goes back unchanged, as its own label "a" is no clash. The list is new but
        // equal, hence one signal from the notifier and none from the configuration.
        QTest::newRow("store a profile again") << "setAgain" << 1 << 0;
    }
    void newCollectionAlwaysTells() {
        QFETCH(QString, step);
        QFETCH(int, profileSignals);
        QFETCH(int, configSignals);
        GlobalState state;
        Config start;
        start.profiles = {profile(QStringLiteral("1"), QStringLiteral("a")), profile(QStringLiteral("2"))};
        state.setConfig(start);
        StateHub hub(state);
        auto &profiles = hub.profilesProvider();
        // The spies are attached after the start configuration is in place, so they count only
        // what the step below causes.
        QSignalSpy profileSpy(&profiles, &StateNode::changed);
        QSignalSpy configSpy(&hub.configStateProvider(), &StateNode::changed);

        // A step name that matches no branch does nothing at all. A new row needs its own branch
        // here, or it would pass unnoticed if it expects 0 and 0.
        if (step == QLatin1String("deleteUnknown"))
            profiles.deleteProfileById(QStringLiteral("9"));
        else if (step == QLatin1String("sameElements"))
            profiles.setValue(QList<Profile>{start.profiles[0], start.profiles[1]});
        else if (step == QLatin1String("sameList"))
            profiles.setValue(QList<Profile>(profiles.value()));
        else if (step == QLatin1String("deleteKnown"))
            profiles.deleteProfileById(QStringLiteral("1"));
        else if (step == QLatin1String("setAgain"))
            profiles.setProfile(start.profiles[0]);

        QCOMPARE(profileSpy.count(), profileSignals);
        QCOMPARE(configSpy.count(), configSignals);
        QCOMPARE(state.config().profiles, profiles.value());
    }

    // The rows fix two rules of setProfile(). A known id is replaced in place and a new one is
    // appended; a label already used by another profile gets a counter in parentheses, raised
    // until it is free.
    void setProfileLabelRule_data() {
        QTest::addColumn<QList<Profile>>("before");
        QTest::addColumn<Profile>("stored");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::addColumn<QStringList>("labelsAfter");

        const QList<Profile> five{profile(QStringLiteral("1"), QStringLiteral("A")),
                                  profile(QStringLiteral("2"), QStringLiteral("B")),
                                  profile(QStringLiteral("3"), QStringLiteral("C")),
                                  profile(QStringLiteral("4"), QStringLiteral("D")),
                                  profile(QStringLiteral("5"), QStringLiteral("E"))};
        const QStringList fiveIds{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5")};
        QTest::newRow("third of five keeps its place")
            << five << profile(QStringLiteral("3"), QStringLiteral("C2")) << fiveIds
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C2"),
                           QStringLiteral("D"), QStringLiteral("E")};
        QTest::newRow("new id goes last")
            << five << profile(QStringLiteral("6"), QStringLiteral("F"))
            << (fiveIds + QStringList{QStringLiteral("6")})
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                           QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F")};
        // Profile 2 is stored with the label it already has. Its old entry must be left out of the
        // clash check, or "B" would become "B(1)".
        QTest::newRow("own label never clashes")
            << five << profile(QStringLiteral("2"), QStringLiteral("B")) << fiveIds
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                           QStringLiteral("E")};
        // "A" belongs to profile 1, so profile 2 ends up as "A(1)", still in second place.
        QTest::newRow("clash with another label counts up")
            << five << profile(QStringLiteral("2"), QStringLiteral("A")) << fiveIds
            << QStringList{QStringLiteral("A"), QStringLiteral("A(1)"), QStringLiteral("C"),
                           QStringLiteral("D"), QStringLiteral("E")};

        const QList<Profile> homes{profile(QStringLiteral("1"), QStringLiteral("Home")),
                                   profile(QStringLiteral("2"), QStringLiteral("Home(1)"))};
        // "Home" is taken, the next try "Home(1)" is taken too, and "Home(2)" is the first free
        // one.
        QTest::newRow("Home beside Home and Home(1)")
            << homes << profile(QStringLiteral("3"), QStringLiteral("Home"))
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("Home"), QStringLiteral("Home(1)"), QStringLiteral("Home(2)")};
        // The counter must not creep up on each save: only the profile's own old entry holds
        // "Home(2)", so the label stays.
        QTest::newRow("Home(2) stored again keeps its label")
            << (homes + QList<Profile>{profile(QStringLiteral("3"), QStringLiteral("Home(2)"))})
            << profile(QStringLiteral("3"), QStringLiteral("Home(2)"))
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("Home"), QStringLiteral("Home(1)"), QStringLiteral("Home(2)")};
        // An existing counter is raised, not wrapped in a second one: "X(9)" is taken, then
        // "X(10)", which gives "X(11)" and not "X(9)(1)". The counter is read as a whole number,
        // so going from one digit to two works.
        QTest::newRow("counter grows past its digits")
            << QList<Profile>{profile(QStringLiteral("1"), QStringLiteral("X(9)")),
                              profile(QStringLiteral("2"), QStringLiteral("X(10)"))}
            << profile(QStringLiteral("3"), QStringLiteral("X(9)"))
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("X(9)"), QStringLiteral("X(10)"), QStringLiteral("X(11)")};
        // The id "3" is nobody's label, so the label stays absent and isn't filled in with the id.
        QTest::newRow("no label and no clash stays without one")
            << homes << profile(QStringLiteral("3"))
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}
            << QStringList{QStringLiteral("Home"), QStringLiteral("Home(1)"), QStringLiteral("<none>")};
        // Without a label the id stands in for it in the clash check. Profile 1 is labelled "7",
        // so the profile with id 7 gets the explicit label "7(1)".
        QTest::newRow("no label, id taken as a label")
            << QList<Profile>{profile(QStringLiteral("1"), QStringLiteral("7"))}
            << profile(QStringLiteral("7")) << QStringList{QStringLiteral("1"), QStringLiteral("7")}
            << QStringList{QStringLiteral("7"), QStringLiteral("7(1)")};
    }
    void setProfileLabelRule() {
        QFETCH(QList<Profile>, before);
        QFETCH(Profile, stored);
        QFETCH(QStringList, idsAfter);
        QFETCH(QStringList, labelsAfter);
        GlobalState state;
        Config start;
        start.profiles = before;
        state.setConfig(start);
        StateHub hub(state);
        QSignalSpy spy(&hub.profilesProvider(), &StateNode::changed);

        hub.profilesProvider().setProfile(stored);
        // One signal is expected even in the rows that store an unchanged profile, since
        // setProfile() puts a new list in place.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(ids(state.config().profiles), idsAfter);
        QCOMPARE(labels(state.config().profiles), labelsAfter);
        QCOMPARE(hub.profilesProvider().value(), state.config().profiles);
    }

    void deleteKeepsOrderAndOtherFields() {
        GlobalState state;
        Config start;
        start.profiles = {profile(QStringLiteral("1")), profile(QStringLiteral("2")),
                          profile(QStringLiteral("3"))};
        start.currentProfileId = QStringLiteral("2");
        state.setConfig(start);
        StateHub hub(state);
        hub.profilesProvider().deleteProfileById(QStringLiteral("2"));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // braced list at its comma into two macro arguments.
        QCOMPARE(ids(state.config().profiles), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        // Deleting a profile doesn't touch the current id, which now names a profile that is no
        // longer in the list. Whoever deletes the current profile has to deal with the id
        // separately.
        QCOMPARE(state.config().currentProfileId, std::optional<QString>(QStringLiteral("2")));

        // An optional field set to absent is stored as absent.
        hub.currentProfileIdProvider().setValue(std::nullopt);
        QCOMPARE(state.config().currentProfileId, std::nullopt);
    }

    void patchUpdateState() {
        GlobalState state;
        StateHub hub(state);
        QSignalSpy spy(&hub.patchClashConfigProvider(), &StateNode::changed);
        // The configuration is taken by value, so the lambda edits a copy and the change takes
        // effect only through the returned record.
        hub.patchClashConfigProvider().updateState([](ClashConfig c) -> std::optional<ClashConfig> {
            c.tun.enable = !c.tun.enable;
            return c;
        });
        QCOMPARE(spy.count(), 1);
        QVERIFY(state.config().patchClashConfig.tun.enable);
        // The port keeps its default, which shows that the rest of the record came through the
        // change intact.
        QCOMPARE(state.config().patchClashConfig.mixedPort, 7890);
    }

    // A notifier without a writer keeps what was loaded at start; reload() catches up with a
    // global state written without a notifier.
    void startValueAndReload() {
        GlobalState state;
        Config start;
        Rule rule;
        rule.id = QStringLiteral("r1");
        rule.value = QStringLiteral("DOMAIN,example.com,DIRECT");
        start.rules = {rule};
        state.setConfig(start);
        StateHub hub(state);
        // The hub was created after setConfig(), so the notifier picked up the rules from the
        // global state when it started.
        QCOMPARE(hub.rulesProvider().value(), start.rules);

        QSignalSpy rules(&hub.rulesProvider(), &StateNode::changed);
        QSignalSpy version(&hub.versionProvider(), &StateNode::changed);
        // setAppState() takes a complete record, so the change starts from a copy of the current
        // one to leave the other fields as they are.
        AppState app = state.appState();
        app.version = 10;
        state.setAppState(app); // a direct write: followed without a reload
        QCOMPARE(hub.versionProvider().value(), 10);
        QCOMPARE(version.count(), 1);
        QCOMPARE(rules.count(), 0); // the same list object: nothing changed
    }

    void boundedLists() {
        GlobalState state;
        StateHub hub(state);
        auto &traffics = hub.trafficsProvider();
        QSignalSpy spy(&traffics, &StateNode::changed);
        const auto first = traffics.value();
        // The list holds 30 entries, so the 31st pushes out the first: the values from 2 to 31
        // remain, which the checks on first() and last() confirm.
        for (int i = 1; i <= 31; ++i)
            traffics.addTraffic(Traffic{double(i), double(-i)});
        // The last addition signals too, although the list was already full and its size stayed at
        // 30.
        QCOMPARE(spy.count(), 31);
        QVERIFY(traffics.value() != first); // a new object each time
        QCOMPARE(state.appState().traffics, traffics.value());
        const QList<Traffic> held = state.appState().traffics->list();
        QCOMPARE(held.size(), 30);
        QCOMPARE(held.first().up, 2.0);
        QCOMPARE(held.last().up, 31.0);
        traffics.clear();
        // Clearing removes the entries but keeps the limit of 30.
        QCOMPARE(state.appState().traffics->size(), 0);
        QCOMPARE(state.appState().traffics->maxLength(), 30);

        auto &logs = hub.logsProvider();
        // One line more than the limit of 1000, so line "0" is dropped and "1" moves to the front.
        for (int i = 0; i < 1001; ++i)
            logs.addLog(Log::app(QString::number(i)));
        QCOMPARE(state.appState().logs->size(), 1000);
        QCOMPARE(state.appState().logs->at(0).payload, QStringLiteral("1"));

        // The application's own log lines go into the held list in place: in the global state at
        // once, nobody told.
        QSignalSpy logSpy(&logs, &StateNode::changed);
        logs.value()->add(Log::app(QStringLiteral("own line")));
        // The list was already full, so the added line pushed out the oldest one and sits at the
        // last index, 999.
        QCOMPARE(state.appState().logs->at(999).payload, QStringLiteral("own line"));
        QCOMPARE(logSpy.count(), 0);

        // A profile change starts a new, smaller list.
        logs.setValue(FixedList<Log>::create(500));
        // The limit comes from the list now held: 600 lines leave 500, so addLog() doesn't go back
        // to the earlier limit of 1000.
        for (int i = 0; i < 600; ++i)
            logs.addLog(Log::app(QString::number(i)));
        QCOMPARE(state.appState().logs->size(), 500);
    }

    // The core's record for a loaded provider is stored whenever the list knows the name, with
    // or without anybody watching the list.
    void setProvider() {
        GlobalState state;
        AppState app;
        app.providers = {externalProvider(QStringLiteral("a"), 1), externalProvider(QStringLiteral("b"), 2)};
        state.setAppState(app);
        StateHub hub(state);
        auto &providers = hub.providersProvider();

        // The record is matched by name and replaced where it stands: "b" goes from 2 to 20 at
        // index 1, and "a" before it is untouched.
        providers.setProvider(externalProvider(QStringLiteral("b"), 20));
        QCOMPARE(state.appState().providers.size(), 2);
        QCOMPARE(state.appState().providers[1].count, 20);
        QCOMPARE(state.appState().providers[0].count, 1);

        QSignalSpy spy(&providers, &StateNode::changed);
        // An unknown name is not appended and an absent record is ignored. Neither call signals.
        providers.setProvider(externalProvider(QStringLiteral("c"), 3));
        providers.setProvider(std::nullopt);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(state.appState().providers.size(), 2);

        // A direct write to the global state is followed, and the list as it holds it decides.
        AppState later = state.appState();
        later.providers.append(externalProvider(QStringLiteral("c"), 3));
        state.setAppState(later);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(providers.value().size(), 3);
        // The same name was ignored above; now the list contains "c", so the record is replaced
        // and its count goes from 3 to 30.
        providers.setProvider(externalProvider(QStringLiteral("c"), 30));
        QCOMPARE(state.appState().providers.size(), 3);
        QCOMPARE(state.appState().providers[2].count, 30);
        // One signal came from the direct write and one from the replacement.
        QCOMPARE(spy.count(), 2);
    }

    void setDelay() {
        GlobalState state;
        StateHub hub(state);
        auto &delays = hub.delayDataSourceProvider();
        QSignalSpy spy(&delays, &StateNode::changed);
        const QString url = QStringLiteral("https://t.example/204");

        delays.setDelay(Delay{QStringLiteral("node"), url, std::nullopt}); // absent for an untested proxy
        QCOMPARE(spy.count(), 0);
        // A delay of 0 is a value and not the same as an absent one, so it is stored and
        // signalled.
        delays.setDelay(Delay{QStringLiteral("node"), url, 0});
        QCOMPARE(spy.count(), 1);
        delays.setDelay(Delay{QStringLiteral("node"), url, 120});
        delays.setDelay(Delay{QStringLiteral("node"), url, 120}); // already stored
        // Going from 0 to 120 adds the second signal; repeating 120 adds none.
        QCOMPARE(spy.count(), 2);
        delays.setDelay(Delay{QStringLiteral("node"), QStringLiteral("https://other.example"), 80});
        QCOMPARE(spy.count(), 3);
        const DelayMap &held = state.appState().delayMap;
        // The outer key is the test URL and the inner key the proxy name, so one node measured
        // against two URLs gives two outer entries, and the later result doesn't overwrite the
        // first.
        QCOMPARE(held.size(), 2);
        QCOMPARE(held[url][QStringLiteral("node")], std::optional<qint64>(120));
        QCOMPARE(held[QStringLiteral("https://other.example")][QStringLiteral("node")],
                 std::optional<qint64>(80));
    }

    void counters() {
        GlobalState state;
        StateHub hub(state);
        QSignalSpy spy(&hub.checkIpNumProvider(), &StateNode::changed);
        // add() returns the value from before the increment: 0 and then 1, while the stored number
        // ends at 2.
        QCOMPARE(hub.checkIpNumProvider().add(), 0);
        QCOMPARE(hub.checkIpNumProvider().add(), 1);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(state.appState().checkIpNum, 2);

        QSignalSpy init(&hub.initProvider(), &StateNode::changed);
        hub.initProvider().setValue(true);
        // The second call stores the value already held, so only the first one signals.
        hub.initProvider().setValue(true);
        QCOMPARE(init.count(), 1);
    }

    // Each row gives a start status, one event and the status expected afterwards.
    void coreStatusTransitions_data() {
        QTest::addColumn<CoreStatus>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<CoreStatus>("to");
        QTest::newRow("begin from connected") << CoreStatus::connected << "begin" << CoreStatus::connecting;
        QTest::newRow("begin from disconnected")
            << CoreStatus::disconnected << "begin" << CoreStatus::connecting;
        QTest::newRow("preload ok") << CoreStatus::connecting << "ok" << CoreStatus::connected;
        QTest::newRow("preload error") << CoreStatus::connecting << "error" << CoreStatus::disconnected;
        QTest::newRow("lost while connected") << CoreStatus::connected << "lost" << CoreStatus::disconnected;
        // A lost connection counts only while connected. During an attempt the status stays at
        // connecting, and the result passed to connectEnded() decides how it ends.
        QTest::newRow("lost while connecting") << CoreStatus::connecting << "lost" << CoreStatus::connecting;
        QTest::newRow("lost while disconnected")
            << CoreStatus::disconnected << "lost" << CoreStatus::disconnected;
    }
    void coreStatusTransitions() {
        QFETCH(CoreStatus, from);
        QFETCH(QString, event);
        QFETCH(CoreStatus, to);
        GlobalState state;
        AppState app;
        app.coreStatus = from;
        state.setAppState(app);
        StateHub hub(state);
        auto &status = hub.coreStatusProvider();
        // Any event other than the first three ends up in connectionLost(), including a misspelt
        // one, so a new event needs a branch of its own before the last else.
        if (event == QLatin1String("begin"))
            status.connectBegun();
        else if (event == QLatin1String("ok"))
            status.connectEnded(true);
        else if (event == QLatin1String("error"))
            status.connectEnded(false);
        else
            status.connectionLost();
        QCOMPARE(state.appState().coreStatus, to);
    }

    // The loading flag must stay on for at least one second after start(). The test controls the
    // clock that measures the elapsed time, while the timers for a delayed stop run in real time.
    void loadingStaysForItsMinimumTime() {
        GlobalState state;
        StateHub hub(state);
        auto &loading = hub.loadingProvider();
        qint64 now = 1'000'000'000; // microseconds
        // The clock reads the local variable by reference, so adding to it moves time forward
        // without waiting.
        loading.setClock([&now] { return now; });

        // A stop 300 ms after the start waits for the rest of the second.
        loading.start();
        QVERIFY(state.appState().loading);
        now += 300'000;
        loading.stop();
        QVERIFY(loading.value());
        QVERIFY(loading.hasPendingStop());
        auto timers = loading.findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        // 300'000 microseconds are 300 ms, which leaves 1000 - 300 = 700 ms for the timer.
        QCOMPARE(timers.first()->interval(), 700);
        // This runs the event loop until the real timer fires. The test clock still stands at 300
        // ms then, so the stop relies on the timer and doesn't measure the elapsed time again.
        QTRY_VERIFY(!loading.value());
        QVERIFY(!state.appState().loading);

        // A stop after more than a second ends it at once.
        loading.start();
        now += 1'500'000;
        loading.stop();
        QVERIFY(!loading.value());

        // A start after a waiting stop keeps the flag on: the latest timer is cancelled, an
        // earlier one finds another start time and does nothing.
        loading.start();
        // The first stop comes 100 ms after the start and so waits 900 ms; the second comes at 300
        // ms and waits 700 ms.
        now += 100'000;
        loading.stop();
        now += 200'000;
        loading.stop();
        // A second stop adds a timer and leaves the first one running. The timer from the first
        // part of the test is no longer among the children.
        QCOMPARE(loading.findChildren<QTimer *>().size(), 2);
        // The clock has to move before the next start. With the same start time the earlier timer
        // would take the new run for its own and end it.
        now += 300'000;
        loading.start();
        // Only the latest stop counts as pending, although the earlier timer is still running.
        QVERIFY(!loading.hasPendingStop());
        QTimer *earlier = nullptr;
        // The cancelled timer may still be a child, so the active one is picked out as the earlier
        // timer.
        for (QTimer *t : loading.findChildren<QTimer *>())
            if (t->isActive())
                earlier = t;
        QVERIFY(earlier);
        // The expected outcome is that nothing changes, so waiting on the flag would succeed
        // before the timer had fired. Waiting for the timeout itself proves that the timer ran and
        // left the flag on.
        QSignalSpy fired(earlier, &QTimer::timeout);
        QTRY_COMPARE(fired.count(), 1);
        QVERIFY(loading.value());
        QVERIFY(state.appState().loading);

        // A stop without a start ends it at once.
        GlobalState other;
        // A fresh state is used because start() was never called on it; setValue() raises the flag
        // without recording a start time.
        StateHub otherHub(other);
        otherHub.loadingProvider().setValue(true);
        otherHub.loadingProvider().stop();
        QVERIFY(!other.appState().loading);
    }
};

// No GUI is needed, but the application object is: the timers in the loading test fire only
// through its event loop.
QTEST_GUILESS_MAIN(TstNotifiers)
#include "tst_notifiers.moc"
