// SPDX-License-Identifier: GPL-3.0-or-later
// Records on their way to QML: field names as keys, hidden fields never present, and the list
// model that applies a new list in place (checked by QAbstractItemModelTester throughout).
#include "foundation/models/profile.h"
#include "foundation/models/record_list_model.h"
#include "foundation/models/record_variant.h"
#include "panel/v2board_models.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ravik;

namespace {

// The value column holds the length of the key, so equal keys give equal rows: "a" gives name "a"
// and value 1. Two calls with the same keys therefore differ in nothing, and a test that wants a
// changed value has to edit the rows itself.
QList<QVariantMap> rowsFor(const QStringList &keys) {
    QList<QVariantMap> rows;
    for (const QString &key : keys)
        rows.append(QVariantMap{{QStringLiteral("name"), key}, {QStringLiteral("value"), key.size()}});
    return rows;
}

// Reads back through the model's own get(), top to bottom, so the result shows the row order the
// model really ended with.
QStringList namesIn(const RecordListModel &model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.get(row).value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

class TstRecordQml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secretsNeverReachQml() {
        // The hidden fields get non-empty values, and the checks look for the key itself, so even
        // a blanked entry would fail.
        V2BoardSubscribe subscribe;
        subscribe.token = QStringLiteral("T");
        subscribe.uuid = QStringLiteral("U");
        subscribe.subscribeUrl = QStringLiteral("https://panel/s?token=T");
        subscribe.transferEnable = 7;
        const QVariantMap map = toQml(subscribe).toMap();
        QCOMPARE(map.value(QStringLiteral("transferEnable")), QVariant(qint64(7)));
        // An unset optional must still be present as a key. The contains() check is needed because
        // QVariantMap::value() also returns an invalid QVariant for a missing key.
        QVERIFY(map.contains(QStringLiteral("planId")) && !map.value(QStringLiteral("planId")).isValid());
        // The address is tried under its member spelling and its underscore spelling. The key
        // doubles as the failure message, which tells which one leaked.
        for (const char *secret : {"token", "uuid", "subscribeUrl", "subscribe_url"})
            QVERIFY2(!map.contains(QString::fromLatin1(secret)), secret);
        QVERIFY(!qmlFieldNames<V2BoardSubscribe>().contains(QStringLiteral("token")));

        Profile profile;
        profile.id = QStringLiteral("1");
        profile.url = QStringLiteral("https://panel/s?token=T");
        profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("Up"));
        const QVariantMap profileMap = toQml(profile).toMap();
        QVERIFY(!profileMap.contains(QStringLiteral("url")));
        // The url set above contains the word "token", so this fails if the text form prints the
        // url.
        QVERIFY(!profile.toText().contains(QStringLiteral("token")));
        QCOMPARE(profileMap.value(QStringLiteral("selectedMap")).toMap().value(QStringLiteral("Proxy")),
                 QVariant(QStringLiteral("Up")));
        // Nothing was set on overrideData, so "added" comes from the defaults. It also shows that
        // nested records turn into nested maps and choices into their names.
        QCOMPARE(profileMap.value(QStringLiteral("overrideData"))
                     .toMap()
                     .value(QStringLiteral("rule"))
                     .toMap()
                     .value(QStringLiteral("type")),
                 QVariant(QStringLiteral("added")));
        QCOMPARE(profileMap.value(QStringLiteral("autoUpdateDuration")), QVariant(qint64(0)));
    }

    void valuesKeepTheirKinds() {
        V2BoardNotice notice;
        notice.id = 4;
        notice.title = QStringLiteral("Hi");
        notice.tags = QStringList{QStringLiteral("弹窗")};
        const QVariantMap map = toQml(notice).toMap();
        // The type id is compared directly because QVariant equality converts between number types
        // and would accept a plain int.
        QCOMPARE(map.value(QStringLiteral("id")).typeId(), QMetaType::LongLong);
        QCOMPARE(map.value(QStringLiteral("tags")).toStringList(), QStringList{QStringLiteral("弹窗")});
        QVERIFY(!map.value(QStringLiteral("imgUrl")).isValid());
        // The null inside the list keeps its place; dropping it would give a size of 2.
        QCOMPARE(
            toQml(Json::parse(R"({"a":[1,"x",null]})")).toMap().value(QStringLiteral("a")).toList().size(),
            3);
    }

    // Each case: the rows before, the rows after; the model must end with exactly the rows after,
    // and never reset.
    void appliesInPlace_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        // SkipEmptyParts makes l("") an empty list; without it the split would give one row with
        // an empty name.
        const auto l = [](const char *text) {
            return QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts);
        };
        // The numbers count signals, one for each row here, so three new rows must arrive as three
        // separate inserts.
        QTest::newRow("fill") << l("") << l("a,b,c") << 3 << 0 << 0;
        QTest::newRow("same") << l("a,b,c") << l("a,b,c") << 0 << 0 << 0;
        QTest::newRow("insert inside") << l("a,c") << l("a,b,c") << 1 << 0 << 0;
        QTest::newRow("remove inside") << l("a,b,c") << l("a,c") << 0 << 1 << 0;
        // Two moves are enough: a,b,c becomes c,a,b and then c,b,a.
        QTest::newRow("reverse") << l("a,b,c") << l("c,b,a") << 0 << 0 << 2;
        // Removing a and c leaves b,d, one move gives d,b, and inserting x gives d,x,b.
        QTest::newRow("mixed") << l("a,b,c,d") << l("d,x,b") << 1 << 2 << 1;
        QTest::newRow("empty") << l("a,b") << l("") << 0 << 2 << 0;
        // One move and one removal lead there: a,a,b becomes a,b,a, and the surplus a at the end
        // goes.
        QTest::newRow("duplicate keys") << l("a,a,b") << l("a,b") << 0 << 1 << 1;
    }
    void appliesInPlace() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        RecordListModel model({QStringLiteral("name"), QStringLiteral("value")});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(before, rowsFor(before));
        // The spies are attached after the first setRows, so the counts cover just the change from
        // before to after.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        model.setRows(after, rowsFor(after));
        QCOMPARE(namesIn(model), after);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), inserted);
        QCOMPARE(removes.count(), removed);
        QCOMPARE(moves.count(), moved);
    }

    // A row that stays is told only of the roles whose values changed.
    void changedRolesOnly() {
        RecordListModel model({QStringLiteral("name"), QStringLiteral("value")});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({QStringLiteral("a"), QStringLiteral("b")},
                      rowsFor({QStringLiteral("a"), QStringLiteral("b")}));
        // Attached after the first fill, so that the single expected signal belongs to the edit of
        // row b, whose value goes from 1 to 42.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QList<QVariantMap> rows = rowsFor({QStringLiteral("a"), QStringLiteral("b")});
        rows[1].insert(QStringLiteral("value"), 42);
        model.setRows({QStringLiteral("a"), QStringLiteral("b")}, rows);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        // Argument 2 of dataChanged is the role list. It must name value alone, since an empty
        // list would mean that all roles may have changed.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{model.role(QStringLiteral("value"))});
        QCOMPARE(model.data(model.index(1), model.role(QStringLiteral("value"))), QVariant(42));
        // A key that has no row is refused with false.
        QVERIFY(!model.setRow(QStringLiteral("zz"), {}));
        QCOMPARE(model.roleNames().value(model.role(QStringLiteral("name"))), QByteArray("name"));
    }
};

QTEST_GUILESS_MAIN(TstRecordQml)
#include "tst_record_qml.moc"
