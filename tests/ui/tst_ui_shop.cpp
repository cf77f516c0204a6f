// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the shop's Quick tests (and its screenshot gallery) against the demo panel over real
// HTTPS: a fresh panel (and a signed-in panel client) for each test, the browser replaced by a
// recorder of the opened addresses, and a driver that pays or cancels an order at the panel as a
// user's browser or the panel's operator would.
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

#include <QQmlEngine>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Driver : public testing::DemoPanelDriver {
    Q_OBJECT

public:
    // A new demo panel with its seeded state, and the process's panel client signed in to it.
    Q_INVOKABLE bool restartPanel() {
        V2BoardApi *client = startPanel();
        if (!client || !fakes::waitFor(client->init()))
            return false;
        const V2BoardResult<QString> token =
            fakes::waitFor(client->login(QString::fromLatin1(fakes::DemoPanel::demoEmail),
                                         QString::fromLatin1(fakes::DemoPanel::demoPassword)));
        m_opened.clear();
        return token.hasValue();
    }
    // Cancels the order at the panel behind the client's back.
    Q_INVOKABLE bool cancelAtPanel(const QString &tradeNo) {
        return fakes::waitFor(testing::ProcessPanel::client().cancelOrder(tradeNo)).hasValue();
    }
    // The order's status at the panel, or -1.
    Q_INVOKABLE int orderStatus(const QString &tradeNo) {
        const V2BoardResult<qint64> status =
            fakes::waitFor(testing::ProcessPanel::client().checkOrderStatus(tradeNo));
        return status ? int(status.value()) : -1;
    }
    Q_INVOKABLE QVariant balance() {
        const V2BoardResult<V2BoardUserInfo> info =
            fakes::waitFor(testing::ProcessPanel::client().getUserInfo());
        return info ? QVariant(info.value().balance) : QVariant();
    }
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        setPreferences(
            std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.json")), m_secrets));
        m_driver = std::make_unique<Driver>();
        // The payment icons come from the demo panel, through the QML engine's own client.
        fakes::DemoPanel::trustDemoAuthority();
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.ShopTest", 1, 0, "Driver", m_driver.get());
        qmlRegisterSingletonInstance("Ravik.GalleryTest", 1, 0, "Gallery", &m_gallery);
        // The sign-in state exists before the client signs in, so it starts signed out and
        // loads nothing of its own.
        (void)testing::ProcessPanel::client();
    }
    void cleanupTestCase() { m_driver.reset(); }

private:
    QTemporaryDir m_home;
    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<Driver> m_driver;
    testing::Gallery m_gallery;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_shop, Setup)

#include "tst_ui_shop.moc"
