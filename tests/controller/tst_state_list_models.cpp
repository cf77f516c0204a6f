// SPDX-License-Identifier: GPL-3.0-or-later
// The core side's list models over a state and its notifiers: groups and proxies follow the
// core's groups and the profile's choices, a delay result changes its own row's delay alone,
// and the profiles follow the profile list and the current profile.
#include "controller/qml/state_list_models.h"
#include "providers/state_hub.h"
#include "state/global_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ravik;

namespace {

Group group(const QString &name, const QStringList &members, const QString &now) {
    Group g;
    g.name = name;
    g.now = now;
    for (const QString &member : members)
        g.all.append(Proxy{member, QStringLiteral("Http"), std::nullopt});
    return g;
}

void attachTester(QAbstractItemModel &model) {
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
}

} // namespace

class TstStateListModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void proxiesAndDelays() {
        GlobalState state;
        StateHub hub(state);
        ProxyGroupsModel groups(hub);
        ProxiesModel proxies(hub);
        attachTester(groups);
        attachTester(proxies);
        proxies.setGroupName(QStringLiteral("Proxy"));
        QCOMPARE(proxies.count(), 0);

        const QStringList members{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        hub.groupsProvider().setValue({group(QStringLiteral("Proxy"), members, QStringLiteral("B"))});
        QCOMPARE(groups.count(), 1);
        QCOMPARE(groups.get(0).value(QStringLiteral("size")), QVariant(qint64(3)));
        QCOMPARE(groups.get(0).value(QStringLiteral("selected")), QVariant(QStringLiteral("B")));
        QVERIFY(!groups.roleNames().values().contains("all"));
        QCOMPARE(proxies.count(), 3);
        QVERIFY(proxies.get(1).value(QStringLiteral("selected")).toBool());
        QVERIFY(!proxies.get(0).value(QStringLiteral("delay")).isValid());

        // One result: one row, the delay role alone.
        QSignalSpy changed(&proxies, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&proxies, &QAbstractItemModel::modelReset);
        const QString url = state.config().appSetting.testUrl;
        hub.delayDataSourceProvider().setDelay(Delay{QStringLiteral("C"), url, 123});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{proxies.role(QStringLiteral("delay"))});
        QCOMPARE(proxies.get(2).value(QStringLiteral("delay")), QVariant(qint64(12)));
        // A result for a test URL not in force changes nothing.
        hub.delayDataSourceProvider().setDelay(
            Delay{QStringLiteral("A"), QStringLiteral("http://other/"), 50});
        QCOMPARE(changed.count(), 1);

        // The core's new member list: rows kept, one added, nothing reset.
        hub.groupsProvider().setValue({group(
            QStringLiteral("Proxy"), members + QStringList{QStringLiteral("D")}, QStringLiteral("C"))});
        QCOMPARE(proxies.count(), 4);
        QCOMPARE(resets.count(), 0);
        QVERIFY(proxies.get(2).value(QStringLiteral("selected")).toBool());
        QCOMPARE(proxies.get(2).value(QStringLiteral("delay")), QVariant(qint64(12)));

        // Another group name, other rows; an unknown one, none.
        proxies.setGroupName(QStringLiteral("nothing"));
        QCOMPARE(proxies.count(), 0);
    }

    void profiles() {
        GlobalState state;
        StateHub hub(state);
        ProfilesModel model(hub);
        attachTester(model);
        Profile one;
        one.id = QStringLiteral("1");
        one.label = QStringLiteral("One");
        one.url = QStringLiteral("https://panel/s?token=SECRET");
        hub.profilesProvider().setProfile(one);
        Profile two = one;
        two.id = QStringLiteral("2");
        two.label = QStringLiteral("Two");
        hub.profilesProvider().setProfile(two);
        QCOMPARE(model.count(), 2);
        QVERIFY(!model.roleNames().values().contains("url"));
        QVERIFY(!model.get(0).contains(QStringLiteral("url")));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        hub.currentProfileIdProvider().setValue(QStringLiteral("2"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.get(1).value(QStringLiteral("current")).toBool());
        hub.profilesProvider().deleteProfileById(QStringLiteral("1"));
        QCOMPARE(model.count(), 1);
        QCOMPARE(model.get(0).value(QStringLiteral("id")), QVariant(QStringLiteral("2")));
    }
};

QTEST_GUILESS_MAIN(TstStateListModels)
#include "tst_state_list_models.moc"
