// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the user centre's Quick tests (and its screenshot gallery) against the demo panel over real
// HTTPS: the process's panel client and sign-in state against a fresh demo panel for each test,
// protected storage in memory that can stall, the browser replaced by a recorder of the opened
// addresses, and a driver that pays at the panel as the user's browser would.
#include "account/v2board.h"
#include "demo_panel_driver.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "panel/v2board_api.h"
#include "test_paths.h"
#include "ui/ui_plugins.h"

#include <QQmlEngine>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Driver : public testing::DemoPanelDriver {
    Q_OBJECT

public:
    // A new demo panel with its seeded state behind the process's panel client; with `signIn`
    // the demo account is signed in through the sign-in state.
    Q_INVOKABLE bool restartPanel(bool signIn) {
        m_secrets.release();
        if (v2BoardProvider().state().isLoggedIn)
            QCoro::waitFor(v2BoardProvider().logout());
        if (!startPanel())
            return false;
        return !signIn || this->signIn(QString::fromLatin1(fakes::DemoPanel::demoPassword));
    }
    // Signs the demo account in with `password`.
    Q_INVOKABLE bool signIn(const QString &password) {
        return fakes::waitFor(
            v2BoardProvider().login(QString::fromLatin1(fakes::DemoPanel::demoEmail), password));
    }
    // The panel's own address ("https://127.0.0.1:<port>").
    Q_INVOKABLE QString panelUrl() const { return m_panel->url(QString()).toString(); }
    // Protected storage holds every operation while stalled.
    Q_INVOKABLE void stallSecrets(bool stalled) {
        if (stalled)
            m_secrets.setStalled(true);
        else
            m_secrets.release();
    }
    // The panel client holds a token.
    Q_INVOKABLE bool tokenHeld() const { return testing::ProcessPanel::client().isLoggedIn(); }
    // Orders a month of the first plan, which the balance pays as far as it goes; the pending
    // order's trade number, or "" when refused.
    Q_INVOKABLE QString orderMonth() {
        const V2BoardResult<QString> trade = fakes::waitFor(
            testing::ProcessPanel::client().createOrder(std::nullopt, QStringLiteral("month_price"), 1));
        return trade ? *trade : QString();
    }
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        fakes::DemoPanel::trustDemoAuthority();
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        setPreferences(
            std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.json")), m_secrets));
        // The demo panel's own client version: the dashboard behind the tabs offers no update.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
        m_driver = std::make_unique<Driver>();
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UserCentreTest", 1, 0, "Driver", m_driver.get());
        qmlRegisterSingletonInstance("Ravik.UserCentreTest", 1, 0, "Gallery", &m_gallery);
        // Made before the first sign-in: it starts signed out and loads nothing of its own.
        (void)testing::ProcessPanel::client();
        // A panel client from the start: the screen's first step never reaches the operator.
        if (!m_driver->restartPanel(false))
            qFatal("the demo panel did not start");
    }
    void cleanupTestCase() { m_driver.reset(); }

private:
    QTemporaryDir m_home;
    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<Driver> m_driver;
    testing::Gallery m_gallery;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_user_centre, Setup)

#include "tst_user_centre.moc"
