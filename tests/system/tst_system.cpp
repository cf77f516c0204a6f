// SPDX-License-Identifier: GPL-3.0-or-later
// The service check, the registration road and the rights question, over a recording service
// controller and a fake helper on real loopback HTTP; and the Windows command line they build.
#include "corelink/system/system.h"
#include "fakes/fake_helper.h"
#include "fakes/fake_service_platform.h"
#include "fakes/run_task.h"
#include "test_paths.h"

#include <QFile>
#include <QTest>

using namespace ravik;
using ravik::fakes::FakeHelper;
using ravik::fakes::FakeServicePlatform;
using ravik::fakes::runTask;
using namespace std::chrono_literals;

namespace {

// Runs Windows and System against fakes, so that no real service is installed. Each test that
// needs these objects builds a Rig, sets the state the platform reports and whether the helper
// answers "/ping", and has runTask() carry the call through to its result. It then compares that
// result and often also what the platform and the helper recorded: the installs, the queries and
// the requests. Three outcomes are kept apart throughout: a value that says yes, a value that says
// no, and an error. The command line tests need only the static Windows::registerArguments().
const QString helperPath = QStringLiteral("/opt/raVIK/PellowHelperService");

// The port is the one the fake helper listens on, so the client under test talks to that helper
// and not to a real one.
HelperClient::Options clientOptions(quint16 port) {
    HelperClient::Options options;
    options.port = port;
    return options;
}

// The path is a parameter because one test registers with paths that must be refused. A
// settleDelay of zero keeps the repeated checks after a registration from costing real time.
Windows::Options windowsOptions(const QString &path) {
    Windows::Options options;
    options.helperPath = path;
    options.settleDelay = 0ms;
    return options;
}

// A service controller, a helper answering the handshake or not, and the objects under test.
struct Rig {
    // The members below are built before this body runs, so the helper already exists here. With
    // false no "/ping" answer is entered, and the handshake fails even when the platform reports a
    // running service.
    explicit Rig(bool helperAnswers = true) {
        if (helperAnswers)
            helper.answers.insert("/ping", {200, helperHandshake().toUtf8()});
    }
    // The order of these members matters, since they are built from top to bottom: the client
    // needs the helper's port, windows needs platform and client, and system needs windows.
    FakeServicePlatform platform;
    FakeHelper helper;
    HelperClient client{clientOptions(helper.port())};
    Windows windows{platform, client, windowsOptions(helperPath)};
    System system{windows};
};

} // namespace

class TestSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each line of the table holds a status word, a path and the expected arguments, separated by
    // tabs, and becomes one row.
    void registerArguments_data() {
        QTest::addColumn<WindowsHelperServiceStatus>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("arguments");
        QFile table(ravik::testing::fixturesDir() + QStringLiteral("/system/service_commands.txt"));
        QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
        while (!table.atEnd()) {
            // readLine() keeps the line feed, which chopped(1) takes off. The last line of the
            // table therefore has to end with a line feed too, or it would lose its last
            // character.
            const QString line = QString::fromUtf8(table.readLine()).chopped(1);
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // split() keeps empty fields, so three fields mean exactly two tabs in the line.
            const QStringList fields = line.split(u'\t');
            QCOMPARE(fields.size(), 3);
            // Only the word "presence" selects that status; any other first field counts as none.
            const auto status = fields[0] == QStringLiteral("presence") ? WindowsHelperServiceStatus::presence
                                                                        : WindowsHelperServiceStatus::none;
            QTest::newRow(qPrintable(fields[0] + u' ' + fields[1])) << status << fields[1] << fields[2];
        }
    }
    void registerArguments() {
        QFETCH(WindowsHelperServiceStatus, status);
        QFETCH(QString, path);
        QFETCH(QString, arguments);
        const Expected<QString> built = Windows::registerArguments(status, path);
        QVERIFY2(built, qPrintable(built.error()));
        QCOMPARE(*built, arguments);
    }

    // Characters that would end the quoting or that cmd acts on where the path stands.
    void refusesPathsTheCommandCannotCarry_data() {
        QTest::addColumn<QString>("path");
        // The quote after C:\a would end the quoting and leave "& calc &" standing as a command of
        // its own.
        QTest::newRow("quote") << QStringLiteral("C:\\a\" & calc & \"\\PellowHelperService.exe");
        QTest::newRow("percent") << QStringLiteral("C:\\%TEMP%\\PellowHelperService.exe");
        QTest::newRow("ampersand") << QStringLiteral("C:\\R&D\\PellowHelperService.exe");
        QTest::newRow("pipe") << QStringLiteral("C:\\a|b\\PellowHelperService.exe");
        QTest::newRow("redirection") << QStringLiteral("C:\\a>b\\PellowHelperService.exe");
        QTest::newRow("caret") << QStringLiteral("C:\\a^b\\PellowHelperService.exe");
        QTest::newRow("exclamation mark") << QStringLiteral("C:\\!x!\\PellowHelperService.exe");
        // The \n is a real line feed in the path, not a backslash and a letter.
        QTest::newRow("line feed") << QStringLiteral("C:\\a\nb\\PellowHelperService.exe");
    }
    void refusesPathsTheCommandCannotCarry() {
        QFETCH(QString, path);
        // Both statuses are tried, because each has its own arguments in the table and the path
        // must be refused in either case.
        QVERIFY(!Windows::registerArguments(WindowsHelperServiceStatus::none, path));
        QVERIFY(!Windows::registerArguments(WindowsHelperServiceStatus::presence, path));

        // The registration refuses it before anything is installed.
        Rig rig;
        // A second Windows over the same platform and client, since rig.windows already holds the
        // good path.
        Windows windows(rig.platform, rig.client, windowsOptions(path));
        const Expected<bool> registered = runTask(windows.registerService());
        QVERIFY(!registered);
        // "retry error" is what a registration reports when the service never comes up; a refused
        // path must be told apart from that.
        QVERIFY(registered.error() != QStringLiteral("retry error"));
        QVERIFY(rig.platform.installs.isEmpty());
    }

    // The status running needs both a running service and a right handshake. A service that runs
    // without answering counts as presence, the same as a stopped one.
    void checkService_data() {
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<bool>("helperAnswers");
        QTest::addColumn<WindowsHelperServiceStatus>("status");
        QTest::newRow("not registered") << ServiceState::absent << true << WindowsHelperServiceStatus::none;
        QTest::newRow("registered, stopped")
            << ServiceState::stopped << true << WindowsHelperServiceStatus::presence;
        QTest::newRow("running, answers")
            << ServiceState::running << true << WindowsHelperServiceStatus::running;
        QTest::newRow("running, wrong answer")
            << ServiceState::running << false << WindowsHelperServiceStatus::presence;
    }
    void checkService() {
        QFETCH(ServiceState, state);
        QFETCH(bool, helperAnswers);
        QFETCH(WindowsHelperServiceStatus, status);
        Rig rig(helperAnswers);
        rig.platform.state = state;
        const Expected<WindowsHelperServiceStatus> checked = runTask(rig.windows.checkService());
        QVERIFY(checked);
        // This count has to be taken before checkIsAdmin() below, which makes a check of its own
        // and may ask the helper again.
        QCOMPARE(*checked, status);
        // The handshake is asked only of a service that runs.
        QCOMPARE(rig.helper.requests.size(), state == ServiceState::running ? 1 : 0);
        QCOMPARE(runTask(rig.system.checkIsAdmin()).valueOr(false),
                 status == WindowsHelperServiceStatus::running);
    }

    // An unknown service state is no reason to register: both calls hand the controller's error on
    // unchanged and nothing is installed.
    void controllerFailureIsPassedOn() {
        Rig rig;
        rig.platform.queryError = QStringLiteral("the service controller did not answer");
        QCOMPARE(runTask(rig.system.checkIsAdmin()).error(), rig.platform.queryError);
        QCOMPARE(runTask(rig.system.authorizeCore()).error(), rig.platform.queryError);
        QVERIFY(rig.platform.installs.isEmpty());
    }

    // The code none means that nothing had to be done; success is kept for a registration that was
    // really made.
    void authorizeWithHelperRunning() {
        Rig rig;
        rig.platform.state = ServiceState::running;
        const Expected<AuthorizeCode> code = runTask(rig.system.authorizeCore());
        QVERIFY(code);
        QCOMPARE(*code, AuthorizeCode::none);
        QVERIFY(rig.platform.installs.isEmpty());
    }

    void authorizeInstalls_data() {
        QTest::addColumn<ServiceState>("before");
        QTest::addColumn<bool>("replaceStale");
        QTest::newRow("not registered") << ServiceState::absent << false;
        QTest::newRow("stale registration") << ServiceState::stopped << true;
        // Runs, but does not answer the handshake: replaced like a stale one.
        QTest::newRow("running, not answering") << ServiceState::running << true;
    }
    void authorizeInstalls() {
        QFETCH(ServiceState, before);
        QFETCH(bool, replaceStale);
        // For the running row the helper must begin silent. Otherwise the service would count as
        // running and authorizeCore() would return none without an install.
        Rig rig(before != ServiceState::running);
        rig.platform.state = before;
        // The hook stands for the new service coming up: from the install on, the handshake is
        // answered.
        rig.platform.onInstall = [&rig] {
            rig.helper.answers.insert("/ping", {200, helperHandshake().toUtf8()});
        };
        const Expected<AuthorizeCode> code = runTask(rig.system.authorizeCore());
        QVERIFY2(code, qPrintable(code.error()));
        QCOMPARE(*code, AuthorizeCode::success);
        QCOMPARE(rig.platform.installs.size(), 1);
        QCOMPARE(rig.platform.installs.first().helperPath, helperPath);
        QCOMPARE(rig.platform.installs.first().replaceStale, replaceStale);
    }

    void registrationThatNeverRuns_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<ServiceState>("after");
        QTest::addColumn<bool>("helperAnswers");
        QTest::newRow("elevation declined") << false << ServiceState::absent << true;
        QTest::newRow("registered, never starts") << true << ServiceState::stopped << true;
        QTest::newRow("runs, never answers") << true << ServiceState::running << false;
    }
    // Each row misses something the status running needs after the install. A declined elevation
    // does not cut the checks short, so that row counts five queries as well, and the single
    // install shows that only the check is repeated.
    void registrationThatNeverRuns() {
        QFETCH(bool, accepted);
        QFETCH(ServiceState, after);
        QFETCH(bool, helperAnswers);
        Rig rig(helperAnswers);
        rig.platform.installAccepted = accepted;
        rig.platform.stateAfterInstall = after;
        const Expected<AuthorizeCode> code = runTask(rig.system.authorizeCore());
        QCOMPARE(code.error(), QStringLiteral("retry error"));
        QCOMPARE(rig.platform.installs.size(), 1);
        // One check for the rights, one before the registration, three after it.
        QCOMPARE(rig.platform.queries, 5);
    }

    // The service runs afterwards although the privileged step was refused: no success.
    void declinedButRunning() {
        // registerService() gives a value here, not an error, because the service was found
        // running; the value is false because the install was refused.
        Rig rig;
        rig.platform.installAccepted = false;
        const Expected<bool> registered = runTask(rig.windows.registerService());
        QVERIFY(registered);
        QVERIFY(!*registered);

        // A fresh rig is needed: the first platform now reports a running service, for which
        // authorizeCore() would return none without trying to register.
        Rig again;
        again.platform.installAccepted = false;
        const Expected<AuthorizeCode> code = runTask(again.system.authorizeCore());
        QVERIFY(code);
        QCOMPARE(*code, AuthorizeCode::error);
    }
};

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
