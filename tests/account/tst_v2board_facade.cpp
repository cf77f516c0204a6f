// SPDX-License-Identifier: GPL-3.0-or-later
// The QML face of the sign-in state against a fake panel: each property tells its own change,
// records arrive as camelCase maps without their secrets, every operation resolves to its own
// result in JavaScript, and the panel lists load in place with a result per load.
#include "../panel/panel_harness.h"
#include "account/qml/v2board_facade.h"
#include "fakes/refused_port.h"
#include "state/global_state.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroQml>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

// Links the module's QML plugin into this executable, because nothing else here refers to it by
// symbol. A statically built plugin would otherwise be left out and `import Ravik.Account` in
// qmlFindsTheSingleton would fail. The other two tests don't depend on it, since they hand the
// facade to the engine themselves.
Q_IMPORT_QML_PLUGIN(Ravik_AccountPlugin)

using namespace ravik;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using fakes::RefusedPort;
using tests::PanelHarness;

namespace {

// A signed-out board over the fake panel, its facade, and an engine whose `board` is the facade.
struct Rig {
    // Members are destroyed in reverse order, so the engine goes first, then the facade, then the
    // board the facade refers to, and last the state, panel and harness that the board's services
    // reach. Keep each member below whatever it uses.
    PanelHarness p;
    FakeHttpServer panel;
    RefusedPort noSubscription;
    GlobalState state; // no controller: the silent import fails quietly
    std::unique_ptr<V2Board> board;
    std::unique_ptr<V2BoardFacade> facade;
    QQmlEngine engine;

    // Routes are set before the endpoints are served and the client is made, and the board is
    // built last, on top of both. The constructor sends no sign-in itself; each test calls init
    // and login when it wants them.
    Rig() {
        panel.setRoute("/api/v1/passport/comm/config", FakeResponse::json("{\"data\":{}}"));
        panel.setRoute("/api/v1/guest/comm/config",
                       FakeResponse::json("{\"data\":{\"email_whitelist_suffix\":[\"example.com\"]}}"));
        panel.setRoute("/api/v1/brenvo/config",
                       FakeResponse::json("{\"data\":{\"site_url\":\"https://example.com\"}}"));
        panel.setRoute("/api/v1/passport/auth/login", FakeResponse::json("{\"data\":{\"auth_data\":\"T\"}}"));
        // The subscription lives on a port held closed: the silent import after sign-in finds
        // nothing there.
        panel.setRoute(
            "/api/v1/user/getSubscribe",
            FakeResponse::json(QStringLiteral("{\"data\":{\"email\":\"u@example.com\",\"token\":"
                                              "\"SUBTOKEN\",\"uuid\":\"NODEUUID\",\"subscribe_url\":"
                                              "\"http://127.0.0.1:%1/s?token=SUBTOKEN\","
                                              "\"transfer_enable\":100}}")
                                   .arg(noSubscription.port())
                                   .toUtf8()));
        panel.setRoute("/api/v1/user/info", FakeResponse::json("{\"data\":{\"balance\":250}}"));
        panel.setRoute("/api/v1/user/plan/fetch",
                       FakeResponse::json("{\"data\":[{\"id\":1,\"name\":\"Pro\"}]}"));
        panel.setRoute("/api/v1/user/notice/fetch", FakeResponse::json("{\"data\":[]}"));
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        p.makeApi();
        V2BoardServices deps;
        // The written return type matters: without it the lambda would deduce a plain V2BoardApi
        // and return by value instead of a reference to the harness's client. Both lambdas capture
        // `this`, so the board must not outlive this Rig.
        deps.api = [this]() -> V2BoardApi & { return *p.api; };
        deps.state = &state;
        deps.store = [this]() -> Expected<PreferenceStore *> { return &*p.store; };
        board = std::make_unique<V2Board>(deps);
        facade = std::make_unique<V2BoardFacade>(*board);
        // Makes the task type returned by the facade's operations known to QML, which gives
        // JavaScript the `then` that resolve() chains on.
        QCoro::Qml::registerTypes();
        // An object without a parent passed to newQObject would by default belong to the
        // JavaScript engine, whose garbage collector could delete it while the unique_ptr still
        // owns it.
        QJSEngine::setObjectOwnership(facade.get(), QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("board"), engine.newQObject(facade.get()));
    }

    // Starts `call` (JavaScript over `board`, giving a task) and waits for what it resolves to.
    QVariant resolve(const QString &call) {
        QJSValue done = engine.evaluate(
            QStringLiteral("var outcome = { done: false, value: undefined }; (") + call +
            QStringLiteral(").then(function (v) { outcome.value = v; outcome.done = true; })"));
        // A throw while starting the call, such as a misspelled method, comes back as text. The
        // caller's comparison then fails and shows the reason at once instead of waiting for the
        // timeout.
        if (done.isError())
            return QVariant(QStringLiteral("error: ") + done.toString());
        // Waiting this way keeps the event loop running, which the pending task needs to progress.
        // The timeout yields a text, not an empty value, so a call that never finishes can't pass
        // for one that resolves to nothing.
        if (!QTest::qWaitFor([this] { return engine.evaluate(QStringLiteral("outcome.done")).toBool(); },
                             15000))
            return QVariant(QStringLiteral("never resolved"));
        return engine.evaluate(QStringLiteral("outcome.value")).toVariant();
    }
};

// Looks up a role number by its name, so tests need not know the numbering; an unknown name gives
// -1.
int roleOf(const QAbstractItemModel &model, const char *name) {
    return model.roleNames().key(QByteArray(name), -1);
}

} // namespace

