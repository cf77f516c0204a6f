// SPDX-License-Identifier: GPL-3.0-or-later
// The shared half of a screen test's driver against the demo panel: the panel, started anew with
// its seeded state behind a new panel client; the protected storage that client keeps its token
// in; the browser replaced by a recorder of the opened addresses; and what the user does at the
// panel behind the client's back (pay an order, read the newest one). Also the set-up of a Quick
// test with such a driver.
#pragma once

#include "absent_core.h"
#include "demo_orders.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "fakes/test_home.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "test_paths.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ravik::testing {

class DemoPanelDriver : public QObject {
    Q_OBJECT

public:
    DemoPanelDriver() { m_pages.emplace(m_opened); }
    ~DemoPanelDriver() override {
        m_pages.reset();
        ProcessPanel::use();
    }

    // Turns a scenario of the panel on or off ("drop": connections closed unanswered).
    Q_INVOKABLE bool setScenario(const QString &name, bool on) {
        if (on)
            m_scenariosOn.insert(name);
        else
            m_scenariosOn.remove(name);
        return m_panel->setScenario(name, on);
    }
    // Lets go of whatever a test function held up, however it ended (a failed check leaves the
    // function where it was): protected storage answers again and every scenario is off.
    Q_INVOKABLE bool releaseStalls() {
        m_secrets.release();
        bool released = true;
        for (const QString &name : std::exchange(m_scenariosOn, {}))
            released = m_panel->setScenario(name, false) && released;
        return released;
    }
    // Closes every dialog and sheet still open in `item`'s window (one opened over the window
    // itself outlives the function's screens, and would take the next function's taps); how many
    // it closed.
    Q_INVOKABLE int closeDialogs(QQuickItem *item) {
        if (!item || !item->window())
            return 0;
        int closed = 0;
        for (QObject *popup : item->window()->contentItem()->findChildren<QObject *>()) {
            if (!popup->inherits("QQuickPopup") || popup->property("done") != QVariant(false))
                continue;
            if (QMetaObject::invokeMethod(popup, "finish", Q_ARG(QVariant, QVariant())))
                ++closed;
        }
        return closed;
    }
    Q_INVOKABLE bool secretsStalled() const { return m_secrets.isStalled(); }
    Q_INVOKABLE QStringList scenariosOn() const {
        return QStringList(m_scenariosOn.cbegin(), m_scenariosOn.cend());
    }
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    // Presses the pay button of the payment page, as the user's browser would.
    Q_INVOKABLE bool pay(const QString &pageUrl) { return payAtDemoPanel(pageUrl); }
    // The newest order of the demo user: {tradeNo, period, totalAmount, status} or null.
    Q_INVOKABLE QVariant lastOrder() { return newestOrder(); }
    Q_INVOKABLE int orderCount() { return testing::orderCount(); }

protected:
    // A new demo panel with its seeded state behind a new process-wide panel client, with no
    // address opened yet; the client, or null when the panel did not start.
    V2BoardApi *startPanel() {
        ProcessPanel::use();
        m_scenariosOn.clear();
        m_panel = std::make_unique<fakes::DemoPanel>();
        if (!m_panel->start())
            return nullptr;
        V2BoardApi::Settings settings;
        settings.configSources = {m_panel->configUrl()};
        V2BoardApi &client = ProcessPanel::use(std::make_unique<V2BoardApi>(
            settings, m_secrets, []() -> Expected<PreferenceStore *> { return preferences().store(); }));
        m_opened.clear();
        return &client;
    }

    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<fakes::DemoPanel> m_panel;
    QStringList m_opened;
    QSet<QString> m_scenariosOn;
    std::optional<RecordedPages> m_pages;
    // A sign-in's import fails at once instead of waiting for a core.
    AbsentCore m_core;
};

// The set-up of a Quick test whose driver is a DemoPanelDriver: the demo panel's authority
// trusted by the client's HTTP stack (not by the QML engine's own network access), a temporary
// home with preferences of its own, the driver (made once the application exists, gone at the
// end) and the galleries' helper as the singletons Driver and Gallery, and the process's panel
// client made before the first sign-in, so that the sign-in state starts signed out and loads
// nothing of its own.
class DemoPanelSetup : public QObject {
    Q_OBJECT

public:
    using MakeDriver = std::function<std::unique_ptr<DemoPanelDriver>()>;

    DemoPanelSetup(const char *driverUri, const char *galleryUri, MakeDriver makeDriver)
        : m_driverUri(driverUri)
        , m_galleryUri(galleryUri)
        , m_makeDriver(std::move(makeDriver)) {}

public Q_SLOTS:
    void applicationAvailable() {
        fakes::DemoPanel::trustDemoAuthority();
        setAppPath(AppPath(m_home.path(), binDir()));
        setPreferences(
            std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.json")), m_secrets));
        m_driver = m_makeDriver();
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance(m_driverUri, 1, 0, "Driver", m_driver.get());
        qmlRegisterSingletonInstance(m_galleryUri, 1, 0, "Gallery", &m_gallery);
        (void)ProcessPanel::client();
    }
    void cleanupTestCase() { m_driver.reset(); }

protected:
    template<class Driver>
    Driver &driver() {
        return static_cast<Driver &>(*m_driver);
    }

private:
    const char *m_driverUri;
    const char *m_galleryUri;
    MakeDriver m_makeDriver;
    fakes::TestHome m_home;
    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<DemoPanelDriver> m_driver;
    Gallery m_gallery;
};

} // namespace ravik::testing
