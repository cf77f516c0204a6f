// SPDX-License-Identifier: GPL-3.0-or-later
// The observable state of the client: one notifier per slice of the configuration and of the
// application state, and the providers derived from them. It lives as long as the global state
// it mirrors; every provider is reached by its name.
#pragma once

#include "corelink/compute.h"
#include "foundation/color/color_scheme.h"
#include "state/providers/notifier.h"
#include "state/providers/view_models.h"

#include <QHash>
#include <map>
#include <memory>
#include <vector>

namespace ravik {

// What, when it changes, calls for the profile to be set up again: the current profile id, a
// slot that is always the empty text, the patch's DNS while the DNS override is on (none while it
// is off), and the append-system-DNS switch.
using NeedSetupState = VM4<std::optional<QString>, std::optional<QString>, std::optional<Dns>, bool>;

class StateHub : public QObject {
    Q_OBJECT

public:
    // Build it once the global state holds its start-up values. Direct writes to the global state
    // afterwards reach the notifiers too (as reload() would read them).
    explicit StateHub(GlobalState &globalState, QObject *parent = nullptr);
    ~StateHub() override;

    [[nodiscard]] GlobalState &globalState() const { return m_globalState; }
    [[nodiscard]] StateGraph &graph() { return m_graph; }

    // Reads every notifier's slice from the global state again, telling listeners of what
    // differs (for code that wrote the global state without a notifier).
    void reload();

    // ---- the configuration ----------------------------------------------------------------------
    RecordNotifier<AppSettingProps> &appSettingProvider() { return *m_appSetting; }
    RecordNotifier<WindowProps> &windowSettingProvider() { return *m_windowSetting; }
    ConfigNotifier<VpnProps> &vpnSettingProvider() { return *m_vpnSetting; }
    RecordNotifier<NetworkProps> &networkSettingProvider() { return *m_networkSetting; }
    ConfigNotifier<ThemeProps> &themeSettingProvider() { return *m_themeSetting; }
    ProfilesNotifier &profilesProvider() { return *m_profiles; }
    ConfigNotifier<std::optional<QString>> &currentProfileIdProvider() { return *m_currentProfileId; }
    ConfigNotifier<std::optional<DAV>> &appDAVSettingProvider() { return *m_appDAVSetting; }
    ConfigNotifier<bool> &overrideDnsProvider() { return *m_overrideDns; }
    ConfigNotifier<QList<HotKeyAction>> &hotKeyActionsProvider() { return *m_hotKeyActions; }
    ConfigNotifier<ProxiesStyle> &proxiesStyleSettingProvider() { return *m_proxiesStyleSetting; }
    ConfigNotifier<QList<Script>> &scriptsProvider() { return *m_scripts; }
    ConfigNotifier<QList<Rule>> &rulesProvider() { return *m_rules; }
    PatchClashConfigNotifier &patchClashConfigProvider() { return *m_patchClashConfig; }

    // ---- the application state ------------------------------------------------------------------
    AppStateNotifier<bool> &realTunEnableProvider() { return *m_realTunEnable; }
    LogsNotifier &logsProvider() { return *m_logs; }
    RequestsNotifier &requestsProvider() { return *m_requests; }
    ProvidersNotifier &providersProvider() { return *m_providers; }
    AppStateNotifier<Brightness> &systemBrightnessProvider() { return *m_systemBrightness; }
    TrafficsNotifier &trafficsProvider() { return *m_traffics; }
    AppStateNotifier<Traffic> &totalTrafficProvider() { return *m_totalTraffic; }
    AppStateNotifier<std::optional<QString>> &localIpProvider() { return *m_localIp; }
    AppStateNotifier<std::optional<qint64>> &runTimeProvider() { return *m_runTime; }
    AppStateNotifier<QSizeF> &viewSizeProvider() { return *m_viewSize; }
    AppStateNotifier<double> &sideWidthProvider() { return *m_sideWidth; }
    AppStateNotifier<bool> &initProvider() { return *m_init; }
    AppStateNotifier<PageLabel> &currentPageLabelProvider() { return *m_currentPageLabel; }
    CounterNotifier &sortNumProvider() { return *m_sortNum; }
    CounterNotifier &checkIpNumProvider() { return *m_checkIpNum; }
    AppStateNotifier<bool> &backBlockProvider() { return *m_backBlock; }
    LoadingNotifier &loadingProvider() { return *m_loading; }
    AppStateNotifier<qint64> &versionProvider() { return *m_version; }
    AppStateNotifier<QList<Group>> &groupsProvider() { return *m_groups; }
    DelayDataSourceNotifier &delayDataSourceProvider() { return *m_delayDataSource; }
    CoreStatusNotifier &coreStatusProvider() { return *m_coreStatus; }
    AppStateNotifier<ConnectionState> &connectionProvider() { return *m_connection; }

