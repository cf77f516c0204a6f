// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as QML sees it: bindings to its texts, fixed or with a value, follow a language
// switch, and each switch is told once.
#include "l10n/app_localizations.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Ravik_L10nPlugin)

using namespace ravik;

namespace {

LocaleTag tag(const char *language, const char *country = nullptr) {
    LocaleTag locale{QString::fromLatin1(language), std::nullopt, std::nullopt};
    if (country)
        locale.countryCode = QString::fromLatin1(country);
    return locale;
}

} // namespace

class TstL10nQml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // zh_CN to en and back: one signal per switch, none for loading the same locale again, and
    // the bound texts (a fixed one, one with a value, one looked up by name) follow each switch.
    void bindingsFollowSwitch() {
        AppLocalizations::load(tag("zh", "CN"));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\n"
                          "import Ravik.L10n\n"
                          "QtObject {\n"
                          "    property string shop: AppLocalizations.v2board_shop\n"
                          "    property string buy: AppLocalizations.current.v2board_buyPlan(\"Pro\")\n"
                          "    property string mode: AppLocalizations.current.byName(\"rule\")\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_l10n_qml/Bound.qml")));
        std::unique_ptr<QObject> bound(component.create());
        QVERIFY2(bound, qPrintable(component.errorString()));
        QCOMPARE(bound->property("shop").toString(), QStringLiteral("商店"));
        QCOMPARE(bound->property("buy").toString(), QStringLiteral("购买 Pro"));
        QCOMPARE(bound->property("mode").toString(), QStringLiteral("规则"));

        QSignalSpy switches(&AppLocalizations::current(), &AppLocalizations::languageChanged);
        AppLocalizations::load(tag("en"));
        QCOMPARE(switches.count(), 1);
        QCOMPARE(bound->property("shop").toString(), QStringLiteral("Shop"));
        QCOMPARE(bound->property("buy").toString(), QStringLiteral("Buy Pro"));
        QCOMPARE(bound->property("mode").toString(), QStringLiteral("Rule"));

        AppLocalizations::load(tag("zh", "CN"));
        QCOMPARE(switches.count(), 2);
        QCOMPARE(bound->property("shop").toString(), QStringLiteral("商店"));
        QCOMPARE(bound->property("buy").toString(), QStringLiteral("购买 Pro"));
        QCOMPARE(bound->property("mode").toString(), QStringLiteral("规则"));

        AppLocalizations::load(tag("zh", "CN"));
        QCOMPARE(switches.count(), 2);
    }

    // The engine hands out the process's instance and leaves it alive when it goes.
    void singletonIsTheProcessInstance() {
        {
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Ravik.L10n\nQtObject { property QtObject catalogue: "
                              "AppLocalizations }\n",
                              QUrl(QStringLiteral("qrc:/tst_l10n_qml/Instance.qml")));
            std::unique_ptr<QObject> holder(component.create());
            QVERIFY2(holder, qPrintable(component.errorString()));
            QCOMPARE(holder->property("catalogue").value<QObject *>(), &AppLocalizations::current());
        }
        AppLocalizations::load(tag("ja"));
        QCOMPARE(AppLocalizations::current().v2board_shop(), QStringLiteral("ショップ"));
    }
};

QTEST_GUILESS_MAIN(TstL10nQml)

#include "tst_l10n_qml.moc"
