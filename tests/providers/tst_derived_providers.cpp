// SPDX-License-Identifier: GPL-3.0-or-later
// The derived providers: what each computes, and which input changes reach its listeners.
#include "fakes/fake_secret_store.h"
#include "fakes/wait_for.h"
#include "foundation/debouncer.h"
#include "foundation/preferences.h"
#include "state/providers/state_hub.h"
#include "state/providers/state_listeners.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

using namespace ravik;

namespace {

// `now` stays unset unless given, as for a plain node with no choice of its own. The group view is
// expected to turn even that unset value into an empty string, so the tests can tell a blanked
// member from an untouched one.
Proxy member(const QString &name, const std::optional<QString> &now = std::nullopt) {
    return Proxy{name, QStringLiteral("Shadowsocks"), now};
}

// `hidden` has three states: true hides the group in rule mode, while false and unset both leave
// it visible. The test URL is not a parameter; a test that needs one sets it on the returned
// group.
Group group(const QString &name, std::optional<bool> hidden, const QList<Proxy> &all,
            const std::optional<QString> &now = std::nullopt, GroupType type = GroupType::Selector) {
    Group g;
    g.type = type;
    g.name = name;
    g.hidden = hidden;
    g.all = all;
    g.now = now;
    return g;
}

// GLOBAL, a visible selector, a hidden one and an automatic group without the hidden flag.
QList<Group> sampleGroups() {
    // Tests address these groups by position, 1 being Proxy and 3 being Auto, so new entries
    // belong at the end. Proxy lists Auto as a member, which lets a choice lead through two
    // groups: Proxy to Auto to b.
    return {
        group(QStringLiteral("GLOBAL"), false, {member(QStringLiteral("Proxy"))}, QStringLiteral("Proxy")),
        group(QStringLiteral("Proxy"), false, {member(QStringLiteral("a")), member(QStringLiteral("Auto"))},
              QStringLiteral("a")),
        group(QStringLiteral("Hidden"), true, {member(QStringLiteral("b"))}, QStringLiteral("b")),
        group(QStringLiteral("Auto"), std::nullopt,
              {member(QStringLiteral("a")), member(QStringLiteral("b"))}, QStringLiteral("b"),
              GroupType::URLTest)};
}

// Keeps the order of the groups, so comparing two name lists checks the order as well as the
// selection.
QStringList names(const QList<Group> &groups) {
    QStringList out;
    for (const Group &g : groups)
        out.append(g.name);
    return out;
}

// Edits a copy of the patch configuration and hands it back whole, so the mode is the only field
// that differs. Tests that count signals rely on this: nothing else in the update can cause one.
void setMode(StateHub &hub, Mode mode) {
    hub.patchClashConfigProvider().update([mode](ClashConfig c) {
        c.mode = mode;
        return c;
    });
}

} // namespace

