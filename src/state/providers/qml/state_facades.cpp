// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/providers/qml/state_facades.h"

namespace ravik {

namespace {

// The text getters below pass their enumerations through here, so QML compares strings.
// ConfigFacade::mode is the exception: it hands out the enumeration itself.
template<class E>
QString name(E value) {
    return json::enumName(value);
}

// E appears in the return type alone, so a caller has to name it, as in parse<ThemeMode>(mode).
// Text that matches no value is reported as an empty optional, which the caller must test before
// reading it.
template<class E>
std::optional<E> parse(const QString &text) {
    return json::enumFromText<E>(text.toStdString());
}

// The facades live as long as the process's state; QML must never delete them.
template<class F>
F *cppOwned(F *facade) {
    // A QML engine takes ownership of the singleton its factory returns unless it is told
    // otherwise. Without this call, destroying an engine would leave the static pointer in
    // create() dangling for the next one.
    QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
    return facade;
}

} // namespace

// ---- AppStateFacade ------------------------------------------------------------------------------

AppStateFacade::AppStateFacade(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    // Connects signal to signal: the facade keeps no copy of the state, so a notification just
    // makes QML call the getter again, which reads the hub. Asking the hub for a derived provider
    // here also builds it, so the node exists before QML first reads it.
    const auto relay = [this](StateNode &node, void (AppStateFacade::*signal)()) {
        connect(&node, &StateNode::changed, this, signal);
    };
    relay(hub.isStartProvider(), &AppStateFacade::isStartChanged);
    relay(hub.loadingProvider(), &AppStateFacade::loadingChanged);
    relay(hub.coreStatusProvider(), &AppStateFacade::coreStatusChanged);
    relay(hub.initProvider(), &AppStateFacade::isInitChanged);
    relay(hub.backBlockProvider(), &AppStateFacade::backBlockChanged);
    // Also the notification for isMobileView, which the hub derives from the view mode alone and
    // which therefore has no relay of its own.
    relay(hub.viewModeProvider(), &AppStateFacade::viewModeChanged);
    relay(hub.viewWidthProvider(), &AppStateFacade::viewWidthChanged);
    relay(hub.contentWidthProvider(), &AppStateFacade::contentWidthChanged);
    relay(hub.overlayTopOffsetProvider(), &AppStateFacade::overlayTopOffsetChanged);
    relay(hub.systemBrightnessProvider(), &AppStateFacade::brightnessChanged);
    relay(hub.currentPageLabelProvider(), &AppStateFacade::pageLabelChanged);
    relay(hub.versionProvider(), &AppStateFacade::versionChanged);
    relay(hub.realTunEnableProvider(), &AppStateFacade::realTunEnableChanged);
}

AppStateFacade *AppStateFacade::create(QQmlEngine *, QJSEngine *) {
    // Built on the first call and then shared: a later engine gets the same object, with its
    // connections already in place.
    static auto *instance = new AppStateFacade(stateHub());
    return cppOwned(instance);
}

bool AppStateFacade::isStart() const {
    return m_hub.isStartProvider().value();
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

qint64 AppStateFacade::version() const {
    return m_hub.versionProvider().value();
}
bool AppStateFacade::realTunEnable() const {
    return m_hub.realTunEnableProvider().value();
}
// QML cannot track what an invokable reads, so the change signal is turned into a new
// delayRevision, and a binding that reads both is evaluated again. No known delay gives an invalid
// QVariant, which keeps it apart from a delay of 0.
QVariant AppStateFacade::delay(const QString &proxyName) {
    auto &provider = m_hub.getDelayProvider(proxyName);
    // One connection per proxy ever asked for: the family keeps one provider per name.
    connect(&provider, &StateNode::changed, this, &AppStateFacade::bumpDelayRevision, Qt::UniqueConnection);
    const auto &value = provider.value();
    return value ? QVariant(*value) : QVariant();
}

// Has to stay a member function: Qt::UniqueConnection cannot recognise a repeated connection to a
// lambda. The counter says that some delay changed, not which one, so a binding on it is evaluated
// again for any proxy's change.
void AppStateFacade::bumpDelayRevision() {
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
    // There is one signal per provider, not per property: a changed autoLaunch also makes QML read
    // locale, testUrl and the other application settings again.
    relay(hub.appSettingProvider(), &ConfigFacade::appSettingChanged);
    relay(hub.patchClashConfigProvider(), &ConfigFacade::patchChanged);
    relay(hub.networkSettingProvider(), &ConfigFacade::networkChanged);
    relay(hub.overrideDnsProvider(), &ConfigFacade::overrideDnsChanged);
    relay(hub.proxiesStyleSettingProvider(), &ConfigFacade::proxiesStyleChanged);
    relay(hub.currentProfileIdProvider(), &ConfigFacade::currentProfileIdChanged);
}

ConfigFacade *ConfigFacade::create(QQmlEngine *, QJSEngine *) {
    static auto *instance = new ConfigFacade(stateHub());
    return cppOwned(instance);
}

// An unset locale reads as an empty text, because the property is a plain string.
QString ConfigFacade::locale() const {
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

QString ConfigFacade::currentProfileId() const {
    return m_hub.currentProfileIdProvider().value().value_or(QString());
}
bool ConfigFacade::setMode(Mode mode) {
    // QML can pass any integer as a Mode, and valueToKey gives null for one without a name.
    // Turning it away here keeps such a number out of the configuration, where the switch in
    // StateHub::currentGroupsStateProvider has no case for it.
    if (!QMetaEnum::fromType<Mode>().valueToKey(int(mode)))
        return false;
    // The function gets the current configuration, changes one field and returns the whole, so
    // port, TUN and DNS settings keep their values.
    m_hub.patchClashConfigProvider().update([&](ClashConfig patch) {
        patch.mode = mode;
        return patch;
    });
    return true;
}

// The text is stored as passed, without a check against the known languages. This always leaves
// the locale set; there is no way back to the unset state from here.
void ConfigFacade::setLocale(const QString &locale) {
    m_hub.appSettingProvider().update([&](AppSettingProps settings) {
        settings.locale = locale;
        return settings;
    });
}

// ---- ThemeFacade ---------------------------------------------------------------------------------

ThemeFacade::ThemeFacade(StateHub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub) {
    // All the theme properties come from one provider, so a single connection serves them.
    connect(&hub.themeSettingProvider(), &StateNode::changed, this, &ThemeFacade::themeChanged);
}

ThemeFacade *ThemeFacade::create(QQmlEngine *, QJSEngine *) {
    static auto *instance = new ThemeFacade(stateHub());
    return cppOwned(instance);
}

QString ThemeFacade::themeMode() const {
    return name(m_hub.themeSettingProvider().value().themeMode);
}

QString ThemeFacade::schemeVariant() const {
    return name(m_hub.themeSettingProvider().value().schemeVariant);
}
bool ThemeFacade::pureBlack() const {
    return m_hub.themeSettingProvider().value().pureBlack;
}

// Folds the switch and the factor into one number that QML can multiply by directly: a stored
// scale of 1.2 gives 1.2 while enabled and 1.0 while disabled, and the stored 1.2 is kept for
// later.
double ThemeFacade::textScale() const {
    const TextScale &scale = m_hub.themeSettingProvider().value().textScale;
    return scale.enable ? scale.scale : 1.0;
}

// The text is parsed before anything is written, so an unknown mode returns false and leaves the
// theme as it was, with no change signal.
bool ThemeFacade::setThemeMode(const QString &mode) {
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
