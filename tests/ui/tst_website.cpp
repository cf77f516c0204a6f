// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the website directory's Quick tests (and its screenshot gallery) against the demo panel's
// "/domain.json" over real HTTPS, with the preference store in a temporary home (reopened from
// its file for a restart), the browser replaced by a recorder, a loopback favicon service that
// answers one host and stalls the others, and, for the route test, the stand-in core started
// through the real controller after a sign-in.
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "fakes/test_home.h"
#include "foundation/http/http_overrides.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "gallery_support.h"
#include "panel/v2board_api.h"
#include "process_panel.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"
#include "ui/ui_plugins.h"
#include "ui/views/dora/website/website_directory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QQmlEngine>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtQuickTest>
#include <algorithm>

namespace {

using namespace ravik;

class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)
    Q_PROPERTY(QString panelSite READ panelSite CONSTANT)
    Q_PROPERTY(QString searchBase READ searchBase CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)

public:
    static constexpr const char *searchHost = "https://search.example";

    [[nodiscard]] bool ready() const { return m_ready; }
    // The address of the demo list's first entry (the panel's own site).
    [[nodiscard]] QString panelSite() const { return m_panel.url(QStringLiteral("/")).toString(); }
    [[nodiscard]] static QString searchBase() { return QString::fromLatin1(searchHost); }
    [[nodiscard]] static QString email() { return QString::fromLatin1(fakes::DemoPanel::demoEmail); }
    [[nodiscard]] static QString password() { return QString::fromLatin1(fakes::DemoPanel::demoPassword); }

    void build() {
        // The core's start asks for the runtime directory; without one Qt warns mid-test.
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        fakes::DemoPanel::trustDemoAuthority();
        setAppPath(AppPath(m_home.path(), ravik::testing::binDir()));
        restart();
        // Until tearDown, which puts back the set from before.
        m_registration.emplace(m_opened, QUrl::FullyEncoded);
        if (!m_panel.start())
            return;
        // A loopback name other than 127.0.0.1, so the process rule sends the fetch through the
        // mixed port while the proxy runs; the demo certificate is checked for "localhost".
        const QString alias = fakes::loopbackHostAlias();
        m_listHost = alias.isEmpty() ? QStringLiteral("127.0.0.1") : alias;
        WebsiteDirectory::Settings settings = WebsiteDirectory::defaultSettings();
        settings.listUrl =
            QUrl(QStringLiteral("https://%1:%2/domain.json").arg(m_listHost).arg(m_panel.port()));
        settings.peerVerifyName = QStringLiteral("localhost");
        m_favicons = std::make_unique<fakes::FakeHttpServer>();
        settings.services.faviconBase = m_favicons->url(QString()).toString();
        settings.services.searchBase = searchBase();
        testing::changeViewServices([&settings](ViewServices &views) { views.website = settings; });

        // Favicons: a picture for the panel's own host, nothing ever for the others.
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(QColor(0x42, 0x85, 0xF4));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        picture.save(&png, "PNG");
        const QByteArray pngBytes = png.data();
        m_favicons->setHandler([pngBytes](const fakes::HttpExchange &exchange) {
            const QUrlQuery query(QUrl(QString::fromUtf8(exchange.target)));
            if (query.queryItemValue(QStringLiteral("domain")) == u"127.0.0.1") {
                fakes::FakeResponse answer;
                answer.body = pngBytes;
                return answer.withHeader("Content-Type", "image/png");
            }
            return fakes::FakeResponse::withMode(fakes::FakeResponse::Mode::stall);
        });
        m_ready = true;
    }

    void tearDown() {
        if (m_controller)
            QCoro::waitFor(m_controller->updateStatus(false));
        if (m_coreStarted)
            QCoro::waitFor(coreController().destroy());
        TarnixHttpOverrides::uninstall();
        globalState().setAppController(nullptr);
        m_view.reset();
        m_controller.reset();
        m_shell.reset();
        m_registration.reset();
        m_panel.stop();
        m_favicons.reset();
    }

    // A new preference store over the same file: what the next start of the client reads.
    Q_INVOKABLE void restart() {
        setPreferences(
            std::make_unique<Preferences>(m_home.filePath(QStringLiteral("prefs.json")), m_secrets));
    }
    // Forgets the tags the user added and removed and the cached list: a first start.
    Q_INVOKABLE static bool forgetTags() {
        const Expected<PreferenceStore *> store = preferences().store();
        if (!store)
            return false;
        bool written = true;
        for (const char *key : {WebsiteDirectory::userTagsKey, WebsiteDirectory::hiddenTagsKey,
                                WebsiteDirectory::remoteCacheKey})
            written = (*store)->remove(QLatin1String(key)).result().ok() && written;
        return written;
    }
    // The stored list under a key, read back from the file.
    Q_INVOKABLE QStringList stored(const QString &key) const {
        Preferences fresh(m_home.filePath(QStringLiteral("prefs.json")),
                          const_cast<fakes::FakeSecretStore &>(m_secrets));
        const Expected<PreferenceStore *> store = fresh.store();
        return store ? (*store)->getStringList(key).value_or(QStringList()) : QStringList();
    }
    Q_INVOKABLE bool setScenario(const QString &name, bool on) { return m_panel.setScenario(name, on); }
    Q_INVOKABLE QStringList opened() const { return m_opened; }
    Q_INVOKABLE void clearOpened() { m_opened.clear(); }
    // Whether the favicon service was asked for this host.
    // The favicon service's address for the site.
    Q_INVOKABLE QString faviconUrl(const QString &site) const {
        return ravik::faviconUrl(site, 32, m_favicons->url(QString()).toString());
    }
    // How often the favicon service was asked for the host.
    Q_INVOKABLE int faviconAsks(const QString &host) const {
        const QByteArray query = "domain=" + host.toUtf8() + "&";
        return int(std::count_if(
            m_favicons->exchanges().cbegin(), m_favicons->exchanges().cend(),
            [&query](const fakes::HttpExchange &exchange) { return exchange.target.contains(query); }));
    }

    // Starts the stand-in core through the controller, with its log on at level info, and signs
    // in to the demo panel, whose import loads the demo nodes. True once the core is connected.
    Q_INVOKABLE bool startCore() {
        m_shell = std::make_unique<fakes::FakeShell>(fakes::FakeShell::install());
        V2BoardApi::Settings api;
        api.configSources = {m_panel.configUrl()};
        ravik::testing::ProcessPanel::use(
            std::make_unique<V2BoardApi>(api, m_secrets, [] { return preferences().store(); }));
        GlobalState &state = globalState();
        CoreController &core = coreController();
        state.setCoreController(core);
        Config config = state.config();
        config.patchClashConfig.mixedPort = fakes::freePort();
        config.patchClashConfig.logLevel = LogLevel::info;
        config.appSetting.openLogs = true;
        state.setConfig(config);
        m_controller = std::make_unique<AppController>(
            state, core,
            AppControllerServices{.hub = &stateHub(), .profiles = {}, .system = fakes::quietSystem()});
        state.setAppController(m_controller.get());
        m_view = std::make_unique<CoreEventView>(stateHub(), core, *m_controller, coreEventManager());
        m_coreStarted = true;
        // As the application does at start: the process-wide route rule follows the state.
        state.wireProcessServices();
        TarnixHttpOverrides::install();
        QCoro::waitFor(m_controller->init());
        return state.appState().coreStatus == CoreStatus::connected;
    }
    // Whether the core reports the demo panel's node group.
    Q_INVOKABLE bool hasDemoNodes() const {
        for (const Group &group : globalState().appState().groups)
            if (group.name == u"Demo" && !group.all.isEmpty())
                return true;
        return false;
    }
    // Switches the proxy on; true once it runs.
    Q_INVOKABLE bool startProxy() {
        QCoro::waitFor(m_controller->updateStatus(true));
        if (!QTest::qWaitFor([] { return stateHub().runTimeProvider().value().has_value(); }, 20000))
            return false;
        // Running, and the mixed port takes connections.
        const quint16 port = quint16(globalState().config().patchClashConfig.mixedPort);
        return QTest::qWaitFor(
            [port] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(1000);
            },
            20000);
    }
    // The core's log so far, for a failure message.
    Q_INVOKABLE QString coreLog() const {
        QStringList lines;
        for (const Log &log : stateHub().logsProvider().value()->list())
            lines << log.payload;
        return lines.join(u'\n');
    }
    // Whether the core's log shows a connection to the list's host and port.
    Q_INVOKABLE bool coreLoggedListFetch() const {
        const QString target = QStringLiteral("--> %1:%2").arg(m_listHost).arg(m_panel.port());
        for (const Log &log : stateHub().logsProvider().value()->list())
            if (log.payload.contains(target))
                return true;
        return false;
    }

private:
    fakes::TestHome m_home;
    fakes::FakeSecretStore m_secrets;
    fakes::DemoPanel m_panel;
    // Made once the application exists (the fixture itself is made before it).
    std::unique_ptr<fakes::FakeHttpServer> m_favicons;
    QString m_listHost;
    QStringList m_opened;
    std::optional<testing::RecordedPages> m_registration;
    std::unique_ptr<fakes::FakeShell> m_shell;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreEventView> m_view;
    bool m_coreStarted = false;
    bool m_ready = false;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_fixture.build();
        qmlRegisterSingletonInstance("Ravik.WebsiteTest", 1, 0, "Fixture", &m_fixture);
        qmlRegisterSingletonInstance("Ravik.GalleryTest", 1, 0, "Gallery", &m_gallery);
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

private:
    Fixture m_fixture;
    testing::Gallery m_gallery;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_website, Setup)

#include "tst_website.moc"
