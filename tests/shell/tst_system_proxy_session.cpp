// SPDX-License-Identifier: GPL-3.0-or-later
// The system proxy on a private session bus with the real dconf service (and KDE's real
// kwriteconfig5 for kioslaverc): connect, disconnect, quit, kill -9 and start again, and the
// terminal's and the session's signals, leave the desktop's proxy as it was each time. The client runs with
// another runtime folder than the settings service, so GLib's view inside it goes stale after its own write:
// what decides is the desktop tools' view.
#include "fakes/dies_with_parent.h"
#include "test_paths.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace {

constexpr int waitMs = 30000;

// The state letter of a process in /proc ('T' stopped, 'Z' ended); 0 once it has gone.
char processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 ? line.at(close + 2) : 0;
}

// The desktop's view once it holds what `done` wants, or as it stands when it never does: each
// read starts several of the desktop's tools, too slow for QTRY's count of steps.
QString settled(const std::function<QString()> &read, const std::function<bool(const QString &)> &done) {
    QDeadlineTimer deadline(waitMs);
    QString value = read();
    while (!done(value) && !deadline.hasExpired()) {
        QTest::qWait(100);
        value = read();
    }
    return value;
}

} // namespace

class TstSystemProxySession : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcessEnvironment m_session; // the desktop's own tools
    QString m_address;
    int m_kioNotices = 0;

