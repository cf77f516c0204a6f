// SPDX-License-Identifier: GPL-3.0-or-later
// Two real starts on one home directory: the second hands its link to the first over the local
// socket and ends with exit code 0; the first keeps running and receives the link decoded. A
// link the first does not take makes the second start end with exit code 1 and a message.
#include "fakes/dies_with_parent.h"
#include "fakes/private_desktop.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TstSecondStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forwardsItsLink() {
        QTemporaryDir home;
        const QString program = ravik::testing::programDir() + QStringLiteral("/link_instance");
        // The starts write their scheme handler and listen in folders of this test.
        const QProcessEnvironment environment = environmentIn(home.path());
        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ravik::fakes::diesWithParent(first);
        first.start(program, {home.path()});
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("ready"), 20000);

        QProcess second;
        second.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        second.start(
            program,
            {home.path(),
             QStringLiteral(
                 "clashmeta://install-config?url=https%3A%2F%2Fsub.example%2Fs%3Ftoken%3Dab%26x%3D1")});
        QVERIFY(second.waitForFinished(20000));
        qInfo("second start ended after %lld ms", qint64(clock.elapsed()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("ready"));

        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("url "), 10000);
        QCOMPARE(output.trimmed(),
                 QByteArray("ready\nanother start\nurl https://sub.example/s?token=ab&x=1"));
        QCOMPARE(first.state(), QProcess::Running);

        // A link over the socket's bound is not taken: the second start says so and fails.
        QProcess tooLong;
        tooLong.setProcessEnvironment(environment);
        tooLong.start(program, {home.path(),
                                QStringLiteral("tarnix://install-config?url=") + QString(70 * 1024, u'a')});
        QVERIFY(tooLong.waitForFinished(20000));
        QCOMPARE(tooLong.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tooLong.exitCode(), 1);
        QVERIFY(tooLong.readAllStandardError().contains("did not take the links"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(QFile::exists(home.path() +
                              QStringLiteral("/XDG_DATA_HOME/applications/raVIK-url-handler.desktop")));
        first.kill();
        first.waitForFinished();
    }

    // A start without links still reaches the running instance (which brings its window up);
    // the root's disposal then ends the first through the exit path, which gives back the link
    // socket and the lock: the next start is the instance.
    void plainStartThenDisposal() {
        QTemporaryDir home;
        const QString program = ravik::testing::programDir() + QStringLiteral("/link_instance");
        const QProcessEnvironment environment = environmentIn(home.path());
        const QString runtime = home.path() + QStringLiteral("/XDG_RUNTIME_DIR");
        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(program, {home.path(), QStringLiteral("--root")});
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("ready"), 20000);
        const QStringList socketFilter{QStringLiteral("raVIK-*.sock")};
        QCOMPARE(QDir(runtime).entryList(socketFilter, QDir::System).size(), 1);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(program, {home.path()});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("another start"), 10000);

        first.write("dispose\n");
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QDir(runtime).entryList(socketFilter, QDir::System).isEmpty());

        QProcess next;
        next.setProcessEnvironment(environment);
        next.start(program, {home.path()});
        QVERIFY(next.waitForStarted());
        QByteArray nextOutput;
        QTRY_VERIFY_WITH_TIMEOUT((nextOutput += next.readAllStandardOutput()).contains("ready"), 20000);
        next.kill();
        next.waitForFinished();
    }

private:
    static QProcessEnvironment environmentIn(const QString &home) {
        return ravik::fakes::privateDesktopEnvironment(home);
    }
};

QTEST_GUILESS_MAIN(TstSecondStart)
#include "tst_second_start.moc"
