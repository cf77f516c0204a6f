// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/safe_file.h"

#include "foundation/own_folder.h"
#include "foundation/path.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ravik {

namespace {

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

} // namespace

bool makePrivateFolder(const QString &dir, const QString &dataFolder) {
    const QString absolute = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString root =
        dataFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    if (!root.isEmpty() && absolute != root && !absolute.startsWith(root + u'/') && root != u'/') {
        errno = EXDEV;
        return false;
    }
    // The folder the data folder is in is the user's (or the system's) to make: once gone, it
    // stays gone.
    const QString above = root.isEmpty() ? QString() : QFileInfo(root).absolutePath();
    // The missing folders, outermost first.
    QStringList missing;
    QString current = absolute;
    while (!QFileInfo(current).exists()) {
        if (current == above && current != root) {
            errno = ENOENT;
            return false;
        }
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    if (!missing.isEmpty() && !QFileInfo(QFileInfo(missing.first()).absolutePath()).isDir()) {
        errno = ENOTDIR;
        return false;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), privateFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    if (QFileInfo(absolute).isDir())
        return true;
    errno = ENOTDIR;
    return false;
}

namespace {

// What the user may still write on the file system that holds `dir`; -1 when unknown.
qint64 roomIn(const QString &dir) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(dir).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QString systemText(int errorNumber) {
    return errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber))
                       : QStringLiteral("no error given");
}

// A step of a write that failed: its cause and the text for the log.
FileWrite failedStep(const QString &what, const QString &dir, qint64 written, qint64 wanted,
                     int errorNumber) {
    const qint64 room = roomIn(dir);
    FileWrite result;
    result.failure = writeFailureOf(written, wanted, errorNumber, room);
    result.error = QStringLiteral("%1: %2").arg(what, systemText(errorNumber));
    if (written < wanted)
        result.error += QStringLiteral(" (%1 of %2 bytes written)").arg(written).arg(wanted);
    return result;
}

} // namespace

WriteFailure writeFailureOf(qint64 written, qint64 wanted, int errorNumber, qint64 room) {
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return WriteFailure::noSpace;
    case EROFS:
    case EACCES:
    case EPERM:
        return WriteFailure::notWritable;
    default:
        break;
    }
    // A write that takes fewer bytes than it was given without saying why has met the end of
    // the disk's room (or of the quota).
    if (written < wanted && errorNumber == 0)
        return WriteFailure::noSpace;
    if (room >= 0 && room < wanted - written)
        return WriteFailure::noSpace;
    return WriteFailure::other;
}