// Each slot builds its own engine and state, so the signal counts in one test don't depend on
// another having run.
class TstV2BoardFacade : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The steps build on each other: the spies are attached before init, and their counts add up
    // across init and login.
    void propertiesAndResults() {
        Rig rig;
        V2BoardFacade &facade = *rig.facade;
        QSignalSpy loggedIn(&facade, &V2BoardFacade::isLoggedInChanged);
        QSignalSpy subscribed(&facade, &V2BoardFacade::subscribeChanged);
        QSignalSpy siteConfig(&facade, &V2BoardFacade::siteConfigChanged);
        QSignalSpy errors(&facade, &V2BoardFacade::errorChanged);

        QVERIFY(!facade.isInitialized());
        QVERIFY(!facade.subscribe().isValid());
        QVERIFY(!facade.error().isValid());
        QCOMPARE(rig.resolve(QStringLiteral("board.init()")), QVariant(true));
        QVERIFY(facade.isInitialized());
        QCOMPARE(siteConfig.count(), 1);
        // Initialising a signed-out board leaves the sign-in state as it was, so that property
        // must stay silent even though others changed.
        QCOMPARE(loggedIn.count(), 0);
        // The panel's `email_whitelist_suffix` is read here as `email_suffix`: this map has its
        // own key names, and they are not camelCase like those of the records.
        QCOMPARE(facade.siteConfig().value(QStringLiteral("email_suffix")).toList(),
                 QVariantList{QStringLiteral("example.com")});
        QCOMPARE(facade.brenvoConfig().value(QStringLiteral("site_url")).toString(),
                 QStringLiteral("https://example.com"));

        QCOMPARE(rig.resolve(QStringLiteral("board.login('u@example.com', 'pw')")), QVariant(true));
        QCOMPARE(loggedIn.count(), 1);
        // Only a lower bound, as signing in may update the subscription more than once.
        QVERIFY(subscribed.count() >= 1);
        // The import that fails behind the sign-in must not surface as an error on the facade.
        QCOMPARE(errors.count(), 0);
        const QVariantMap subscribe = facade.subscribe().toMap();
        QCOMPARE(subscribe.value(QStringLiteral("email")).toString(), QStringLiteral("u@example.com"));
        QCOMPARE(subscribe.value(QStringLiteral("transferEnable")).toLongLong(), 100);
        // The panel's reply did carry these values, so their absence shows they were dropped on
        // the way. The address is looked for under both its camelCase and its raw spelling, to
        // catch a field passed through unconverted.
        for (const char *secret : {"token", "uuid", "subscribeUrl", "subscribe_url"})
            QVERIFY2(!subscribe.contains(QString::fromLatin1(secret)), secret);
        // No load is requested here: the balance and the plan list are already filled in by the
        // time login resolves.
        QCOMPARE(facade.userInfo().toMap().value(QStringLiteral("balance")).toLongLong(), 250);
        QCOMPARE(facade.plans()->count(), 1);
        QCOMPARE(facade.plans()->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("Pro"));

        // A refused check-in resolves to null, a refused reset to the panel's text.
        rig.panel.setRoute("/api/v1/user/checkin", FakeResponse::json("{\"message\":\"already\"}", 400));
        // An empty QVariant is expected; the helper's own failures are non-empty texts, so they
        // can't satisfy this.
        QCOMPARE(rig.resolve(QStringLiteral("board.checkIn()")), QVariant());
        rig.panel.setRoute("/api/v1/user/newPeriod", FakeResponse::json("{\"message\":\"余额不足\"}", 400));
        const QVariant reset = rig.resolve(QStringLiteral("board.resetTrafficPeriod()"));
        QVERIFY2(reset.toString().contains(QStringLiteral("余额不足")), qPrintable(reset.toString()));
    }

    // Each list loads through the panel client, resolves to whether it loaded, and a second load
    // changes the rows in place.
    void panelLists() {
        Rig rig;
        V2BoardFacade &facade = *rig.facade;
        QCOMPARE(rig.resolve(QStringLiteral("board.init()")), QVariant(true));
        QCOMPARE(rig.resolve(QStringLiteral("board.login('u@example.com', 'pw')")), QVariant(true));
        // From here on the testers check every insert, removal and change against the item model
        // contract, and a breach fails the test. Each is a child of its model and goes away with
        // it.
        for (PanelListModel *model : {facade.plans(), facade.notices(), facade.orders(),
                                      facade.paymentMethods(), facade.inviteCodes(), facade.trafficLog()})
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                         model);

        rig.panel.setRoute(
            "/api/v1/user/order/fetch",
            FakeResponse::json("{\"data\":[{\"trade_no\":\"A\",\"total_amount\":100,\"status\":0},"
                               "{\"trade_no\":\"B\",\"total_amount\":200,\"status\":1}]}"));
        rig.panel.setRoute("/api/v1/user/order/getPaymentMethod",
                           FakeResponse::json("{\"data\":[{\"id\":3,\"name\":\"Card\"}]}"));
        rig.panel.setRoute(
            "/api/v1/user/invite/fetch",
            FakeResponse::json("{\"data\":{\"codes\":[{\"id\":1,\"code\":\"XY\",\"created_at\":5}],"
                               "\"stat\":[1,2,3]}}"));
        rig.panel.setRoute(
            "/api/v1/user/stat/getTrafficLog",
            FakeResponse::json("{\"data\":[{\"u\":1,\"d\":2,\"record_at\":9,\"server_rate\":\"1.0\"}]}"));

        QSignalSpy ordersLoading(facade.orders(), &PanelListModel::loadingChanged);
        QCOMPARE(rig.resolve(QStringLiteral("board.orders.load()")), QVariant(true));
        // One change when loading starts and one when it ends.
        QCOMPARE(ordersLoading.count(), 2);
        QCOMPARE(facade.orders()->count(), 2);
        // Row 1 is order B, so `total_amount` 200 is read through the `totalAmount` role.
        QCOMPARE(facade.orders()->data(facade.orders()->index(1), roleOf(*facade.orders(), "totalAmount")),
                 QVariant(qint64(200)));
        QCOMPARE(rig.resolve(QStringLiteral("board.paymentMethods.load()")), QVariant(true));
        QCOMPARE(facade.paymentMethods()->get(0).value(QStringLiteral("name")).toString(),
                 QStringLiteral("Card"));
        QCOMPARE(rig.resolve(QStringLiteral("board.inviteCodes.load()")), QVariant(true));
        QCOMPARE(facade.inviteCodes()->get(0).value(QStringLiteral("createdAt")).toLongLong(), 5);
        // The rows come from `codes` inside the reply, while the three numbers of `stat` are kept
        // beside them in extra().
        QCOMPARE(facade.inviteCodes()->extra().toList().size(), 3);
        QCOMPARE(rig.resolve(QStringLiteral("board.trafficLog.load()")), QVariant(true));
        QCOMPARE(facade.trafficLog()->get(0).value(QStringLiteral("recordAt")).toLongLong(), 9);
        // The rate stays text; turned into a number it would lose its ".0".
        QCOMPARE(facade.trafficLog()->get(0).value(QStringLiteral("serverRate")).toString(),
                 QStringLiteral("1.0"));

        // Order A paid and order B gone: one row changed, one removed, nothing reset.
        QSignalSpy resets(facade.orders(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(facade.orders(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(facade.orders(), &QAbstractItemModel::dataChanged);
        rig.panel.setRoute(
            "/api/v1/user/order/fetch",
            FakeResponse::json("{\"data\":[{\"trade_no\":\"A\",\"total_amount\":100,\"status\":3}]}"));
        QCOMPARE(rig.resolve(QStringLiteral("board.orders.load()")), QVariant(true));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(changed.count(), 1);
        // The third argument of dataChanged is the list of roles. Order A keeps its number and
        // amount while `status` goes from 0 to 3, so exactly that one role is named.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{roleOf(*facade.orders(), "status")});

        // A failed load keeps the rows and tells why.
        rig.panel.setRoute("/api/v1/user/order/fetch", FakeResponse::json("{\"message\":\"权限不足\"}", 400));
        QCOMPARE(rig.resolve(QStringLiteral("board.orders.load()")), QVariant(false));
        // The remaining row is order A from the previous load.
        QCOMPARE(facade.orders()->count(), 1);
        QVERIFY(facade.orders()->error().toString().contains(QStringLiteral("权限不足")));
        // The flag has to drop after a failure too, or a view bound to it would stay busy.
        QVERIFY(!facade.orders()->loading());
    }

    // QML reaches the one instance by its module; nothing signed in in a fresh process.
    void qmlFindsTheSingleton() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Ravik.Account\nQtObject {\n"
                          "    property bool signedIn: V2Board.isLoggedIn\n"
                          "    property int plans: V2Board.plans.count\n"
                          "    property bool same: V2Board === V2Board\n}\n",
                          QUrl());
        // create() gives null when the import or a property name doesn't resolve, and
        // errorString() then says which.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("signedIn").toBool(), false);
        QCOMPARE(object->property("plans").toInt(), 0);
        QVERIFY(object->property("same").toBool());
    }
};

// Runs the slots under a QCoreApplication without a GUI, which is enough for the QML engine and
// the event loop used here.
QTEST_GUILESS_MAIN(TstV2BoardFacade)
#include "tst_v2board_facade.moc"
