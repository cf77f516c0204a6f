// SPDX-License-Identifier: GPL-3.0-or-later
// The QML face of the sign-in state: its properties follow the state (records as maps, the
// subscription without its secrets), operations end with `finished`, and QML finds the singleton.
#include "../panel/panel_harness.h"
#include "providers/v2board/qml/v2board_facade.h"
#include "state/global_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Ravik_AccountPlugin)

using namespace ravik;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using tests::PanelHarness;

class TstV2BoardFacade : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void propertiesFollowTheState() {
        PanelHarness p;
        FakeHttpServer panel;
        panel.setRoute("/api/v1/passport/comm/config", FakeResponse::json("{\"data\":{}}"));
        panel.setRoute("/api/v1/guest/comm/config",
                       FakeResponse::json("{\"data\":{\"email_whitelist_suffix\":[\"example.com\"]}}"));
        panel.setRoute("/api/v1/brenvo/config",
                       FakeResponse::json("{\"data\":{\"site_url\":\"https://example.com\"}}"));
        panel.setRoute("/api/v1/passport/auth/login", FakeResponse::json("{\"data\":{\"auth_data\":\"T\"}}"));
        panel.setRoute(
            "/api/v1/user/getSubscribe",
            FakeResponse::json("{\"data\":{\"email\":\"u@example.com\",\"token\":\"SUBTOKEN\",\"uuid\":"
                               "\"NODEUUID\",\"subscribe_url\":\"https://example.com/s?token=SUBTOKEN\","
                               "\"transfer_enable\":100}}"));
        panel.setRoute("/api/v1/user/info", FakeResponse::json("{\"data\":{\"balance\":250}}"));
        panel.setRoute("/api/v1/user/plan/fetch",
                       FakeResponse::json("{\"data\":[{\"id\":1,\"name\":\"Pro\"}]}"));
        panel.setRoute("/api/v1/user/notice/fetch", FakeResponse::json("{\"data\":[]}"));
        p.serveConfig(PanelHarness::endpointsFor({&panel}));
        p.makeApi();
        GlobalState state; // no controller: the silent import fails quietly
        V2BoardDependencies deps;
        deps.api = [&p]() -> V2BoardApi & { return *p.api; };
        deps.state = &state;
        deps.store = [&p]() -> Expected<PreferenceStore *> { return &*p.store; };
        V2Board board(deps);
        V2BoardFacade facade(board);
        QSignalSpy changes(&facade, &V2BoardFacade::stateChanged);
        QSignalSpy finished(&facade, &V2BoardFacade::finished);

        QVERIFY(!facade.isInitialized());
        QVERIFY(!facade.subscribe().isValid());
        QVERIFY(!facade.error().isValid());
        facade.init();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("init"));
        QCOMPARE(finished.at(0).at(1), QVariant(true));
        QVERIFY(changes.count() >= 2); // loading on, then the result
        QVERIFY(facade.isInitialized());
        QCOMPARE(facade.siteConfig().value(QStringLiteral("email_suffix")).toList(),
                 QVariantList{QStringLiteral("example.com")});
        QCOMPARE(facade.brenvoConfig().value(QStringLiteral("site_url")).toString(),
                 QStringLiteral("https://example.com"));

        facade.login(QStringLiteral("u@example.com"), QStringLiteral("pw"));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(1), QVariant(true));
        QVERIFY(facade.isLoggedIn());
        const QVariantMap subscribe = facade.subscribe().toMap();
        QCOMPARE(subscribe.value(QStringLiteral("email")).toString(), QStringLiteral("u@example.com"));
        QCOMPARE(subscribe.value(QStringLiteral("transfer_enable")).toLongLong(), 100);
        for (const char *secret : {"token", "uuid", "subscribe_url"})
            QVERIFY2(!subscribe.contains(QString::fromLatin1(secret)), secret);
        QCOMPARE(facade.userInfo().toMap().value(QStringLiteral("balance")).toLongLong(), 250);
        QCOMPARE(facade.plans().size(), 1);
        QCOMPARE(facade.plans().first().toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Pro"));
        QVERIFY(!facade.error().isValid());
    }

    // QML reaches the one instance by its module; nothing signed in in a fresh process.
    void qmlFindsTheSingleton() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Ravik.Account\nQtObject {\n"
                          "    property bool signedIn: V2Board.isLoggedIn\n"
                          "    property bool same: V2Board === V2Board\n}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("signedIn").toBool(), false);
        QVERIFY(object->property("same").toBool());
    }
};

QTEST_GUILESS_MAIN(TstV2BoardFacade)
#include "tst_v2board_facade.moc"
