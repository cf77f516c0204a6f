// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application_state.h"

#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "corelink/event.h"
#include "foundation/first_frame.h"
#include "foundation/print.h"
#include "foundation/utils.h"
#include "l10n/app_localization_delegate.h"
#include "l10n/locale_tag.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace ravik {

namespace {
QPointer<ApplicationState> &current() {
    static QPointer<ApplicationState> instance;
    return instance;
}

// The language in effect for the whole process.
LocalizationScope &localization() {
    static LocalizationScope scope;
    return scope;
}
} // namespace

ApplicationState::ApplicationState(GlobalState &state, StateHub &hub, CoreController &core, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_hub(hub)
    , m_core(core) {
    m_autoUpdateTimer.setSingleShot(true);
    m_autoUpdateTimer.setInterval(autoUpdateInterval);
    connect(&m_autoUpdateTimer, &QTimer::timeout, this,
            [this] { QCoro::connect(runAutoUpdate(), this, [] {}); });
    m_closeConnections = [this] { m_core.closeConnections(); };

    // The shell watches two values: the language (one field of the app settings) and the whole
    // theme setting. Any other setting leaves it as it is.
    connect(&m_hub.appSettingProvider(), &StateNode::changed, this, [this] {
        if (m_hub.appSettingProvider().value().locale != m_builtLocale)
            buildShell();
    });
    connect(&m_hub.themeSettingProvider(), &StateNode::changed, this, &ApplicationState::buildShell);
    buildShell();
}

ApplicationState::~ApplicationState() {
    if (current() == this)
        current() = nullptr;
    if (m_controller && m_state.appController() == m_controller.get())
        m_state.setAppController(nullptr);
}

void ApplicationState::setInstance(ApplicationState *instance) {
    current() = instance;
}

ApplicationState *ApplicationState::instance() {
    return current().data();
}

ApplicationState *ApplicationState::create(QQmlEngine *, QJSEngine *) {
    ApplicationState *state = current().data();
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QString ApplicationState::localeName() const {
    const std::optional<QLocale> chosen =
        utils().getLocaleForString(m_hub.appSettingProvider().value().locale);
    const LocaleTag resolved =
        AppLocalizationDelegate::resolve(LocaleTag::fromQLocale(chosen.value_or(QLocale::system())));
    return localeNameOf(resolved);
}

void ApplicationState::buildShell() {
    m_builtLocale = m_hub.appSettingProvider().value().locale;
    const std::optional<QLocale> chosen = utils().getLocaleForString(m_builtLocale);
    localization().setLocale(chosen.value_or(QLocale::system()));
    ++m_shellBuilds;
    Q_EMIT shellBuildsChanged();
}

void ApplicationState::initState() {
    autoUpdateProfilesTask();
    AppControllerServices services;
    services.hub = &m_hub;
    m_controller = std::make_unique<AppController>(m_state, m_core, std::move(services));
    m_state.setAppController(m_controller.get());
    m_coreEvents = std::make_unique<CoreEventView>(m_hub, m_core, *m_controller, coreEventManager());
    m_coreEvents->setForeground([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    if (!m_autoUpdateRun)
        m_autoUpdateRun = [this]() -> QCoro::Task<void> { co_await m_controller->autoUpdateProfiles(); };
}

void ApplicationState::startAfterFirstFrame(QQuickWindow *window) {
    FirstFrameGate &held = firstFrameGate();
    if (!window) {
        held.release();
        QCoro::connect(runStart(), this, [] {});
        return;
    }
    // A silent start keeps the window unmapped: there is no frame to wait for.
    if (!window->isVisible()) {
        held.release();
        QCoro::connect(runStart(), this, [] {});
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection] {
        disconnect(*connection);
        // What waited for the first frame goes first.
        firstFrameGate().release();
        QCoro::connect(runStart(), this, [] {});
    });
    // A window hidden or gone before it has drawn (a start into the tray) holds nothing back.
    connect(window, &QWindow::visibleChanged, &held, [](bool visible) {
        if (!visible)
            firstFrameGate().release();
    });
    connect(window, &QObject::destroyed, &held, &FirstFrameGate::release);
}

QCoro::Task<void> ApplicationState::runStart() {
    if (m_started || !m_controller)
        co_return;
    m_started = true;
    QPointer<ApplicationState> self(this);
    co_await m_controller->init();
    if (!self)
        co_return;
    // App links are taken once the start has run to its end.
    if (m_state.appState().isInit)
        co_await m_controller->initLink();
    if (self)
        Q_EMIT started();
}

void ApplicationState::autoUpdateProfilesTask() {
    if (!m_disposed)
        m_autoUpdateTimer.start();
}

QCoro::Task<void> ApplicationState::runAutoUpdate() {
    QPointer<ApplicationState> self(this);
    if (m_autoUpdateRun) {
        auto running = m_autoUpdateRun();
        co_await running;
    }
    // The next run is 1200 s after this one has ended, so runs never overlap.
    if (self)
        autoUpdateProfilesTask();
}

void ApplicationState::onConnectivityChanged(const QStringList &kinds) {
    if (!kinds.contains(QStringLiteral("vpn")) && m_closeConnections)
        m_closeConnections();
    if (!m_controller)
        return;
    QCoro::connect(m_controller->updateLocalIp(), this, [] {});
    m_controller->addCheckIpNumDebounce();
}

QCoro::Task<void> ApplicationState::dispose() {
    if (m_disposed)
        co_return;
    m_disposed = true;
    if (shell().linkManager)
        shell().linkManager->destroy();
    m_autoUpdateTimer.stop();
    // The controller's exit saves, puts the desktop's proxy back and ends the core, within the
    // quit's one bound (a second destroy does nothing).
    if (m_controller) {
        QPointer<ApplicationState> self(this);
        co_await m_controller->handleExit();
        if (!self)
            co_return;
    }
    co_await m_core.destroy();
}

} // namespace ravik
