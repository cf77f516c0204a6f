// SPDX-License-Identifier: GPL-3.0-or-later
// The one persisted settings record (Config) and its parts, with their defaults. The whole record
// is stored as one JSON text in the preference store.
#pragma once

#include "foundation/models/clash_config.h"
#include "foundation/models/profile.h"
#include "foundation/models/record.h"
#include "foundation/models/rule.h"

namespace ravik {

// The seven widgets a fresh dashboard shows.
[[nodiscard]] QList<DashboardWidget> defaultDashboardWidgets();

// Nothing, or any element that is not a widget's text, gives the whole default list.
[[nodiscard]] QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &j);

// Application settings.
struct AppSettingProps {
    std::optional<QString> locale = QStringLiteral("zh_CN");
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = QStringLiteral("https://www.gstatic.com/generate_204");
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RecoveryStrategy recoveryStrategy = RecoveryStrategy::compatible;
    bool showTrayTitle = true;

    static QList<DashboardWidget> readDashboardWidgets(const Json &j);

    RAVIK_RECORD(AppSettingProps, RAVIK_FIELD(locale),
                 RAVIK_FIELD(dashboardWidgets).read(&AppSettingProps::readDashboardWidgets),
                 RAVIK_FIELD(onlyStatisticsProxy), RAVIK_FIELD(autoLaunch), RAVIK_FIELD(silentLaunch),
                 RAVIK_FIELD(autoRun), RAVIK_FIELD(openLogs), RAVIK_FIELD(closeConnections),
                 RAVIK_FIELD(testUrl), RAVIK_FIELD(isAnimateToPage), RAVIK_FIELD(autoCheckUpdate),
                 RAVIK_FIELD(showLabel), RAVIK_FIELD(disclaimerAccepted), RAVIK_FIELD(crashlyticsTip),
                 RAVIK_FIELD(crashlytics), RAVIK_FIELD(minimizeOnExit), RAVIK_FIELD(hidden),
                 RAVIK_FIELD(developerMode), RAVIK_FIELD(recoveryStrategy), RAVIK_FIELD(showTrayTitle))
};

// The system proxy settings.
struct NetworkProps {
    bool systemProxy = true;
    QList<QString> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;

    static QList<QString> defaultBypassDomain();

    RAVIK_RECORD(NetworkProps, RAVIK_FIELD(systemProxy), RAVIK_FIELD(bypassDomain), RAVIK_FIELD(routeMode),
                 RAVIK_FIELD(autoSetSystemDns), RAVIK_FIELD(appendSystemDns))
};

// The per-application access list (stored only).
struct AccessControl {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    RAVIK_RECORD(AccessControl, RAVIK_FIELD(enable), RAVIK_FIELD(mode), RAVIK_FIELD(acceptList),
                 RAVIK_FIELD(rejectList), RAVIK_FIELD(sort), RAVIK_FIELD(isFilterSystemApp),
                 RAVIK_FIELD(isFilterNonInternetApp))
};

// The VPN settings (stored only).
struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControl accessControl;

    RAVIK_RECORD(VpnProps, RAVIK_FIELD(enable), RAVIK_FIELD(systemProxy), RAVIK_FIELD(ipv6),
                 RAVIK_FIELD(allowBypass), RAVIK_FIELD(dnsHijacking), RAVIK_FIELD(accessControl))
};

// The window's text scale; when off, the platform's factor applies.
struct TextScale {
    bool enable = false;
    double scale = 1.0;

    RAVIK_RECORD(TextScale, RAVIK_FIELD(enable), RAVIK_FIELD(scale))
};

// Colours are 32-bit ARGB values.
struct ThemeProps {
    std::optional<qint64> primaryColor; // the seed colour; none: the platform's accent
    QList<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::system;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    static QList<qint64> defaultPrimaryColors();
    // Nothing, or any failure inside, gives defaultThemeProps().
    static ThemeProps safeFromJson(const Json &j);