public Q_SLOTS:
    void kioReparse(const QString &) { ++m_kioNotices; }

    QString dir(const QString &name) {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QString tool(const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(m_session);
        process.start(program, arguments);
        if (!process.waitForFinished(waitMs) || process.exitCode() != 0)
            return QStringLiteral("<failed: ") + QString::fromUtf8(process.readAllStandardError()) + u'>';
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString gsettings(const char *schema, const char *key) {
        return tool(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QLatin1String(schema), QLatin1String(key)});
    }

    // mode, ignore-hosts and the three proxies, as one text.
    QString gnomeProxy() {
        QString all = gsettings("org.gnome.system.proxy", "mode") + u' ' +
                      gsettings("org.gnome.system.proxy", "ignore-hosts");
        for (const char *child :
             {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"})
            all += u' ' + gsettings(child, "host") + u':' + gsettings(child, "port");
        return all;
    }

    QString kioProxy() {
        QString all;
        for (const char *key : {"ProxyType", "NoProxyFor", "httpProxy", "httpsProxy", "socksProxy"})
            all += tool(QStringLiteral("kreadconfig5"),
                        {QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
                         QStringLiteral("Proxy Settings"), QStringLiteral("--key"), QLatin1String(key)}) +
                   u'|';
        return all;
    }

    // A client whose runtime folder is not the settings service's.
    // `more`: the client's arguments after its home folder.
    void startClient(QProcess &client, const QString &desktop, const QStringList &more = {}) {
        QProcessEnvironment env = m_session;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir(QStringLiteral("client-runtime")));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::SeparateChannels);
        ravik::fakes::diesWithParent(client);
        client.start(ravik::testing::buildDir() + QStringLiteral("/tests/proxy_instance"),
                     QStringList{dir(QStringLiteral("home"))} + more);
        QVERIFY(client.waitForStarted());
        QVERIFY(waitFor(client, "ready"));
    }

    static bool waitFor(QProcess &client, const QByteArray &line) {
        for (int i = 0; i < 600; ++i) {
            while (client.canReadLine())
                if (client.readLine().trimmed() == line)
                    return true;
            if (client.state() == QProcess::NotRunning)
                return false;
            client.waitForReadyRead(100);
        }
        return false;
    }

    static bool command(QProcess &client, const QByteArray &command, const QByteArray &answer) {
        client.write(command + '\n');
        return waitFor(client, answer);
    }

    // connect, disconnect, quit, kill -9 and a new start, with `read` the desktop's proxy.
    void connectDisconnectQuitKill(const QString &desktop, const std::function<QString()> &read,
                                   const QString &connectedLooks) {
        const QString original = read();
        QVERIFY(!original.contains(u"<failed"));
        QVERIFY(!original.contains(connectedLooks));
        const auto connected = [&](const QString &value) { return value.contains(connectedLooks); };
        const auto restored = [&](const QString &value) { return value == original; };

        QProcess client;
        startClient(client, desktop);
        QCOMPARE(read(), original); // the launch's clearing leaves the user's own setting
        QVERIFY(command(client, "connect", "connected"));
        QVERIFY(settled(read, connected).contains(connectedLooks));
        QVERIFY(command(client, "disconnect", "disconnected"));
        QCOMPARE(settled(read, restored), original);

        QVERIFY(command(client, "connect", "connected"));
        QVERIFY(settled(read, connected).contains(connectedLooks));
        QVERIFY(command(client, "quit", "quit"));
        QVERIFY(client.waitForFinished(waitMs));
        QCOMPARE(settled(read, restored), original);

        QProcess killed;
        startClient(killed, desktop);
        QVERIFY(command(killed, "connect", "connected"));
        QVERIFY(settled(read, connected).contains(connectedLooks));
        killed.kill();
        QVERIFY(killed.waitForFinished(waitMs));
        QVERIFY(read().contains(connectedLooks));

        QProcess again;
        startClient(again, desktop);
        QCOMPARE(settled(read, restored), original);
        QVERIFY(command(again, "quit", "quit"));
        QVERIFY(again.waitForFinished(waitMs));
    }

    // The user's own settings, not the defaults, so that a restore to defaults shows too.
    void setGnomeUserProxy() {
        QCOMPARE(tool(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
                       QStringLiteral("host"), QStringLiteral("corp-proxy")}),
                 QString());
        QCOMPARE(tool(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
                       QStringLiteral("port"), QStringLiteral("3128")}),
                 QString());
        QCOMPARE(tool(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"),
                       QStringLiteral("ignore-hosts"), QStringLiteral("['intranet']")}),
                 QString());
    }

    // Waits until the client's log holds each of `lines` (its standard error, read into `log`).
    static bool waitForLog(QProcess &client, QString *log, const QStringList &lines) {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            *log += QString::fromUtf8(client.readAllStandardError());
            if (std::all_of(lines.begin(), lines.end(),
                            [log](const QString &line) { return log->contains(line); }))
                return true;
            if (deadline.hasExpired() || client.state() == QProcess::NotRunning)
                return false;
            client.waitForReadyRead(100);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_session = QProcessEnvironment::systemEnvironment();
        m_session.insert(QStringLiteral("HOME"), dir(QStringLiteral("user")));
        m_session.insert(QStringLiteral("XDG_CONFIG_HOME"), dir(QStringLiteral("config")));
        m_session.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir(QStringLiteral("runtime")));
        m_session.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        m_session.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The bus activates the dconf service with the session's environment.
        m_bus.setProcessEnvironment(m_session);
        ravik::fakes::diesWithParent(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), waitMs);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_session.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    }

    void cleanupTestCase() {
        m_bus.terminate();
        m_bus.waitForFinished(waitMs);
    }

    void gnome() {
        setGnomeUserProxy();
        // The settings live in the dconf service's database, not in a keyfile.
        QVERIFY(QFile::exists(m_session.value(QStringLiteral("XDG_CONFIG_HOME")) +
                              QStringLiteral("/dconf/user")));
        connectDisconnectQuitKill(
            QStringLiteral("GNOME"), [this] { return gnomeProxy(); }, QStringLiteral("'manual'"));
    }

    // A disconnect right after the connect, in the same write or 0 to 50 ms later (a user's quick
    // second press, a core lost at once): the stop comes after the start, and the desktop's proxy
    // ends as it was before the connect, and stays so after the quit.
    void quickDisconnect_data() {
        QTest::addColumn<int>("afterMs"); // -1: "connect" and "disconnect" in one write
        QTest::newRow("one write") << -1;
        for (const int ms : {0, 5, 10, 20, 50})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms later").arg(ms))) << ms;
    }
    void quickDisconnect() {
        QFETCH(int, afterMs);
        setGnomeUserProxy();
        const auto read = [this] { return gnomeProxy(); };
        const QString original = read();
        QVERIFY(!original.contains(u"<failed"));
        QVERIFY(!original.contains(u"'manual'"));
        QProcess client;
        startClient(client, QStringLiteral("GNOME"));
        client.readAllStandardError(); // the launch's lines
        if (afterMs < 0) {
            client.write("connect\ndisconnect\n");
        } else {
            client.write("connect\n");
            QVERIFY(client.waitForBytesWritten(waitMs));
            QTest::qSleep(afterMs); // the user's pace, not a wait for the client
            client.write("disconnect\n");
        }
        QVERIFY(waitFor(client, "connected"));
        QVERIFY(waitFor(client, "disconnected"));
        // Both calls done: the start's write, then the stop's.
        QString log;
        QVERIFY(waitForLog(
            client, &log,
            {QStringLiteral("system proxy: pointed at"), QStringLiteral("system proxy: put back")}));
        QVERIFY2(log.indexOf(QStringLiteral("pointed at")) < log.indexOf(QStringLiteral("put back")),
                 qPrintable(log));
        QCOMPARE(read(), original);
        QVERIFY(command(client, "quit", "quit"));
        QVERIFY(client.waitForFinished(waitMs));
        QCOMPARE(read(), original);
    }

    // No road out of the client leaves its core, even one stopped as it starts while a start
    // waits on it: the terminate signal's quit, run after run, which puts the desktop's proxy back
    // too, and a kill -9.
    void quitLeavesNoStoppedCore_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("runs");
        QTest::newRow("SIGTERM") << SIGTERM << 20;
        QTest::newRow("SIGKILL") << SIGKILL << 3;
    }
    void quitLeavesNoStoppedCore() {
        QFETCH(int, signal);
        QFETCH(int, runs);
        setGnomeUserProxy();
        const auto read = [this] { return gnomeProxy(); };
        const QString original = read();
        QVERIFY(!original.contains(u"<failed"));
        // A core that tells its process number and stops itself as it starts.
        const QString cores = dir(QStringLiteral("stopped-core"));
        const QString pidFile = cores + QStringLiteral("/pid");
        QFile script(cores + QStringLiteral("/TarnixCore"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nkill -STOP $$\nexec sleep 600\n");
        script.close();
        QVERIFY(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (int run = 1; run <= runs; ++run) {
            const QByteArray where = "run " + QByteArray::number(run);
            QFile::remove(pidFile);
            QProcess client;
            startClient(client, QStringLiteral("GNOME"), {cores});
            if (signal == SIGTERM) {
                QVERIFY2(command(client, "connect", "connected"), where.constData());
                QVERIFY2(settled(read, [](const QString &value) { return value.contains(u"'manual'"); })
                             .contains(u"'manual'"),
                         where.constData());
            }
            QVERIFY2(command(client, "core", "core"), where.constData());
            pid_t core = 0;
            QDeadlineTimer started(waitMs);
            while (!started.hasExpired() && (core == 0 || processState(core) != 'T')) {
                QFile file(pidFile);
                if (file.open(QIODevice::ReadOnly))
                    core = pid_t(file.readAll().trimmed().toInt());
                QTest::qWait(20);
            }
            QVERIFY2(core > 0 && processState(core) == 'T', where.constData());
            QCOMPARE(::kill(pid_t(client.processId()), signal), 0);
            QVERIFY2(client.waitForFinished(waitMs), where.constData());
            QDeadlineTimer ended(waitMs);
            while (processState(core) != 0 && processState(core) != 'Z' && !ended.hasExpired())
                QTest::qWait(20);
            if (processState(core) != 0 && processState(core) != 'Z') {
                ::kill(core, SIGKILL);
                QFAIL(
                    QByteArray(where + " left its core " + QByteArray::number(core) + " behind").constData());
            }
            if (signal == SIGTERM)
                QVERIFY2(settled(read, [&](const QString &value) { return value == original; }) == original,
                         where.constData());
        }
    }

    // Ctrl+C, Ctrl+\ and the session's end take the exit path: the desktop's proxy is put back and
    // the process ends cleanly.
    void signalsPutBack_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGQUIT") << SIGQUIT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void signalsPutBack() {
        QFETCH(int, signal);
        const auto read = [this] { return gnomeProxy(); };
        const QString original = read();
        QVERIFY(!original.contains(u"<failed"));
        QVERIFY(!original.contains(u"'manual'"));
        QProcess client;
        startClient(client, QStringLiteral("GNOME"));
        QVERIFY(command(client, "connect", "connected"));
        QVERIFY(settled(read, [](const QString &value) {
                    return value.contains(u"'manual'");
                }).contains(u"'manual'"));
        QCOMPARE(::kill(pid_t(client.processId()), signal), 0);
        QVERIFY(client.waitForFinished(waitMs));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(settled(read, [&](const QString &value) { return value == original; }), original);
    }

    void kde() {
        if (QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty())
            QSKIP("kwriteconfig5 is not installed (scripts/setup installs it)");
        for (const auto &[key, value] :
             {std::pair{"ProxyType", "0"}, std::pair{"httpProxy", "http://corp-proxy 3128"},
              std::pair{"NoProxyFor", "intranet"}})
            QCOMPARE(tool(QStringLiteral("kwriteconfig5"),
                          {QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
                           QStringLiteral("Proxy Settings"), QStringLiteral("--key"), QLatin1String(key),
                           QLatin1String(value)}),
                     QString());
        // KIO hears of every change: the two connects, and the restores after disconnect, quit and
        // the start after kill -9.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("kio-listener"));
        QVERIFY(bus.connect(QString(), QStringLiteral("/KIO/Scheduler"),
                            QStringLiteral("org.kde.KIO.Scheduler"),
                            QStringLiteral("reparseSlaveConfiguration"), this, SLOT(kioReparse(QString))));
        connectDisconnectQuitKill(
            QStringLiteral("KDE"), [this] { return kioProxy(); }, QStringLiteral("1|*zhihu.com"));
        QTRY_COMPARE_WITH_TIMEOUT(m_kioNotices, 6, waitMs);
        QDBusConnection::disconnectFromBus(QStringLiteral("kio-listener"));
    }

    // Elsewhere nothing is written, and the user is told once.
    void otherDesktop() {
        const QString gnomeBefore = gnomeProxy();
        QProcess client;
        startClient(client, QStringLiteral("XFCE"));
        QVERIFY(command(client, "connect", "connected"));
        QVERIFY(command(client, "disconnect", "disconnected"));
        QVERIFY(command(client, "connect", "connected"));
        QVERIFY(command(client, "quit", "quit"));
        QVERIFY(client.waitForFinished(waitMs));
        QCOMPARE(gnomeProxy(), gnomeBefore);
        const QString log = QString::fromUtf8(client.readAllStandardError());
        QCOMPARE(log.count(QStringLiteral("cannot be set on this desktop (XFCE)")), 1);
    }
};

QTEST_GUILESS_MAIN(TstSystemProxySession)

#include "tst_system_proxy_session.moc"