    // ---- derived, each created on first use ---------------------------------------------------
    Derived<double> &viewWidthProvider();
    // The view width minus the side bar.
    Derived<double> &contentWidthProvider();
    // Up to 600 mobile, up to 840 laptop, wider (or no number) desktop.
    Derived<ViewMode> &viewModeProvider();
    Derived<bool> &isMobileViewProvider();
    // Where in-app messages sit: 96 on this platform.
    Derived<double> &overlayTopOffsetProvider();
    // Whether the proxy runs (the run time is set); the per-second tick does not change it.
    Derived<bool> &isStartProvider();
    // The whole configuration as the fourteen configuration notifiers hold it.
    Derived<Config> &configStateProvider();
    // The groups the outbound mode shows, without current choices.
    Derived<GroupsState> &currentGroupsStateProvider();
    // The live settings the core takes without a new configuration.
    Derived<UpdateParams> &updateParamsProvider();
    Derived<ProxyState> &proxyStateProvider();
    Derived<TrayState> &trayStateProvider();
    Derived<DashboardState> &dashboardStateProvider();
    Derived<SelectedMap> &selectedMapProvider();
    Derived<std::optional<Profile>> &currentProfileProvider();
    Derived<VM2<double, TextScale>> &layoutChangeProvider();
    // The IP-check counter and whether the dashboard shows the network-detection item.
    Derived<VM2<qint64, bool>> &checkIpProvider();
    Derived<NeedSetupState> &needSetupProvider();
    Derived<VM2<bool, bool>> &autoSetSystemDnsStateProvider();
    Derived<VM3<bool, qint64, ProxiesSortType>> &needUpdateGroupsProvider();

    // ---- families, one instance per key -----------------------------------------------------
    // The key when it is a non-empty text, else the settings' test URL.
    Derived<QString> &getRealTestUrlProvider(const std::optional<QString> &testUrl = std::nullopt);
    // The delay to show for a proxy, in tens of milliseconds rounded half away from zero.
    Derived<std::optional<qint64>> &getDelayProvider(const QString &proxyName);
    Derived<std::optional<Profile>> &profileProvider(const QString &id);
    Derived<SelectedProxyState> &realSelectedProxyStateProvider(const QString &proxyName);
    // The scheme seeded by the theme's primary colour, or else the system accent colour.
    Derived<ColorScheme> &genColorSchemeProvider(Brightness brightness);
    // Starts computing the schemes of the theme setting as it stands on a worker thread, so that
    // the first read of the scheme providers finds them ready.
    void prepareColorSchemes();
    // The global state's set-up inputs for a profile id ("" for no current profile).
    Derived<SetupState> &setupStateProvider(const QString &profileId);

private:
    // The provider of that name, built on first use.
    template<class T, class Build>
    Derived<T> &provider(const QString &name, Build build);
    template<class T>
    Derived<T> &make(const QList<StateNode *> &inputs, std::function<T()> compute);
    // A node that picks one part of another node's value and changes only when that part does.
    template<class T, class N, class F>
    Derived<T> &select(N &input, F pick);
    // The colour that seeds the schemes for the theme's primary colour.
    [[nodiscard]] quint32 schemeSeed(const std::optional<qint64> &primaryColor) const;

    GlobalState &m_globalState;
    StateGraph m_graph;

