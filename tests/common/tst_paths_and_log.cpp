// SPDX-License-Identifier: GPL-3.0-or-later
// Where files live (AppPath) and the application log's hand-off to the in-app list.
#include "foundation/path.h"
#include "foundation/print.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace ravik;

namespace {

// Global because a Qt message handler is a plain function and cannot capture anything.
QStringList g_debugLines;
// Still null while installFilter() runs, as it is assigned from that call's return value.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The test environment turns debug lines off; the log's own category is turned back on here.
void enableDefaultDebug(QLoggingCategory *category) {
    // Qt calls a new filter for the known categories during installation, before the previous
    // filter has been stored, so the null check is needed.
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "default") == 0)
        category->setEnabled(QtDebugMsg, true);
}

// Keeps debug messages and drops the other types, which stay unseen as long as this handler is
// installed.
void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg)
        g_debugLines.append(message);
}

} // namespace

class TstPathsAndLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both folders are given to the constructor, and the results are compared as text, so the test
    // does not depend on the machine's own folders.
    void homePaths() {
        const AppPath paths(QStringLiteral("/home/u/.local/share/raVIK"), QStringLiteral("/opt/ravik/bin"));
        const QString home = QStringLiteral("/home/u/.local/share/raVIK");
        QCOMPARE(paths.homeDirPath(), home);
        QCOMPARE(paths.configFilePath(), home + QStringLiteral("/config.yaml"));
        QCOMPARE(paths.profilesPath(), home + QStringLiteral("/profiles"));
        QCOMPARE(paths.getProfilePath(QStringLiteral("17")), home + QStringLiteral("/profiles/17.yaml"));
        QCOMPARE(paths.getProvidersRootPath(), home + QStringLiteral("/profiles/providers"));
        QCOMPARE(paths.getProvidersDirPath(QStringLiteral("17")),
                 home + QStringLiteral("/profiles/providers/17"));
        QCOMPARE(paths.sharedPreferencesPath(), home + QStringLiteral("/shared_preferences.json"));
        QCOMPARE(paths.lockFilePath(), home + QStringLiteral("/Tarnix.lock"));
        QCOMPARE(paths.corePath(), QStringLiteral("/opt/ravik/bin/TarnixCore"));
        QCOMPARE(paths.helperPath(), QStringLiteral("/opt/ravik/bin/PellowHelperService"));
        QCOMPARE(AppPath::executableExtension(), QString());

        // Two calls in a row must give different names, so that two validations do not share a
        // file.
        const QString a = paths.validateFilePath();
        const QString b = paths.validateFilePath();
        QVERIFY(a != b);
        // The home folder is escaped because the dot in .local would otherwise match any
        // character. The file name is digits and then eight lowercase letters, such as
        // validate17abcdefgh.yaml.
        const QRegularExpression validate(
            QStringLiteral("^%1/temp/validate[0-9]+[a-z]{8}\\.yaml$").arg(QRegularExpression::escape(home)));
        QVERIFY2(validate.match(a).hasMatch(), qPrintable(a));
        QVERIFY2(validate.match(b).hasMatch(), qPrintable(b));
    }

    // The core and the helper sit beside the executable, whatever the home directory is.
    void executablePaths() {
        const AppPath one(QStringLiteral("/a"), QStringLiteral("/opt/x"));
        const AppPath two(QStringLiteral("/b"), QStringLiteral("/opt/x"));
        QCOMPARE(one.corePath(), two.corePath());
        QCOMPARE(one.helperPath(), two.helperPath());

        // Without arguments both folders come from Qt: the application data location and the
        // folder of the running program.
        const AppPath platform;
        QCOMPARE(platform.homeDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QCOMPARE(platform.executableDirPath(), QCoreApplication::applicationDirPath());
        QCOMPARE(platform.corePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/TarnixCore"));
    }

    // Three lines are logged: without a sink, with one, and after it is removed. All three must
    // reach the debug output, but only the middle one the list.
    void logLines() {
        g_previousFilter = QLoggingCategory::installFilter(enableDefaultDebug);
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        CommonPrint print;
        QList<Log> entries;

        print.log(QStringLiteral("before the controller"));
        print.setSink([&](const Log &log) { entries.append(log); });
        const QDateTime before = QDateTime::currentDateTime();
        print.log(QStringLiteral("core started"), LogLevel::warning);
        const QDateTime after = QDateTime::currentDateTime();
        // An empty function takes the sink away again.
        print.setSink({});
        print.log(QStringLiteral("after the controller"));

        // The handler and filter are put back before the comparisons, because a failing QCOMPARE
        // leaves the function at once and would otherwise leave them installed.
        qInstallMessageHandler(previous);
        QLoggingCategory::installFilter(g_previousFilter);
        QCOMPARE(g_debugLines, QStringList({QStringLiteral("[APP] before the controller"),
                                            QStringLiteral("[APP] core started"),
                                            QStringLiteral("[APP] after the controller")}));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].payload, QStringLiteral("[APP] core started"));
        QCOMPARE(entries[0].logLevel, LogLevel::warning);
        const QDateTime stamped =
            QDateTime::fromString(entries[0].dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(stamped.isValid(), qPrintable(entries[0].dateTime));
        // The stamp has whole seconds, so the milliseconds are taken off the lower bound: a line
        // logged at 12:00:05.700 is stamped 12:00:05, which is earlier than the moment taken
        // before it.
        QVERIFY(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after);

        // A sink can be set again after removal. The debug handler is already restored, so this
        // line no longer reaches g_debugLines.
        print.setSink([&](const Log &log) { entries.append(log); });
        print.log(QStringLiteral("default level"));
        QCOMPARE(entries.last().logLevel, LogLevel::info);
    }
};

// This main creates the QCoreApplication that applicationDirPath() needs in executablePaths.
QTEST_GUILESS_MAIN(TstPathsAndLog)
#include "tst_paths_and_log.moc"
