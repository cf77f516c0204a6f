// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/lock/single_instance_lock.h"

#include "foundation/path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ravik {

SingleInstanceLock::SingleInstanceLock(QString path)
    : m_path(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
    // The process-wide lock is never given back; a test's own lock closes with it.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstanceLock::path() const {
    return m_path.isEmpty() ? appPath().lockFilePath() : m_path;
}

bool SingleInstanceLock::acquire() {
    if (m_fd >= 0)
        return true;
    m_failure.clear();
    const QString file = path();
    if (file.isEmpty()) {
        m_failure = QStringLiteral("there is no home directory for the lock file");
        return false;
    }
    const auto fail = [this, &file](int error) {
        m_failure = file + QStringLiteral(": ") + qt_error_string(error);
        return false;
    };
    errno = 0;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(errno != 0 ? errno : EACCES);
    // Opening for writing empties the file, as the lock holds no content.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock held elsewhere means another instance; any other error is this file's.
        return error == EWOULDBLOCK ? false : fail(error);
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::release() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

SingleInstanceLock &singleInstanceLock() {
    static SingleInstanceLock *lock = new SingleInstanceLock();
    return *lock;
}

} // namespace ravik
