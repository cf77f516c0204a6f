// SPDX-License-Identifier: GPL-3.0-or-later
// A test program killed without warning, as ctest kills one at its time-out, leaves none of the
// programs it started running: not the demo panel, the helper, the stand-in core it talks to as
// the fake client, nor the cores the client's own launcher started (a client killed with -9 takes
// its core along, even a hung one that does not notice the link's end); on an X server of its
// own (run-on-xvfb killed), not the server either.
#include "fakes/dies_with_parent.h"
#include "test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

struct Proc {
    pid_t parent = 0;
    char state = '?';
};

// pid 0 once the process has gone.
Proc procOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2)
        return {};
    return {pid_t(fields.at(1).toInt()), fields.at(0).at(0)};
}

QString nameOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed();
}

// Every process below `root`.
QList<pid_t> descendants(pid_t root) {
    QHash<pid_t, pid_t> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number)
            parents.insert(pid, procOf(pid).parent);
    }
    QList<pid_t> found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        for (pid_t up = it.value(); up > 1; up = parents.value(up)) {
            if (up == root) {
                found << it.key();
                break;
            }
        }
    }
    return found;
}

bool running(pid_t pid) {
    const Proc proc = procOf(pid);
    return proc.parent != 0 && proc.state != 'Z';
}

} // namespace

class TstChildren : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedTestLeavesNoChild_data() {
        QTest::addColumn<bool>("onXServer");
        QTest::newRow("alone") << false;
        QTest::newRow("on its X server") << true;
    }
    void killedTestLeavesNoChild() {
        QFETCH(bool, onXServer);
        const QString probe = ravik::testing::programDir() + QStringLiteral("/child_probe");
        // The killed test's files (its home, the copies of the programs it runs, the X server's
        // folder) go to a temporary folder of this one, which removes them once all have gone.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcess test;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        test.setProcessEnvironment(environment);
        test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ravik::fakes::diesWithParent(test);
        if (onXServer)
            test.start(QDir(ravik::testing::fixturesDir()).filePath(QStringLiteral("../run-on-xvfb")),
                       {QStringLiteral("640x480x24"), probe});
        else
            test.start(probe);
        QVERIFY(test.waitForStarted(10'000));
        const QDeadlineTimer ready(90'000);
        while (!test.canReadLine() && test.state() == QProcess::Running && !ready.hasExpired())
            test.waitForReadyRead(100);
        QCOMPARE(test.readLine().trimmed(), QByteArray("ready"));

        const QList<pid_t> children = descendants(pid_t(test.processId()));
        QStringList names;
        for (pid_t child : children)
            names << nameOf(child);
        const QStringList expected{QStringLiteral("demo-panel"), QStringLiteral("PellowHelperService"),
                                   QStringLiteral("TarnixCore"), QStringLiteral("child_probe")};
        for (const QString &program : expected)
            QVERIFY2(names.join(u'\n').contains(u'/' + program), qPrintable(names.join(u'\n')));
        // Two cores: the fake client's peer and the one the client's launcher started; and the
        // hung one, which the launcher started too.
        QCOMPARE(names.filter(QStringLiteral("/TarnixCore ")).size(), qsizetype(2));
        QVERIFY2(names.contains(QStringLiteral("sleep 600")), qPrintable(names.join(u'\n')));

        QCOMPARE(::kill(pid_t(test.processId()), SIGKILL), 0);
        QVERIFY(test.waitForFinished(10'000));
        const QDeadlineTimer gone(20'000);
        QList<pid_t> left = children;
        while (!left.isEmpty() && !gone.hasExpired()) {
            left.removeIf([](pid_t pid) { return !running(pid); });
            QTest::qWait(50);
        }
        QStringList survivors;
        for (pid_t pid : std::as_const(left)) {
            survivors << QString::number(pid) + u' ' + nameOf(pid);
            ::kill(pid, SIGKILL);
        }
        QVERIFY2(survivors.isEmpty(), qPrintable(QStringLiteral("outlived the killed test: ") +
                                                 survivors.join(QStringLiteral("; "))));
        QVERIFY2(!QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 "the killed test's files went elsewhere");
        QVERIFY(temp.remove());
    }
};

QTEST_GUILESS_MAIN(TstChildren)

#include "tst_children.moc"
