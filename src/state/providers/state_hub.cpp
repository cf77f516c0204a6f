// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/providers/state_hub.h"

#include <cmath>

namespace ravik {

namespace {

// A group as the tray and the mode's group list see it: no current choice anywhere, members by
// name and type only, so that the core moving an automatic group alone changes nothing.
Group withoutChoices(const Group &group) {
    // Starts from a full copy so that fields not touched below survive, among them the hidden flag
    // that the rule mode filter reads later.
    Group out = group;
    out.now = QString();
    // The members are rebuilt, not edited in place; the empty third field drops each member's own
    // current choice.
    out.all.clear();
    out.all.reserve(group.all.size());
    for (const Proxy &member : group.all)
        out.all.append(Proxy{member.name, member.type, QString()});
    return out;
}

} // namespace

// Creates the notifiers, which hold the values read from the global state. Derived providers are
// not made here but when their method is first called, and they take pointers to these notifiers,
// so the notifiers have to exist first.
StateHub::StateHub(GlobalState &globalState, QObject *parent)
    : QObject(parent)
    , m_globalState(globalState) {
    // Each notifier reads its first value from the global state here.
    const auto create = [&]<class N, class R, class T>(std::unique_ptr<N> &slot, T R::*field,
                                                       QList<std::function<void()>> &reloads) {
        // The member pointer tells the notifier which field of Config or AppState it stands for.
        slot = std::make_unique<N>(m_globalState, field, m_graph);
        // The closure keeps a bare pointer to the notifier. It stays valid because the slot
        // belongs to the hub, as the list does, and must not be filled a second time.
        reloads.append([n = slot.get()] { n->reload(); });
    };
    // Config and AppState notifiers go into separate lists, so that a change signal from one half
    // of the global state re-reads that half alone.
    const auto config = [&]<class N, class T>(std::unique_ptr<N> &slot, T Config::*field) {
        create(slot, field, m_configReloads);
    };
    const auto app = [&]<class N, class T>(std::unique_ptr<N> &slot, T AppState::*field) {
        create(slot, field, m_appStateReloads);
    };
    // A Config field added here also needs a dependency and an assignment in configStateProvider.
    config(m_appSetting, &Config::appSetting);
    config(m_windowSetting, &Config::windowProps);
    config(m_vpnSetting, &Config::vpnProps);
    config(m_networkSetting, &Config::networkProps);
    config(m_themeSetting, &Config::themeProps);
    config(m_profiles, &Config::profiles);
    config(m_currentProfileId, &Config::currentProfileId);
    config(m_appDAVSetting, &Config::dav);
    config(m_overrideDns, &Config::overrideDns);
    config(m_hotKeyActions, &Config::hotKeyActions);
    config(m_proxiesStyleSetting, &Config::proxiesStyle);
    config(m_scripts, &Config::scripts);
    config(m_rules, &Config::rules);
    config(m_patchClashConfig, &Config::patchClashConfig);

    // Runtime state, much of it changing often: a new log line or traffic sample re-reads this
    // list and leaves the configuration notifiers alone.
    app(m_realTunEnable, &AppState::realTunEnable);
    app(m_logs, &AppState::logs);
    app(m_requests, &AppState::requests);
    app(m_providers, &AppState::providers);
    app(m_systemBrightness, &AppState::brightness);
    app(m_traffics, &AppState::traffics);
    app(m_totalTraffic, &AppState::totalTraffic);
    app(m_localIp, &AppState::localIp);
    app(m_runTime, &AppState::runTime);
    app(m_viewSize, &AppState::viewSize);
    app(m_sideWidth, &AppState::sideWidth);
    app(m_init, &AppState::isInit);
    app(m_currentPageLabel, &AppState::pageLabel);
    app(m_sortNum, &AppState::sortNum);
    app(m_checkIpNum, &AppState::checkIpNum);
    app(m_backBlock, &AppState::backBlock);
    app(m_loading, &AppState::loading);
    app(m_version, &AppState::version);
    app(m_groups, &AppState::groups);
    app(m_delayDataSource, &AppState::delayMap);
    app(m_coreStatus, &AppState::coreStatus);
    app(m_connection, &AppState::connection);

    // Code that writes the global state directly is followed as if it had used the notifiers.
    connect(&m_globalState, &GlobalState::configChanged, this, [this] { follow(m_configReloads); });
    // Passing this as the context ends the connection together with the hub, so the lambda cannot
    // run on a destroyed object.
    connect(&m_globalState, &GlobalState::appStateChanged, this, [this] { follow(m_appStateReloads); });
}

// Both change signals of the global state end up here. A write made through a notifier is skipped,
// and what remains are direct writes, after which the whole list is read again because the signal
// does not say which field changed.
void StateHub::follow(const QList<std::function<void()>> &reloads) {
    if (m_globalState.inNotifierWrite())
        return;
    for (const auto &reload : reloads)
        reload();
}

// Nodes are removed from the back, last added first, an order that the container's own destructor
// does not promise. The notifiers are members and are destroyed after this body, so they are still
// there while the derived nodes go.
StateHub::~StateHub() {
    // Dependents go before the nodes they read.
    while (!m_derived.empty())
        m_derived.pop_back();
}

// Reads everything again, configuration first, without the check that follow() makes for writes by
// a notifier.
void StateHub::reload() {
    // std::as_const keeps the range-based for from detaching the implicitly shared QList, which
    // would copy it.
    for (const auto &reload : std::as_const(m_configReloads))
        reload();
    for (const auto &reload : std::as_const(m_appStateReloads))
        reload();
}

// The pattern of the providers below: a text key names the node, and the outer lambda builds it
// when the key is new. That lambda may capture everything by reference because it runs during the
// call.
Derived<double> &StateHub::viewWidthProvider() {
    return provider<double>(QStringLiteral("viewWidthProvider"), [&]() -> Derived<double> & {
        // The braces list the nodes whose change leads to a new computation. Whatever the function
        // reads from the hub's nodes belongs in that list, or a change to it goes unnoticed.
        auto &node = make<double>({m_viewSize.get()}, [this] { return m_viewSize->value().width(); });
        return node;
    });
}

Derived<double> &StateHub::contentWidthProvider() {
    return provider<double>(QStringLiteral("contentWidthProvider"), [&]() -> Derived<double> & {
        auto &viewWidth = viewWidthProvider();
        // With a view 1000 wide and a side width of 72 the content gets 928. A NaN width, which
        // viewModeProvider allows for, stays NaN here.
        auto &node = make<double>({&viewWidth, m_sideWidth.get()},
                                  [this, &viewWidth] { return viewWidth.value() - m_sideWidth->value(); });
        return node;
    });
}

Derived<ViewMode> &StateHub::viewModeProvider() {
    return provider<ViewMode>(QStringLiteral("viewModeProvider"), [&]() -> Derived<ViewMode> & {
        auto &viewWidth = viewWidthProvider();
        // Capturing the local reference by reference refers to the node itself, so it remains
        // valid after the builder has returned, for as long as the hub keeps the node.
        auto &node = make<ViewMode>({&viewWidth}, [&viewWidth] {
            const double width = viewWidth.value();
            // NaN compares false with both limits and would reach the last return anyway; the test
            // makes that choice explicit and keeps it if the comparisons are reordered.
            if (std::isnan(width))
                return ViewMode::desktop;
            // Both limits are inclusive: 600 is mobile, 601 and 840 are laptop, 841 is desktop.
            // The smaller limit has to be tested first, since 500 also satisfies the second test.
            if (width <= 600)
                return ViewMode::mobile;
            if (width <= 840)
                return ViewMode::laptop;
            return ViewMode::desktop;
        });
        return node;
    });
}

Derived<bool> &StateHub::isMobileViewProvider() {
    return provider<bool>(QStringLiteral("isMobileViewProvider"), [&]() -> Derived<bool> & {
        auto &viewMode = viewModeProvider();
        // Goes through the view mode and not the width, so the limit of 600 is written in one
        // place. A resize from 400 to 500 leaves both answers as they were.
        auto &node = make<bool>({&viewMode}, [&viewMode] { return viewMode.value() == ViewMode::mobile; });
        return node;
    });
}

Derived<double> &StateHub::overlayTopOffsetProvider() {
    return provider<double>(QStringLiteral("overlayTopOffsetProvider"), [&]() -> Derived<double> & {
        auto &node =
            make<double>({&isMobileViewProvider(), m_version.get(), m_viewSize.get()}, [] { return 96.0; });
        return node;
    });
}

Derived<bool> &StateHub::isStartProvider() {
    return provider<bool>(QStringLiteral("isStartProvider"), [&]() -> Derived<bool> & {
        // Being started means that a run time is present; its value does not matter, so a run time
        // of 0 counts as started.
        auto &node = make<bool>({m_runTime.get()}, [this] { return m_runTime->value().has_value(); });
        return node;
    });
}

Derived<Config> &StateHub::configStateProvider() {
    return provider<Config>(QStringLiteral("configStateProvider"), [&]() -> Derived<Config> & {
        // Puts the Config back together from its notifiers. The dependency list and the
        // assignments below must name the same fields: one missing from the list would go stale,
        // and one missing from the assignments would keep the default of a fresh Config.
        auto &node = make<Config>({m_appSetting.get(), m_profiles.get(), m_hotKeyActions.get(),
                                   m_currentProfileId.get(), m_overrideDns.get(), m_appDAVSetting.get(),
                                   m_networkSetting.get(), m_vpnSetting.get(), m_themeSetting.get(),
                                   m_proxiesStyleSetting.get(), m_windowSetting.get(),
                                   m_patchClashConfig.get(), m_scripts.get(), m_rules.get()},
                                  [this] {
                                      Config c;
                                      c.appSetting = m_appSetting->value();
                                      c.profiles = m_profiles->value();
                                      c.hotKeyActions = m_hotKeyActions->value();
                                      c.currentProfileId = m_currentProfileId->value();
                                      c.overrideDns = m_overrideDns->value();
                                      c.dav = m_appDAVSetting->value();
                                      c.networkProps = m_networkSetting->value();
                                      c.vpnProps = m_vpnSetting->value();
                                      c.themeProps = m_themeSetting->value();
                                      c.proxiesStyle = m_proxiesStyleSetting->value();
                                      c.windowProps = m_windowSetting->value();
                                      c.patchClashConfig = m_patchClashConfig->value();
                                      c.scripts = m_scripts->value();
                                      c.rules = m_rules->value();
                                      return c;
                                  });
        return node;
    });
}

Derived<GroupsState> &StateHub::currentGroupsStateProvider() {
    return provider<GroupsState>(
        QStringLiteral("currentGroupsStateProvider"), [&]() -> Derived<GroupsState> & {
            // Selecting the mode narrows the dependency: an edit to the port or the DNS part of
            // the same configuration leaves the mode equal and the group list alone.
            auto &mode = select<Mode>(*m_patchClashConfig, [](const ClashConfig &c) { return c.mode; });
            // The choices are removed in this intermediate node, before the list is compared, so a
            // group whose current member moved still yields an equal list.
            auto &groups = select<QList<Group>>(*m_groups, [](const QList<Group> &all) {
                QList<Group> out;
                out.reserve(all.size());
                for (const Group &g : all)
                    out.append(withoutChoices(g));
                return out;
            });
            auto &node = make<GroupsState>({&mode, &groups}, [&mode, &groups] {
                GroupsState state;
                // Direct mode leaves the list empty, global mode passes all groups on, hidden ones
                // and GLOBAL included, and rule mode filters. Given GLOBAL, a group A without a
                // hidden flag and a group B marked hidden, the three modes yield none, all three,
                // and A alone.
                switch (mode.value()) {
                case Mode::direct:
                    break;
                case Mode::global:
                    state.value = groups.value();
                    break;
                case Mode::rule:
                    // A group the core reports without the flag is shown.
                    for (const Group &g : groups.value())
                        if (!g.hidden.value_or(false) && g.name != QLatin1String("GLOBAL"))
                            state.value.append(g);
                    break;
                }
                return state;
            });
            return node;
        });
}

Derived<UpdateParams> &StateHub::updateParamsProvider() {
    return provider<UpdateParams>(QStringLiteral("updateParamsProvider"), [&]() -> Derived<UpdateParams> & {
        // Of the network settings only the route mode matters here, so toggling the system proxy
        // has no effect. The Clash configuration is taken whole, because updateParamsOf receives
        // all of it.
        auto &routeMode =
            select<RouteMode>(*m_networkSetting, [](const NetworkProps &n) { return n.routeMode; });
        auto &node = make<UpdateParams>({&routeMode, m_patchClashConfig.get()}, [this, &routeMode] {
            return updateParamsOf(m_patchClashConfig->value(), routeMode.value());
        });
        return node;
    });
}

Derived<ProxyState> &StateHub::proxyStateProvider() {
    return provider<ProxyState>(QStringLiteral("proxyStateProvider"), [&]() -> Derived<ProxyState> & {
        auto &isStart = isStartProvider();
        // The pair is read by position further down: a is the system proxy switch, b the bypass
        // list.
        auto &network = select<VM2<bool, QList<QString>>>(*m_networkSetting, [](const NetworkProps &n) {
            return VM2<bool, QList<QString>>{n.systemProxy, n.bypassDomain};
        });
        auto &port = select<qint64>(*m_patchClashConfig, [](const ClashConfig &c) { return c.mixedPort; });
        // The values are filled in by position, and the first two are both booleans: swapping the
        // started flag and the system proxy switch would still compile.
        auto &node = make<ProxyState>({&isStart, &network, &port}, [&isStart, &network, &port] {
            return ProxyState{isStart.value(), network.value().a, network.value().b, port.value()};
        });
        return node;
    });
}

Derived<TrayState> &StateHub::trayStateProvider() {
    return provider<TrayState>(QStringLiteral("trayStateProvider"), [&]() -> Derived<TrayState> & {
        auto &isStart = isStartProvider();
        // Separate from isStart, which looks at the run time: this one is true while the
        // connection state is exactly starting, so the tray can tell the two apart.
        auto &starting =
            select<bool>(*m_connection, [](ConnectionState c) { return c == ConnectionState::starting; });
        auto &systemProxy =
            select<bool>(*m_networkSetting, [](const NetworkProps &n) { return n.systemProxy; });
        // By position: a is the mode, b the mixed port, c the TUN switch. The assignments to the
        // tray state below rely on this order.
        auto &patch = select<VM3<Mode, qint64, bool>>(*m_patchClashConfig, [](const ClashConfig &c) {
            return VM3<Mode, qint64, bool>{c.mode, c.mixedPort, c.tun.enable};
        });
        // By position: a is autoLaunch, b the locale, c showTrayTitle. Since a and c are both
        // booleans, an exchange would go unnoticed by the compiler.
        auto &app =
            select<VM3<bool, std::optional<QString>, bool>>(*m_appSetting, [](const AppSettingProps &a) {
                return VM3<bool, std::optional<QString>, bool>{a.autoLaunch, a.locale, a.showTrayTitle};
            });
        // These groups carry no current choice, so the tray takes the chosen members from the
        // selected map of the current profile instead. Both are needed for its menus.
        auto &groups = currentGroupsStateProvider();
        auto &selectedMap = selectedMapProvider();
        auto &node =
            make<TrayState>({&isStart, &starting, &systemProxy, &patch, &app, &groups,
                             m_systemBrightness.get(), &selectedMap},
                            [this, &isStart, &starting, &systemProxy, &patch, &app, &groups, &selectedMap] {
                                TrayState t;
                                t.mode = patch.value().a;
                                t.port = patch.value().b;
                                t.tunEnable = patch.value().c;
                                t.autoLaunch = app.value().a;
                                t.locale = app.value().b;
                                t.showTrayTitle = app.value().c;
                                t.systemProxy = systemProxy.value();
                                t.isStart = isStart.value();
                                t.starting = starting.value();
                                t.brightness = m_systemBrightness->value();
                                // The first value() is the node's content, the second value is the
                                // list inside GroupsState.
                                t.groups = groups.value().value;
                                t.selectedMap = selectedMap.value();
                                return t;
                            });
        return node;
    });
}

Derived<DashboardState> &StateHub::dashboardStateProvider() {
    return provider<DashboardState>(
        QStringLiteral("dashboardStateProvider"), [&]() -> Derived<DashboardState> & {
            // Picking out the widget list keeps other application settings, such as the locale,
            // from touching the dashboard.
            auto &widgets = select<QList<DashboardWidget>>(
                *m_appSetting, [](const AppSettingProps &a) { return a.dashboardWidgets; });
            // The content width already has the side width taken off, so a change of the side
            // width alone also reaches the dashboard.
            auto &contentWidth = contentWidthProvider();
            auto &node = make<DashboardState>({&widgets, &contentWidth}, [&widgets, &contentWidth] {
                return DashboardState{widgets.value(), contentWidth.value()};
            });
            return node;
        });
}

Derived<std::optional<Profile>> &StateHub::currentProfileProvider() {
    return provider<std::optional<Profile>>(
        QStringLiteral("currentProfileProvider"), [&]() -> Derived<std::optional<Profile>> & {
            // Depends on the id and on the list, so both switching profiles and editing the
            // current one give a new result. Without an id no lookup is made.
            auto &node = make<std::optional<Profile>>({m_currentProfileId.get(), m_profiles.get()},
                                                      [this]() -> std::optional<Profile> {
                                                          const auto &id = m_currentProfileId->value();
                                                          if (!id)
                                                              return std::nullopt;
                                                          return getProfile(m_profiles->value(), *id);
                                                      });
            return node;
        });
}

Derived<SelectedMap> &StateHub::selectedMapProvider() {
    return provider<SelectedMap>(QStringLiteral("selectedMapProvider"), [&]() -> Derived<SelectedMap> & {
        // Without a current profile this is an empty map and not an empty optional, so the tray
        // and the proxy lookup need no case of their own for it.
        auto &node = select<SelectedMap>(currentProfileProvider(), [](const std::optional<Profile> &p) {
            return p ? p->selectedMap : SelectedMap();
        });
        return node;
    });
}

Derived<VM2<double, TextScale>> &StateHub::layoutChangeProvider() {
    using Value = VM2<double, TextScale>;
    return provider<Value>(QStringLiteral("layoutChangeProvider"), [&]() -> Derived<Value> & {
        auto &viewWidth = viewWidthProvider();
        // The whole TextScale is taken, switch included, so turning scaling off counts as a layout
        // change although the stored factor stays the same.
        auto &textScale = select<TextScale>(*m_themeSetting, [](const ThemeProps &t) { return t.textScale; });
        auto &node = make<Value>({&viewWidth, &textScale}, [&viewWidth, &textScale] {
            return Value{viewWidth.value(), textScale.value()};
        });
        return node;
    });
}

Derived<VM2<qint64, bool>> &StateHub::checkIpProvider() {
    using Value = VM2<qint64, bool>;
    return provider<Value>(QStringLiteral("checkIpProvider"), [&]() -> Derived<Value> & {
        // Reduces the dashboard state to one question, whether the network detection widget is
        // placed. Resizing the window or moving other widgets leaves the answer equal.
        auto &shown = select<bool>(dashboardStateProvider(), [](const DashboardState &d) {
            return d.dashboardWidgets.contains(DashboardWidget::networkDetection);
        });
        // The number makes the pair differ even while the widget stays in place, so raising it is
        // enough to reach those who watch this provider.
        auto &node = make<Value>({m_checkIpNum.get(), &shown}, [this, &shown] {
            return Value{m_checkIpNum->value(), shown.value()};
        });
        return node;
    });
}

Derived<NeedSetupState> &StateHub::needSetupProvider() {
    return provider<NeedSetupState>(QStringLiteral("needSetupProvider"), [&]() -> Derived<NeedSetupState> & {
        auto &dns = select<Dns>(*m_patchClashConfig, [](const ClashConfig &c) { return c.dns; });
        auto &appendSystemDns =
            select<bool>(*m_networkSetting, [](const NetworkProps &n) { return n.appendSystemDns; });
        auto &node =
            make<NeedSetupState>({m_currentProfileId.get(), m_overrideDns.get(), &dns, &appendSystemDns},
                                 [this, &dns, &appendSystemDns] {
                                     NeedSetupState s;
                                     s.a = m_currentProfileId->value();
                                     s.b = QString();
                                     // The DNS settings enter the state only while the override is
                                     // on. With it off, s.c keeps its initial value, so editing
                                     // the DNS part gives an equal state and asks for no new
                                     // set-up; turning the override on brings the edited settings
                                     // in.
                                     if (m_overrideDns->value())
                                         s.c = dns.value();
                                     s.d = appendSystemDns.value();
                                     return s;
                                 });
        return node;
    });
}

Derived<VM2<bool, bool>> &StateHub::autoSetSystemDnsStateProvider() {
    using Value = VM2<bool, bool>;
    return provider<Value>(QStringLiteral("autoSetSystemDnsStateProvider"), [&]() -> Derived<Value> & {
        auto &isStart = isStartProvider();
        auto &autoSet =
            select<bool>(*m_networkSetting, [](const NetworkProps &n) { return n.autoSetSystemDns; });
        // The first part needs both a started connection and TUN in actual use: started with TUN
        // off gives false. The user's setting travels beside it, so a watcher can tell an inactive
        // tunnel from a disabled option.
        auto &node = make<Value>({&isStart, m_realTunEnable.get(), &autoSet}, [this, &isStart, &autoSet] {
            return Value{isStart.value() && m_realTunEnable->value(), autoSet.value()};
        });
        return node;
    });
}

Derived<VM3<bool, qint64, ProxiesSortType>> &StateHub::needUpdateGroupsProvider() {
    using Value = VM3<bool, qint64, ProxiesSortType>;
    return provider<Value>(QStringLiteral("needUpdateGroupsProvider"), [&]() -> Derived<Value> & {
        // The page is reduced to whether it is the proxies page, so moving between two other pages
        // changes nothing, while entering or leaving this one does.
        auto &onProxies =
            select<bool>(*m_currentPageLabel, [](PageLabel page) { return page == PageLabel::proxies; });
        auto &sortType =
            select<ProxiesSortType>(*m_proxiesStyleSetting, [](const ProxiesStyle &s) { return s.sortType; });
        auto &node = make<Value>({&onProxies, m_sortNum.get(), &sortType}, [this, &onProxies, &sortType] {
            return Value{onProxies.value(), m_sortNum->value(), sortType.value()};
        });
        return node;
    });
}

Derived<QString> &StateHub::getRealTestUrlProvider(const std::optional<QString> &testUrl) {
    // The address is part of the key, so each distinct one gets a node of its own. The call
    // without an address has a key without brackets, and that is the node getDelayProvider uses as
    // its default.
    return provider<QString>(testUrl ? QStringLiteral("getRealTestUrlProvider(%1)").arg(*testUrl)
                                     : QStringLiteral("getRealTestUrlProvider"),
                             [&]() -> Derived<QString> & {
                                 // testUrl is captured by value: the node recomputes long after
                                 // the caller's argument is gone.
                                 auto &node = make<QString>({m_appSetting.get()}, [this, testUrl] {
                                     // An address that is given and not empty wins over the
                                     // setting. An empty one falls back to the setting just as a
                                     // missing one does.
                                     return testUrl && !testUrl->isEmpty() ? *testUrl
                                                                           : m_appSetting->value().testUrl;
                                 });
                                 return node;
                             });
}

// Resolves the name to a proxy and a test address, then looks the pair up in the delay map.
// Depending on all three sources means that a new choice in a group, another test address or a new
// result updates the delay shown.
Derived<std::optional<qint64>> &StateHub::getDelayProvider(const QString &proxyName) {
    return provider<std::optional<qint64>>(
        QStringLiteral("getDelayProvider(%1)").arg(proxyName), [&]() -> Derived<std::optional<qint64>> & {
            auto &testUrl = getRealTestUrlProvider();
            auto &selected = realSelectedProxyStateProvider(proxyName);
            auto &node = make<std::optional<qint64>>(
                {&testUrl, &selected, m_delayDataSource.get()},
                [this, &testUrl, &selected]() -> std::optional<qint64> {
                    const SelectedProxyState &s = selected.value();
                    // The test address that came with the resolved proxy goes first; the one from
                    // the settings fills in when it is missing or empty. The results are stored
                    // per address, so the wrong one would find nothing or another test's figure.
                    const QString url = s.testUrl && !s.testUrl->isEmpty() ? *s.testUrl : testUrl.value();
                    const DelayMap &delays = m_delayDataSource->value();
                    const auto byUrl = delays.constFind(url);
                    if (byUrl == delays.cend())
                        return std::nullopt;
                    // The resolved name is looked up, not the one asked for. An unknown address,
                    // an unknown proxy and an entry without a value all count as no delay known.
                    const auto stored = byUrl->constFind(s.proxyName);
                    if (stored == byUrl->cend() || !stored->has_value())
                        return std::nullopt;
                    // A failed test keeps its own mark (-1), apart from the 0 of a test under
                    // way, which rounding -1 would give.
                    if (**stored < 0)
                        return qint64(-1);
                    // Halves away from zero: 15 gives 2.
                    return qint64(std::llround(double(**stored) / 10.0));
                });
            return node;
        });
}

// Follows one fixed id, whereas currentProfileProvider follows whichever id is current. The id is
// copied into the selector because it is used again whenever the profile list changes.
Derived<std::optional<Profile>> &StateHub::profileProvider(const QString &id) {
    return provider<std::optional<Profile>>(
        QStringLiteral("profileProvider(%1)").arg(id), [&]() -> Derived<std::optional<Profile>> & {
            auto &node = select<std::optional<Profile>>(
                *m_profiles, [id](const QList<Profile> &profiles) { return getProfile(profiles, id); });
            return node;
        });
}

Derived<SelectedProxyState> &StateHub::realSelectedProxyStateProvider(const QString &proxyName) {
    return provider<SelectedProxyState>(
        QStringLiteral("realSelectedProxyStateProvider(%1)").arg(proxyName),
        [&]() -> Derived<SelectedProxyState> & {
            auto &selectedMap = selectedMapProvider();
            // Reads the groups as the core reports them, not the list of
            // currentGroupsStateProvider, where the current choices needed for the resolution have
            // been removed.
            auto &node =
                make<SelectedProxyState>({m_groups.get(), &selectedMap}, [this, &selectedMap, proxyName] {
                    return computeRealSelectedProxyState(proxyName, m_groups->value(), selectedMap.value());
                });
            return node;
        });
}

Derived<ColorScheme> &StateHub::genColorSchemeProvider(Brightness brightness) {
    // The brightness is part of the key, so the light and dark schemes are separate nodes and can
    // be in use side by side.
    return provider<ColorScheme>(QStringLiteral("genColorSchemeProvider(%1)").arg(json::enumText(brightness)),
                                 [&]() -> Derived<ColorScheme> & {
                                     using Seed = VM2<std::optional<qint64>, SchemeVariant>;
                                     // Only the primary colour and the variant enter the seed;
                                     // changing the text scale or the theme mode does not cause
                                     // the scheme to be generated again.
                                     auto &seed = select<Seed>(*m_themeSetting, [](const ThemeProps &t) {
                                         return Seed{t.primaryColor, t.schemeVariant};
                                     });
                                     auto &node = make<ColorScheme>({&seed}, [this, &seed, brightness] {
                                         return colorSchemeFromSeed(schemeSeed(seed.value().a), brightness,
                                                                    seed.value().b);
                                     });
                                     return node;
                                 });
}

// Presence decides, not the value: a stored colour of 0 is used as it is. The mask keeps the low
// 32 bits, so 0xFF112233 passes unchanged and -1 becomes 0xFFFFFFFF.
quint32 StateHub::schemeSeed(const std::optional<qint64> &primaryColor) const {
    // No system palette exists on this platform, so without a primary colour the accent colour
    // seeds the scheme.
    return primaryColor ? quint32(*primaryColor & 0xFFFFFFFF) : m_globalState.accentColor();
}

// Uses the same seed and variant as genColorSchemeProvider, so what is prepared matches what that
// provider asks for later. The two must be kept in step.
void StateHub::prepareColorSchemes() {
    const ThemeProps &theme = m_themeSetting->value();
    // The namespace is needed: inside this method the bare name would find the member function,
    // which takes no arguments.
    ravik::prepareColorSchemes(schemeSeed(theme.primaryColor), theme.schemeVariant);
}

// Created on the first call, when the constructor reads its values from the global state, and
// never deleted. The QML facades hold a reference to the hub and rely on it outliving them.
StateHub &stateHub() {
    static auto *instance = new StateHub(globalState());
    return *instance;
}

} // namespace ravik