namespace {

constexpr int maxLinkDepth = 40;

QByteArray encoded(const QString &path) {
    return QFile::encodeName(path);
}

FileWrite refusedWrite(const QString &what, int errorNumber) {
    FileWrite result;
    result.failure = writeFailureOf(0, 0, errorNumber, -1);
    result.error = QStringLiteral("%1: %2").arg(what, systemText(errorNumber));
    return result;
}

// Why `makePrivateFolder(dir, dataFolder)` failed, from its errno.
FileWrite folderNotMade(const QString &dir, const QString &dataFolder) {
    const int error = errno;
    if (error == EXDEV)
        return {WriteFailure::other,
                QStringLiteral("%1 is outside %2, where the file belongs: nothing is made there")
                    .arg(dir, dataFolder)};
    const QString above = dataFolder.isEmpty() ? QString() : QFileInfo(dataFolder).absolutePath();
    if (!above.isEmpty() && error == ENOENT && !QFileInfo(above).isDir())
        return failedStep(QStringLiteral("cannot create the folder %1, for %2 is gone").arg(dir, above), dir,
                          0, 0, error);
    return failedStep(QStringLiteral("cannot create the folder %1").arg(dir), dir, 0, 0, error);
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// Where a write to `path` goes: the file a link leads to (through a chain of links), so that the
// link stays a link, or `path` itself. A link is followed only to a regular file, or to a file
// not made yet in a folder that exists; a link to anything else (a device, a FIFO, a socket, a
// folder, a folder that would have to be made) is refused, and what it leads to stays as it is.
// Links in a ring, or a chain too long to follow, are replaced by the file itself, as they lead
// nowhere.
struct WriteTarget {
    QString file;
    bool ownPath = true; // `path` itself: its missing folders are made
    std::optional<FileWrite> refusal;
};

WriteTarget targetOf(const QString &path) {
    const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current = given;
    for (int depth = 0; depth <= maxLinkDepth; ++depth) {
        const bool followed = depth > 0;
        struct stat status {};
        if (::lstat(encoded(current).constData(), &status) != 0) {
            const int error = errno;
            if (error != ENOENT)
                return {current, !followed,
                        refusedWrite(QStringLiteral("cannot look at %1").arg(current), error)};
            if (!followed)
                return {current, true, {}};
            struct stat folder {};
            const QString dir = QFileInfo(current).absolutePath();
            if (::stat(encoded(dir).constData(), &folder) == 0 && S_ISDIR(folder.st_mode))
                return {current, false, {}};
            return {current, false,
                    refusedWrite(QStringLiteral("the link %1 leads into %2, which is not an existing folder")
                                     .arg(given, dir),
                                 ENOENT)};
        }
        if (S_ISREG(status.st_mode))
            return {current, !followed, {}};
        if (!S_ISLNK(status.st_mode)) {
            FileWrite refusal;
            refusal.failure = WriteFailure::other;
            refusal.error = QStringLiteral("%1 is %2, not a regular file: it is left as it is")
                                .arg(current, kindOf(status.st_mode));
            return {current, !followed, refusal};
        }
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded(current).constData(), link.data(), size_t(link.size()));
        if (length < 0 || length >= link.size())
            return {current, !followed,
                    refusedWrite(QStringLiteral("cannot read the link %1").arg(current),
                                 length < 0 ? errno : ENAMETOOLONG)};
        link.truncate(length);
        const QString to = QFile::decodeName(link);
        current =
            QDir::cleanPath(QDir::isAbsolutePath(to) ? to : QFileInfo(current).absolutePath() + u'/' + to);
    }
    return {given, true, {}};
}

// Paths that files of this process take, held from before each file is made until it is gone:
// a sweep of leftovers spares them.
class HeldPaths {
public:
    void hold(const QString &path) {
        const std::lock_guard guard(m_lock);
        m_paths.insert(path);
    }
    void release(const QString &path) {
        const std::lock_guard guard(m_lock);
        m_paths.remove(path);
    }
    // Removes the user's regular files in the open folder `dirFd` (`base`) whose names `wanted`
    // takes and that are not held, each looked up and removed under the lock, and appends their
    // paths to `removed`.
    void sweep(int dirFd, const QString &base, const std::function<bool(const QString &)> &wanted,
               QStringList &removed);

private:
    std::mutex m_lock;
    QSet<QString> m_paths;
};

// The temporary names of writes under way: a start's clean-up never takes one.
HeldPaths &writesUnderWay() {
    static auto *paths = new HeldPaths; // never destroyed: a worker may write at exit
    return *paths;
}

QString randomPart() {
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// The form `randomPart` gives: a 64-bit number in base 36.
bool isRandomPart(QStringView part) {
    if (part.isEmpty() || part.size() > 13)
        return false;
    for (const QChar c : part)
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z'))
            return false;
    bool fits = false;
    (void)part.toULongLong(&fits, 36);
    return fits;
}

struct HookSlot {
    std::mutex lock;
    std::shared_ptr<const WriteHooks> hooks;
};

HookSlot &hookSlot() {
    static auto *slot = new HookSlot; // never destroyed: a worker may write at exit
    return *slot;
}

std::shared_ptr<const WriteHooks> writeHooks() {
    HookSlot &slot = hookSlot();
    const std::lock_guard guard(slot.lock);
    return slot.hooks;
}

// What the system should wait for before a file takes its name.
bool syncFile(int fd) {
    // A file system that cannot sync (EINVAL) has nothing to wait for.
    int synced = 0;
    do
        synced = ::fdatasync(fd);
    while (synced != 0 && errno == EINTR);
    return synced == 0 || errno == EINVAL;
}

// Writes all of `bytes` to `fd`; -1 on success, else how much went out (errno set).
qint64 writeAll(int fd, const QByteArray &bytes) {
    const qint64 wanted = bytes.size();
    qint64 written = 0;
    while (written < wanted) {
        const size_t chunk = size_t(std::min<qint64>(wanted - written, qint64(1) << 30));
        errno = 0;
        const ssize_t n = ::write(fd, bytes.constData() + written, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return written;
        }
        written += n;
    }
    return -1;
}

// One write of a whole file into the folder `dirFd` (the folder `dir`), under the name `name`.
class WholeWrite {
public:
    WholeWrite(int dirFd, QString dir, QString file, const QByteArray &bytes, FileAccess access,
               FileSync sync)
        : m_dirFd(dirFd)
        , m_dir(std::move(dir))
        , m_file(std::move(file))
        , m_name(encoded(QFileInfo(m_file).fileName()))
        , m_bytes(bytes)
        , m_access(access)
        , m_sync(sync) {}
    ~WholeWrite() {
        if (m_fd >= 0)
            ::close(m_fd);
        dropTemporary();
    }
    WholeWrite(const WholeWrite &) = delete;
    WholeWrite &operator=(const WholeWrite &) = delete;

    FileWrite run() {
        // Into a file without a name, where the file system has them: a write cut short by a
        // kill, a crash or a power cut leaves nothing behind, and the file takes a name only once
        // its bytes are complete (and on the disk).
        std::optional<FileWrite> unnamed = runUnnamed();
        if (unnamed)
            return *unnamed;
        return runNamed();
    }

private:
    // The mode a file is made with: 0600 where it is set afterwards (to 0600, or to the old file's
    // mode), so that no other user may open it meanwhile, even with a umask of 0; else the mode a
    // new file gets (0666 less the umask).
    mode_t initialMode() const { return wantedMode() != 0 ? privateFileMode : 0666; }

    // The mode the new file gets: private for secrets, else the old file's; 0 for the default.
    mode_t wantedMode() const {
        if (m_access == FileAccess::ownerOnly)
            return privateFileMode;
        struct stat old {};
        if (::fstatat(m_dirFd, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            return old.st_mode & 07777;
        return 0;
    }

    std::optional<FileWrite> fill() {
        // A file of secrets is private before a byte is written to it.
        const mode_t mode = wantedMode();
        if (mode != 0 && ::fchmod(m_fd, mode) != 0) {
            const int error = errno;
            return failed(QStringLiteral("cannot set the mode of %1").arg(m_file), 0, error);
        }
        const qint64 cut = writeAll(m_fd, m_bytes);
        if (cut >= 0) {
            const int error = errno;
            return failed(QStringLiteral("cannot write %1").arg(m_file), cut, error);
        }
        // On the disk before it takes the old file's name: a crash or a power cut right after the
        // rename must find the new bytes or the old file, never an empty one. (No test can cut
        // the power here; what it guards is the order of the two steps.)
        if (m_sync == FileSync::synced && !syncFile(m_fd)) {
            const int error = errno;
            return failed(QStringLiteral("cannot write %1").arg(m_file), m_bytes.size(), error);
        }
        return std::nullopt;
    }

    // None when the file system has no unnamed files (nor a way to name one): the named road is
    // taken then.
    std::optional<FileWrite> runUnnamed() {
        if (const auto hooks = writeHooks(); hooks && hooks->namedOnly)
            return std::nullopt;
        m_fd = ::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, initialMode());
        if (m_fd < 0) {
            const int error = errno;
            if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
                return std::nullopt;
            return failed(QStringLiteral("cannot create a file in %1").arg(m_dir), 0, error);
        }
        if (auto failure = fill())
            return failure;
        // A name beside the target, then the rename over it: a link never replaces a name.
        for (int attempt = 0; attempt < 100; ++attempt) {
            holdTemporary();
            if (::linkat(m_fd, "", m_dirFd, m_temporary.constData(), AT_EMPTY_PATH) == 0)
                return namedThenFinish();
            int error = errno;
            if (error != EEXIST) {
                const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
                if (::linkat(AT_FDCWD, self.constData(), m_dirFd, m_temporary.constData(),
                             AT_SYMLINK_FOLLOW) == 0)
                    return namedThenFinish();
                error = errno;
            }
            releaseTemporary();
            if (error == EEXIST)
                continue;
            // No way to give the file a name (no right to link a descriptor, no /proc): the
            // named road writes it again.
            if (error == EPERM || error == ENOENT || error == EOPNOTSUPP || error == EINVAL) {
                ::close(m_fd);
                m_fd = -1;
                return std::nullopt;
            }
            return failed(QStringLiteral("cannot create a file in %1").arg(m_dir), m_bytes.size(), error);
        }
        return failed(QStringLiteral("cannot create a file in %1").arg(m_dir), m_bytes.size(), EEXIST);
    }

    FileWrite runNamed() {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            holdTemporary();
            m_fd = ::openat(m_dirFd, m_temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, initialMode());
            if (m_fd >= 0)
                m_created = true;
            else if (errno != EEXIST)
                break;
            else
                releaseTemporary();
        }
        if (m_fd < 0) {
            const int error = errno;
            releaseTemporary();
            return failed(QStringLiteral("cannot create a file in %1").arg(m_dir), 0, error);
        }
        tellNamed();
        if (auto failure = fill())
            return *failure;
        // Some file systems report a full disk only when the file is closed.
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0)
            return failed(QStringLiteral("cannot write %1").arg(m_file), m_bytes.size(), errno);
        m_created = true;
        return finish();
    }

    FileWrite namedThenFinish() {
        m_created = true;
        tellNamed();
        return finish();
    }

    // The tests' hook, once the temporary file has its name.
    void tellNamed() const {
        if (const auto hooks = writeHooks(); hooks && hooks->named)
            hooks->named(m_dir + u'/' + QFile::decodeName(m_temporary));
    }

    FileWrite finish() {
        m_created = true;
        if (::renameat(m_dirFd, m_temporary.constData(), m_dirFd, m_name.constData()) != 0)
            return failed(QStringLiteral("cannot replace %1").arg(m_file), m_bytes.size(), errno);
        m_created = false;
        releaseTemporary();
        return {};
    }

    void holdTemporary() {
        m_temporary = m_name + '.' + randomPart().toLatin1() + ".tmp";
        writesUnderWay().hold(m_dir + u'/' + QFile::decodeName(m_temporary));
    }
    void releaseTemporary() {
        if (m_temporary.isEmpty())
            return;
        writesUnderWay().release(m_dir + u'/' + QFile::decodeName(m_temporary));
        m_temporary.clear();
    }
    void dropTemporary() {
        if (m_created && !m_temporary.isEmpty())
            ::unlinkat(m_dirFd, m_temporary.constData(), 0);
        m_created = false;
        releaseTemporary();
    }

    FileWrite failed(const QString &what, qint64 written, int errorNumber) const {
        return failedStep(what, m_dir, written, m_bytes.size(), errorNumber);
    }

    int m_dirFd;
    QString m_dir;
    QString m_file;
    QByteArray m_name;
    const QByteArray &m_bytes;
    FileAccess m_access;
    FileSync m_sync;
    int m_fd = -1;
    QByteArray m_temporary;
    bool m_created = false; // the temporary name is on the disk
};

} // namespace

