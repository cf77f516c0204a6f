// SPDX-License-Identifier: GPL-3.0-or-later
// The system proxy over the desktop's real settings (gsettings with its keyfile backend in the
// test's own configuration folder, read back with the gsettings tool): a start points every
// protocol at the mixed port, a stop restores exactly, and a setting the user made survives a
// launch untouched.
#include "desktop/proxy/system_proxy.h"
#include "desktop/proxy_manager.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ravik;

namespace {

QTemporaryDir *configHome = nullptr;

QString gsettings(const QStringList &arguments) {
    QProcess tool;
    tool.start(QStringLiteral("gsettings"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return QStringLiteral("<failed: ") + QString::fromUtf8(tool.readAllStandardError()) + u'>';
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString get(const char *schema, const char *key) {
    return gsettings({QStringLiteral("get"), QLatin1String(schema), QLatin1String(key)});
}

} // namespace

class TstSystemProxyGSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // Each function starts from the desktop's defaults.
    void init() {
        QCOMPARE(gsettings({QStringLiteral("reset-recursively"), QStringLiteral("org.gnome.system.proxy")}),
                 QString());
    }

    void startAndStop() {
        auto store = std::make_unique<GSettingsProxyStore>();
        GSettingsProxyStore *settings = store.get();
        QTRY_COMPARE_WITH_TIMEOUT(settings->read()->mode, QStringLiteral("none"), 10000);
        DesktopProxyPlugin plugin(std::move(store), m_home.path() + QStringLiteral("/system_proxy.json"));
        QVERIFY(
            QCoro::waitFor(plugin.startProxy(7890, {QStringLiteral("localhost"), QStringLiteral("*.lan")}))
                .value_or(false));
        QCOMPARE(get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
        QCOMPARE(get("org.gnome.system.proxy", "ignore-hosts"), QStringLiteral("['localhost', '*.lan']"));
        for (const char *child : {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                                  "org.gnome.system.proxy.socks"}) {
            QCOMPARE(get(child, "host"), QStringLiteral("'127.0.0.1'"));
            QCOMPARE(get(child, "port"), QStringLiteral("7890"));
        }
        QVERIFY(QCoro::waitFor(plugin.stopProxy()).value_or(false));
        QCOMPARE(get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
        QCOMPARE(get("org.gnome.system.proxy", "ignore-hosts"),
                 QStringLiteral("['localhost', '127.0.0.0/8', '::1']"));
        QCOMPARE(get("org.gnome.system.proxy.http", "host"), QStringLiteral("''"));
        QCOMPARE(get("org.gnome.system.proxy.http", "port"), QStringLiteral("8080"));
        QCOMPARE(get("org.gnome.system.proxy.socks", "port"), QStringLiteral("0"));
    }

    // The user's own proxy: a launch leaves it, a run restores it exactly.
    void userSettingSurvives() {
        QCOMPARE(gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"),
                            QStringLiteral("mode"), QStringLiteral("manual")}),
                 QString());
        QCOMPARE(gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
                            QStringLiteral("host"), QStringLiteral("corp-proxy")}),
                 QString());
        QCOMPARE(gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
                            QStringLiteral("port"), QStringLiteral("3128")}),
                 QString());

        auto store = std::make_unique<GSettingsProxyStore>();
        GSettingsProxyStore *settings = store.get();
        QTRY_COMPARE_WITH_TIMEOUT(settings->read()->httpHost, QStringLiteral("corp-proxy"), 10000);
        DesktopProxyPlugin plugin(std::move(store), m_home.path() + QStringLiteral("/user.json"));

        GlobalState state;
        StateHub hub(state);
        ProxyManager launch(hub, plugin); // the launch's stop
        QCOMPARE(get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
        QCOMPARE(get("org.gnome.system.proxy.http", "host"), QStringLiteral("'corp-proxy'"));

        hub.runTimeProvider().setValue(1);
        QTRY_COMPARE(get("org.gnome.system.proxy.http", "host"), QStringLiteral("'127.0.0.1'"));
        hub.runTimeProvider().setValue(std::nullopt);
        QTRY_COMPARE(get("org.gnome.system.proxy.http", "host"), QStringLiteral("'corp-proxy'"));
        QCOMPARE(get("org.gnome.system.proxy.http", "port"), QStringLiteral("3128"));
        QCOMPARE(get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
    }
};

int main(int argc, char *argv[]) {
    // The desktop's settings go to a keyfile in a folder of this test, for this process and the
    // gsettings tool alike; set before GLib reads them.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    configHome = &config;
    QCoreApplication app(argc, argv);
    TstSystemProxyGSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_system_proxy_gsettings.moc"
