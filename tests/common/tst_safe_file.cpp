// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes on a real small disk: a full disk, one with room for a small file and not a
// large one, and a read-only one are each named by their cause, the old file stays as it was and
// no temporary file is left beside it.
#include "fakes/small_disk.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>

using namespace ravik;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ravik::WriteFailure)

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits of a file, -1 when it does not exist.
int modeOf(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The process's umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_old;
};

// Every whole-file write of the process held, on its own thread, once its temporary file has a
// name, until `release` (or the object's end); `namedOnly` stands for a file system without
// unnamed files.
class HeldWrites {
public:
    explicit HeldWrites(bool namedOnly = false) {
        // Shared with the hook, which a writer may still run after this object is gone.
        setWriteHooks({namedOnly, [state = m_state](const QString &temporary) {
                           std::unique_lock lock(state->lock);
                           state->named.append(temporary);
                           state->changed.notify_all();
                           state->changed.wait(lock, [&state] { return state->released; });
                       }});
    }
    ~HeldWrites() {
        release();
        setWriteHooks({});
    }
    HeldWrites(const HeldWrites &) = delete;
    HeldWrites &operator=(const HeldWrites &) = delete;

    // The temporary files named so far, once there are `count` of them (none after a minute).
    QStringList named(qsizetype count) {
        std::unique_lock lock(m_state->lock);
        if (!m_state->changed.wait_for(lock, std::chrono::minutes(1),
                                       [this, count] { return m_state->named.size() >= count; }))
            return {};
        return m_state->named;
    }
    void release() {
        const std::lock_guard lock(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        QStringList named;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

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

    // A file's mode: the private files are 0600 whatever they were; the usual ones keep theirs
    // (modes that a new file would not get under the umask), and a new usual one gets the umask's.
    // On the named road the temporary file is 0600 from its creation whenever its mode is set
    // afterwards, even with a umask of 0: no other user can open it meanwhile.
    void modeKept_data() {
        QTest::addColumn<bool>("usual");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("old"); // -1: no file before
        QTest::addColumn<int>("created");
        QTest::addColumn<int>("mode");
        QTest::newRow("private, umask 0") << false << 0 << -1 << 0600 << 0600;
        QTest::newRow("private over 0644") << false << 0 << 0644 << 0600 << 0600;
        QTest::newRow("usual 0640 kept, umask 022") << true << 022 << 0640 << 0600 << 0640;
        QTest::newRow("usual 0604 kept, umask 027") << true << 027 << 0604 << 0600 << 0604;
        QTest::newRow("usual 0666 kept, umask 0") << true << 0 << 0666 << 0600 << 0666;
        QTest::newRow("usual new, umask 022") << true << 022 << -1 << 0644 << 0644;
        QTest::newRow("usual new, umask 027") << true << 027 << -1 << 0640 << 0640;
    }
    void modeKept() {
        QFETCH(bool, usual);
        QFETCH(int, umask);
        QFETCH(int, old);
        QFETCH(int, created);
        QFETCH(int, mode);
        const FileAccess access = usual ? FileAccess::usual : FileAccess::ownerOnly;
        QTemporaryDir home;
        const Umask mask{mode_t(umask)};
        for (const bool named : {false, true}) {
            const QString path = home.filePath(named ? u"a/named.txt"_s : u"a/unnamed.txt"_s);
            if (old >= 0) {
                QVERIFY(writeFileChecked(path, "1", FileAccess::usual).ok());
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(old)), 0);
            }
            std::future<FileWrite> writing;
            {
                HeldWrites held(named);
                writing = std::async(std::launch::async, [&] { return writeFileChecked(path, "2", access); });
                const QStringList temporary = held.named(1);
                QCOMPARE(temporary.size(), qsizetype(1));
                if (named)
                    QCOMPARE(modeOf(temporary.first()), created);
            }
            QVERIFY(writing.get().ok());
            QCOMPARE(readFile(path), QByteArray("2"));
            QCOMPARE(modeOf(path), mode);
        }
        QCOMPARE(modeOf(home.filePath(u"a"_s)), 0700);
    }

    // A write told the data folder it belongs in makes that folder and those inside it, private,
    // when missing, but never the folders the data folder is in: a write that outlives its home (a
    // save after its owner went, the home removed) fails, names why, and leaves nothing; so does
    // one outside the data folder.
    void foldersMadeForTheDataFolder_data() {
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("written");
        QTest::newRow("into it") << u"data"_s << u"data/f.json"_s << true;
        QTest::newRow("folders made inside") << u"data"_s << u"data/a/b/f.yaml"_s << true;
        QTest::newRow("its home gone") << u"gone/data"_s << u"gone/data/f.json"_s << false;
        QTest::newRow("its home gone, a folder inside") << u"gone/data"_s << u"gone/data/a/f.yaml"_s << false;
        QTest::newRow("outside it") << u"data"_s << u"other/f.json"_s << false;
    }
    void foldersMadeForTheDataFolder() {
        QFETCH(QString, dataFolder);
        QFETCH(QString, file);
        QFETCH(bool, written);
        QTemporaryDir home;
        const auto entries = [&home] {
            QStringList seen;
            QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                seen.append(QDir(home.path()).relativeFilePath(it.next()));
            seen.sort();
            return seen;
        };

        const FileWrite write = writeFileChecked(home.filePath(file), "x", FileAccess::ownerOnly,
                                                 FileSync::synced, home.filePath(dataFolder));
        QCOMPARE(write.ok(), written);
        if (!written) {
            QCOMPARE(entries(), QStringList());
            if (dataFolder.startsWith(u"gone/"_s))
                QVERIFY2(write.error.contains(home.filePath(u"gone"_s) + u" is gone"_s),
                         qPrintable(write.error));
            return;
        }
        QCOMPARE(readFile(home.filePath(file)), QByteArray("x"));
        for (QString folder = QFileInfo(home.filePath(file)).absolutePath(); folder != home.path();
             folder = QFileInfo(folder).absolutePath())
            QCOMPARE(modeOf(folder), 0700);
    }