FileWrite writeFileChecked(const QString &path, const QByteArray &bytes, FileAccess access, FileSync sync,
                           const QString &dataFolder) {
    const WriteTarget target = targetOf(path);
    if (target.refusal)
        return *target.refusal;
    const QString dir = QFileInfo(target.file).absolutePath();
    if (target.ownPath && !makePrivateFolder(dir, dataFolder))
        return folderNotMade(dir, dataFolder);
    const int dirFd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return failedStep(QStringLiteral("cannot open the folder %1").arg(dir), dir, 0, 0, errno);
    FileWrite result;
    {
        WholeWrite write(dirFd, dir, target.file, bytes, access, sync);
        result = write.run();
    }
    ::close(dirFd);
    return result;
}

bool isWriteLeftoverName(const QString &fileName, const WrittenNames &written) {
    static const QLatin1StringView suffix(".tmp");
    if (!fileName.endsWith(suffix))
        return false;
    const QStringView rest = QStringView(fileName).chopped(suffix.size());
    const qsizetype dot = rest.lastIndexOf(u'.');
    if (dot <= 0 || !isRandomPart(rest.sliced(dot + 1)))
        return false;
    return written && written(rest.first(dot).toString());
}

namespace {

// The names in the open folder `dirFd` that `wanted` takes.
QList<QByteArray> namesIn(int dirFd, const std::function<bool(const QString &)> &wanted) {
    QList<QByteArray> names;
    DIR *listing = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing))
        if (wanted(QFile::decodeName(entry->d_name)))
            names.append(QByteArray(entry->d_name));
    ::closedir(listing);
    return names;
}