    RAVIK_RECORD(ThemeProps, RAVIK_FIELD(primaryColor), RAVIK_FIELD(primaryColors), RAVIK_FIELD(themeMode),
                 RAVIK_FIELD(schemeVariant), RAVIK_FIELD(pureBlack), RAVIK_FIELD(textScale))
};

// The theme used when none is stored or the stored one cannot be read. Unlike a theme read
// without "primaryColor", it has a seed colour.
[[nodiscard]] ThemeProps defaultThemeProps();

// The presentation of the proxy list.
struct ProxiesStyle {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;

    RAVIK_RECORD(ProxiesStyle, RAVIK_FIELD(type), RAVIK_FIELD(sortType), RAVIK_FIELD(layout),
                 RAVIK_FIELD(iconStyle), RAVIK_FIELD(cardType))
};

// The last window geometry, in logical pixels.
struct WindowProps {
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;

    RAVIK_RECORD(WindowProps, RAVIK_FIELD(width), RAVIK_FIELD(height), RAVIK_FIELD(top), RAVIK_FIELD(left))
};

// A WebDAV backup entry. The password never appears in the JSON or the text form: it lives in
// protected storage (see Preferences).
struct DAV {
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    RAVIK_RECORD(DAV, RAVIK_FIELD(uri).required(), RAVIK_FIELD(user).required(),
                 RAVIK_FIELD(password).noJson().hidden(), RAVIK_FIELD(fileName))
};

// One global hotkey; registered only with a key and at least one modifier.
struct HotKeyAction {
    HotAction action = HotAction::start;
    std::optional<qint64> key; // the USB HID usage code
    OrderedSet<KeyboardModifier> modifiers;

    RAVIK_RECORD(HotKeyAction, RAVIK_FIELD(action).required(), RAVIK_FIELD(key), RAVIK_FIELD(modifiers))
};

// A profile script, named by a profile's script overwrite.
struct Script {
    QString id;
    QString label;
    QString content;

    RAVIK_RECORD(Script, RAVIK_FIELD(id).required(), RAVIK_FIELD(label).required(),
                 RAVIK_FIELD(content).required())
};

// The first script with that id; none for no id.
[[nodiscard]] std::optional<Script> getScript(const QList<Script> &scripts, const std::optional<QString> &id);

// The whole persisted configuration. A default-built Config is the built-in default
// configuration, equal to one read from an empty JSON object.
struct Config {
    AppSettingProps appSetting;
    QList<Profile> profiles;
    QList<HotKeyAction> hotKeyActions;
    std::optional<QString> currentProfileId;
    bool overrideDns = false;
    std::optional<DAV> dav;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = defaultThemeProps();
    ProxiesStyle proxiesStyle;
    WindowProps windowProps;
    ClashConfig patchClashConfig;
    QList<Script> scripts;
    QList<Rule> rules;

    static ThemeProps readThemeProps(const Json &j);
    static std::optional<DAV> readDav(const Json &j);

    RAVIK_RECORD(Config, RAVIK_FIELD(appSetting), RAVIK_FIELD(profiles), RAVIK_FIELD(hotKeyActions),
                 RAVIK_FIELD(currentProfileId), RAVIK_FIELD(overrideDns),
                 RAVIK_FIELD(dav).read(&Config::readDav), RAVIK_FIELD(networkProps), RAVIK_FIELD(vpnProps),
                 RAVIK_FIELD(themeProps).read(&Config::readThemeProps), RAVIK_FIELD(proxiesStyle),
                 RAVIK_FIELD(windowProps), RAVIK_FIELD(patchClashConfig), RAVIK_FIELD(scripts),
                 RAVIK_FIELD(rules))

    // Rewrites the keys of earlier versions in `j`, then reads it.
    static Expected<Config> compatibleFromJson(Json j);

    // The profile named by currentProfileId; none when there is no such profile.
    [[nodiscard]] std::optional<Profile> currentProfile() const;
};

} // namespace ravik
