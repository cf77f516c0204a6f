// SPDX-License-Identifier: GPL-3.0-or-later
// The client's process entry.
#include "common/http/http_overrides.h"
#include "common/print.h"
#include "common/system/system.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "core/controller.h"
#include "l10n/app_localization_delegate.h"
#include "providers/state_hub.h"
#include "state/global_state.h"
#include "ui_plugins.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlError>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("raVIK"));

    // The state starts before the UI: configuration, language, the single-instance lock. The
    // shell services are the basic ones until the desktop shell installs its own.
    ravik::GlobalState &state = ravik::globalState();
    state.wireProcessServices();
    const int version = QCoro::waitFor(ravik::system().version());
    QCoro::waitFor(state.initApp(version));
    ravik::TarnixHttpOverrides::install();

    // The notifiers start from the global state as it stands after start-up.
    ravik::StateHub &hub = ravik::stateHub();

    // The language in effect: the stored choice resolved to one of the supported locales, and
    // switched at once whenever the setting changes.
    ravik::LocalizationScope localization;
    const auto followLanguage = [&localization, &state] {
        const std::optional<QLocale> chosen =
            ravik::utils().getLocaleForString(state.config().appSetting.locale);
        localization.setLocale(chosen.value_or(QLocale::system()));
    };
    followLanguage();
    QObject::connect(&hub.appSettingProvider(), &ravik::StateNode::changed, &app, followLanguage);

    QQmlApplicationEngine engine;
    // What the UI toolkit reports while building, laying out or painting goes to the log.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &error : warnings)
            ravik::commonPrint().log(QStringLiteral("exception: ") + error.description() +
                                         QStringLiteral(" stack: ") + error.url().toDisplayString() + u':' +
                                         QString::number(error.line()),
                                     ravik::LogLevel::warning);
    });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Ravik/UI/Application.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    // The controller drives the core beside the executable; the core-event view follows it from
    // the first frame to the end of the run.
    ravik::AppController controller(state, ravik::coreController());
    controller.setStateHub(&hub);
    state.setAppController(&controller);
    ravik::CoreEventView coreEvents(hub, ravik::coreController(), controller, ravik::coreEventManager());
    coreEvents.setForeground([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    auto starting = [](ravik::AppController &c, ravik::GlobalState &s) -> QCoro::Task<void> {
        co_await c.init();
        // App links are taken once the start-up has run to its end.
        if (s.appState().isInit)
            co_await c.initLink();
    }(controller, state);
    Q_UNUSED(starting)
    return QGuiApplication::exec();
}
