// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/manager/managers.h"

#include "controller/app_controller.h"
#include "foundation/first_frame.h"
#include "foundation/print.h"
#include "foundation/request/detection_state.h"
#include "foundation/utils.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/providers/state_listeners.h"
#include "ui/application_state.h"
#include "ui/manager/window_header_state.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMetaEnum>
#include <QNetworkInformation>
#include <QPalette>
#include <QTimer>
#include <algorithm>

namespace ravik {

// Ties the window to the application's state. Provider changes, lifecycle changes and palette
// events arrive as Qt signals, a listener callback or filtered events, and leave as calls on the
// controller, the detection state or the root. The controller may be absent, so it is fetched at
// the moment of each call and the call is skipped when it is null. Network changes take a separate
// path: they only prompt a fresh reading of the interfaces, which is reduced to a list of kinds
// before it is passed on.
ThemeManagerState::ThemeManagerState(QObject *parent)
    : QObject(parent) {
    connect(&m_services.notifiers().themeSettingProvider(), &StateNode::changed, this,
            &ThemeManagerState::textScaleChanged);
}

double ThemeManagerState::clampTextScale(bool enable, double scale, double platformFactor) {
    // The limits hold for both sources: an enabled scale of 1.7 gives 1.4, while a disabled one is
    // ignored and a platform factor of 1.0 gives 1.0.
    return std::clamp(enable ? scale : platformFactor, 0.8, 1.4);
}

HotKeyManagerState::HotKeyManagerState(QObject *parent)
    : QObject(parent) {}

QString HotKeyManagerState::closeSequence() {
    // Portable text keeps the untranslated spelling of the keys, so the sequence reads the same in
    // every language.
    return QKeySequence(utils().controlSingleActivator()).toString(QKeySequence::PortableText);
}

void HotKeyManagerState::closeWindow() {
    WindowHeaderState::close();
}

double ThemeManagerState::topPadding(double top, double viewHeight) {
    // For a view 600 high the limit is 180: an inset of 200 becomes 20, one of 150 stays. The
    // fallback is a fixed 20, not the limit itself.
    return top > 0.3 * viewHeight ? 20.0 : top;
}

double ThemeManagerState::textScale() const {
    // The desktop has no text scale factor of its own beside its font size: 1.
    const TextScale &setting = m_services.notifiers().themeSettingProvider().value().textScale;
    return clampTextScale(setting.enable, setting.scale, 1.0);
}

void ThemeManagerState::reportViewSize(double width, double height) {
    if (AppController *c = m_services.appController())
        c->updateViewSize(QSizeF(width, height));
}

AppStateManagerState::AppStateManagerState(QObject *parent)
    : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &AppStateManagerState::lifecycleChanged);
    // A filter on the application object sees the events of other objects too, which is why
    // eventFilter() compares the watched object before it acts.
    qGuiApp->installEventFilter(this);
    // The desktop's colour-scheme preference, or its palette, as it changes.
    shell().appearance->setChangeListener([this] { updateBrightness(); });
    // The listener serves later changes; this call stores the brightness as it is now.
    updateBrightness();

    StateHub &hub = m_services.notifiers();
    // The trigger is owned here and ends with this object. Its callback captures nothing, so it
    // holds no pointer back to it.
    m_checkIp = std::make_unique<CheckIpTrigger>(hub, [] { detectionState().startCheck(); });
    // The controller is looked up when the signal comes, not when it is connected, so one that
    // appears later is still used. With this object as context, the connection ends with it.
    connect(&hub.configStateProvider(), &StateNode::changed, this, [this] {
        if (AppController *c = m_services.appController())
            c->savePreferencesDebounce();
    });
    connect(&hub.needUpdateGroupsProvider(), &StateNode::changed, this, [this] {
        if (AppController *c = m_services.appController())
            c->updateGroupsDebounce();
    });
}

AppStateManagerState::~AppStateManagerState() {
    // The listener captured this object, and the shell's appearance may outlive it: an empty one
    // takes its place so that no later change calls into a destroyed object.
    shell().appearance->setChangeListener({});
}

