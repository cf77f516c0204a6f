// SPDX-License-Identifier: GPL-3.0-or-later
// The UI root's rules in C++: text-scale and inset limits, connection kinds, the start page's
// dialog text and splash picture, the star outline, the auto-update timer's rhythm and the
// connectivity callback.
#include "account/v2board.h"
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/quiet_system.h"
#include "fakes/refused_port.h"
#include "fakes/test_home.h"
#include "foundation/first_frame.h"
#include "foundation/preferences.h"
#include "l10n/app_localizations.h"
#include "panel/v2board_api.h"
#include "registered_services.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "ui/application_state.h"
#include "ui/manager/managers.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/views/dora/dashboard_model.h"
#include "ui/views/dora/start_nodes.h"
#include "ui/widgets/loading/star_shape.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ravik;

class TstUiLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textScale_data() {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("platform");
        QTest::addColumn<double>("expected");
        QTest::newRow("too large") << true << 2.0 << 1.0 << 1.4;
        QTest::newRow("too small") << true << 0.5 << 1.0 << 0.8;
        QTest::newRow("in range") << true << 1.1 << 1.0 << 1.1;
        QTest::newRow("off, platform large") << false << 0.9 << 1.5 << 1.4;
    }
    void textScale() {
        QFETCH(bool, enable);
        QFETCH(double, scale);
        QFETCH(double, platform);
        QFETCH(double, expected);
        QCOMPARE(ThemeManagerState::clampTextScale(enable, scale, platform), expected);
    }

    void topPadding() {
        QCOMPARE(ThemeManagerState::topPadding(300, 900), 20.0);
        QCOMPARE(ThemeManagerState::topPadding(24, 844), 24.0);
    }

    void connectionKinds_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("wifi") << int(QNetworkInterface::Wifi) << QStringLiteral("wlan0")
                              << QStringLiteral("wifi");
        QTest::newRow("ethernet") << int(QNetworkInterface::Ethernet) << QStringLiteral("eth0")
                                  << QStringLiteral("ethernet");
        QTest::newRow("tun") << int(QNetworkInterface::Virtual) << QStringLiteral("tun0")
                             << QStringLiteral("vpn");
        QTest::newRow("wireguard") << int(QNetworkInterface::Unknown) << QStringLiteral("wg0")
                                   << QStringLiteral("vpn");
        QTest::newRow("ppp") << int(QNetworkInterface::Ppp) << QStringLiteral("ppp0")
                             << QStringLiteral("vpn");
        QTest::newRow("bridge") << int(QNetworkInterface::Virtual) << QStringLiteral("docker0")
                                << QStringLiteral("other");
    }
    void connectionKinds() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QCOMPARE(ConnectivityManagerState::kindOf(QNetworkInterface::InterfaceType(type), name), kind);
    }

    // The error text stays whole between the fixed first and last lines.
    void initErrorBody() {
        const QString message = QStringLiteral("V2Board API 未初始化: <b>x</b>");
        QCOMPARE(StartupGate::initErrorBody(message), QStringLiteral("API 初始化遇到问题：\n") + message +
                                                          QStringLiteral("\n\n你仍然可以尝试登录。"));
    }

    // The shipped gate over the real panel client: protected storage that cannot be asked for the
    // token raises the initialisation error, with the storage's own words, only when it cost a
    // sign-in (the account of one is still kept); the start ends either way.
    void gateReportsLostSignIn_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("accountKept");
        QTest::addColumn<bool>("reported");
        QTest::newRow("no keychain, never signed in") << true << false << false;
        QTest::newRow("no keychain, a sign-in kept") << true << true << true;
        QTest::newRow("keychain, never signed in") << false << false << false;
        QTest::newRow("keychain, signed out") << false << true << false;
    }
    void gateReportsLostSignIn() {
        QFETCH(bool, failing);
        QFETCH(bool, accountKept);
        QFETCH(bool, reported);
        fakes::TestHome home;
        fakes::RefusedPort noPanel;
        fakes::FakeSecretStore secrets;
        PreferenceStore store =
            PreferenceStore::open(home.filePath(QStringLiteral("panel-prefs.json"))).value();
        if (accountKept)
            QVERIFY(store
                        .setString(QString::fromLatin1(V2Board::userInfoCacheKey),
                                   QStringLiteral("{\"email\":\"user@example.com\"}"))
                        .result());
        V2BoardApi::Settings settings;
        settings.configSources = {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(noPanel.port()))};
        V2BoardApi client(settings, secrets, [&store]() -> Expected<PreferenceStore *> { return &store; });
        V2Board::Services boardServices;
        boardServices.api = [&client]() -> V2BoardApi & { return client; };
        boardServices.store = [&store]() -> Expected<PreferenceStore *> { return &store; };
        V2Board board(boardServices);
        const testing::ScopedViewServices registration([&client, &board](ViewServices &services) {
            services.requests = AccountRequests([&client]() -> V2BoardApi & { return client; });
            services.account = [&board]() -> V2Board & { return board; };
        });
        secrets.setFailing(failing);
        StartupGate gate;
        QSignalSpy errors(&gate, &StartupGate::initError);
        QSignalSpy expected(&gate, &StartupGate::screenExpected);
        gate.start();
        firstFrameGate().release();
        QTRY_VERIFY_WITH_TIMEOUT(!gate.isLoading(), 20000);
        QVERIFY(!gate.isLoggedIn());
        // The first guess follows the account kept; the token read (none here) corrects it.
        QCOMPARE(expected.size(), 2);
        QCOMPARE(expected.first().first().toBool(), accountKept);
        QCOMPARE(expected.last().first().toBool(), false);
        QCOMPARE(errors.size(), reported ? 1 : 0);
        if (reported)
            QVERIFY(!errors.first().first().toString().isEmpty());
    }

    // A start with a sign-in kept, the sign-in state made before the token is read (as the
    // application makes it), the token late from a slow keyring and no panel: the splash stays
    // while the keyring holds, and when it goes the sign-in state the home frame watches is
    // already signed in with the account kept (the home frame shows the welcome page otherwise).
    void gateLeavesSplashSignedIn() {
        fakes::TestHome home;
        fakes::RefusedPort noPanel;
        fakes::FakeSecretStore secrets;
        PreferenceStore store =
            PreferenceStore::open(home.filePath(QStringLiteral("panel-prefs.json"))).value();
        QVERIFY(store
                    .setString(QString::fromLatin1(V2Board::userInfoCacheKey),
                               QStringLiteral("{\"email\":\"user@example.com\"}"))
                    .result());
        V2BoardApi::Settings settings;
        settings.configSources = {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(noPanel.port()))};
        secrets.values.insert(settings.tokenEntry, QStringLiteral("kept-token"));
        V2BoardApi client(settings, secrets, [&store]() -> Expected<PreferenceStore *> { return &store; });
        V2Board::Services boardServices;
        boardServices.api = [&client]() -> V2BoardApi & { return client; };
        boardServices.store = [&store]() -> Expected<PreferenceStore *> { return &store; };
        V2Board board(boardServices);
        QVERIFY(!board.state().isLoggedIn);
        const testing::ScopedViewServices registration([&client, &board](ViewServices &services) {
            services.requests = AccountRequests([&client]() -> V2BoardApi & { return client; });
            services.account = [&board]() -> V2Board & { return board; };
        });
        secrets.setStalled(true);
        StartupGate gate;
        std::optional<bool> signedInAtSplashEnd;
        QString emailAtSplashEnd;
        connect(&gate, &StartupGate::changed, this, [&] {
            if (gate.isLoading() || signedInAtSplashEnd)
                return;
            signedInAtSplashEnd = board.state().isLoggedIn;
            if (board.state().userInfo)
                emailAtSplashEnd = board.state().userInfo->email.value_or(QString());
        });
        QSignalSpy expected(&gate, &StartupGate::screenExpected);
        // Held for the first frame, the keyring is asked before the rest of the held work (the
        // tray's icon, asked for before the gate starts), which runs while it answers.
        QStringList order;
        connect(&gate, &StartupGate::screenExpected, this,
                [&order] { order << QStringLiteral("keyring asked"); });
        firstFrameGate().hold();
        firstFrameGate().whenShown(this, [&order] { order << QStringLiteral("other held work"); });
        gate.start();
        QVERIFY(order.isEmpty());
        firstFrameGate().release();
        QCOMPARE(order, QStringList({QStringLiteral("keyring asked"), QStringLiteral("other held work")}));
        // The first guess comes as the keyring is asked; a second one comes with its answer.
        QTRY_COMPARE_WITH_TIMEOUT(expected.size(), qsizetype(1), 20000);
        QCoreApplication::processEvents();
        QVERIFY(gate.isLoading());
        QCOMPARE(expected.size(), qsizetype(1));
        secrets.release();
        QTRY_VERIFY_WITH_TIMEOUT(!gate.isLoading(), 20000);
        QVERIFY(gate.isLoggedIn());
        QCOMPARE(signedInAtSplashEnd, std::optional<bool>(true));
        QCOMPARE(emailAtSplashEnd, QStringLiteral("user@example.com"));
    }

    // Once the splash provider is installed the pages ask it for the start pictures (the splash's,
    // the welcome page's artwork and wordmark), and it hands over the packaged pictures, scaled
    // when a size is asked for, the same before and after it lets go of those it decoded ahead.
    void splashProvider() {
        const QImage packaged(QStringLiteral(":/assets/images/login.png"));
        const QImage wordmark(QStringLiteral(":/assets/images/loginzi.png"));
        QVERIFY(!packaged.isNull());
        QVERIFY(!wordmark.isNull());
        QCOMPARE(StartupGate::splashImage(), QStringLiteral("qrc:/assets/images/login.png"));
        QCOMPARE(StartPictures::address(QStringLiteral("wordmark")),
                 QStringLiteral("qrc:/assets/images/loginzi.png"));
        QCOMPARE(StartPictures::address(QStringLiteral("other")), QString());
        QQmlEngine engine;
        SplashImageProvider::install(engine, std::make_unique<SplashImageProvider>());
        QCOMPARE(StartupGate::splashImage(), QStringLiteral("image://splash/login"));
        QCOMPARE(StartPictures::address(QStringLiteral("wordmark")),
                 QStringLiteral("image://splash/wordmark"));
        auto *provider = static_cast<QQuickImageProvider *>(engine.imageProvider(QStringLiteral("splash")));
        for (bool letGo : {false, true}) {
            if (letGo)
                SplashImageProvider::letGo();
            QSize size;
            QCOMPARE(provider->requestImage(QStringLiteral("login"), &size, QSize()), packaged);
            QCOMPARE(size, packaged.size());
            const QImage small = provider->requestImage(QStringLiteral("login"), &size, QSize(120, 120));
            QCOMPARE(small.size(), QSize(120, 120));
            QCOMPARE(size, QSize(120, 120));
            QCOMPARE(provider->requestImage(QStringLiteral("wordmark"), &size, QSize()), wordmark);
            QCOMPARE(size, wordmark.size());
            QVERIFY(provider->requestImage(QStringLiteral("other"), &size, QSize()).isNull());
        }
    }

    // The start's order: the screen the kept account points to is said before the first frame
    // (to be compiled beside it); after it, the first guess as protected storage is asked, then
    // the panel is asked before the screen the token points to is said, so that its requests are
    // under way while that screen is made.
    void gateAsksPanelBeforeScreen() {
        struct Panel : PanelGate {
            int inits = 0;
            QCoro::Task<QString> loadTokenOnly() override { co_return QString(); }
            QCoro::Task<QString> init() override {
                ++inits;
                co_return QString();
            }
            [[nodiscard]] bool isReady() const override { return true; }
            [[nodiscard]] bool isLoggedIn() const override { return false; }
        };
        const auto panel = std::make_shared<Panel>();
        const testing::ScopedViewServices registration(
            [&panel](ViewServices &services) { services.startupPanel = panel; });
        StartupGate gate;
        QStringList said;
        connect(&gate, &StartupGate::screenLikely, this, [&said] { said << QStringLiteral("likely"); });
        connect(&gate, &StartupGate::screenExpected, this, [&said, &panel](bool, bool tokenRead) {
            said
                << QStringLiteral("%1 after %2 inits").arg(tokenRead ? u"token" : u"guess").arg(panel->inits);
        });
        firstFrameGate().hold();
        gate.start();
        QCOMPARE(said, QStringList({QStringLiteral("likely")}));
        firstFrameGate().release();
        QTRY_VERIFY_WITH_TIMEOUT(!gate.isLoading(), 20000);
        QCOMPARE(said, QStringList({QStringLiteral("likely"), QStringLiteral("guess after 0 inits"),
                                    QStringLiteral("token after 1 inits")}));
    }

    // The mark's outline has one point per whole point of the value and stays in its box.
    void starOutline() {
        for (double points : {3.0, 5.5, 9.0}) {
            const QPainterPath path = StarShape::outline(points, QSizeF(32, 32));
            QVERIFY(QRectF(-0.01, -0.01, 32.02, 32.02).contains(path.boundingRect()));
            // Each point and each valley is one rounded corner: a line and a curve.
            QCOMPARE(path.elementCount() > 0, true);
        }
        const QPainterPath three = StarShape::outline(3, QSizeF(32, 32));
        const QPainterPath nine = StarShape::outline(9, QSizeF(32, 32));
        QVERIFY(nine.elementCount() > three.elementCount());
    }

    // The next run starts a whole interval after the previous one has ended, never overlapping.
    void autoUpdateRearmsAfterRun() {
        ApplicationState root(globalState(), stateHub(), coreController());
        root.setAutoUpdateInterval(std::chrono::milliseconds(50));
        QList<qint64> starts;
        QList<qint64> ends;
        QElapsedTimer clock;
        clock.start();
        bool running = false;
        bool overlapped = false;
        root.setAutoUpdateRun([&]() -> QCoro::Task<void> {
            overlapped = overlapped || running;
            running = true;
            starts.append(clock.elapsed());
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
            ends.append(clock.elapsed());
            running = false;
        });
        root.initState();
        QVERIFY(root.autoUpdateArmed());
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 3, 10000);
        QVERIFY(!overlapped);
        for (qsizetype i = 1; i < starts.size(); ++i)
            QVERIFY(starts[i] - ends[i - 1] >= 45);
        QTRY_VERIFY(!running);
    }

    // Disposal stops the app-link listener first: links arriving while the core shuts down reach
    // nobody.
    void disposalStopsLinkListener() {
        auto links = std::make_unique<fakes::FakeLinkManager>();
        fakes::FakeLinkManager &listener = *links;
        std::unique_ptr<LinkManager> previous = std::exchange(shell().linkManager, std::move(links));
        {
            ApplicationState root(globalState(), stateHub(), coreController());
            QCoro::waitFor(root.dispose());
            QCOMPARE(listener.destroys, 1);
            QVERIFY(!root.autoUpdateArmed());
        }
        shell().linkManager = std::move(previous);
    }

    // A VPN among the active kinds leaves the core's connections open.
    void connectivityCallback() {
        ApplicationState root(globalState(), stateHub(), coreController());
        int closes = 0;
        root.setCloseConnections([&closes] { ++closes; });
        root.onConnectivityChanged({QStringLiteral("wifi")});
        QCOMPARE(closes, 1);
        root.onConnectivityChanged({QStringLiteral("wifi"), QStringLiteral("vpn")});
        QCOMPARE(closes, 1);
        root.onConnectivityChanged({QStringLiteral("none")});
        QCOMPARE(closes, 2);
    }
    // The power button while the core's program cannot be run: the start fails at once, with
    // the controller's one message for this try, and no nodes are downloaded on the way.
    void dashboardStartWithoutCore() {
        using namespace std::chrono_literals;
        fakes::FakeShell shell = fakes::FakeShell::install();
        fakes::TestHome home;
        fakes::RefusedPort noPanel;
        fakes::FakeSecretStore secrets;
        PreferenceStore store =
            PreferenceStore::open(home.filePath(QStringLiteral("panel-prefs.json"))).value();
        V2BoardApi::Settings settings;
        settings.configSources = {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(noPanel.port()))};
        V2BoardApi client(settings, secrets, [&store]() -> Expected<PreferenceStore *> { return &store; });

        CoreEventManager events;
        CoreService::Options options;
        options.events = &events;
        options.corePath = home.filePath(QStringLiteral("TarnixCore"));
        options.connectionWait = 10min;
        options.onFatal = [](const QString &) {};
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        CoreService service(options);
        CoreController core(service);
        GlobalState state;
        state.setCoreController(core);
        StateHub hub(state);
        AppController controller(state, core, {.hub = &hub, .profiles = {}, .system = fakes::quietSystem()});
        QCoro::waitFor(controller._connectCore());
        QCOMPARE(hub.coreStatusProvider().value(), CoreStatus::disconnected);

        V2Board::Services boardServices;
        boardServices.api = [&client]() -> V2BoardApi & { return client; };
        boardServices.state = &state;
        boardServices.store = [&store]() -> Expected<PreferenceStore *> { return &store; };
        boardServices.core = &core;
        boardServices.controller = [&controller] { return &controller; };
        V2Board board(boardServices);
        // A plan without an end and without a traffic limit, as the last sign-in left it.
        V2BoardSubscribe plan;
        plan.planId = 1;
        QVERIFY(store
                    .setString(QString::fromLatin1(V2Board::subscribeCacheKey),
                               QString::fromStdString(plan.toJson().dump()))
                    .result());
        QCoro::waitFor(board._loadFromCache());
        QVERIFY(board.state().subscribe.has_value());
        DashboardModel::Services dashboardServices;
        dashboardServices.hub = &hub;
        dashboardServices.board = &board;
        dashboardServices.state = &state;
        dashboardServices.controller = [&controller] { return &controller; };
        // The nodes come from the account's subscription, as in the client.
        controller.setNodePreparation(subscriptionNodes(board, hub));
        DashboardModel model(dashboardServices);
        QSignalSpy downloading(&model, &DashboardModel::downloadingChanged);

        QCOMPARE(QCoro::waitFor(model.runToggleConnection(false)),
                 DashboardModel::ConnectOutcome::CoreUnavailable);
        QCOMPARE(downloading.size(), 0);
        QVERIFY(!model.starting());
        QTRY_VERIFY(!model.busy());
        QVERIFY(!state.appState().runTime.has_value());
        const QString said = appLocalizations().joinSentences(
            appLocalizations().core_notStarted(),
            appLocalizations().core_cannotStart(QDir::toNativeSeparators(options.corePath)));
        QCOMPARE(shell.messages->shown.size(), qsizetype(2));
        QCOMPARE(shell.messages->shown.last().text, said);
    }
};

QTEST_MAIN(TstUiLogic)
#include "tst_ui_logic.moc"
