// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the user centre's Quick tests (and its screenshot gallery) against the demo panel over real
// HTTPS: the process's panel client and sign-in state against a fresh demo panel for each test,
// protected storage in memory that can stall, the browser replaced by a recorder of the opened
// addresses, and a driver that pays at the panel as the user's browser would.
#include "account/v2board.h"
#include "demo_panel_driver.h"
#include "fakes/demo_panel.h"
#include "fakes/wait_for.h"
#include "held_clocks.h"
#include "panel/v2board_api.h"
#include "ui/ui_plugins.h"

#include <QQmlEngine>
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
        // Bounded: a function that failed may have left a sign-out or the panel held up.
        if (v2BoardProvider().state().isLoggedIn)
            QCoro::waitFor(v2BoardProvider().logoutWithin(std::chrono::seconds(10)));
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

class Setup : public testing::DemoPanelSetup {
    Q_OBJECT

public:
    Setup()
        : DemoPanelSetup("Ravik.UserCentreTest", "Ravik.UserCentreTest",
                         [] { return std::make_unique<Driver>(); }) {}

public Q_SLOTS:
    void applicationAvailable() {
        // The demo panel's own client version: the dashboard behind the tabs offers no update.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
        DemoPanelSetup::applicationAvailable();
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        DemoPanelSetup::qmlEngineAvailable(engine);
        qmlRegisterSingletonInstance("Ravik.UserCentreTest", 1, 0, "ToastClock", &m_toastClock);
        // A panel client from the start: the screen's first step never reaches the operator.
        if (!driver<Driver>().restartPanel(false))
            qFatal("the demo panel did not start");
    }

private:
    testing::ToastClock m_toastClock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_user_centre, Setup)

#include "tst_user_centre.moc"