// Removes `name` from the open folder `dirFd` when it is a regular file of the user.
bool removeOwnFile(int dirFd, const QByteArray &name) {
    struct stat status {};
    if (::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid())
        return false;
    return ::unlinkat(dirFd, name.constData(), 0) == 0;
}

} // namespace

void HeldPaths::sweep(int dirFd, const QString &base, const std::function<bool(const QString &)> &wanted,
                      QStringList &removed) {
    for (const QByteArray &name : namesIn(dirFd, wanted)) {
        const QString path = base + u'/' + QFile::decodeName(name);
        const std::lock_guard guard(m_lock);
        if (!m_paths.contains(path) && removeOwnFile(dirFd, name))
            removed.append(path);
    }
}

QStringList removeWriteLeftovers(const QString &root, const QList<LeftoverFolder> &folders) {
    QStringList removed;
    for (const LeftoverFolder &folder : folders) {
        if (folder.path.isEmpty() || !folder.written)
            continue;
        const int dirFd = openFolderWithin(root, folder.path);
        if (dirFd < 0)
            continue;
        // Spelled as a write spells its folder (absolute and clean), so that a write under way
        // is known whatever path the caller gave.
        const QString base = QDir::cleanPath(QFileInfo(folder.path).absoluteFilePath());
        const WrittenNames &written = folder.written;
        writesUnderWay().sweep(
            dirFd, base, [&written](const QString &name) { return isWriteLeftoverName(name, written); },
            removed);
        ::close(dirFd);
    }
    return removed;
}

