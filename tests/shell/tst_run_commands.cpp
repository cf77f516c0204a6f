// SPDX-License-Identifier: GPL-3.0-or-later
// The ends of the client that a user starts from a shell: `make run`'s script with stand-ins for
// the panel and the client (its exit status, the runtime folder and bus it hands down), and the
// client's `--version` and `--help`, which print and end without starting anything.
#include "fakes/dies_with_parent.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = 60000;

bool writeScript(const QString &path, const QByteArray &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/usr/bin/env bash\n" + text);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString runDemoScript() {
    return QDir::cleanPath(ravik::testing::fixturesDir() + QStringLiteral("/../../scripts/run-demo"));
}

} // namespace

class TstRunCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runDemo_data() {
        QTest::addColumn<bool>("panelDies");
        QTest::addColumn<int>("clientStatus");
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("normal quit") << false << 0 << true;
        QTest::newRow("panel died during the session") << true << 0 << true;
        QTest::newRow("client failed") << true << 3 << true;
        QTest::newRow("no runtime folder, no bus") << false << 0 << false;
    }

    // The script ends with the client's status, and the client runs on the session's runtime
    // folder and bus, or on a bus of the script's own when the shell has none.
    void runDemo() {
        QFETCH(bool, panelDies);
        QFETCH(int, clientStatus);
        QFETCH(bool, sessionBus);
        QTemporaryDir build;
        QVERIFY(QDir().mkpath(build.filePath(QStringLiteral("bin"))));
        const QString pidFile = build.filePath(QStringLiteral("panel.pid"));
        const QByteArray started = build.filePath(QStringLiteral("client.started")).toUtf8();
        const QByteArray pid = '\'' + pidFile.toUtf8() + '\'';
        // A panel that says it listens, then ends once the client runs, or stays until stopped.
        QByteArray panel = "echo $$ > " + pid + "\necho listening on\necho demo account\n";
        if (panelDies)
            panel += "while ! [ -e '" + started + "' ]; do sleep 0.05; done\nexit 0\n";
        else
            panel += "exec sleep 600\n";
        QVERIFY(writeScript(build.filePath(QStringLiteral("bin/demo-panel")), panel));
        // A client that reports its runtime folder and bus; with a dying panel it ends only once
        // the script has seen the panel end.
        QByteArray client = "touch '" + started + "'\n";
        if (panelDies)
            client += "while kill -0 \"$(cat " + pid + ")\" 2>/dev/null; do sleep 0.05; done\n";
        client += "echo \"runtime=$XDG_RUNTIME_DIR\"\necho \"bus=$DBUS_SESSION_BUS_ADDRESS\"\n"
                  "[ -d \"$XDG_RUNTIME_DIR\" ] && echo runtime-exists\n"
                  "dbus-send --session --dest=org.freedesktop.DBus --type=method_call "
                  "--print-reply / org.freedesktop.DBus.GetId >/dev/null && echo bus-answers\n"
                  "exit " +
                  QByteArray::number(clientStatus) + '\n';
        QVERIFY(writeScript(build.filePath(QStringLiteral("bin/ravik")), client));

        QProcess bus;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QTemporaryDir runtime;
        QString address;
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (sessionBus) {
            ravik::fakes::diesWithParent(bus);
            bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
            QVERIFY(bus.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), waitMs);
            address = QString::fromUtf8(bus.readLine()).trimmed();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        }
        QProcess script;
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("bash"), {runDemoScript(), build.path()});
        QVERIFY(script.waitForFinished(waitMs));
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        const QString err = QString::fromUtf8(script.readAllStandardError());
        QVERIFY2(script.exitCode() == clientStatus, qPrintable(out + err));
        QVERIFY2(out.contains(u"runtime-exists") && out.contains(u"bus-answers"), qPrintable(out + err));
        if (sessionBus) {
            QVERIFY2(out.contains(QStringLiteral("runtime=") + runtime.path() + u'\n'), qPrintable(out));
            QVERIFY2(out.contains(QStringLiteral("bus=") + address + u'\n'), qPrintable(out));
            bus.terminate();
            bus.waitForFinished(waitMs);
        } else {
            // The private runtime folder goes with the script's bus.
            const QString folder = out.section(QStringLiteral("runtime="), 1).section(u'\n', 0, 0);
            QVERIFY2(!folder.isEmpty(), qPrintable(out));
            QVERIFY(!QFileInfo::exists(folder));
        }
        if (!panelDies) {
            bool ok = false;
            QFile written(pidFile);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const int panelPid = written.readAll().trimmed().toInt(&ok);
            QVERIFY(ok);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(panelPid)), waitMs);
        }
    }

    void printsAndEnds_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("raVIK ");
        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("--version");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("--help");
    }

    // Without a display and in a fresh home: a start of the window would fail or stay.
    void printsAndEnds() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(ravik::testing::binDir() + QStringLiteral("/ravik"), {option});
        QVERIFY(client.waitForFinished(waitMs));
        const QString out = QString::fromUtf8(client.readAllStandardOutput());
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(client.readAllStandardError())));
        QVERIFY2(out.contains(expected), qPrintable(out));
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstRunCommands)

#include "tst_run_commands.moc"