    std::unique_ptr<RecordNotifier<AppSettingProps>> m_appSetting;
    std::unique_ptr<RecordNotifier<WindowProps>> m_windowSetting;
    std::unique_ptr<ConfigNotifier<VpnProps>> m_vpnSetting;
    std::unique_ptr<RecordNotifier<NetworkProps>> m_networkSetting;
    std::unique_ptr<ConfigNotifier<ThemeProps>> m_themeSetting;
    std::unique_ptr<ProfilesNotifier> m_profiles;
    std::unique_ptr<ConfigNotifier<std::optional<QString>>> m_currentProfileId;
    std::unique_ptr<ConfigNotifier<std::optional<DAV>>> m_appDAVSetting;
    std::unique_ptr<ConfigNotifier<bool>> m_overrideDns;
    std::unique_ptr<ConfigNotifier<QList<HotKeyAction>>> m_hotKeyActions;
    std::unique_ptr<ConfigNotifier<ProxiesStyle>> m_proxiesStyleSetting;
    std::unique_ptr<ConfigNotifier<QList<Script>>> m_scripts;
    std::unique_ptr<ConfigNotifier<QList<Rule>>> m_rules;
    std::unique_ptr<PatchClashConfigNotifier> m_patchClashConfig;

    std::unique_ptr<AppStateNotifier<bool>> m_realTunEnable;
    std::unique_ptr<LogsNotifier> m_logs;
    std::unique_ptr<RequestsNotifier> m_requests;
    std::unique_ptr<ProvidersNotifier> m_providers;
    std::unique_ptr<AppStateNotifier<Brightness>> m_systemBrightness;
    std::unique_ptr<TrafficsNotifier> m_traffics;
    std::unique_ptr<AppStateNotifier<Traffic>> m_totalTraffic;
    std::unique_ptr<AppStateNotifier<std::optional<QString>>> m_localIp;
    std::unique_ptr<AppStateNotifier<std::optional<qint64>>> m_runTime;
    std::unique_ptr<AppStateNotifier<QSizeF>> m_viewSize;
    std::unique_ptr<AppStateNotifier<double>> m_sideWidth;
    std::unique_ptr<AppStateNotifier<bool>> m_init;
    std::unique_ptr<AppStateNotifier<PageLabel>> m_currentPageLabel;
    std::unique_ptr<CounterNotifier> m_sortNum;
    std::unique_ptr<CounterNotifier> m_checkIpNum;
    std::unique_ptr<AppStateNotifier<bool>> m_backBlock;
    std::unique_ptr<LoadingNotifier> m_loading;
    std::unique_ptr<AppStateNotifier<qint64>> m_version;
    std::unique_ptr<AppStateNotifier<QList<Group>>> m_groups;
    std::unique_ptr<DelayDataSourceNotifier> m_delayDataSource;
    std::unique_ptr<CoreStatusNotifier> m_coreStatus;
    std::unique_ptr<AppStateNotifier<ConnectionState>> m_connection;

    // Reads the given notifiers' slices again after a direct write to the global state.
    void follow(const QList<std::function<void()>> &reloads);

    // Every notifier of the configuration and of the application state, for reload().
    QList<std::function<void()>> m_configReloads;
    QList<std::function<void()>> m_appStateReloads;

    // Derived nodes and selectors, in creation order (inputs before dependents).
    std::vector<std::unique_ptr<StateNode>> m_derived;
    QHash<QString, StateNode *> m_named; // the single providers and family instances by name
};

template<class T>
Derived<T> &StateHub::make(const QList<StateNode *> &inputs, std::function<T()> compute) {
    auto node = std::make_unique<Derived<T>>(m_graph, inputs, std::move(compute));
    Derived<T> &ref = *node;
    m_derived.push_back(std::move(node));
    return ref;
}

template<class T, class N, class F>
Derived<T> &StateHub::select(N &input, F pick) {
    return make<T>({&input}, [&input, pick] { return T(pick(input.value())); });
}

template<class T, class Build>
Derived<T> &StateHub::provider(const QString &name, Build build) {
    if (StateNode *known = m_named.value(name))
        return *static_cast<Derived<T> *>(known);
    Derived<T> &node = build();
    node.setObjectName(name);
    m_named.insert(name, &node);
    return node;
}

// The process-wide instance over globalState(), made at first use.
StateHub &stateHub();

} // namespace ravik