bool AppStateManagerState::eventFilter(QObject *watched, QEvent *event) {
    // The basic appearance reports no changes; a palette change is one.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        updateBrightness();
    // The palette event is only observed; passing it to the base lets its normal delivery go on.
    return QObject::eventFilter(watched, event);
}

void AppStateManagerState::updateBrightness() {
    // The provider is set before the controller is told, so that work started by the controller
    // finds the new brightness there.
    m_services.notifiers().systemBrightnessProvider().setValue(shell().appearance->brightness());
    if (AppController *c = m_services.appController())
        c->updateBrightness();
}

void AppStateManagerState::hovered() {
    // Drawing is never paused by this shell, so there is nothing to resume yet.
}

void AppStateManagerState::lifecycleChanged(Qt::ApplicationState state) {
    QString name;
    // A value outside these four leaves the name empty, and the log line then ends at the prefix.
    switch (state) {
    case Qt::ApplicationActive:
        name = QStringLiteral("resumed");
        break;
    case Qt::ApplicationInactive:
        name = QStringLiteral("inactive");
        break;
    case Qt::ApplicationHidden:
        name = QStringLiteral("hidden");
        break;
    case Qt::ApplicationSuspended:
        name = QStringLiteral("paused");
        break;
    }
    commonPrint().log(QStringLiteral("AppLifecycleState.") + name);
    // The zero timer puts the check off until control is back in the event loop, after this state
    // change has been delivered. It is dropped if this object goes first.
    if (state == Qt::ApplicationActive)
        QTimer::singleShot(0, this, [] { detectionState().tryStartCheck(); });
}

ConnectivityManagerState::ConnectivityManagerState(QObject *parent)
    : QObject(parent) {
    // Loading the back end asks the system's network service over the bus: not before the
    // first frame.
    firstFrameGate().whenShown(this, [this] {
        // Without a usable back end nothing is connected, and kinds are then reported only when
        // notifyChange() is called directly.
        if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
            QNetworkInformation *info = QNetworkInformation::instance();
            connect(info, &QNetworkInformation::reachabilityChanged, this,
                    &ConnectivityManagerState::notifyChange);
            connect(info, &QNetworkInformation::transportMediumChanged, this,
                    &ConnectivityManagerState::notifyChange);
        }
    });
}

QString ConnectivityManagerState::kindOf(QNetworkInterface::InterfaceType type, const QString &name) {
    // The name is tested before the type, so "wg0" is "vpn" whatever type the system gives it.
    // Only the beginning counts, hence the separate "utun" entry: "utun3" does not start with
    // "tun".
    for (const char *prefix : {"tun", "wg", "ppp", "utun", "tap"})
        if (name.startsWith(QLatin1StringView(prefix)))
            return QStringLiteral("vpn");
    switch (type) {
    case QNetworkInterface::Wifi:
        return QStringLiteral("wifi");
    case QNetworkInterface::Ethernet:
        return QStringLiteral("ethernet");
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ieee802154:
    case QNetworkInterface::SixLoWPAN:
        return QStringLiteral("mobile");
    case QNetworkInterface::Ppp:
        return QStringLiteral("vpn");
    default:
        return QStringLiteral("other");
    }
}

QStringList ConnectivityManagerState::connectionKinds(const QList<QNetworkInterface> &interfaces) {
    QStringList kinds;
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString kind = kindOf(iface.type(), iface.name());
        // Each kind is listed once, in the order first met: wlan0 (Wi-Fi), tun0 and wg0, all up,
        // give "wifi", "vpn".
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    if (kinds.isEmpty())
        kinds.append(QStringLiteral("none"));
    return kinds;
}

void ConnectivityManagerState::notifyChange() {
    // The interfaces are read afresh, whichever signal led here, so a change that raises both
    // signals reports the same way twice.
    const QStringList kinds = connectionKinds(QNetworkInterface::allInterfaces());
    Q_EMIT changed(kinds);
    if (ApplicationState *root = ApplicationState::instance())
        root->onConnectivityChanged(kinds);
}

} // namespace ravik