QString writeFileWhole(const QString &path, const QByteArray &bytes, FileAccess access) {
    return writeFileChecked(path, bytes, access).error;
}

namespace {

// The background saves of one file: the bytes waiting for the write under way, and who waits.
struct SaveQueue {
    std::optional<QByteArray> pending;
    QByteArray writing; // the bytes of the write under way
    QString dataFolder; // where the file's missing folders may be made
    FileAccess access = FileAccess::ownerOnly;
    std::function<void(const FileWrite &)> failed;
    std::vector<std::shared_ptr<QPromise<FileWrite>>> waiting;
};

struct BackgroundSaves {
    std::mutex lock;
    std::condition_variable idle;   // told when a file's queue ends, and when a removal does
    QHash<QString, SaveQueue> busy; // the files with a write under way (their worker runs)
    int removals = 0;               // the validate files asked to go and not removed yet
};

BackgroundSaves &backgroundSaves() {
    static auto *saves = new BackgroundSaves; // never destroyed: a worker may write at exit
    return *saves;
}

// The worker of one file: writes what waits until nothing does.
void drainSaves(const QString &path) {
    BackgroundSaves &saves = backgroundSaves();
    for (;;) {
        std::unique_lock guard(saves.lock);
        SaveQueue &queue = saves.busy[path];
        if (!queue.pending) {
            saves.busy.remove(path);
            saves.idle.notify_all();
            return;
        }
        queue.writing = std::move(*queue.pending);
        const QByteArray bytes = queue.writing;
        queue.pending.reset();
        const FileAccess access = queue.access;
        const QString dataFolder = queue.dataFolder;
        const auto failed = std::move(queue.failed);
        const auto waiting = std::move(queue.waiting);
        queue.waiting.clear();
        queue.failed = {};
        guard.unlock();

        FileWrite written;
        try {
            written = writeFileChecked(path, bytes, access, FileSync::synced, dataFolder);
        } catch (const std::exception &e) {
            written = {WriteFailure::other,
                       QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(e.what()))};
        }
        if (!written.ok() && failed)
            failed(written);
        for (const auto &promise : waiting) {
            promise->addResult(written);
            promise->finish();
        }
    }
}

} // namespace

QFuture<FileWrite> saveInBackground(const QString &path, QByteArray bytes, const QString &dataFolder,
                                    FileAccess access, std::function<void(const FileWrite &)> failed) {
    auto promise = std::make_shared<QPromise<FileWrite>>();
    promise->start();
    QFuture<FileWrite> future = promise->future();
    BackgroundSaves &saves = backgroundSaves();
    const std::lock_guard guard(saves.lock);
    const bool running = saves.busy.contains(path);
    SaveQueue &queue = saves.busy[path];
    queue.pending = std::move(bytes);
    queue.access = access;
    queue.dataFolder = dataFolder;
    queue.failed = std::move(failed);
    queue.waiting.push_back(std::move(promise));
    if (!running)
        fileWork().start([path] { drainSaves(path); });
    return future;
}

QThreadPool &fileWork() {
    static auto *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(4);
        made->setObjectName(QStringLiteral("file work"));
        return made;
    }();
    return *pool;
}

