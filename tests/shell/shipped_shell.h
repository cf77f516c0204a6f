// SPDX-License-Identifier: GPL-3.0-or-later
// The client's shell as the shipped window runs in it, for tests on a display: a private
// desktop below a temporary home, the desktop shell with its window service, the controller, the
// panel client and the start page's panel, and the application root. The shell's tray menu is a
// widget: the program runs a QApplication.
#pragma once

#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "desktop/desktop_shell.h"
#include "fakes/private_desktop.h"
#include "fakes/test_home.h"
#include "foundation/path.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "ui/application_state.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/process_panel.h"
#include "ui/registered_services.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

namespace ravik::testing {

// The start page's panel, ready at once: with a token held the shipped window opens on the home
// frame, without one on the sign-in screens.
class ReadyPanel : public PanelGate {
public:
    explicit ReadyPanel(bool loggedIn)
        : m_loggedIn(loggedIn) {}
    QCoro::Task<QString> loadTokenOnly() override { co_return QString(); }
    QCoro::Task<QString> init() override { co_return QString(); }
    [[nodiscard]] bool isReady() const override { return true; }
    [[nodiscard]] bool isLoggedIn() const override { return m_loggedIn; }

private:
    bool m_loggedIn;
};

// A panel client that has no configuration and reaches no server, signed in: its token kept in
// `secrets`. Null when the token could not be kept.
inline std::unique_ptr<V2BoardApi> signedInPanelClient(SecretStore &secrets) {
    V2BoardApi::Settings settings;
    settings.configSources = {};
    auto panel = std::make_unique<V2BoardApi>(settings, secrets, []() -> Expected<PreferenceStore *> {
        return unexpected(QStringLiteral("no store"));
    });
    if (!QCoro::waitFor(panel->saveToken(QStringLiteral("signed-in"))))
        return nullptr;
    return panel;
}

class ShippedShell {
public:
    ShippedShell() = default;
    ShippedShell(const ShippedShell &) = delete;
    ShippedShell &operator=(const ShippedShell &) = delete;
    ~ShippedShell() { stop(); }

    // Sets the shell up with `panel` as the process's panel client (none: one that has no
    // configuration and reaches no server) and `startupPanel` as what the start page asks.
    void start(std::shared_ptr<PanelGate> startupPanel, std::unique_ptr<V2BoardApi> panel = nullptr) {
        // The shell's folders and the link socket lie in the test's home; a second start run by
        // the test inherits them.
        fakes::usePrivateDesktop(m_home.path());
        setAppPath(AppPath(m_home.path(), QCoreApplication::applicationDirPath()));
        m_desktop = std::make_unique<DesktopShell>(globalState(), QCoreApplication::arguments());
        QCoro::waitFor(shell().window->init());
        m_controller = std::make_unique<AppController>(globalState(), coreController());
        globalState().setAppController(m_controller.get());
        ProcessPanel::use(std::move(panel));
        changeViewServices([startupPanel](ViewServices &views) { views.startupPanel = startupPanel; });
        m_root = std::make_unique<ApplicationState>(globalState(), stateHub(), coreController());
        ApplicationState::setInstance(m_root.get());
    }

    void stop() {
        if (!m_root)
            return;
        globalState().setAppController(nullptr);
        changeViewServices([](ViewServices &views) { views.startupPanel = nullptr; });
        ApplicationState::setInstance(nullptr);
        m_root.reset();
    }

    [[nodiscard]] DesktopShell &desktop() const { return *m_desktop; }
    [[nodiscard]] AppController &controller() const { return *m_controller; }
    [[nodiscard]] QString home() const { return m_home.path(); }

private:
    fakes::TestHome m_home;
    std::unique_ptr<DesktopShell> m_desktop;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<ApplicationState> m_root;
};

} // namespace ravik::testing
