// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes on a real small disk: a full disk, one with room for a small file and not a
// large one, and a read-only one are each named by their cause, the old file stays as it was and
// no temporary file is left beside it.
#include "fakes/small_disk.h"
#include "foundation/safe_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>

using namespace ravik;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ravik::WriteFailure)

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstSafeFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cause comes from what the system said: the errno, how much of the write went out, and
    // the room the file system had left; a short write without an errno is a full disk.
    void causeOfFailure_data() {
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("wanted");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<WriteFailure>("failure");
        QTest::newRow("ENOSPC") << qint64(0) << qint64(100) << ENOSPC << qint64(-1) << WriteFailure::noSpace;
        QTest::newRow("EDQUOT") << qint64(40) << qint64(100) << EDQUOT << qint64(1 << 20)
                                << WriteFailure::noSpace;
        QTest::newRow("short write, no errno")
            << qint64(40) << qint64(100) << 0 << qint64(-1) << WriteFailure::noSpace;
        QTest::newRow("EROFS") << qint64(0) << qint64(100) << EROFS << qint64(0) << WriteFailure::notWritable;
        QTest::newRow("EACCES") << qint64(0) << qint64(0) << EACCES << qint64(-1)
                                << WriteFailure::notWritable;
        QTest::newRow("EPERM") << qint64(0) << qint64(0) << EPERM << qint64(-1) << WriteFailure::notWritable;
        QTest::newRow("EIO, no room left")
            << qint64(10) << qint64(100) << EIO << qint64(50) << WriteFailure::noSpace;
        QTest::newRow("EIO, room enough")
            << qint64(10) << qint64(100) << EIO << qint64(1 << 20) << WriteFailure::other;
        QTest::newRow("ENOTDIR") << qint64(0) << qint64(0) << ENOTDIR << qint64(-1) << WriteFailure::other;
    }
    void causeOfFailure() {
        QFETCH(qint64, written);
        QFETCH(qint64, wanted);
        QFETCH(int, errorNumber);
        QFETCH(qint64, room);
        QFETCH(WriteFailure, failure);
        QCOMPARE(writeFailureOf(written, wanted, errorNumber, room), failure);
    }

    // On a real tmpfs: what fits is written whole; what does not leaves the old file and nothing
    // else, with the cause the system gave.
    void onSmallDisk_data() {
        QTest::addColumn<qint64>("leave"); // bytes left free; -1: the disk is made read-only
        QTest::addColumn<qint64>("size");  // of the new content
        QTest::addColumn<WriteFailure>("failure");
        QTest::newRow("full: a small file") << qint64(0) << qint64(100) << WriteFailure::noSpace;
        QTest::newRow("nearly full: a small file fits")
            << qint64(256 * 1024) << qint64(64 * 1024) << WriteFailure::none;
        QTest::newRow("nearly full: a large one does not")
            << qint64(256 * 1024) << qint64(700 * 1024) << WriteFailure::noSpace;
        QTest::newRow("read-only") << qint64(-1) << qint64(100) << WriteFailure::notWritable;
    }
    void onSmallDisk() {
        QFETCH(qint64, leave);
        QFETCH(qint64, size);
        QFETCH(WriteFailure, failure);
        QTemporaryDir home;
        fakes::SmallDisk disk(home.filePath(QStringLiteral("disk")), 2048);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString path = disk.folder() + QStringLiteral("/sub/file.yaml");
        QVERIFY(writeFileChecked(path, "old: 1\n").ok());
        if (leave >= 0)
            QVERIFY(disk.fill(leave));
        else
            QVERIFY(disk.setReadOnly(true));

        const QByteArray bytes(size, 'n');
        const FileWrite written = writeFileChecked(path, bytes);
        QCOMPARE(written.failure, failure);
        QCOMPARE(written.error.isEmpty(), failure == WriteFailure::none);
        QCOMPARE(readFile(path), failure == WriteFailure::none ? bytes : QByteArray("old: 1\n"));
        QCOMPARE(QDir(disk.folder() + QStringLiteral("/sub")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("file.yaml")});
        if (leave < 0)
            QVERIFY(disk.setReadOnly(false));
    }

    // A file's mode: the private files are 0600 whatever they were; the usual ones keep theirs.
    void modeKept() {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("a/b.txt"));
        QVERIFY(writeFileChecked(path, "1", FileAccess::usual).ok());
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(writeFileChecked(path, "2", FileAccess::usual).ok());
        QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::Permissions(0x0644));
        QVERIFY(writeFileChecked(path, "3").ok());
        QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::Permissions(0x0600));
        QCOMPARE(readFile(path), QByteArray("3"));
        QCOMPARE(QFileInfo(home.filePath(QStringLiteral("a"))).permissions() & 0x0777,
                 QFileDevice::Permissions(0x0700));
    }

    // A file reached through links is written where the links lead, and the links stay links,
    // but only where they lead to a regular file or to a file not made yet in an existing folder;
    // anything else is refused with its cause and left as it is (no folder made, no FIFO, socket
    // or folder replaced). Links in a ring lead nowhere: the file replaces them.
    void throughLinks_data() {
        QTest::addColumn<QStringList>("made"); // in order: "name>target" a link, "name>" a file,
                                               // "fifo:name", "socket:name", "dir:name"
        QTest::addColumn<QString>("written");  // the name the client writes to
        QTest::addColumn<QString>("holder");   // the name that ends up with the bytes; "" refused
        QTest::addColumn<QString>("cause");    // a part of the refusal's text
        QTest::newRow("to a regular file")
            << QStringList{u"real/config.yaml>"_s, u"config.yaml>real/config.yaml"_s} << u"config.yaml"_s
            << u"real/config.yaml"_s << QString();
        QTest::newRow("a chain") << QStringList{u"real/config.yaml>"_s, u"b.yaml>real/config.yaml"_s,
                                                u"config.yaml>b.yaml"_s}
                                 << u"config.yaml"_s << u"real/config.yaml"_s << QString();
        QTest::newRow("to a file not made yet in an existing folder")
            << QStringList{u"config.yaml>real/new.yaml"_s} << u"config.yaml"_s << u"real/new.yaml"_s
            << QString();
        QTest::newRow("a ring") << QStringList{u"a.yaml>b.yaml"_s, u"b.yaml>a.yaml"_s} << u"a.yaml"_s
                                << u"a.yaml"_s << QString();
        QTest::newRow("to a FIFO") << QStringList{u"fifo:real/pipe"_s, u"config.yaml>real/pipe"_s}
                                   << u"config.yaml"_s << QString() << u"a FIFO"_s;
        QTest::newRow("to a socket") << QStringList{u"socket:real/sock"_s, u"config.yaml>real/sock"_s}
                                     << u"config.yaml"_s << QString() << u"a socket"_s;
        QTest::newRow("to a folder") << QStringList{u"dir:real/folder"_s, u"config.yaml>real/folder"_s}
                                     << u"config.yaml"_s << QString() << u"a folder"_s;
        QTest::newRow("a chain to a FIFO")
            << QStringList{u"fifo:real/pipe"_s, u"b.yaml>real/pipe"_s, u"config.yaml>b.yaml"_s}
            << u"config.yaml"_s << QString() << u"a FIFO"_s;
        QTest::newRow("dangling into a missing chain")
            << QStringList{u"config.yaml>real/gone/deeper/config.yaml"_s} << u"config.yaml"_s << QString()
            << u"not an existing folder"_s;
        QTest::newRow("a FIFO in its place")
            << QStringList{u"fifo:config.yaml"_s} << u"config.yaml"_s << QString() << u"a FIFO"_s;
    }
    void throughLinks() {
        QFETCH(QStringList, made);
        QFETCH(QString, written);
        QFETCH(QString, holder);
        QFETCH(QString, cause);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(u"real"_s));
        QLocalServer socket;
        for (const QString &entry : made) {
            const QString kind = entry.contains(u':') ? entry.section(u':', 0, 0) : QString();
            const QString name = kind.isEmpty() ? entry.section(u'>', 0, 0) : entry.section(u':', 1);
            const QString target = entry.section(u'>', 1);
            const QByteArray path = QFile::encodeName(home.filePath(name));
            if (kind == u"fifo")
                QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            else if (kind == u"socket")
                QVERIFY(socket.listen(home.filePath(name)));
            else if (kind == u"dir")
                QVERIFY(QDir(home.path()).mkpath(name));
            else if (target.isEmpty())
                QVERIFY(writeFileChecked(home.filePath(name), "old\n").ok());
            else
                QVERIFY(QFile::link(home.filePath(target), home.filePath(name)));
        }
        const auto kinds = [&home]() -> QStringList {
            QStringList seen;
            QDirIterator it(home.path(),
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                struct stat status {};
                if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
                    status.st_mode = 0;
                seen.append(QDir(home.path()).relativeFilePath(path) + u' ' +
                            QString::number(status.st_mode, 8));
            }
            seen.sort();
            return seen;
        };
        const QStringList before = kinds();

        const FileWrite write = writeFileChecked(home.filePath(written), "new\n");
        if (holder.isEmpty()) {
            QCOMPARE(write.failure, WriteFailure::other);
            QVERIFY2(write.error.contains(cause), qPrintable(write.error));
            QCOMPARE(kinds(), before);
            return;
        }
        QVERIFY2(write.ok(), qPrintable(write.error));
        QCOMPARE(readFile(home.filePath(holder)), QByteArray("new\n"));
        QCOMPARE(QFileInfo(home.filePath(written)).isSymLink(), holder != written);
        // Nothing left beside either.
        for (const QString &folder : {home.path(), home.filePath(u"real"_s)})
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QVERIFY2(!name.endsWith(u".tmp"_s), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safe_file.moc"
