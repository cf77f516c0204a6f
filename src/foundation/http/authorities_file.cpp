// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/authorities_file.h"

#include "foundation/own_folder.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ravik {

namespace {

constexpr mode_t fileMode = 0600;

// The last file written (or tried), for the transfers of every thread.
struct Written {
    std::mutex mutex;
    QByteArray pem;
    QByteArray name; // the file's name for `pem`
    QString folder;  // where it was last written or tried; empty when not yet
    QString path;    // empty when the write failed
};

Written &written() {
    static Written last;
    return last;
}

// The client's folder of temporary files, open, when it is the user's own (made when missing,
// with the data folder it is in, but never the data folder's parents).
// A folder that is a link, or one that another user may write in (a shared one) is none: a name of
// ours there may be a link planted by someone else, which a write would follow.
int openTemporaryFolder(const QString &folder) {
    (void)makePrivateFolder(folder, QFileInfo(folder).absolutePath());
    return openOwnFolder(folder);
}

// The file `name` of the open folder `dir` is what was written for `pem`: a regular file of this
// user's, 0600, of its size. A link put in its place is no such file.
bool holds(int dir, const QByteArray &name, const QByteArray &pem) {
    struct stat info {};
    return ::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == fileMode && info.st_size == pem.size();
}

// Writes `pem` whole to the file `name` of the open folder `dir`, through a new file of its own
// that then takes the name, so that another process of the same home loading the file into a
// handshake never reads it half written. Nothing is followed: the new file is made where no file
// was, and the rename replaces whatever has the name (a link too) without opening it. Not synced:
// every process writes the file again the first time it needs it.
bool writeInto(int dir, const QByteArray &name, const QByteArray &pem) {
    // Named as the files of other authorities are, so that one left by a killed process goes with
    // them a day later.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            name.chopped(4) + '-' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".pem";
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      fileMode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // 0600 whatever the process's umask left of it.
    bool ok = ::fchmod(fd, fileMode) == 0;
    for (qsizetype done = 0; ok && done < pem.size();) {
        const ssize_t n = ::write(fd, pem.constData() + done, size_t(pem.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    // Some file systems report a full disk only when the file is closed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(dir, temporary.constData(), dir, name.constData()) == 0;
    if (!ok)
        ::unlinkat(dir, temporary.constData(), 0);
    return ok;
}

// How long a file of other authorities stays: another process of the same home (a second
// program run beside the client, a test) may be loading the file it wrote into a handshake, so
// only files left a day ago go.
constexpr qint64 staleAfterSeconds = 24 * 60 * 60;

// The stale files of other authorities in the open folder `dir` (an earlier bundle of the
// system's, other added ones), left by earlier runs. Only regular files of that name; links are
// left alone, and nothing is followed.
void removeStale(int dir, const QByteArray &kept) {
    const qint64 before = QDateTime::currentSecsSinceEpoch() - staleAfterSeconds;
    const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR *entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArrayView name(entry->d_name);
        if (name == kept || !name.startsWith("authorities-") || !name.endsWith(".pem") ||
            name.size() < qsizetype(sizeof "authorities-.pem") - 1)
            continue;
        struct stat info {};
        if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_mtim.tv_sec < before)
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Closes a descriptor when it goes.
struct Closing {
    int fd;
    ~Closing() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString authoritiesFile(const QByteArray &pem) {
    const QString folder = appPath().tempDirPath();
    if (folder.isEmpty() || pem.isEmpty())
        return {};
    Written &last = written();
    const std::lock_guard lock(last.mutex);
    // Named for its content: processes that trust the same authorities write the same bytes to the
    // same file, which each write replaces whole, and no file is left behind per process. The
    // name is worked out once for each set of authorities, not for every request.
    if (last.name.isEmpty() || (!last.pem.isSharedWith(pem) && last.pem != pem)) {
        last.pem = pem;
        last.name = "authorities-" +
                    QCryptographicHash::hash(pem, QCryptographicHash::Blake2b_256).toHex().left(16) + ".pem";
        last.folder.clear();
        last.path.clear();
    }
    const QByteArray &name = last.name;
    const bool tried = last.folder == folder;
    // A write that failed is not tried again for every request.
    if (tried && last.path.isEmpty())
        return {};
    const Closing dir{openTemporaryFolder(folder)};
    // The file written earlier in this process is taken again while it is still what was written;
    // one removed or replaced meanwhile is written again.
    if (tried && dir.fd >= 0 && holds(dir.fd, name, pem))
        return last.path;
    const bool ok = dir.fd >= 0 && writeInto(dir.fd, name, pem);
    if (ok)
        removeStale(dir.fd, name);
    last.folder = folder;
    last.path = ok ? folder + u'/' + QString::fromLatin1(name) : QString();
    return last.path;
}

} // namespace ravik
