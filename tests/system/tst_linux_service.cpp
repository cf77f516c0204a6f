// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux service layer: the detached mode for real (a helper copy in a temporary folder, on a
// free port), and the systemd mode against a recording stand-in for systemctl, so no test ever
// touches the user's own service manager.
#include "corelink/system/linux_service_platform.h"
#include "corelink/system/windows.h"
#include "fakes/run_task.h"
#include "fakes/small_disk.h"
#include "helper_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <csignal>

using namespace ravik;
using namespace ravik::testing;
using ravik::fakes::runTask;
using namespace std::chrono_literals;
using ServiceMode = LinuxServicePlatform::Mode;

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A stand-in for systemctl: logs its arguments one call a line, prints "show.txt" for "show"
// and exits with the code in "exit" ("probe-exit" for the probe), 0 when the file is missing.
class FakeSystemctl {
public:
    FakeSystemctl() {
        const QByteArray script = "#!/bin/sh\n"
                                  "here=$(dirname \"$0\")\n"
                                  "printf '%s\\n' \"$*\" >> \"$here/calls.log\"\n"
                                  "if [ \"$2\" = show-environment ]; then exit \"$(cat \"$here/probe-exit\" "
                                  "2>/dev/null || echo 0)\"; fi\n"
                                  "if [ \"$2\" = show ]; then cat \"$here/show.txt\"; fi\n"
                                  "exit \"$(cat \"$here/exit\" 2>/dev/null || echo 0)\"\n";
        m_valid = m_dir.isValid() && writeFile(program(), script) &&
                  QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] QString program() const { return m_dir.filePath(QStringLiteral("systemctl")); }
    [[nodiscard]] QString unitDirectory() const { return m_dir.filePath(QStringLiteral("units")); }
    [[nodiscard]] QStringList calls() const {
        return QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("calls.log"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    void clearCalls() const { QFile::remove(m_dir.filePath(QStringLiteral("calls.log"))); }
    bool answerShow(const QByteArray &text) const {
        return writeFile(m_dir.filePath(QStringLiteral("show.txt")), text);
    }
    bool exitWith(int code, const QString &file = QStringLiteral("exit")) const {
        return writeFile(m_dir.filePath(file), QByteArray::number(code));
    }
    LinuxServicePlatform::Options options(ServiceMode mode = ServiceMode::systemd) const {
        LinuxServicePlatform::Options options;
        options.mode = mode;
        options.systemctl = program();
        options.unitDirectory = unitDirectory();
        options.stateDirectory = m_dir.path();
        return options;
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

LinuxServicePlatform::Options detachedOptions(const QString &stateDirectory,
                                              std::optional<quint16> port = {}) {
    LinuxServicePlatform::Options options;
    options.mode = ServiceMode::detached;
    options.stateDirectory = stateDirectory;
    if (port)
        options.helperArguments = {QStringLiteral("--port"), QString::number(*port)};
    return options;
}

HelperClient::Options clientOptions(quint16 port, const QString &corePath) {
    HelperClient::Options options;
    options.port = port;
    options.corePath = corePath;
    return options;
}

Windows::Options windowsOptions(const QString &helperPath) {
    Windows::Options options;
    options.helperPath = helperPath;
    return options;
}

qint64 recordedPid(const LinuxServicePlatform &platform) {
    const QByteArray record = readAll(platform.recordPath());
    const qsizetype at = record.indexOf("\"pid\":");
    return at < 0 ? 0 : record.mid(at + 6, record.indexOf('}', at) - at - 6).toLongLong();
}

} // namespace

class TestLinuxService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Registration, check, a core started through the helper, a crashed helper replaced, removal.
    void detachedRoad() {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        QTemporaryDir state;
        const quint16 port = freePort();
        LinuxServicePlatform platform(detachedOptions(state.path(), port));
        HelperClient client(clientOptions(port, folder.corePath()));
        Windows windows(platform, client, windowsOptions(folder.helperPath()));

        QCOMPARE(runTask(windows.checkService()).valueOr(WindowsHelperServiceStatus::running),
                 WindowsHelperServiceStatus::none);
        const Expected<bool> registered = runTask(windows.registerService());
        QVERIFY2(registered, qPrintable(registered.error()));
        QVERIFY(*registered);
        QCOMPARE(runTask(platform.query()).valueOr(ServiceState::absent), ServiceState::running);
        QCOMPARE(runTask(windows.checkService()).valueOr(WindowsHelperServiceStatus::none),
                 WindowsHelperServiceStatus::running);

        CoreListener listener;
        QVERIFY(runTask(client.startCoreByHelper(listener.portText())));
        const auto core = listener.waitForCore();
        QVERIFY(core);
        QCOMPARE(core->arguments, QStringList{listener.portText()});

        // A helper that dies takes its core with it and leaves a stale registration behind.
        const qint64 pid = recordedPid(platform);
        QVERIFY(pid > 1);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(core->connection->state() == QAbstractSocket::UnconnectedState, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(runTask(platform.query()).valueOr(ServiceState::absent),
                                  ServiceState::stopped, 10000);
        QCOMPARE(runTask(windows.checkService()).valueOr(WindowsHelperServiceStatus::none),
                 WindowsHelperServiceStatus::presence);
        const Expected<bool> again = runTask(windows.registerService());
        QVERIFY2(again, qPrintable(again.error()));
        QVERIFY(*again);
        QVERIFY(recordedPid(platform) != pid);

        QVERIFY(runTask(platform.remove()));
        QCOMPARE(runTask(platform.query()).valueOr(ServiceState::running), ServiceState::absent);
        QVERIFY(!QFile::exists(platform.recordPath()));
        QVERIFY(!runTask(client.pingHelper()));
    }

    // A record whose process id now belongs to another program: not the helper, never signalled.
    void detachedRecordOfAnotherProcess() {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        QTemporaryDir state;
        LinuxServicePlatform platform(detachedOptions(state.path()));
        const QByteArray record = "{\"path\":\"" + folder.helperPath().toUtf8() +
                                  "\",\"pid\":" + QByteArray::number(QCoreApplication::applicationPid()) +
                                  "}";
        QVERIFY(writeFile(platform.recordPath(), record));
        QCOMPARE(runTask(platform.query()).valueOr(ServiceState::absent), ServiceState::stopped);
        QVERIFY(runTask(platform.remove())); // this test process is still here to see it
        QCOMPARE(runTask(platform.query()).valueOr(ServiceState::running), ServiceState::absent);
    }

    void detachedHelperThatCannotListen() {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        QTemporaryDir state;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        LinuxServicePlatform platform(detachedOptions(state.path(), taken.serverPort()));
        runTask(platform.install(folder.helperPath(), false));
        QCOMPARE(runTask(platform.query()).valueOr(ServiceState::running), ServiceState::stopped);
        QVERIFY(runTask(platform.remove()));
    }

    void systemdQuery_data() {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<ServiceState>("state");
        QTest::newRow("unknown unit")
            << QByteArray("LoadState=not-found\nActiveState=inactive\n") << ServiceState::absent;
        QTest::newRow("loaded, inactive")
            << QByteArray("LoadState=loaded\nActiveState=inactive\n") << ServiceState::stopped;
        QTest::newRow("loaded, failed")
            << QByteArray("LoadState=loaded\nActiveState=failed\n") << ServiceState::stopped;
        QTest::newRow("active") << QByteArray("ActiveState=active\nLoadState=loaded\n")
                                << ServiceState::running;
    }
    void systemdQuery() {
        QFETCH(QByteArray, shown);
        QFETCH(ServiceState, state);
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        QVERIFY(systemctl.answerShow(shown));
        LinuxServicePlatform platform(systemctl.options());
        const Expected<ServiceState> queried = runTask(platform.query());
        QVERIFY2(queried, qPrintable(queried.error()));
        QCOMPARE(*queried, state);
        QCOMPARE(systemctl.calls(),
                 QStringList{QStringLiteral(
                     "--user show --property=LoadState --property=ActiveState PellowHelperService.service")});
    }

    void systemdQueryFailure() {
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        QVERIFY(systemctl.exitWith(1));
        LinuxServicePlatform platform(systemctl.options());
        QVERIFY(!runTask(platform.query()));
        LinuxServicePlatform::Options options = systemctl.options();
        options.systemctl += QStringLiteral("-missing");
        LinuxServicePlatform missing(options);
        QVERIFY(!runTask(missing.query()));
    }

    void systemdInstallAndRemove() {
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        LinuxServicePlatform::Options options = systemctl.options();
        options.helperArguments = {QStringLiteral("--port"), QStringLiteral("47890")};
        LinuxServicePlatform platform(options);
        const QString helper = QStringLiteral("/home/a user/$HOME/100%/back\\slash/PellowHelperService");

        QVERIFY(runTask(platform.install(helper, true)));
        QCOMPARE(systemctl.calls(),
                 (QStringList{QStringLiteral("--user disable --now PellowHelperService.service"),
                              QStringLiteral("--user daemon-reload"),
                              QStringLiteral("--user enable --now PellowHelperService.service")}));
        QCOMPARE(platform.unitFilePath(),
                 systemctl.unitDirectory() + QStringLiteral("/PellowHelperService.service"));
        QCOMPARE(readAll(platform.unitFilePath()),
                 QByteArray("[Unit]\n"
                            "Description=raVIK helper service\n"
                            "\n"
                            "[Service]\n"
                            "Type=notify\n"
                            "ExecStart=\"/home/a user/$$HOME/100%%/back\\\\slash/PellowHelperService\" "
                            "\"--port\" \"47890\""
                            "\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=default.target\n"));

        systemctl.clearCalls();
        QVERIFY(runTask(platform.install(helper, false)));
        QCOMPARE(systemctl.calls().first(), QStringLiteral("--user daemon-reload"));

        systemctl.clearCalls();
        QVERIFY(runTask(platform.remove()));
        QCOMPARE(systemctl.calls(),
                 (QStringList{QStringLiteral("--user disable --now PellowHelperService.service"),
                              QStringLiteral("--user daemon-reload")}));
        QVERIFY(!QFile::exists(platform.unitFilePath()));
    }

    // A unit that cannot be written whole on a full disk fails the install and leaves the unit
    // that was there; systemd is not asked to load a half-written one.
    void systemdInstallOnFullDisk() {
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        fakes::SmallDisk disk(systemctl.unitDirectory(), 64);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        LinuxServicePlatform platform(systemctl.options());
        QVERIFY(runTask(platform.install(QStringLiteral("/opt/raVIK/PellowHelperService"), false)));
        const QByteArray before = readAll(platform.unitFilePath());
        QVERIFY(before.contains("/opt/raVIK/PellowHelperService"));

        QVERIFY(disk.fill());
        systemctl.clearCalls();
        QVERIFY(!runTask(platform.install(QStringLiteral("/opt/raVIK-2/PellowHelperService"), false)));
        QCOMPARE(readAll(platform.unitFilePath()), before);
        QVERIFY(!systemctl.calls().contains(QStringLiteral("--user daemon-reload")));
    }

    void systemdStartFailure() {
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        QVERIFY(systemctl.exitWith(1));
        LinuxServicePlatform platform(systemctl.options());
        QVERIFY(!runTask(platform.install(QStringLiteral("/opt/raVIK/PellowHelperService"), false)));
    }

    void unitTextRefusesControlCharacters() {
        QVERIFY(!LinuxServicePlatform::unitText(QStringLiteral("/opt/a\nExecStartPre=/bin/sh"), {}));
        QVERIFY(!LinuxServicePlatform::unitText(QStringLiteral("/opt/raVIK/PellowHelperService"),
                                                {QStringLiteral("1\n[Service]")}));
        QVERIFY(!LinuxServicePlatform::unitText(QString(), {}));
    }

    void automaticModeAsksTheServiceManager_data() {
        QTest::addColumn<int>("probeExit");
        QTest::addColumn<bool>("programPresent");
        QTest::addColumn<ServiceMode>("mode");
        QTest::newRow("answers") << 0 << true << ServiceMode::systemd;
        QTest::newRow("no user manager") << 1 << true << ServiceMode::detached;
        QTest::newRow("no systemctl") << 0 << false << ServiceMode::detached;
    }
    void automaticModeAsksTheServiceManager() {
        QFETCH(int, probeExit);
        QFETCH(bool, programPresent);
        QFETCH(ServiceMode, mode);
        FakeSystemctl systemctl;
        QVERIFY(systemctl.isValid());
        QVERIFY(systemctl.exitWith(probeExit, QStringLiteral("probe-exit")));
        LinuxServicePlatform::Options options = systemctl.options(ServiceMode::automatic);
        if (!programPresent)
            options.systemctl += QStringLiteral("-missing");
        LinuxServicePlatform platform(options);
        QCOMPARE(runTask(platform.mode()), mode);
        QCOMPARE(runTask(platform.mode()), mode);
        // Asked once, then remembered.
        QCOMPARE(systemctl.calls().size(), programPresent ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestLinuxService)
#include "tst_linux_service.moc"
