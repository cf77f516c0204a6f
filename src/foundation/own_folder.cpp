// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/own_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ravik {

namespace {

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// The steps from `root` to `path` (none for `root` itself); nothing when `path` is not inside it.
std::optional<QStringList> stepsWithin(const QString &root, const QString &path) {
    const QString base = QDir::cleanPath(root);
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == base)
        return QStringList();
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (!cleaned.startsWith(prefix))
        return std::nullopt;
    const QStringList steps = cleaned.sliced(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    if (steps.contains(QStringLiteral("..")))
        return std::nullopt;
    return steps;
}

// Narrows the folder or regular file `name` of the open folder `parent` to `mode`, never through
// a link; true when it is done or there is nothing to narrow (missing, a link, another kind).
bool narrow(int parent, const QString &name, bool folder, mode_t mode) {
    const QByteArray encoded = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(parent, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return true;
    if ((info.st_mode & 07777) == mode)
        return true;
    // A link put in its place meanwhile is not followed (EOPNOTSUPP) and is left alone.
    return ::fchmodat(parent, encoded.constData(), mode, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOPNOTSUPP;
}

} // namespace

int openOwnFolder(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int openFolderWithin(const QString &root, const QString &path) {
    const std::optional<QStringList> steps = stepsWithin(root, path);
    if (!steps) {
        errno = EINVAL;
        return -1;
    }
    Descriptor at(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i < steps->size() && at.get() >= 0; ++i)
        at = Descriptor(::openat(at.get(), QFile::encodeName(steps->at(i)).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0)
        return -1;
    return ::fcntl(at.get(), F_DUPFD_CLOEXEC, 0);
}

QStringList restrictToOwnerWithin(const QString &root, const QStringList &folders, const QStringList &files) {
    QStringList failed;
    // The root is followed to reach what it holds, whatever it is.
    const Descriptor top(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0)
        return errno == ENOENT ? QStringList() : QStringList(folders + files);
    const auto go = [&](const QString &path, bool folder) {
        const std::optional<QStringList> steps = stepsWithin(root, path);
        if (!steps)
            return;
        if (steps->isEmpty()) {
            // The root itself: narrowed only when it is no link. Its own folder is the user's.
            const QFileInfo self(QDir::cleanPath(root));
            const Descriptor above(
                ::open(QFile::encodeName(self.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (above.get() < 0 ||
                !narrow(above.get(), self.fileName(), folder, folder ? privateFolderMode : privateFileMode))
                failed.append(path);
            return;
        }
        // Each folder on the way opened without following a link: what lies past one is left alone.
        Descriptor at(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
        for (qsizetype i = 0; i + 1 < steps->size() && at.get() >= 0; ++i)
            at = Descriptor(::openat(at.get(), QFile::encodeName(steps->at(i)).constData(),
                                     O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (at.get() < 0) {
            // A link (ENOTDIR, as it is no folder when not followed) or a folder missing on the way.
            if (errno != ENOTDIR && errno != ENOENT && errno != ELOOP)
                failed.append(path);
            return;
        }
        if (!narrow(at.get(), steps->last(), folder, folder ? privateFolderMode : privateFileMode))
            failed.append(path);
    };
    for (const QString &folder : folders)
        go(folder, true);
    for (const QString &file : files)
        go(file, false);
    return failed;
}

} // namespace ravik