bool finishBackgroundSaves(QDeadlineTimer deadline, const QString &path) {
    BackgroundSaves &saves = backgroundSaves();
    std::unique_lock guard(saves.lock);
    const auto done = [&saves, &path] {
        return path.isEmpty() ? saves.busy.isEmpty() && saves.removals == 0 : !saves.busy.contains(path);
    };
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.isForever() ? 1000 : std::max<qint64>(deadline.remainingTime(), 1);
        saves.idle.wait_for(guard, std::chrono::milliseconds(left));
    }
    return true;
}

std::optional<QByteArray> unwrittenSave(const QString &path) {
    BackgroundSaves &saves = backgroundSaves();
    const std::lock_guard guard(saves.lock);
    const auto queue = saves.busy.constFind(path);
    if (queue == saves.busy.cend())
        return std::nullopt;
    return queue->pending ? *queue->pending : queue->writing;
}

void setWriteHooks(WriteHooks hooks) {
    HookSlot &slot = hookSlot();
    const std::lock_guard guard(slot.lock);
    if (hooks.namedOnly || hooks.named)
        slot.hooks = std::make_shared<const WriteHooks>(std::move(hooks));
    else
        slot.hooks.reset();
}

namespace {

// The validate files this process holds, by their cleaned paths.
HeldPaths &heldValidateFiles() {
    static auto *paths = new HeldPaths; // never destroyed: a worker may sweep at exit
    return *paths;
}

// The validate file written into its folder, opened as the user's own.
FileWrite writeValidateFile(const QString &path, const QByteArray &bytes) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString dir = QFileInfo(file).absolutePath();
    // The data folder's parents are never made: a validation that outlives the place it was in
    // makes nothing again.
    const QString home = QFileInfo(dir).absolutePath();
    if (!makePrivateFolder(dir, home))
        return folderNotMade(dir, home);
    const int dirFd = openOwnFolder(dir);
    if (dirFd < 0) {
        const int error = errno;
        struct stat status {};
        if (::lstat(encoded(dir).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return refusedWrite(QStringLiteral("the folder %1 is a link, which is not followed").arg(dir),
                                ELOOP);
        return refusedWrite(
            QStringLiteral("the folder %1 is not the user's own (another user's, or writable by others)")
                .arg(dir),
            error);
    }
    FileWrite result;
    {
        // Read once by the core and deleted right after: not worth a wait for the disk.
        WholeWrite write(dirFd, dir, file, bytes, FileAccess::ownerOnly, FileSync::unsynced);
        result = write.run();
    }
    ::close(dirFd);
    return result;
}

} // namespace

QCoro::Task<FileWrite> genValidateFileFormBytes(QString path, QByteArray bytes) {
    if (path.isEmpty())
        co_return FileWrite{WriteFailure::other,
                            QStringLiteral("there is no home directory for the file to validate")};
    auto write = QtConcurrent::run(&fileWork(), [path, bytes]() -> FileWrite {
        try {
            return writeValidateFile(path, bytes);
        } catch (const std::exception &e) {
            return {WriteFailure::other,
                    QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(e.what()))};
        }
    });
    const FileWrite written = co_await write;
    co_return written;
}

ValidateFile::ValidateFile(QString path)
    : m_path(std::move(path)) {
    if (m_path.isEmpty())
        return;
    heldValidateFiles().hold(QDir::cleanPath(m_path));
}

ValidateFile::~ValidateFile() {
    (void)remove();
}

QFuture<void> ValidateFile::remove() {
    if (m_path.isEmpty())
        return QtFuture::makeReadyFuture();
    // Held until it is gone: the sweep never races the removal.
    BackgroundSaves &saves = backgroundSaves();
    {
        const std::lock_guard guard(saves.lock);
        ++saves.removals;
    }
    return QtConcurrent::run(&fileWork(), [path = std::exchange(m_path, QString())] {
        ::unlink(encoded(path).constData());
        heldValidateFiles().release(QDir::cleanPath(path));
        BackgroundSaves &removing = backgroundSaves();
        const std::lock_guard guard(removing.lock);
        --removing.removals;
        removing.idle.notify_all();
    });
}

QStringList removeValidateLeftovers(const QString &folder) {
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const int dirFd = openOwnFolder(folder);
    if (dirFd < 0)
        return removed;
    heldValidateFiles().sweep(dirFd, QDir::cleanPath(folder), AppPath::isValidateFileName, removed);
    ::close(dirFd);
    return removed;
}

} // namespace ravik
