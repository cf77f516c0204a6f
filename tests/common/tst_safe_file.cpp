// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes on a real small disk: a full disk, one with room for a small file and not a
// large one, and a read-only one are each named by their cause, the old file stays as it was and
// no temporary file is left beside it.
#include "fakes/small_disk.h"
#include "foundation/safe_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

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

    // A file reached through links (one, a chain, one to a file not made yet, the target in
    // another folder) is written where the links lead, and the links stay links; links in a
    // ring are replaced by the file itself.
    void throughLinks_data() {
        QTest::addColumn<QStringList>("links"); // each "name>target", made in order
        QTest::addColumn<QString>("written");   // the name the client writes to
        QTest::addColumn<QString>("holder");    // the name that ends up with the bytes
        QTest::newRow("one link") << QStringList{u"real/config.yaml>"_s, u"config.yaml>real/config.yaml"_s}
                                  << u"config.yaml"_s << u"real/config.yaml"_s;
        QTest::newRow("a chain") << QStringList{u"real/config.yaml>"_s, u"b.yaml>real/config.yaml"_s,
                                                u"config.yaml>b.yaml"_s}
                                 << u"config.yaml"_s << u"real/config.yaml"_s;
        QTest::newRow("to a file not made yet")
            << QStringList{u"config.yaml>real/new.yaml"_s} << u"config.yaml"_s << u"real/new.yaml"_s;
        QTest::newRow("a ring") << QStringList{u"a.yaml>b.yaml"_s, u"b.yaml>a.yaml"_s} << u"a.yaml"_s
                                << u"a.yaml"_s;
    }
    void throughLinks() {
        QFETCH(QStringList, links);
        QFETCH(QString, written);
        QFETCH(QString, holder);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(u"real"_s));
        for (const QString &link : links) {
            const QString name = link.section(u'>', 0, 0), target = link.section(u'>', 1);
            if (target.isEmpty())
                QVERIFY(writeFileChecked(home.filePath(name), "old\n").ok());
            else
                QVERIFY(QFile::link(home.filePath(target), home.filePath(name)));
        }
        QVERIFY(writeFileChecked(home.filePath(written), "new\n").ok());
        QCOMPARE(readFile(home.filePath(holder)), QByteArray("new\n"));
        if (holder != written)
            QVERIFY(QFileInfo(home.filePath(written)).isSymLink());
        else
            QVERIFY(!QFileInfo(home.filePath(written)).isSymLink());
        // Nothing left beside either.
        for (const QString &folder : {home.path(), home.filePath(u"real"_s)})
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QVERIFY2(!name.endsWith(u".tmp"_s), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safe_file.moc"
