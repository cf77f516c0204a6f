// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Quick tests of the sign-in frame and the header row against the demo panel over real
// HTTPS: the panel client is pointed at the demo's remote configuration, the token kept in a fake
// protected store, pages "opened" into a list, and the code countdown read from a clock the tests
// move.
#include "absent_core.h"
#include "corelink/controller.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/test_home.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"
#include "ui/application_state.h"
#include "ui/ui_plugins.h"
#include "ui/widgets/dora_header/header_actions.h"
#include "verify_code.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Driver : public QObject {
    Q_OBJECT

public:
    fakes::DemoPanel *panel = nullptr;
    fakes::FakeSecretStore *secrets = nullptr;
    QStringList opened;
    bool panelStarted = false;

    Q_INVOKABLE bool isPanelRunning() const { return panelStarted && panel->isRunning(); }
    Q_INVOKABLE bool setScenario(const QString &name, bool on) { return panel->setScenario(name, on); }
    // The last code the panel sent to the address, or an empty text.
    Q_INVOKABLE QString emailCode(const QString &email) {
        return panel->emailCode(email).value_or(QString());
    }
    // Protected storage refuses every request (no keychain on the machine) or answers again.
    Q_INVOKABLE void setKeyringFailing(bool failing) { secrets->setFailing(failing); }
    Q_INVOKABLE QStringList openedUrls() const { return opened; }
    Q_INVOKABLE void clearOpened() { opened.clear(); }
    // Each test starts as a new run would, with no version offered yet.
    Q_INVOKABLE void forgetOfferedVersions() { AppUpdateCheck::forgetOfferedVersions(); }
    // The keys of the panel's version answer this build reads ("" as a build without them).
    Q_INVOKABLE void setUpdateFields(const QString &fields) {
        testing::changeViewServices([&fields](ViewServices &views) { views.updateFields = fields; });
    }
    Q_INVOKABLE QString panelBase() const { return panel->url(QString()).toString(); }

    // The countdown reads the test's clock from now on.
    Q_INVOKABLE void useTestClock(QObject *countdown) {
        auto *typed = qobject_cast<DoraCountdown *>(countdown);
        if (!typed)
            return;
        typed->setClock([this] { return m_now; });
        m_countdowns.append(typed);
    }
    Q_INVOKABLE void advanceClock(int milliseconds) {
        m_now += milliseconds;
        for (const QPointer<DoraCountdown> &countdown : std::as_const(m_countdowns))
            if (countdown)
                countdown->refresh();
    }

private:
    qint64 m_now = 1'000'000;
    QList<QPointer<DoraCountdown>> m_countdowns;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        fakes::DemoPanel::trustDemoAuthority();
        m_panelStarted = m_panel.start();
        m_driver.panel = &m_panel;
        m_driver.panelStarted = m_panelStarted;
        m_driver.secrets = &m_secrets;
        m_store.emplace(PreferenceStore::open(m_home.filePath(QStringLiteral("panel-prefs.json"))).value());
        V2BoardApi::Settings settings;
        settings.configSources = {m_panel.configUrl()};
        ravik::testing::ProcessPanel::use(std::make_unique<V2BoardApi>(
            settings, m_secrets, [this]() -> Expected<PreferenceStore *> { return &*m_store; }));
        m_pages.emplace(m_driver.opened, QUrl::FullyEncoded);
        // A sign-in's import fails at once instead of waiting for a core.
        m_core = std::make_unique<testing::AbsentCore>();
        m_root = std::make_unique<ApplicationState>(globalState(), stateHub(), m_core->controller());
        ApplicationState::setInstance(m_root.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UiTest", 1, 0, "Driver", &m_driver);
    }
    void cleanupTestCase() {
        m_pages.reset();
        m_root.reset();
        m_core.reset();
    }

private:
    fakes::TestHome m_home;
    fakes::DemoPanel m_panel;
    fakes::FakeSecretStore m_secrets;
    std::optional<PreferenceStore> m_store;
    bool m_panelStarted = false;
    Driver m_driver;
    std::optional<testing::RecordedPages> m_pages;
    std::unique_ptr<testing::AbsentCore> m_core;
    std::unique_ptr<ApplicationState> m_root;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_auth_screens, Setup)

#include "tst_auth_screens.moc"
