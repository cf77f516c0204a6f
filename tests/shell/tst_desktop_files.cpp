// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop shell's files in a temporary home: the Exec line's quoting, the start-at-login
// entry, the URL-scheme handler and the user's mimeapps list, the single-instance lock, and app
// links from a start's arguments and from a second start over the local socket.
#include "desktop/launch/auto_launch.h"
#include "desktop/launch/desktop_entry.h"
#include "desktop/link/app_links.h"
#include "desktop/lock/single_instance_lock.h"
#include "desktop/protocol/protocol.h"
#include "fakes/frozen_disk.h"
#include "fakes/run_task.h"
#include "fakes/small_disk.h"
#include "foundation/print.h"

#include <QCoroTask>
#include <QFile>
#include <QLocalSocket>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ravik;

namespace {

// Runs the shell's launch, protocol, lock and link code against real files and local sockets below
// a temporary home, then compares bytes, inodes, modes and delivered links. The config and data
// folders are wiped before each test row; other folders below the home last as long as the test
// object. File work is awaited through a task or a future's result, and socket traffic through the
// QTRY macros, which turn the event loop the link source needs. readAll() gives empty bytes for a
// file it can't open, so a missing file and an empty one compare alike.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders and replaces what the file held; the bytes are on disk on return, as
// the file closes with its scope. A failed QVERIFY leaves only this helper: the test is marked
// failed, but its caller runs on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Holds the calling test until the task ends while the event loop keeps turning, so what the task
// waits for can still arrive.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

} // namespace

class TstDesktopFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString config() const { return m_home.path() + QStringLiteral("/config"); }
    QString data() const { return m_home.path() + QStringLiteral("/data"); }

