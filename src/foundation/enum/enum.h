// SPDX-License-Identifier: GPL-3.0-or-later
// Every enumeration of the data model. Names come from the meta-object system (so QML and the
// text form see them); JSON texts that differ from the value name are given by EnumJson below.
#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <string_view>

namespace ravik {
Q_NAMESPACE
// Several enumerations share a value name ("error", "none"): QML reaches each value through its
// enumeration (Enums.Mode.global).
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class Mode { rule, global, direct };
Q_ENUM_NS(Mode)

enum class LogLevel { debug, info, warning, error, silent };
Q_ENUM_NS(LogLevel)

enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
Q_ENUM_NS(GroupType)

enum class ProxiesSortType { none, delay, name };
Q_ENUM_NS(ProxiesSortType)

enum class ViewMode { mobile, laptop, desktop };
Q_ENUM_NS(ViewMode)

enum class DnsMode { normal, fakeIp, redirHost, hosts };
Q_ENUM_NS(DnsMode)

enum class TunStack { gvisor, system, mixed };
Q_ENUM_NS(TunStack)

enum class RouteMode { bypassPrivate, config };
Q_ENUM_NS(RouteMode)

enum class FindProcessMode { always, off };
Q_ENUM_NS(FindProcessMode)

enum class GeodataLoader { standard, memconservative };
Q_ENUM_NS(GeodataLoader)

enum class ExternalControllerStatus { close, open };
Q_ENUM_NS(ExternalControllerStatus)

enum class RuleAction {
    DOMAIN,
    DOMAIN_SUFFIX,
    DOMAIN_KEYWORD,
    DOMAIN_REGEX,
    GEOSITE,
    IP_CIDR,
    IP_CIDR6,
    IP_SUFFIX,
    IP_ASN,
    GEOIP,
    SRC_GEOIP,
    SRC_IP_ASN,
    SRC_IP_CIDR,
    SRC_IP_SUFFIX,
    DST_PORT,
    SRC_PORT,
    IN_PORT,
    IN_TYPE,
    IN_USER,
    IN_NAME,
    PROCESS_PATH,
    PROCESS_PATH_REGEX,
    PROCESS_NAME,
    PROCESS_NAME_REGEX,
    UID,
    NETWORK,
    DSCP,
    RULE_SET,
    AND,
    OR,
    NOT,
    SUB_RULE,
    MATCH
};
Q_ENUM_NS(RuleAction)

enum class ActionMethod {
    message,
    initClash,
    getIsInit,
    forceGc,
    shutdown,
    validateConfig,
    updateConfig,
    getConfig,
    getProxies,
    changeProxy,
    getTraffic,
    getTotalTraffic,
    resetTraffic,
    asyncTestDelay,
    getConnections,
    closeConnections,
    resetConnections,
    closeConnection,
    getExternalProviders,
    getExternalProvider,
    updateGeoData,
    updateExternalProvider,
    sideLoadExternalProvider,
    startLog,
    stopLog,
    startListener,
    stopListener,
    getCountryCode,
    getMemory,
    crash,
    setupConfig,
    deleteFile,
    setState,
    startTun,
    stopTun,
    getRunTime,
    updateDns,
    getAndroidVpnOptions,
    getCurrentProfileName
};
Q_ENUM_NS(ActionMethod)

enum class CoreEventType { log, delay, request, loaded, crash };
Q_ENUM_NS(CoreEventType)

enum class CoreStatus { connecting, connected, disconnected };
Q_ENUM_NS(CoreStatus)

// The proxy's connection as every control shows it: a start asked for is `starting` until the
// proxy runs or the start ends; a stop is `stopping` while the core's answer to it is awaited.
enum class ConnectionState { stopped, starting, running, stopping };
Q_ENUM_NS(ConnectionState)

// JSON form is the number: success 0, error -1.
enum class ResultType { success, error };
Q_ENUM_NS(ResultType)

enum class AuthorizeCode { none, success, error };
Q_ENUM_NS(AuthorizeCode)

enum class WindowsHelperServiceStatus { none, presence, running };
Q_ENUM_NS(WindowsHelperServiceStatus)

enum class AccessControlMode { acceptSelected, rejectSelected };
Q_ENUM_NS(AccessControlMode)

enum class AccessSortType { none, name, time };
Q_ENUM_NS(AccessSortType)

enum class ProxiesType { tab, list };
Q_ENUM_NS(ProxiesType)

enum class ProxiesLayout { loose, standard, tight };
Q_ENUM_NS(ProxiesLayout)

enum class ProxyCardType { expand, shrink, min };
Q_ENUM_NS(ProxyCardType)

enum class ProxiesIconStyle { none, standard, icon };
Q_ENUM_NS(ProxiesIconStyle)

enum class HotAction { start, view, mode, proxy, tun };
Q_ENUM_NS(HotAction)

enum class KeyboardModifier { alt, capsLock, control, fn, meta, shift };
Q_ENUM_NS(KeyboardModifier)

enum class DashboardWidget {
    networkSpeed,
    outboundModeV2,
    outboundMode,
    trafficUsage,
    networkDetection,
    tunButton,
    vpnButton,
    systemProxyButton,
    intranetIp,
    memoryInfo
};
Q_ENUM_NS(DashboardWidget)

enum class PageLabel { dashboard, proxies, profiles };
Q_ENUM_NS(PageLabel)

enum class FunctionTag {
    updateClashConfig,
    updateGroups,
    addCheckIpNum,
    applyProfile,
    savePreferences,
    changeProxy,
    checkIp,
    updateDelay,
    autoLaunch,
    renderPause,
    loadedProvider
};
Q_ENUM_NS(FunctionTag)

enum class OverwriteType { standard, script };
Q_ENUM_NS(OverwriteType)

enum class OverrideRuleType { override, added };
Q_ENUM_NS(OverrideRuleType)

enum class RecoveryStrategy { compatible, override };
Q_ENUM_NS(RecoveryStrategy)

// Key type of the application state's query map, which stays empty.
enum class QueryTag { proxies };
Q_ENUM_NS(QueryTag)

// The platform's light or dark setting.
enum class Brightness { light, dark };
Q_ENUM_NS(Brightness)

enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)

// The nine variants of the Material dynamic-colour scheme.
enum class SchemeVariant {
    tonalSpot,
    fidelity,
    monochrome,
    neutral,
    vibrant,
    expressive,
    content,
    rainbow,
    fruitSalad
};
Q_ENUM_NS(SchemeVariant)

// JSON texts where they differ from the value names; `fallback` is the value an unknown text
// reads as, where the data model names one.
template<class E>
struct EnumJson {
    static constexpr bool custom = false;
};

template<>
struct EnumJson<DnsMode> {
    static constexpr bool custom = true;
    static constexpr std::array<std::string_view, 4> texts{"normal", "fake-ip", "redir-host", "hosts"};
};

template<>
struct EnumJson<ExternalControllerStatus> {
    static constexpr bool custom = true;
    static constexpr std::array<std::string_view, 2> texts{"", "127.0.0.1:9090"};
};

template<>
struct EnumJson<FindProcessMode> {
    static constexpr bool custom = false;
    static constexpr FindProcessMode fallback = FindProcessMode::always;
};

// The rule-line text of a rule type: the value name with "-" for every "_".
[[nodiscard]] QString ruleActionText(RuleAction action);
// True for the seven rule types that may carry the "src" and "no-resolve" flags.
[[nodiscard]] bool ruleActionHasParams(RuleAction action);

} // namespace ravik