    // The saves of one file asked for while its write is under way: the last one's bytes are
    // written, once, after it, and every save learns that it went.
    void lastSaveWins() {
        QTemporaryDir home;
        const QString path = home.filePath(u"store.json"_s);
        QList<QFuture<FileWrite>> saves;
        {
            HeldWrites held;
            saves.append(saveInBackground(path, "1", home.path()));
            QCOMPARE(held.named(1).size(), qsizetype(1));
            saves.append(saveInBackground(path, "2", home.path()));
            saves.append(saveInBackground(path, "3", home.path()));
            QVERIFY(!saves.first().isFinished());
            QCOMPARE(unwrittenSave(path), std::optional<QByteArray>("3"));
            held.release();
            QCOMPARE(held.named(2).size(), qsizetype(2));
            QVERIFY(finishBackgroundSaves(QDeadlineTimer(60000), path));
            QCOMPARE(held.named(2).size(), qsizetype(2)); // "2" never written on its own
        }
        for (const QFuture<FileWrite> &save : std::as_const(saves))
            QVERIFY(save.result().ok());
        QCOMPARE(readFile(path), QByteArray("3"));
        QCOMPARE(unwrittenSave(path), std::nullopt);
    }

    // The wait for the saves ends at its deadline, with false, while a write is held; with true
    // once the writes end.
    void finishKeepsItsDeadline() {
        QTemporaryDir home;
        const QString path = home.filePath(u"store.json"_s);
        std::future<bool> ofTheFile;
        std::future<bool> ofAll;
        HeldWrites held;
        QFuture<FileWrite> saving = saveInBackground(path, "1", home.path());
        QCOMPARE(held.named(1).size(), qsizetype(1));
        ofTheFile = std::async(std::launch::async,
                               [&path] { return finishBackgroundSaves(QDeadlineTimer(50), path); });
        ofAll = std::async(std::launch::async, [] { return finishBackgroundSaves(QDeadlineTimer(50)); });
        const auto ended = [](const std::future<bool> &waiting) {
            return waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        QTRY_VERIFY(ended(ofTheFile) && ended(ofAll));
        QVERIFY(!ofTheFile.get());
        QVERIFY(!ofAll.get());
        QVERIFY(!saving.isFinished());
        held.release();
        QVERIFY(finishBackgroundSaves(QDeadlineTimer(60000), path));
        QVERIFY(saving.result().ok());
    }

    // The start's sweep takes the leftovers of writes cut short and spares the temporary file of a
    // write under way, however the folder's path is spelled (through "..", with "//"), on both
    // roads; the write then ends as it should.
    void sweepSparesAWriteUnderWay_data() {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("spelled"); // the folder as the sweep is given it, "~" the home
        QTest::newRow("named road") << true << u"~"_s;
        QTest::newRow("unnamed road") << false << u"~"_s;
        QTest::newRow("named, through ..") << true << u"~/profiles/.."_s;
        QTest::newRow("named, with //") << true << u"~//profiles/..//"_s;
        QTest::newRow("unnamed, with // and ..") << false << u"~//profiles/../"_s;
    }
    void sweepSparesAWriteUnderWay() {
        QFETCH(bool, named);
        QFETCH(QString, spelled);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(u"profiles"_s));
        const QString path = home.filePath(u"shared_preferences.json"_s);
        const QString left = home.filePath(u"shared_preferences.json.4k2j9x1q0a.tmp"_s);
        QFile planted(left);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        const QString folder = QString(spelled).replace(u"~"_s, home.path());

        std::future<FileWrite> writing;
        QStringList removed;
        QString temporary;
        {
            HeldWrites held(named);
            writing = std::async(std::launch::async, [&path] { return writeFileChecked(path, "{}"); });
            const QStringList temporaries = held.named(1);
            QCOMPARE(temporaries.size(), qsizetype(1));
            temporary = temporaries.first();
            QVERIFY(QFile::exists(temporary));
            removed = removeWriteLeftovers(home.path(), {{folder, AppPath::isHomeFileName}});
            QVERIFY2(QFile::exists(temporary), qPrintable(temporary));
        }
        QCOMPARE(removed.size(), qsizetype(1));
        QCOMPARE(QFileInfo(removed.first()).fileName(), QFileInfo(left).fileName());
        QVERIFY(!QFile::exists(left));
        const FileWrite written = writing.get();
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(readFile(path), QByteArray("{}"));
        QVERIFY(!QFile::exists(temporary));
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
