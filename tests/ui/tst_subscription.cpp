// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Quick tests of the subscription card, its actions, the notices and the reminders on the
// process's panel client and sign-in state, as the dashboard reaches them. Against the demo panel
// (a child process over real HTTPS on port 0); run as the screenshot gallery (RAVIK_SCREENS_DIR set),
// against a small fake panel whose account the QML side sets, so each plan state (valid,
// expiring, expired, permanent, traffic used up) can be pictured.
#include "account/v2board.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_secret_store.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "held_clocks.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "test_paths.h"
#include "ui/ui_plugins.h"
#include "ui/views/v2board/subscription/subscription_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQmlEngine>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace ravik;

namespace {

Json data(Json value) {
    Json answer = Json::object();
    answer["data"] = std::move(value);
    return answer;
}

// A panel that answers every route the dashboard calls from a table the QML side changes.
class Gallery : public testing::Gallery {
    Q_OBJECT

public:
    Gallery() {
        m_routes["/config.json"] = Json{
            {"endpoints", Json::array({Json{{"url", m_server.url(QString()).toString().toStdString()}}})}};
        m_routes["/api/v1/passport/auth/login"] = data(Json{{"auth_data", "GALLERY-TOKEN"}});
        m_routes["/api/v1/user/plan/fetch"] =
            data(Json::array({Json{{"id", 1},
                                   {"name", "Premium 100G"},
                                   {"month_price", 1500},
                                   {"year_price", 15000},
                                   {"transfer_enable", 100},
                                   {"content", "[{\"feature\":\"100 GB\",\"support\":true}]"}}}));
        m_routes["/api/v1/user/order/getPaymentMethod"] = data(Json::array());
        m_routes["/api/v1/user/notice/fetch"] = data(Json::array(
            {Json{{"id", 1},
                  {"title", "Service upgrade and new nodes in Tokyo and Singapore this week"},
                  {"content", "## New nodes\n\nWe added **four** nodes in *Tokyo* and *Singapore*.\n\n"
                              "- faster routes to Japan\n- lower delays in the evening\n\n"
                              "Read [the status page](https://example.com/status) for details."},
                  {"tags", Json::array({"公告"})}},
             Json{{"id", 2}, {"title", "Maintenance on Sunday"}, {"content", ""}}}));
        m_server.setHandler([this](const fakes::HttpExchange &exchange) {
            if (m_down)
                return fakes::FakeResponse::withMode(fakes::FakeResponse::Mode::close);
            const auto found = m_routes.find(exchange.path().toStdString());
            const Json body = found == m_routes.end() ? data(Json::object()) : found->second;
            return fakes::FakeResponse::json(QByteArray::fromStdString(body.dump()));
        });
    }

    [[nodiscard]] QUrl configUrl() const { return m_server.url(QStringLiteral("/config.json")); }

    // The account: its plan expires `expiresIn` seconds from now (0: never), `used` of `total`
    // bytes of traffic. Refreshes the sign-in state.
    Q_INVOKABLE void setAccount(double expiresIn, double used, double total) {
        const qint64 expiry = expiresIn == 0 ? 0 : QDateTime::currentSecsSinceEpoch() + qint64(expiresIn);
        m_routes["/api/v1/user/getSubscribe"] = data(Json{{"plan_id", 1},
                                                          {"expired_at", expiry},
                                                          {"u", qint64(used) / 4},
                                                          {"d", qint64(used) - qint64(used) / 4},
                                                          {"transfer_enable", qint64(total)},
                                                          {"email", "gallery@example.com"}});
        m_routes["/api/v1/user/info"] = data(Json{
            {"email", "gallery@example.com"}, {"plan_id", 1}, {"balance", 2500}, {"expired_at", expiry}});
        QCoro::waitFor(v2BoardProvider().refreshUserData());
    }

    // The panel closes every connection without a word, and the account is refreshed against it
    // (then failing); or it answers again, and the account is refreshed.
    Q_INVOKABLE void setPanelDown(bool down) {
        m_down = down;
        QCoro::waitFor(v2BoardProvider().refreshUserData());
    }

private:
    fakes::FakeHttpServer m_server;
    std::map<std::string, Json> m_routes;
    bool m_down = false;
};

class Fixture : public QObject {
    Q_OBJECT

public:
    // The addresses the notice dialog had opened, oldest first.
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    // The next dashboard is the run's first: its popup notice opens.
    Q_INVOKABLE static void forgetShownNotices() { SubscriptionModel::shownPopupNotices().clear(); }
    // Signs in with the e-mail (the demo password); true when it worked.
    Q_INVOKABLE bool signIn(const QString &email) {
        const QString password = testing::isGalleryRun()
                                     ? QStringLiteral("gallery")
                                     : QString::fromLatin1(fakes::DemoPanel::demoPassword);
        return fakes::waitFor(v2BoardProvider().login(email, password));
    }

    void build(const QUrl &configUrl) {
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        setPreferences(
            std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.json")), m_secrets));
        V2BoardApi::Settings settings;
        settings.configSources = {configUrl};
        ravik::testing::ProcessPanel::use(
            std::make_unique<V2BoardApi>(settings, m_secrets, [] { return preferences().store(); }));
        m_pages.emplace(m_opened);
    }

private:
    fakes::TestHome m_home;
    fakes::FakeSecretStore m_secrets;
    QStringList m_opened;
    std::optional<testing::RecordedPages> m_pages;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        // The demo panel's own client version: the dashboards offer no update.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
        if (testing::isGalleryRun()) {
            m_gallery = std::make_unique<Gallery>();
            m_fixture.build(m_gallery->configUrl());
            return;
        }
        // The payment icons come from the demo panel, through the QML engine's own client too.
        fakes::DemoPanel::trustDemoAuthority();
        m_panel = std::make_unique<fakes::DemoPanel>();
        if (!m_panel->start())
            qFatal("the demo panel did not start");
        m_fixture.build(m_panel->configUrl());
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.SubscriptionTest", 1, 0, "Fixture", &m_fixture);
        qmlRegisterSingletonInstance("Ravik.SubscriptionTest", 1, 0, "ToastClock", &m_toastClock);
        if (m_gallery)
            qmlRegisterSingletonInstance("Ravik.SubscriptionTest", 1, 0, "Gallery", m_gallery.get());
    }
    void cleanupTestCase() {
        m_gallery.reset();
        m_panel.reset();
    }

private:
    std::unique_ptr<Gallery> m_gallery;
    std::unique_ptr<fakes::DemoPanel> m_panel;
    Fixture m_fixture;
    testing::ToastClock m_toastClock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_subscription, Setup)
#include "tst_subscription.moc"
