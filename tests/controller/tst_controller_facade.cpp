// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the QML tests of the controller's facade against the real stand-in core: the process's
// state and notifiers, an application controller over a core link to TarnixCore, and a profile
// whose group holds an HTTP node, a second node and DIRECT.
#include "common/path.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "core/controller.h"
#include "fakes/fake_origin.h"
#include "fakes/fake_proxies.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "providers/state_hub.h"
#include "state/global_state.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Ravik_ControllerPlugin)
Q_IMPORT_QML_PLUGIN(Ravik_StatePlugin)

namespace {

using namespace ravik;

// What the QML side reads of the set-up.
class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)

public:
    [[nodiscard]] bool ready() const { return m_ready; }
    // The requests the HTTP node carried, to show that a switch changed the route.
    Q_INVOKABLE int nodeRequests() const { return int(m_upstream.targets().size()); }

    void build() {
        m_shell = std::make_unique<fakes::FakeShell>(fakes::FakeShell::install());
        setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath()));
        if (!m_origin.listen() || !m_upstream.listen())
            return;
        m_origin.setBody("ok");

        CoreService::Options options;
        options.events = &m_events;
        options.corePath = ravik::testing::tarnixCoreProgram();
        options.replyTimeout = std::chrono::seconds(20);
        options.onFatal = [](const QString &) {};
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        m_service = std::make_unique<CoreService>(options);
        m_core = std::make_unique<CoreController>(*m_service);

        GlobalState &state = globalState();
        state.setCoreController(*m_core);
        state.setTickInterval(std::chrono::milliseconds(50));
        Config config = state.config();
        config.patchClashConfig.mixedPort = fakes::freePort();
        config.appSetting.testUrl = QStringLiteral("http://127.0.0.1:%1/probe").arg(m_origin.port());
        state.setConfig(config);

        m_controller = std::make_unique<AppController>(state, *m_core);
        m_controller->setSystemOperations(fakes::quietSystem());
        ProfileOperations operations;
        CoreController *core = m_core.get();
        operations.setupConfig = [core](ClashConfig patch,
                                        SetupState setup) -> QCoro::Task<Expected<QString>> {
            QByteArray yaml = QStringLiteral("mixed-port: %1\n").arg(patch.mixedPort).toUtf8();
            std::optional<Profile> profile;
            if (setup.profileId && !setup.profileId->isEmpty())
                profile = getProfile(globalState().config().profiles, *setup.profileId);
            if (profile) {
                QFile file(profile->filePath(appPath()));
                if (file.open(QIODevice::ReadOnly))
                    yaml += file.readAll();
            }
            QFile out(appPath().configFilePath());
            if (!out.open(QIODevice::WriteOnly) || out.write(yaml) != yaml.size())
                co_return unexpected(QStringLiteral("cannot write config.yaml"));
            out.close();
            SetupParams params;
            if (profile)
                params.selectedMap = profile->selectedMap;
            auto sending = core->setupConfig(params);
            const QString answer = co_await sending;
            co_return answer;
        };
        m_controller->setProfileOperations(operations);
        m_controller->setStateHub(&stateHub());
        state.setAppController(m_controller.get());
        m_view = std::make_unique<CoreEventView>(stateHub(), *m_core, *m_controller, m_events);

        QCoro::waitFor(m_controller->init());
        if (state.appState().coreStatus != CoreStatus::connected)
            return;

        // The profile: its file, then the profile made current, which applies it.
        Profile profile;
        profile.id = QStringLiteral("1");
        profile.label = QStringLiteral("Local");
        QDir().mkpath(appPath().profilesPath());
        QFile file(profile.filePath(appPath()));
        const QByteArray yaml =
            QStringLiteral("proxies:\n"
                           "  - {name: Up, type: http, server: 127.0.0.1, port: %1}\n"
                           "  - {name: Down, type: http, server: 127.0.0.1, port: %2}\n"
                           "proxy-groups:\n"
                           "  - {name: Proxy, type: select, proxies: [Up, Down, DIRECT]}\n"
                           "rules:\n  - MATCH,Proxy\n")
                .arg(m_upstream.port())
                .arg(fakes::freePort())
                .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size())
            return;
        file.close();
        stateHub().profilesProvider().setProfile(profile);
        stateHub().currentProfileIdProvider().setValue(profile.id);
        m_ready = true;
    }

    void tearDown() {
        if (m_core)
            QCoro::waitFor(m_core->destroy());
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<fakes::FakeShell> m_shell;
    fakes::FakeHttpOrigin m_origin;
    fakes::FakeHttpProxy m_upstream;
    CoreEventManager m_events;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_core;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreEventView> m_view;
    bool m_ready = false;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *) {
        m_fixture.build();
        qmlRegisterSingletonInstance("Ravik.ControllerTest", 1, 0, "Fixture", &m_fixture);
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

private:
    Fixture m_fixture;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_controller_facade, Setup)

#include "tst_controller_facade.moc"