private Q_SLOTS:
    // Qt Test calls this before every row, so tests that use these two folders start without them,
    // as on a first start, whatever ran earlier.
    void init() {
        QDir(config()).removeRecursively();
        QDir(data()).removeRecursively();
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringLiteral("/opt/ravik/ravik")
                               << QStringLiteral("\"/opt/ravik/ravik\"");
        // Quotes are put around every path, not just those that need them, as the plain row shows;
        // here they keep the space from splitting the path.
        QTest::newRow("space") << QStringLiteral("/home/a b/ravik") << QStringLiteral("\"/home/a b/ravik\"");
        // Two layers of escaping apply: quoting turns `$` into `\$`, and the entry's string value
        // then doubles that backslash, giving `\\$`. The quote and the backtick go the same way.
        QTest::newRow("dollar, quote, backtick")
            << QStringLiteral("/x/$HOME\"`") << QStringLiteral("\"/x/\\\\$HOME\\\\\"\\\\`\"");
        // The same two layers make four out of one: the backslash is doubled by quoting, and both
        // are doubled again by the string value.
        QTest::newRow("backslash") << QStringLiteral("/x\\y") << QStringLiteral("\"/x\\\\\\\\y\"");
        // A single percent sign would begin a field code such as `%u`, so a literal one is written
        // twice.
        QTest::newRow("percent") << QStringLiteral("/x/100%/r") << QStringLiteral("\"/x/100%%/r\"");
    }
    void execQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QCOMPARE(desktop_entry::quoteArgument(path), line);
        // The round trip: splitting must undo both escapes and the doubled percent, and hand `%u`
        // back as an argument of its own, not expanded.
        QCOMPARE(desktop_entry::splitExec(line + QStringLiteral(" %u")),
                 (QStringList{path, QStringLiteral("%u")}));
    }

    void execSplitting() {
        QCOMPARE(desktop_entry::splitExec(QStringLiteral("/usr/bin/ravik")),
                 QStringList{QStringLiteral("/usr/bin/ravik")});
        // Without quotes a space separates arguments, so an unquoted path with a space reads back
        // as two.
        QCOMPARE(desktop_entry::splitExec(QStringLiteral("/opt/a b")),
                 (QStringList{QStringLiteral("/opt/a"), QStringLiteral("b")}));
        // A quote that is never closed makes the whole line unreadable; no partial list comes
        // back.
        QCOMPARE(desktop_entry::splitExec(QStringLiteral("\"/opt/a")), std::nullopt);
    }

    // Written, read back, switched off by the user, moved, and removed.
    void autoLaunch() {
        const QString exe = QStringLiteral("/home/u/My Apps/raVIK/ravik");
        XdgAutoLaunch launch(config(), exe);
        const QString entry = config() + QStringLiteral("/autostart/raVIK.desktop");
        QCOMPARE(launch.entryPath(), entry);
        // Constructing the object writes nothing; the entry first appears with updateStatus(true).
        QVERIFY(!launch.isEnable());

        // The result is an error text, so the empty string means success.
        QCOMPARE(QCoro::waitFor(launch.updateStatus(true)), QString());
        QCOMPARE(readAll(entry), QByteArray("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=raVIK\n"
                                            "Exec=\"/home/u/My Apps/raVIK/ravik\"\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n"));
        QVERIFY(launch.isEnable());

        // Switched off in the desktop's start-up settings: off, and written again while wanted.
        for (const QByteArray &off :
             {QByteArray("X-GNOME-Autostart-enabled=false\n"), QByteArray("Hidden=true\n")}) {
            // The Exec line names the right program, so only the last line can make the entry
            // count as off.
            writeAll(entry, "[Desktop Entry]\nType=Application\nExec=\"" + exe.toUtf8() + "\"\n" + off);
            QVERIFY(!launch.isEnable());
            QCOMPARE(QCoro::waitFor(launch.updateStatus(true)), QString());
            QVERIFY(launch.isEnable());
        }

        // The client moved: the entry is someone else's path until written again.
        XdgAutoLaunch moved(config(), QStringLiteral("/opt/ravik"));
        // An entry counts as enabled only if its Exec names this very program. Both objects share
        // one entry path, so once `moved` has written it, `launch` reports off in turn.
        QVERIFY(!moved.isEnable());
        QCOMPARE(QCoro::waitFor(moved.updateStatus(true)), QString());
        QVERIFY(moved.isEnable());
        QVERIFY(!launch.isEnable());

        // An entry without quotes, as an unquoted writer leaves it, reads back too.
        writeAll(entry, "[Desktop Entry]\nExec=/opt/ravik\n");
        QVERIFY(moved.isEnable());

        QCOMPARE(QCoro::waitFor(moved.updateStatus(false)), QString());
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(QCoro::waitFor(moved.updateStatus(false)), QString()); // a missing entry is no error
        // Removing what is already gone succeeds here too, so switching off can be repeated.
        QVERIFY(moved.disable().ok());
    }

    // The start-at-login switch and the link schemes' registration never hold the asking thread
    // on the disk: with the disk frozen the call returns and the event loop turns, and the files
    // say what was asked once it thaws.
    void neverHoldsTheAskingThread_data() {
        QTest::addColumn<QString>("asked");
        QTest::newRow("start at login on") << QStringLiteral("on");
        QTest::newRow("start at login off") << QStringLiteral("off");
        QTest::newRow("link schemes") << QStringLiteral("schemes");
    }
    void neverHoldsTheAskingThread() {
        QFETCH(QString, asked);
        // The disk has a folder of its own rather than config(), since everything on it stops
        // while it is frozen. Where it can't be mounted, the row is skipped.
        fakes::FrozenDisk disk(m_home.path() + QStringLiteral("/frozen"));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        XdgAutoLaunch launch(disk.folder(), QStringLiteral("/opt/ravik"));
        Protocol protocol(disk.folder(), disk.folder(), QStringLiteral("/opt/ravik"));
        // Switching off needs an entry to remove, and it has to be written before the freeze.
        if (asked == u"off")
            QVERIFY(launch.enable().ok());

        // The 20 seconds bound the freeze: a call that does block is let go in the end, and
        // thawedByBound() then gives it away instead of the run hanging.
        QVERIFY(disk.freeze(std::chrono::seconds(20)));
        // Only one of these two is filled, by the row; whether `switching` holds a task decides
        // below which one is waited for.
        std::optional<QCoro::Task<FileWrite>> switching;
        QFuture<FileWrite> registering;
        if (asked == u"schemes")
            registering = protocol.registerSchemes(appLinkSchemes());
        else
            switching.emplace(launch.apply(asked == u"on"));
        // A zero timer fires only from the event loop, so the flag proves that the request
        // returned and that this thread is free while the disk is still frozen.
        bool turned = false;
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        // Read before thaw(), which would blur who ended the freeze, and checked only after it, as
        // a failed QVERIFY2 returns at once and would leave the disk frozen.
        const bool heldByTheDisk = disk.thawedByBound();
        disk.thaw();
        QVERIFY2(!heldByTheDisk, "the asking thread waited for the frozen disk");

        const FileWrite done = switching ? QCoro::waitFor(std::move(*switching)) : registering.result();
        QVERIFY2(done.ok(), qPrintable(done.error));
        // Holds for all three rows: in the schemes row no start-at-login entry was ever written,
        // so off is right there as well.
        QCOMPARE(launch.isEnable(), asked == u"on");
        if (asked == u"schemes")
            QVERIFY(readAll(protocol.mimeAppsPath()).contains("x-scheme-handler/"));
    }

    void schemes() {
        const QString list = config() + QStringLiteral("/mimeapps.list");
        // The list begins with another program as the clash handler, an unrelated default and a
        // second section. Clash must be replaced in place, the two absent schemes added at the end
        // of their section, and everything else kept byte for byte.
        writeAll(list,
                 "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/clash=other.desktop\n\n"
                 "[Added Associations]\nimage/png=viewer.desktop\n");
        Protocol protocol(data(), config(), QStringLiteral("/opt/ra VIK/ravik"));
        // Registers the schemes one at a time; after the last call the entry must still name all
        // three in its MimeType line.
        for (const QString &scheme : appLinkSchemes())
            QVERIFY(protocol.registerScheme(scheme).result().ok());
        // `%u` stands outside the quotes, as a field code inside a quoted argument would not be
        // reliably replaced by the link.
        QCOMPARE(
            readAll(data() + QStringLiteral("/applications/raVIK-url-handler.desktop")),
            QByteArray(
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=raVIK\n"
                "Exec=\"/opt/ra VIK/ravik\" %u\n"
                "Terminal=false\n"
                "NoDisplay=true\n"
                "MimeType=x-scheme-handler/clash;x-scheme-handler/clashmeta;x-scheme-handler/tarnix;\n"));
        QCOMPARE(readAll(list), QByteArray("[Default Applications]\n"
                                           "text/html=firefox.desktop\n"
                                           "x-scheme-handler/clash=raVIK-url-handler.desktop\n"
                                           "x-scheme-handler/clashmeta=raVIK-url-handler.desktop\n"
                                           "x-scheme-handler/tarnix=raVIK-url-handler.desktop\n"
                                           "\n"
                                           "[Added Associations]\n"
                                           "image/png=viewer.desktop\n"));
        // Every start registers again: both files stay as they are, not even rewritten (a write
        // goes through a new file, so the entry would change its inode).
        const QString entry = data() + QStringLiteral("/applications/raVIK-url-handler.desktop");
        const QByteArray before = readAll(list);
        // Gives 0 when the file can't be looked up. The check that `entryInode` is not 0 therefore
        // matters: two failed look-ups would otherwise compare as the same file.
        const auto inodeOf = [](const QString &path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
        };
        const auto entryInode = inodeOf(entry);
        QVERIFY(entryInode != 0);
        QVERIFY(protocol.registerScheme(QStringLiteral("tarnix")).result().ok());
        QCOMPARE(readAll(list), before);
        QCOMPARE(inodeOf(entry), entryInode);

        // Without a list, one is made.
        QFile::remove(list);
        QVERIFY(protocol.registerScheme(QStringLiteral("clash")).result().ok());
        QCOMPARE(readAll(list),
                 QByteArray("[Default Applications]\nx-scheme-handler/clash=raVIK-url-handler.desktop\n"));
    }

    // The start's registration of the link schemes over a read-only or full disk: it fails with
    // the system's cause, the log names it, and nothing is left in the folders.
    void schemesFailWithTheirCause_data() {
        QTest::addColumn<bool>("readOnly"); // else full
        QTest::addColumn<WriteFailure>("failure");
        QTest::addColumn<int>("cause");
        QTest::newRow("read-only") << true << WriteFailure::notWritable << EROFS;
        QTest::newRow("full disk") << false << WriteFailure::noSpace << ENOSPC;
    }
    void schemesFailWithTheirCause() {
        QFETCH(bool, readOnly);
        QFETCH(WriteFailure, failure);
        QFETCH(int, cause);
        fakes::SmallDisk disk(m_home.path() + QStringLiteral("/schemes-disk"), 256);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString applications = disk.folder() + QStringLiteral("/data/applications");
        const QString configHome = disk.folder() + QStringLiteral("/config");
        // Both folders are made while the disk still takes writes, so the failure comes from
        // writing the files and not from creating folders.
        QVERIFY(QDir().mkpath(applications));
        QVERIFY(QDir().mkpath(configHome));
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill());
        // Declared after `disk`, so it runs before the disk is torn down, also when a check
        // returns early.
        const auto writable = qScopeGuard([&disk] { disk.setReadOnly(false); });
        QStringList logged;
        commonPrint().setSink([&logged](const Log &log) { logged << log.payload; });
        // Declared after `logged`, so the sink is gone before the list it refers to.
        const auto dropSink = qScopeGuard([] { commonPrint().setSink({}); });

        Protocol protocol(disk.folder() + QStringLiteral("/data"), configHome, QStringLiteral("/opt/ravik"));
        const FileWrite written = protocol.registerSchemes(appLinkSchemes()).result();
        QCOMPARE(written.failure, failure);
        // The system's own wording for the error number is asked for rather than spelled out, so
        // the check holds in any language.
        const QString why = QString::fromLocal8Bit(std::strerror(cause));
        QVERIFY2(written.error.contains(why), qPrintable(written.error));
        // One line must hold both the subject and the very error that was returned. No event loop
        // turns between result() and this check, so the line has to be logged by the time the
        // future finishes.
        QVERIFY2(std::any_of(logged.cbegin(), logged.cend(),
                             [&written](const QString &line) {
                                 return line.contains(u"the link schemes") && line.contains(written.error);
                             }),
                 qPrintable(logged.join(u'\n')));
        // Hidden files are listed too, so a temporary file with a leading dot left by the failed
        // write would show.
        QCOMPARE(QDir(applications).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        QCOMPARE(QDir(configHome).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A first start registers every scheme with one write of the entry and one of the list
    // (each write is synced to disk, which the start waits for).
    void schemesWrittenOnce() {
        // A home of its own keeps the watched folders empty at first, so every event comes from
        // this registration.
        QTemporaryDir home;
        const QString dataHome = home.path() + QStringLiteral("/data");
        const QString configHome = home.path() + QStringLiteral("/config");
        QVERIFY(QDir().mkpath(dataHome + QStringLiteral("/applications")));
        QVERIFY(QDir().mkpath(configHome));
        // Non-blocking, so that the read loop below ends once the queue is empty instead of
        // waiting for further events.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // A new file appears under its name by a link or a rename.
        const uint32_t written = IN_CREATE | IN_MOVED_TO;
        // Set before the registration, since earlier changes raise no event, and on folders that
        // exist already, as a missing one can't be watched.
        QVERIFY(::inotify_add_watch(watch,
                                    QFile::encodeName(dataHome + QStringLiteral("/applications")).constData(),
                                    written) >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(configHome).constData(), written) >= 0);

        Protocol protocol(dataHome, configHome, QStringLiteral("/opt/ravik"));
        QVERIFY(protocol.registerSchemes(appLinkSchemes()).result().ok());
        // Pins that there are several schemes; with one alone, a single write of each file would
        // prove nothing.
        QCOMPARE(appLinkSchemes().size(), 3);
        const QByteArray entry = readAll(protocol.entryPath());
        for (const QString &scheme : appLinkSchemes()) {
            QVERIFY(entry.contains(QByteArray("x-scheme-handler/" + scheme.toUtf8() + ';')));
            QVERIFY(readAll(protocol.mimeAppsPath())
                        .contains(QByteArray("x-scheme-handler/" + scheme.toUtf8() +
                                             "=raVIK-url-handler.desktop\n")));
        }

        // The files written, by name.
        QMap<QByteArray, int> writes;
        // Aligned because the bytes are read in place through event pointers.
        alignas(struct inotify_event) char buffer[8192];
        ssize_t length = 0;
        while ((length = ::read(watch, buffer, sizeof buffer)) > 0) {
            // One read may return several events of different length: a header, then `len` bytes
            // of name padded with zeros. For "mimeapps.list", 13 characters padded to 16 after a
            // 16-byte header put the next event 32 bytes on.
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(at);
                const QByteArray name(event->name);
                // Temporary names used on the way to the final one are passed over; only an
                // appearance under the final name counts as a write.
                if (name == Protocol::entryFileName || name == "mimeapps.list")
                    ++writes[name];
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        // A file never written reads as 0 and one written per scheme as 3, so both fail.
        QCOMPARE(writes.value(Protocol::entryFileName), 1);
        QCOMPARE(writes.value("mimeapps.list"), 1);
    }

    void singleInstanceLock() {
        // No step here makes the folder, so acquire() has to.
        const QString path = m_home.path() + QStringLiteral("/home/Tarnix.lock");
        SingleInstanceLock first(path);
        SingleInstanceLock second(path);
        QVERIFY(first.acquire());
        // Asking again on the object that holds the lock succeeds, while a second object is
        // refused even within the same process.
        QVERIFY(first.acquire());
        QVERIFY(!second.acquire());
        QVERIFY(QFile::exists(path));
        // The lock file is a regular file, so no path can exist below it; acquire() answers false.
        SingleInstanceLock unusable(m_home.path() + QStringLiteral("/home/Tarnix.lock/inside"));
        QVERIFY(!unusable.acquire());
    }

    // The lock file and the link socket are the user's alone under any umask: under 0, a mode
    // left to the umask would show in the group's and others' bits.
    void lockAndLinkSocketPrivate() {
        const mode_t before = ::umask(0);
        // The umask belongs to the whole process, so it is put back on every way out.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        const QString lockPath = m_home.path() + QStringLiteral("/private/Tarnix.lock");
        SingleInstanceLock lock(lockPath);
        QVERIFY(lock.acquire());
        AppLinkSource source;
        const QString socket = appLinkSocketPath(lockPath);
        QVERIFY(source.listen(socket));
        for (const QString &path : {lockPath, socket}) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
            // 077 selects the bits of the group and of others: 0600 leaves 0 and passes, 0644
            // leaves 044 and fails.
            QVERIFY2((info.st_mode & 077) == 0,
                     qPrintable(path + QStringLiteral(": mode %1").arg(info.st_mode & 0777, 0, 8)));
        }
    }

    void installConfigLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("url");
        const std::optional<QString> sub =
            QStringLiteral("https://panel.example/api/v1/client/subscribe?token=a b&flag=clash");
        // The `&` before flag is encoded as %26, which keeps it inside the url value; a bare one
        // would end the value at "token=a b".
        const QString encoded = QStringLiteral(
            "https%3A%2F%2Fpanel.example%2Fapi%2Fv1%2Fclient%2Fsubscribe%3Ftoken%3Da%20b%26flag%3Dclash");
        for (const char *scheme : {"tarnix", "clash", "clashmeta"})
            QTest::newRow(scheme) << QLatin1String(scheme) + QStringLiteral("://install-config?url=") +
                                         encoded
                                  << sub;
        QTest::newRow("no url") << QStringLiteral("tarnix://install-config?name=x")
                                << std::optional<QString>();
        // The scheme is right and a url is present, so only the host can turn this link down.
        QTest::newRow("other host") << QStringLiteral("tarnix://open?url=x") << std::optional<QString>();
        // Without the two slashes the word is a path and not a host.
        QTest::newRow("no host") << QStringLiteral("tarnix:install-config") << std::optional<QString>();
    }
    void installConfigLinks() {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, url);
        QCOMPARE(installConfigUrl(link), url);
    }

    void startArguments() {
        // Only the scheme is looked at, in any case, and the link is passed on as typed and in
        // order. The last one has no url and still comes through: dropping it is left to
        // installConfigUrl().
        QCOMPARE(
            appLinksOf({QStringLiteral("--flag"), QStringLiteral("tarnix://install-config?url=x"),
                        QStringLiteral("https://example.com"), QStringLiteral("CLASH://install-config")}),
            (QStringList{QStringLiteral("tarnix://install-config?url=x"),
                         QStringLiteral("CLASH://install-config")}));
    }

    // Links kept until the listener comes, then forwarded ones at once; only install-config
    // links with a url reach the callback, decoded.
    void linkManagerOverTheSocket() {
        AppLinkSource source;
        const QString socket = appLinkSocketPath(m_home.path() + QStringLiteral("/home/Tarnix.lock"));
        // The socket's path depends on the lock's, so clients with different homes don't receive
        // each other's links.
        QVERIFY(socket != appLinkSocketPath(m_home.path() + QStringLiteral("/other/Tarnix.lock")));
        QVERIFY(source.listen(socket));
        // Delivered while nobody listens; it must be in `urls` as soon as the listen below has
        // been awaited.
        source.deliver(QStringLiteral("clash://install-config?url=http%3A%2F%2Fa.example%2Fs"));

        DesktopLinkManager manager(source);
        QStringList urls;
        await(manager.initAppLinksListen([&urls](const QString &url) { urls << url; }));
        QCOMPARE(urls, QStringList{QStringLiteral("http://a.example/s")});

        // The second start's side runs to its end without the first one's event loop.
        QVERIFY(forwardAppLinks(
            socket, {QStringLiteral("tarnix://install-config?name=x"),
                     QStringLiteral("tarnix://install-config?url=https%3A%2F%2Fb.example%2F%3Fk%3D1%252")}));
        QTRY_COMPARE(urls.size(), 2);
        // Decoded exactly once: `%252` becomes `%2`, and a second pass would meet a broken escape.
        // The link sent before it has no url and must not have reached the list.
        QCOMPARE(urls.last(), QStringLiteral("https://b.example/?k=1%2"));

        // A second listen replaces the first subscription; destroy ends it.
        QStringList later;
        await(manager.initAppLinksListen([&later](const QString &url) { later << url; }));
        source.deliver(QStringLiteral("tarnix://install-config?url=c"));
        // Compared without turning the event loop: deliver() reaches the callback before it
        // returns.
        QCOMPARE(later, QStringList{QStringLiteral("c")});
        QCOMPARE(urls.size(), 2);
        manager.destroy();
        source.deliver(QStringLiteral("tarnix://install-config?url=d"));
        QCOMPARE(later.size(), 1);

        // Nothing listens at this path, so forwarding reports failure.
        QVERIFY(!forwardAppLinks(socket + QStringLiteral(".none"), {QStringLiteral("tarnix://x")}, 200));
    }

    // A peer that sends endless bytes without a line end is cut off and delivers nothing.
    void oversizedMessage() {
        AppLinkSource source;
        const QString socket = appLinkSocketPath(m_home.path() + QStringLiteral("/flood/Tarnix.lock"));
        QVERIFY(source.listen(socket));
        // There is no link manager in this test, so it opens the source itself and listens to the
        // signal directly.
        source.open();
        QStringList links;
        connect(&source, &AppLinkSource::linkArrived, this, [&links](const QString &l) { links << l; });
        std::atomic<bool> done = false;
        // The peer's blocking waits need a thread of their own, as the source can read and cut off
        // only while the main thread's event loop turns.
        std::thread flood([&] {
            // Set on every way out, the early return included, so the main thread never waits for
            // a thread that has already ended.
            const auto finish = qScopeGuard([&done] { done = true; });
            QLocalSocket peer;
            peer.connectToServer(socket);
            if (!peer.waitForConnected(2000))
                return;
            peer.write(QByteArray(AppLinkSource::maxMessageBytes + 10, 'a'));
            peer.waitForBytesWritten(2000);
            peer.waitForDisconnected(5000);
        });
        // Ten seconds exceed the peer's longest run of 2 + 2 + 5. Giving up earlier would return
        // with the thread unjoined, and destroying a joinable std::thread ends the process.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        flood.join();
        QVERIFY(links.isEmpty());
    }

    // Peers that connect and send nothing are closed, those beyond the cap at once; a second
    // start is heard again afterwards.
    void idlePeersAreClosed() {
        AppLinkSource source;
        const QString socket = appLinkSocketPath(m_home.path() + QStringLiteral("/idle/Tarnix.lock"));
        QVERIFY(source.listen(socket));
        source.open();
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        // The source shares this thread, so it first deals with these peers when the event loop
        // turns below, and then finds all of them at once.
        for (int i = 0; i < 3 * AppLinkSource::maxPeers; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(socket);
            QVERIFY(peers.back()->waitForConnected(2000));
        }
        // Counts on the peers' side; their states change only as the event loop delivers the
        // disconnects.
        const auto open = [&peers] {
            return std::count_if(peers.begin(), peers.end(), [](const auto &peer) {
                return peer->state() != QLocalSocket::UnconnectedState;
            });
        };
        // Not an exact count, as some of the peers within the cap may have been closed as idle by
        // then. Those get the longer timeout of the next check.
        QTRY_VERIFY(open() <= AppLinkSource::maxPeers);
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 30000);
        QStringList links;
        connect(&source, &AppLinkSource::linkArrived, this, [&links](const QString &l) { links << l; });
        // The idle peers must have given their places back, or this link would find none.
        QVERIFY(forwardAppLinks(socket, {QStringLiteral("tarnix://install-config?url=x")}));
        QTRY_COMPARE(links, QStringList{QStringLiteral("tarnix://install-config?url=x")});
    }
};

QTEST_GUILESS_MAIN(TstDesktopFiles)
#include "tst_desktop_files.moc"
