// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/qml/state_facades.h"

namespace ravik {

namespace {

template<class E>
QString name(E value) {
    return json::enumName(value);
}

template<class E>
std::optional<E> parse(const QString &text) {
    return json::enumFromText<E>(text.toStdString());
}

// An invalid QVariant reaches QML as undefined, so a missing text stays apart from an empty one,
// which arrives as "". The map builders below rely on this for their optional texts.
QVariant optionalText(const std::optional<QString> &text) {
    return text ? QVariant(*text) : QVariant();
}

QVariantMap trafficMap(const Traffic &t) {
    return {{QStringLiteral("up"), t.up}, {QStringLiteral("down"), t.down}};
}

// Builds a new copy on each call, groups and members in their stored order, so the cost grows with
// the total number of proxies. The result is a snapshot: QML sees later changes only by reading
// again. An absent `hidden` is sent as false, while absent texts stay undefined.
QVariantList groupList(const QList<Group> &groups) {
    QVariantList out;
    out.reserve(groups.size());
    for (const Group &g : groups) {
        QVariantList members;
        members.reserve(g.all.size());
        for (const Proxy &p : g.all)
            members.append(QVariantMap{{QStringLiteral("name"), p.name},
                                       {QStringLiteral("type"), p.type},
                                       {QStringLiteral("now"), optionalText(p.now)}});
        out.append(QVariantMap{{QStringLiteral("name"), g.name},
                               {QStringLiteral("type"), name(g.type)},
                               {QStringLiteral("now"), optionalText(g.now)},
                               {QStringLiteral("hidden"), g.hidden.value_or(false)},
                               {QStringLiteral("testUrl"), optionalText(g.testUrl)},
                               {QStringLiteral("icon"), g.icon},
                               {QStringLiteral("all"), members}});
    }
    return out;
}

QVariant profileMap(const std::optional<Profile> &profile) {
    // No profile gives undefined, not an empty map, so QML can test the value itself.
    if (!profile)
        return {};
    // Left invalid when there is no subscription info. The key is still in the map, with undefined
    // under it, so every profile map has the same keys.
    QVariant subscription;
    if (const auto &info = profile->subscriptionInfo)
        subscription = QVariantMap{{QStringLiteral("upload"), info->upload},
                                   {QStringLiteral("download"), info->download},
                                   {QStringLiteral("total"), info->total},
                                   {QStringLiteral("expire"), info->expire}};
    return QVariantMap{{QStringLiteral("id"), profile->id},
                       {QStringLiteral("label"), optionalText(profile->label)},
                       {QStringLiteral("url"), profile->url},
                       {QStringLiteral("currentGroupName"), optionalText(profile->currentGroupName)},
                       {QStringLiteral("lastUpdateDate"),
                        profile->lastUpdateDate ? QVariant(*profile->lastUpdateDate) : QVariant()},
                       {QStringLiteral("autoUpdate"), profile->autoUpdate},
                       {QStringLiteral("subscriptionInfo"), subscription}};
}

QVariantMap schemeMap(const ColorScheme &scheme) {
    QVariantMap out;
    // `fromRgba` keeps the alpha byte; building a QColor directly from the number would ignore it
    // and make each role opaque.
    for (const auto &[role, argb] : scheme.roles())
        out.insert(role, QColor::fromRgba(argb));
    return out;
}

// The facades live as long as the process's state; QML must never delete them.
template<class F>
F *cppOwned(F *facade) {
    // By default the QML engine owns what a singleton's `create` returns and would delete it along
    // with itself. The static pointer in `create` would then dangle and be handed to the next
    // engine.
    QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
    return facade;
}

} // namespace

// ---- AppStateFacade ------------------------------------------------------------------------------

AppStateFacade::AppStateFacade(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    // Joins a provider's `changed` straight to one of the facade's own signals. No value travels
    // with it: the signal tells QML to read again, and the getters below take the value from the
    // hub. The facade thus holds no copy of them that could go stale, but the hub must outlive it,
    // as `m_hub` is a reference.
    const auto relay = [this](StateNode &node, void (AppStateFacade::*signal)()) {
        connect(&node, &StateNode::changed, this, signal);
    };
    relay(hub.isStartProvider(), &AppStateFacade::isStartChanged);
    relay(hub.runTimeProvider(), &AppStateFacade::runTimeChanged);
    relay(hub.loadingProvider(), &AppStateFacade::loadingChanged);
    relay(hub.coreStatusProvider(), &AppStateFacade::coreStatusChanged);
    relay(hub.initProvider(), &AppStateFacade::isInitChanged);
    relay(hub.backBlockProvider(), &AppStateFacade::backBlockChanged);
    relay(hub.viewModeProvider(), &AppStateFacade::viewModeChanged);
    relay(hub.viewWidthProvider(), &AppStateFacade::viewWidthChanged);
    relay(hub.contentWidthProvider(), &AppStateFacade::contentWidthChanged);
    relay(hub.overlayTopOffsetProvider(), &AppStateFacade::overlayTopOffsetChanged);
    relay(hub.systemBrightnessProvider(), &AppStateFacade::brightnessChanged);
    relay(hub.currentPageLabelProvider(), &AppStateFacade::pageLabelChanged);
    relay(hub.trafficsProvider(), &AppStateFacade::trafficsChanged);
    relay(hub.totalTrafficProvider(), &AppStateFacade::totalTrafficChanged);
    relay(hub.localIpProvider(), &AppStateFacade::localIpChanged);
    relay(hub.versionProvider(), &AppStateFacade::versionChanged);
    relay(hub.realTunEnableProvider(), &AppStateFacade::realTunEnableChanged);
    relay(hub.groupsProvider(), &AppStateFacade::groupsChanged);
    relay(hub.currentGroupsStateProvider(), &AppStateFacade::currentGroupsChanged);
}

AppStateFacade *AppStateFacade::create(QQmlEngine *, QJSEngine *) {
    // Made on the first call and returned by later ones, so every QML engine gets the same object
    // and the engine arguments are not needed.
    static auto *instance = new AppStateFacade(stateHub());
    return cppOwned(instance);
}

bool AppStateFacade::isStart() const {
    return m_hub.isStartProvider().value();
}
QVariant AppStateFacade::runTime() const {
    // An absent run time becomes undefined, which QML can tell from 0.
    const auto &runTime = m_hub.runTimeProvider().value();
    return runTime ? QVariant(*runTime) : QVariant();
}
bool AppStateFacade::loading() const {
    return m_hub.loadingProvider().value();
}
QString AppStateFacade::coreStatus() const {
    return name(m_hub.coreStatusProvider().value());
}
bool AppStateFacade::isInit() const {
    return m_hub.initProvider().value();
}
bool AppStateFacade::backBlock() const {
    return m_hub.backBlockProvider().value();
}
QString AppStateFacade::viewMode() const {
    return name(m_hub.viewModeProvider().value());
}
bool AppStateFacade::isMobileView() const {
    return m_hub.isMobileViewProvider().value();
}
double AppStateFacade::viewWidth() const {
    return m_hub.viewWidthProvider().value();
}
double AppStateFacade::contentWidth() const {
    return m_hub.contentWidthProvider().value();
}
double AppStateFacade::overlayTopOffset() const {
    return m_hub.overlayTopOffsetProvider().value();
}
QString AppStateFacade::brightness() const {
    return name(m_hub.systemBrightnessProvider().value());
}
QString AppStateFacade::pageLabel() const {
    return name(m_hub.currentPageLabelProvider().value());
}

QVariantList AppStateFacade::traffics() const {
    QVariantList out;
    for (const Traffic &t : m_hub.trafficsProvider().value()->list())
        out.append(trafficMap(t));
    return out;
}

QVariantMap AppStateFacade::totalTraffic() const {
    return trafficMap(m_hub.totalTrafficProvider().value());
}
QVariant AppStateFacade::localIp() const {
    return optionalText(m_hub.localIpProvider().value());
}
qint64 AppStateFacade::version() const {
    return m_hub.versionProvider().value();
}
bool AppStateFacade::realTunEnable() const {
    return m_hub.realTunEnableProvider().value();
}
QVariantList AppStateFacade::groups() const {
    return groupList(m_hub.groupsProvider().value());
}
QVariantList AppStateFacade::currentGroups() const {
    // The provider's state is a wrapper whose `value` field is the list; the result has the same
    // form as that of `groups`.
    return groupList(m_hub.currentGroupsStateProvider().value().value);
}

// QML does not track what a method call reads, so a binding that calls this must also depend on
// the delay revision to be evaluated again. Asking for a delay subscribes to that proxy, so a
// proxy that was not asked for causes no revision change.
QVariant AppStateFacade::delay(const QString &proxyName) {
    // Repeated calls for one name meet the same provider, and `Qt::UniqueConnection` drops the
    // repeats: without it, ten calls would mean ten bumps for one change. It does not work with a
    // lambda as the slot, so `bumpDelayRevision` has to stay a member function.
    auto &provider = m_hub.getDelayProvider(proxyName);
    // One connection per proxy ever asked for: the family keeps one provider per name.
    connect(&provider, &StateNode::changed, this, &AppStateFacade::bumpDelayRevision, Qt::UniqueConnection);
    const auto &value = provider.value();
    return value ? QVariant(*value) : QVariant();
}

void AppStateFacade::bumpDelayRevision() {
    // Raised before the signal, so a handler already reads the new number. One counter serves all
    // proxies, so it does not tell whose delay changed.
    ++m_delayRevision;
    Q_EMIT delayRevisionChanged();
}

// ---- ConfigFacade --------------------------------------------------------------------------------

ConfigFacade::ConfigFacade(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    const auto relay = [this](StateNode &node, void (ConfigFacade::*signal)()) {
        connect(&node, &StateNode::changed, this, signal);
    };
    // Several getters share one provider: eight read the app settings, from `locale` to
    // `dashboardWidgets`, and `mode`, `mixedPort`, `tunEnable` and `allowLan` read the patch
    // configuration. Such a signal tells that something in the provider changed, not which field.
    relay(hub.appSettingProvider(), &ConfigFacade::appSettingChanged);
    relay(hub.patchClashConfigProvider(), &ConfigFacade::patchChanged);
    relay(hub.networkSettingProvider(), &ConfigFacade::networkChanged);
    relay(hub.overrideDnsProvider(), &ConfigFacade::overrideDnsChanged);
    relay(hub.proxiesStyleSettingProvider(), &ConfigFacade::proxiesStyleChanged);
    relay(hub.profilesProvider(), &ConfigFacade::profilesChanged);
    relay(hub.currentProfileIdProvider(), &ConfigFacade::currentProfileIdChanged);
    relay(hub.currentProfileProvider(), &ConfigFacade::currentProfileChanged);
    relay(hub.selectedMapProvider(), &ConfigFacade::selectedMapChanged);
}

ConfigFacade *ConfigFacade::create(QQmlEngine *, QJSEngine *) {
    static auto *instance = new ConfigFacade(stateHub());
    return cppOwned(instance);
}

QString ConfigFacade::locale() const {
    // An absent locale becomes "" here, not undefined, as the return type is a plain text; QML
    // cannot tell it from a stored empty text.
    return m_hub.appSettingProvider().value().locale.value_or(QString());
}
bool ConfigFacade::autoLaunch() const {
    return m_hub.appSettingProvider().value().autoLaunch;
}
bool ConfigFacade::autoRun() const {
    return m_hub.appSettingProvider().value().autoRun;
}
bool ConfigFacade::silentLaunch() const {
    return m_hub.appSettingProvider().value().silentLaunch;
}
bool ConfigFacade::minimizeOnExit() const {
    return m_hub.appSettingProvider().value().minimizeOnExit;
}
bool ConfigFacade::showTrayTitle() const {
    return m_hub.appSettingProvider().value().showTrayTitle;
}
QString ConfigFacade::testUrl() const {
    return m_hub.appSettingProvider().value().testUrl;
}

QStringList ConfigFacade::dashboardWidgets() const {
    QStringList out;
    for (DashboardWidget w : m_hub.appSettingProvider().value().dashboardWidgets)
        out.append(name(w));
    return out;
}

Mode ConfigFacade::mode() const {
    return m_hub.patchClashConfigProvider().value().mode;
}
qint64 ConfigFacade::mixedPort() const {
    return m_hub.patchClashConfigProvider().value().mixedPort;
}
bool ConfigFacade::tunEnable() const {
    return m_hub.patchClashConfigProvider().value().tun.enable;
}
bool ConfigFacade::allowLan() const {
    return m_hub.patchClashConfigProvider().value().allowLan;
}
bool ConfigFacade::systemProxy() const {
    return m_hub.networkSettingProvider().value().systemProxy;
}
QStringList ConfigFacade::bypassDomain() const {
    return m_hub.networkSettingProvider().value().bypassDomain;
}
bool ConfigFacade::overrideDns() const {
    return m_hub.overrideDnsProvider().value();
}
QString ConfigFacade::proxiesSortType() const {
    return name(m_hub.proxiesStyleSettingProvider().value().sortType);
}

QVariantList ConfigFacade::profiles() const {
    QVariantList out;
    for (const Profile &p : m_hub.profilesProvider().value())
        out.append(profileMap(p));
    return out;
}

QString ConfigFacade::currentProfileId() const {
    return m_hub.currentProfileIdProvider().value().value_or(QString());
}
QVariant ConfigFacade::currentProfile() const {
    return profileMap(m_hub.currentProfileProvider().value());
}

QVariantMap ConfigFacade::selectedMap() const {
    QVariantMap out;
    const SelectedMap &map = m_hub.selectedMapProvider().value();
    // Iterators are used because a range-for over a Qt map yields the values without their keys.
    // The result is a copy, so editing it in QML changes nothing in the hub.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

bool ConfigFacade::setMode(Mode mode) {
    // QML passes an enum as a plain number, so one outside `Mode` can arrive. It has no key in the
    // meta-enum and is refused before the state is touched.
    if (!QMetaEnum::fromType<Mode>().valueToKey(int(mode)))
        return false;
    // The lambda gets a copy of the whole configuration, changes one field and returns it, which
    // leaves the other fields as they were. `mode` is captured by reference, so the lambda must
    // not be run after this method returns.
    m_hub.patchClashConfigProvider().update([&](ClashConfig patch) {
        patch.mode = mode;
        return patch;
    });
    return true;
}

void ConfigFacade::setLocale(const QString &locale) {
    // Same copy, change and return as in `setMode`. An empty text is stored as a present locale,
    // not as an absent one.
    m_hub.appSettingProvider().update([&](AppSettingProps settings) {
        settings.locale = locale;
        return settings;
    });
}

// ---- ThemeFacade ---------------------------------------------------------------------------------

ThemeFacade::ThemeFacade(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    connect(&hub.themeSettingProvider(), &StateNode::changed, this, &ThemeFacade::themeChanged);
    // The scheme provider is a family keyed by brightness. Both members are joined, so `light` and
    // `dark` each have their own signal, whichever theme mode is set.
    connect(&hub.genColorSchemeProvider(Brightness::light), &StateNode::changed, this,
            &ThemeFacade::lightChanged);
    connect(&hub.genColorSchemeProvider(Brightness::dark), &StateNode::changed, this,
            &ThemeFacade::darkChanged);
}

ThemeFacade *ThemeFacade::create(QQmlEngine *, QJSEngine *) {
    static auto *instance = new ThemeFacade(stateHub());
    return cppOwned(instance);
}

QString ThemeFacade::themeMode() const {
    return name(m_hub.themeSettingProvider().value().themeMode);
}

QVariant ThemeFacade::primaryColor() const {
    const auto &color = m_hub.themeSettingProvider().value().primaryColor;
    // The low 32 bits of the stored number are read as ARGB: 4279312947 is 0xFF112233, so alpha
    // FF, red 11, green 22, blue 33. Without a colour the result is undefined.
    return color ? QVariant(QColor::fromRgba(quint32(*color & 0xFFFFFFFF))) : QVariant();
}

QString ThemeFacade::schemeVariant() const {
    return name(m_hub.themeSettingProvider().value().schemeVariant);
}
bool ThemeFacade::pureBlack() const {
    return m_hub.themeSettingProvider().value().pureBlack;
}

double ThemeFacade::textScale() const {
    const TextScale &scale = m_hub.themeSettingProvider().value().textScale;
    // With scaling off, a stored 1.3 stays in the settings but reads as 1.0 here, so QML can
    // multiply by the result without testing the switch.
    return scale.enable ? scale.scale : 1.0;
}

QVariantMap ThemeFacade::light() const {
    return schemeMap(m_hub.genColorSchemeProvider(Brightness::light).value());
}
QVariantMap ThemeFacade::dark() const {
    return schemeMap(m_hub.genColorSchemeProvider(Brightness::dark).value());
}

bool ThemeFacade::setThemeMode(const QString &mode) {
    // Parsed before the update, so an unknown name returns false and leaves the theme as it was.
    // The `*value` in the lambda is valid only because of this test.
    const auto value = parse<ThemeMode>(mode);
    if (!value)
        return false;
    m_hub.themeSettingProvider().update([&](ThemeProps theme) {
        theme.themeMode = *value;
        return theme;
    });
    return true;
}

} // namespace ravik