// Every test builds its own GlobalState and StateHub, so no value or listener carries over between
// tests or data rows. The usual order is to fill the state, create the hub, attach the spies and
// then change an input; spies attached after the setup leave the setup's own signals out of the
// count. The hub is declared after the state it works on and so is destroyed before it.
class TstDerivedProviders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both limits are inclusive upper bounds: 600 is still mobile and 840 still laptop, and the
    // next fraction moves on to the wider mode.
    void viewModeBoundaries_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<ViewMode>("mode");
        QTest::newRow("0") << 0.0 << ViewMode::mobile;
        QTest::newRow("600") << 600.0 << ViewMode::mobile;
        QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
        QTest::newRow("840") << 840.0 << ViewMode::laptop;
        QTest::newRow("840.1") << 840.1 << ViewMode::desktop;
        // Every ordered comparison with NaN is false, so a chain of "width at most" checks falls
        // through to the last mode, desktop.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << ViewMode::desktop;
    }
    void viewModeBoundaries() {
        QFETCH(double, width);
        QFETCH(ViewMode, mode);
        GlobalState state;
        StateHub hub(state);
        hub.viewSizeProvider().setValue(QSizeF(width, 700));
        QCOMPARE(hub.viewModeProvider().value(), mode);
        QCOMPARE(hub.isMobileViewProvider().value(), mode == ViewMode::mobile);
        // The same 96 is expected in every row, so the offset must not vary with the width or the
        // view mode.
        QCOMPARE(hub.overlayTopOffsetProvider().value(), 96.0);
    }

    void contentWidth() {
        GlobalState state;
        AppState app;
        // The side width goes into the state before the hub exists. With a view 1000 wide, the
        // content gets 1000 - 80 = 920.
        app.sideWidth = 80;
        state.setAppState(app);
        StateHub hub(state);
        hub.viewSizeProvider().setValue(QSizeF(1000, 700));
        QCOMPARE(hub.contentWidthProvider().value(), 920.0);
        // The dashboard state carries the same derived width, so it has to follow the side width
        // as well as the view size.
        QCOMPARE(hub.dashboardStateProvider().value().contentWidth, 920.0);
    }

    void currentGroupsByMode_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("shown");
        // Auto has no hidden flag and is still listed: only an explicit true removes a group.
        // GLOBAL is left out although its flag is false, so its exclusion does not come from the
        // flag.
        QTest::newRow("rule: visible groups, no GLOBAL")
            << Mode::rule << QStringList{QStringLiteral("Proxy"), QStringLiteral("Auto")};
        // Here the hidden flag is ignored, and the groups keep the order in which they were set.
        QTest::newRow("global: every group") << Mode::global
                                             << QStringList{QStringLiteral("GLOBAL"), QStringLiteral("Proxy"),
                                                            QStringLiteral("Hidden"), QStringLiteral("Auto")};
        QTest::newRow("direct: none") << Mode::direct << QStringList{};
    }
    void currentGroupsByMode() {
        QFETCH(Mode, mode);
        QFETCH(QStringList, shown);
        GlobalState state;
        StateHub hub(state);
        hub.groupsProvider().setValue(sampleGroups());
        setMode(hub, mode);
        // The provider wraps its list in a value object, hence the second `value`.
        const QList<Group> groups = hub.currentGroupsStateProvider().value().value;
        QCOMPARE(names(groups), shown);
        for (const Group &g : groups) {
            // The current choice is blanked to a present but empty string, not to an unset
            // optional. It applies to choices that were set, such as GLOBAL's, and to members that
            // never had one. Two lists that differ only in choices thus compare equal. In direct
            // mode there are no groups, so the loop checks nothing.
            QCOMPARE(g.now, std::optional<QString>(QString()));
            for (const Proxy &p : g.all)
                QCOMPARE(p.now, std::optional<QString>(QString()));
        }
        // The tray has to show exactly the list of the group view, blanked choices included;
        // otherwise it would signal on changes the view ignores.
        QCOMPARE(hub.trayStateProvider().value().groups, groups);
    }

    // The core moving a group's current choice tells neither the group view nor the tray; a
    // change of the groups' make-up does.
    void currentChoiceAloneTellsNobody() {
        GlobalState state;
        StateHub hub(state);
        hub.groupsProvider().setValue(sampleGroups());
        // Both spies start after the sample groups are in place, so the counts below cover only
        // the later changes.
        QSignalSpy groups(&hub.currentGroupsStateProvider(), &StateNode::changed);
        QSignalSpy tray(&hub.trayStateProvider(), &StateNode::changed);

        QList<Group> moved = sampleGroups();
        // Auto moves from b to a, and its first member gains a choice. Auto is shown in rule mode,
        // so the silence comes from blanking the choices and not from the group being filtered
        // out.
        moved[3].now = QStringLiteral("a");
        moved[3].all[0].now = QStringLiteral("x");
        hub.groupsProvider().setValue(moved);
        QCOMPARE(groups.count(), 0);
        QCOMPARE(tray.count(), 0);

        // Built from `moved`, so the only difference from the groups set last is the new member in
        // Proxy. The single signal can then be put down to that member alone.
        QList<Group> grown = moved;
        grown[1].all.append(member(QStringLiteral("c")));
        hub.groupsProvider().setValue(grown);
        QCOMPARE(groups.count(), 1);
        QCOMPARE(tray.count(), 1);
    }

    // One change that reaches the tray along two ways (the mode it shows and the groups the
    // mode selects) tells its listeners once, with both parts new.
    void oneChangeOneNotification() {
        GlobalState state;
        StateHub hub(state);
        hub.groupsProvider().setValue(sampleGroups());
        auto &tray = hub.trayStateProvider();
        QList<TrayState> seen;
        // The value is read inside the signal handler, so a tray that signalled with the new mode
        // but the old groups would be caught here. A QSignalSpy would count the signal but not
        // keep the state at that moment.
        connect(&tray, &StateNode::changed, this, [&] { seen.append(tray.value()); });
        setMode(hub, Mode::global);
        // Has to come before the indexing below: a failed QCOMPARE leaves the test, so `seen[0]`
        // is not reached with an empty list.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].mode, Mode::global);
        // Global mode shows all four sample groups, where rule mode would show two; four means the
        // groups were already recomputed when the signal came.
        QCOMPARE(seen[0].groups.size(), 4);
    }

    // The per-second tick changes the run time but not whether the proxy runs.
    void runTimeTickLeavesTrayAndProxyAlone() {
        GlobalState state;
        StateHub hub(state);
        QSignalSpy tray(&hub.trayStateProvider(), &StateNode::changed);
        QSignalSpy proxy(&hub.proxyStateProvider(), &StateNode::changed);
        // Zero already counts as running, because what matters is whether a run time is present,
        // not its size. This is the one change both listeners should hear about until the stop.
        hub.runTimeProvider().setValue(0);
        QCOMPARE(tray.count(), 1);
        QCOMPARE(proxy.count(), 1);
        // Five ticks change the stored run time five times, yet both counts have to stay at 1,
        // since the derived "is running" flag remains true throughout.
        for (qint64 ms = 1000; ms <= 5000; ms += 1000)
            hub.runTimeProvider().setValue(ms);
        QCOMPARE(tray.count(), 1);
        QCOMPARE(proxy.count(), 1);
        QVERIFY(hub.trayStateProvider().value().isStart);
        const ProxyState p = hub.proxyStateProvider().value();
        QVERIFY(p.isStart);
        QCOMPARE(p.port, 7890);
        QCOMPARE(p.bassDomain, NetworkProps::defaultBypassDomain());
        // An unset run time means stopped. That flips the flag back and gives the tray its second
        // signal.
        hub.runTimeProvider().setValue(std::nullopt);
        QCOMPARE(tray.count(), 2);
        QVERIFY(!hub.isStartProvider().value());
    }

    void updateParamsFollowsOnlyLiveFields() {
        GlobalState state;
        StateHub hub(state);
        auto &params = hub.updateParamsProvider();
        QSignalSpy spy(&params, &StateNode::changed);
        // Two fields change in one update and neither is part of the update parameters, so an
        // unchanged count covers both.
        hub.patchClashConfigProvider().update([](ClashConfig c) {
            c.dns.listen = QStringLiteral("127.0.0.1:5353");
            c.socksPort = 7891;
            return c;
        });
        QCOMPARE(spy.count(), 0);
        setMode(hub, Mode::global);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(params.value().mode, Mode::global);
        // The route mode comes from the network settings and the tun from the patch configuration.
        // The expected value is worked out before the route mode is set, so the parameters have to
        // combine the two sources themselves.
        const Tun expected = state.config().patchClashConfig.tun.getRealTun(RouteMode::bypassPrivate);
        hub.networkSettingProvider().updateState([](NetworkProps n) {
            n.routeMode = RouteMode::bypassPrivate;
            return n;
        });
        QCOMPARE(params.value().tun, expected);
    }

    void getDelayRounding_data() {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<std::optional<qint64>>("shown");
        QTest::newRow("no result") << std::optional<qint64>() << std::optional<qint64>();
        QTest::newRow("test under way") << std::optional<qint64>(0) << std::optional<qint64>(0);
        // Delays are shown in tens, with halves rounded up: 5 is 0.5 and gives 1, 14 is 1.4 and
        // gives 1, 15 is 1.5 and gives 2.
        QTest::newRow("5 rounds up") << std::optional<qint64>(5) << std::optional<qint64>(1);
        QTest::newRow("14") << std::optional<qint64>(14) << std::optional<qint64>(1);
        QTest::newRow("15") << std::optional<qint64>(15) << std::optional<qint64>(2);
        QTest::newRow("1234") << std::optional<qint64>(1234) << std::optional<qint64>(123);
        // A failed test stays apart from one under way.
        QTest::newRow("no answer") << std::optional<qint64>(-1) << std::optional<qint64>(-1);
        // -15 is -1.5 and gives -1, not -2: halves go towards the larger number, not away from
        // zero. The -1 above cannot come from the same rounding, since -0.1 would become 0, the
        // value of a test under way.
        QTest::newRow("-15") << std::optional<qint64>(-15) << std::optional<qint64>(-1);
    }
    void getDelayRounding() {
        QFETCH(std::optional<qint64>, stored);
        QFETCH(std::optional<qint64>, shown);
        GlobalState state;
        StateHub hub(state);
        // "node" belongs to no group here, so its delay is looked up under the test URL of the
        // settings, and the result has to be stored under that same URL.
        const QString url = state.config().appSetting.testUrl;
        // The "no result" row stores nothing at all, so it covers a lookup without an entry rather
        // than an entry with an empty delay.
        if (stored)
            hub.delayDataSourceProvider().setDelay(Delay{QStringLiteral("node"), url, stored});
        QCOMPARE(hub.getDelayProvider(QStringLiteral("node")).value(), shown);
    }

    // A group's delay is its current choice's, under the test URL of the group whose choice
    // was followed.
    void getDelayThroughGroups() {
        GlobalState state;
        StateHub hub(state);
        QList<Group> groups = sampleGroups();
        // Only Auto gets its own test URL, so the same node b can have two separate results, one
        // under this URL and one under that of the settings.
        groups[3].testUrl = QStringLiteral("https://auto.example/204");
        hub.groupsProvider().setValue(groups);
        auto &delay = hub.getDelayProvider(QStringLiteral("Auto"));
        QCOMPARE(delay.value(), std::nullopt);
        QSignalSpy spy(&delay, &StateNode::changed);
        // A result for the right node under the wrong URL. Auto is tested under its own address,
        // so the shown delay stays unset and no signal is sent.
        hub.delayDataSourceProvider().setDelay(
            Delay{QStringLiteral("b"), state.config().appSetting.testUrl, 300});
        QCOMPARE(spy.count(), 0);
        hub.delayDataSourceProvider().setDelay(
            Delay{QStringLiteral("b"), QStringLiteral("https://auto.example/204"), 88});
        QCOMPARE(spy.count(), 1);
        // Auto's choice is b, whose result under Auto's URL is 88: 8.8 in tens, shown as 9.
        QCOMPARE(delay.value(), std::optional<qint64>(9));
        QCOMPARE(&hub.getDelayProvider(QStringLiteral("Auto")), &delay); // one instance per key
    }

    void profileFamilies() {
        GlobalState state;
        Config start;
        Profile p;
        p.id = QStringLiteral("1");
        p.selectedMap = {{QStringLiteral("Proxy"), QStringLiteral("a")}};
        Profile other;
        other.id = QStringLiteral("2");
        start.profiles = {p, other};
        state.setConfig(start);
        StateHub hub(state);
        hub.groupsProvider().setValue(sampleGroups());

        QCOMPARE(hub.selectedMapProvider().value(), SelectedMap()); // no current profile
        QCOMPARE(hub.profileProvider(QStringLiteral("9")).value(), std::nullopt);
        // An id that matches no profile is accepted as the current one; the current profile is
        // then simply absent.
        hub.currentProfileIdProvider().setValue(QStringLiteral("9"));
        QCOMPARE(hub.currentProfileProvider().value(), std::nullopt);
        hub.currentProfileIdProvider().setValue(QStringLiteral("1"));
        QCOMPARE(hub.selectedMapProvider().value(), p.selectedMap);

        // A new profile list that leaves the current profile equal tells nobody.
        QSignalSpy current(&hub.currentProfileProvider(), &StateNode::changed);
        QSignalSpy selected(&hub.selectedMapProvider(), &StateNode::changed);
        // Renaming the second profile makes the profile list differ while profile 1 stays equal,
        // so the derived current profile has to compare values and not just pass on the list's
        // signal.
        other.label = QStringLiteral("renamed");
        hub.profilesProvider().setProfile(other);
        QCOMPARE(current.count(), 0);
        // Now the current profile itself differs, and so does its map, so both listeners hear of
        // it once.
        p.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("b"));
        hub.profilesProvider().setProfile(p);
        QCOMPARE(current.count(), 1);
        QCOMPARE(selected.count(), 1);
        // The choice of the profile is followed through the groups.
        hub.profilesProvider().setProfile(
            copyWith(p, [](Profile &q) { q.selectedMap[QStringLiteral("Proxy")] = QStringLiteral("Auto"); }));
        // The profile now maps Proxy to Auto, and Auto is a group, so the lookup goes on to Auto's
        // choice and ends at the node b. Stopping after one step would give Auto.
        QCOMPARE(hub.realSelectedProxyStateProvider(QStringLiteral("Proxy")).value().proxyName,
                 QStringLiteral("b"));
    }

    void realTestUrl() {
        GlobalState state;
        StateHub hub(state);
        const QString settings = state.config().appSetting.testUrl;
        QCOMPARE(hub.getRealTestUrlProvider().value(), settings);
        // An empty URL is treated like a missing one and falls back to the settings; a URL with
        // content is returned unchanged.
        QCOMPARE(hub.getRealTestUrlProvider(QString()).value(), settings);
        QCOMPARE(hub.getRealTestUrlProvider(QStringLiteral("https://x.example")).value(),
                 QStringLiteral("https://x.example"));
    }

    // The profile is set up again on exactly these changes.
    void needSetupInputs_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("overrideOn");
        QTest::addColumn<bool>("tells");
        QTest::newRow("current profile") << "profile" << false << true;
        QTest::newRow("override switched") << "override" << false << true;
        // This row and the next make the same change and differ only in the override switch: the
        // patch DNS matters only while it overrides the profile's own.
        QTest::newRow("patch DNS, override off") << "dns" << false << false;
        QTest::newRow("patch DNS, override on") << "dns" << true << true;
        QTest::newRow("append system DNS") << "appendSystemDns" << false << true;
        // The three rows expected to stay silent from here on run with the override on, so the DNS
        // part is present and their silence is not owed to a switched-off override.
        QTest::newRow("outbound mode") << "mode" << true << false;
        QTest::newRow("system proxy") << "systemProxy" << true << false;
        QTest::newRow("rules") << "rules" << true << false;
    }
    void needSetupInputs() {
        QFETCH(QString, change);
        QFETCH(bool, overrideOn);
        QFETCH(bool, tells);
        GlobalState state;
        Config start;
        start.overrideDns = overrideOn;
        state.setConfig(start);
        StateHub hub(state);
        auto &needSetup = hub.needSetupProvider();
        QCOMPARE(needSetup.value().b, std::optional<QString>(QString()));
        // The third part holds a value only while the override is on. With it off, the DNS edit
        // below leaves this part unset, the whole value stays equal and no signal follows.
        QCOMPARE(needSetup.value().c.has_value(), overrideOn);
        QSignalSpy spy(&needSetup, &StateNode::changed);

        // Each change name used in the table needs a branch here. A name without one leaves the
        // hub untouched and the count at 0.
        if (change == QLatin1String("profile")) {
            hub.currentProfileIdProvider().setValue(QStringLiteral("1"));
        } else if (change == QLatin1String("override")) {
            hub.overrideDnsProvider().setValue(!overrideOn);
        } else if (change == QLatin1String("dns")) {
            hub.patchClashConfigProvider().update([](ClashConfig c) {
                // Flipping the flag, here and in the branches below, guarantees a real change
                // whatever the default is; setting a fixed value could match it and signal
                // nothing.
                c.dns.ipv6 = !c.dns.ipv6;
                return c;
            });
        } else if (change == QLatin1String("appendSystemDns")) {
            hub.networkSettingProvider().updateState([](NetworkProps n) {
                n.appendSystemDns = !n.appendSystemDns;
                return n;
            });
        } else if (change == QLatin1String("mode")) {
            setMode(hub, Mode::direct);
        } else if (change == QLatin1String("systemProxy")) {
            hub.networkSettingProvider().updateState([](NetworkProps n) {
                n.systemProxy = !n.systemProxy;
                return n;
            });
        } else if (change == QLatin1String("rules")) {
            hub.rulesProvider().setValue({Rule{QStringLiteral("r"), QStringLiteral("MATCH,DIRECT")}});
        }
        QCOMPARE(spy.count(), tells ? 1 : 0);
    }

    void autoSetSystemDnsAndGroupReload() {
        GlobalState state;
        StateHub hub(state);
        auto &dns = hub.autoSetSystemDnsStateProvider();
        QCOMPARE(dns.value(), (VM2<bool, bool>{false, true}));
        // The first part needs two conditions, tun enabled and the proxy running. They are
        // switched on one after the other to show that the first alone is not enough.
        hub.realTunEnableProvider().setValue(true);
        QCOMPARE(dns.value().a, false); // not running
        hub.runTimeProvider().setValue(10);
        QCOMPARE(dns.value().a, true);

        auto &reload = hub.needUpdateGroupsProvider();
        QSignalSpy spy(&reload, &StateNode::changed);
        // Raises the sort counter from 0 to 1, the only one of the two changes here that alters
        // the reload value. The page change keeps its first part false, so the count stays at 1.
        hub.sortNumProvider().add();
        hub.currentPageLabelProvider().setValue(PageLabel::profiles); // still not the proxies page
        QCOMPARE(spy.count(), 1);
        QCOMPARE(reload.value(), (VM3<bool, qint64, ProxiesSortType>{false, 1, ProxiesSortType::none}));
    }

    void layoutChange() {
        GlobalState state;
        StateHub hub(state);
        auto &layout = hub.layoutChangeProvider();
        QSignalSpy spy(&layout, &StateNode::changed);
        // The theme mode is no input of the layout, although it sits in the same settings object
        // as the text scale, which is one.
        hub.themeSettingProvider().update([](ThemeProps t) {
            t.themeMode = ThemeMode::dark;
            return t;
        });
        QCOMPARE(spy.count(), 0);
        hub.themeSettingProvider().update([](ThemeProps t) {
            t.textScale.enable = true;
            return t;
        });
        hub.viewSizeProvider().setValue(QSizeF(500, 800));
        // One signal for the text scale and one for the new width.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(layout.value().a, 500.0);
        QVERIFY(layout.value().b.enable);
    }

    // A check starts at once when the network-detection item is shown, then on every raise of
    // the counter while it is; never while it is not.
    void checkIpTrigger() {
        GlobalState state;
        StateHub hub(state);
        // A precondition for the counts below: without the item in the default dashboard, the
        // trigger would have no reason to start a check on creation.
        QVERIFY(state.config().appSetting.dashboardWidgets.contains(DashboardWidget::networkDetection));
        int checks = 0;
        // The callback runs inside the constructor when the item is already shown, so the counter
        // has to be declared before the trigger.
        CheckIpTrigger trigger(hub, [&checks] { ++checks; });
        QCOMPARE(checks, 1);
        hub.checkIpNumProvider().add();
        QCOMPARE(checks, 2);
        hub.viewSizeProvider().setValue(QSizeF(300, 600)); // the dashboard state changes, the item stays
        QCOMPARE(checks, 2);

        hub.appSettingProvider().updateState([](AppSettingProps s) {
            s.dashboardWidgets.removeAll(DashboardWidget::networkDetection);
            return s;
        });
        hub.checkIpNumProvider().add();
        hub.checkIpNumProvider().add();
        // Raises of the counter while the item is removed start nothing.
        QCOMPARE(checks, 2);

        GlobalState hidden;
        Config start;
        start.appSetting.dashboardWidgets = {DashboardWidget::networkSpeed};
        hidden.setConfig(start);
        StateHub hiddenHub(hidden);
        int never = 0;
        CheckIpTrigger none(hiddenHub, [&never] { ++never; });
        hiddenHub.checkIpNumProvider().add();
        QCOMPARE(never, 0);
        hiddenHub.appSettingProvider().updateState([](AppSettingProps s) {
            s.dashboardWidgets.append(DashboardWidget::networkDetection);
            return s;
        });
        // Showing the item starts one check at once. The count is 1 and not 2, so the raise made
        // while it was hidden is not made up for separately.
        QCOMPARE(never, 1);
    }

    void colorSchemeSeed() {
        GlobalState state;
        Config start;
        // Clears any default primary colour before the hub is created, so that the fallback to the
        // accent colour is what gets tested.
        start.themeProps.primaryColor.reset();
        state.setConfig(start);
        StateHub hub(state);
        auto &light = hub.genColorSchemeProvider(Brightness::light);
        // No primary colour, no system palette: the accent colour seeds the scheme.
        QCOMPARE(state.accentColor(), 0xFF9FE870u);
        QCOMPARE(light.value(), colorSchemeFromSeed(0xFF9FE870u, Brightness::light, SchemeVariant::content));
        QCOMPARE(hub.genColorSchemeProvider(Brightness::dark).value().brightness, Brightness::dark);

        QSignalSpy spy(&light, &StateNode::changed);
        // Neither the theme mode nor pure black feeds the generated scheme. The provider is keyed
        // by brightness, so switching the mode does not alter the light scheme.
        hub.themeSettingProvider().update([](ThemeProps t) {
            t.themeMode = ThemeMode::light;
            t.pureBlack = true;
            return t;
        });
        QCOMPARE(spy.count(), 0);
        // Seed and variant change in one update, so the scheme is announced once, not once for
        // each field.
        hub.themeSettingProvider().update([](ThemeProps t) {
            t.primaryColor = 0xFF2196F3;
            t.schemeVariant = SchemeVariant::tonalSpot;
            return t;
        });
        QCOMPARE(spy.count(), 1);
        QCOMPARE(light.value(),
                 colorSchemeFromSeed(0xFF2196F3u, Brightness::light, SchemeVariant::tonalSpot));
    }

    // The assembled configuration arms the save, 3 s after the last change; an equal one (such
    // as a new profile list with the same profiles) saves nothing.
    void configStateArmsTheSave() {
        // Holds the preferences file, so the test writes nowhere else. It is declared first and
        // therefore removed last, after the objects that use the file.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        fakes::FakeSecretStore secrets;
        Preferences preferences(home.filePath(QStringLiteral("shared_preferences.json")), secrets);
        QVERIFY(preferences.isInit());
        // Shared between the saver and the test, which is how the test can ask whether a save is
        // pending without waiting for it.
        Debouncer debouncer;

        GlobalState state;
        Config start;
        Profile p;
        p.id = QStringLiteral("1");
        start.profiles = {p};
        state.setConfig(start);
        StateHub hub(state);
        ConfigSaver saver(hub, debouncer, preferences);
        QSignalSpy saved(&saver, &ConfigSaver::saved);

        // Deleting an unknown id and storing an equal copy of the settings both leave the
        // assembled configuration equal, so neither may arm the save.
        hub.profilesProvider().deleteProfileById(QStringLiteral("nobody"));
        hub.appSettingProvider().setValue(AppSettingProps(state.config().appSetting));
        QVERIFY(!debouncer.isPending(FunctionTag::savePreferences));

        hub.appSettingProvider().updateState([](AppSettingProps s) {
            s.autoRun = true;
            return s;
        });
        QVERIFY(debouncer.isPending(FunctionTag::savePreferences));
        QVERIFY(debouncer.remainingTime(FunctionTag::savePreferences) <= ConfigSaver::defaultDelay);
        // A later change restarts the wait; the save writes the configuration as it is then.
        hub.currentProfileIdProvider().setValue(QStringLiteral("1"));
        QCOMPARE(hub.configStateProvider().value(), state.config());
        // Two changes have been made, but nothing is written while the wait runs.
        QCOMPARE(saved.count(), 0);
        // Runs the event loop so that the debounce timer can fire. It returns as soon as the save
        // is reported; the 15 s are only the upper limit.
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 15000);
        QCOMPARE(saved.first().first().toBool(), true);

        const auto stored = fakes::waitFor(preferences.getConfig());
        // Two separate layers: the read itself succeeded, and it found a configuration. Both have
        // to be checked before the double dereference below.
        QVERIFY(stored.hasValue());
        QVERIFY(stored->has_value());
        // The first change and, below, the later one are both in the file after a single save, so
        // the saver wrote the configuration as of the end of the wait, not as of the moment it was
        // armed.
        QVERIFY((*stored)->appSetting.autoRun);
        QCOMPARE((*stored)->currentProfileId, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(**stored, state.config());
    }
};

// Runs on a QCoreApplication: the debounce timer and the signals need an event loop, but no test
// needs a window or a display.
QTEST_GUILESS_MAIN(TstDerivedProviders)
#include "tst_derived_providers.moc"
