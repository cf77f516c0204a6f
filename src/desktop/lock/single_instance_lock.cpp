// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/lock/single_instance_lock.h"

#include "foundation/path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    const QString file = path();
    if (file.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Opening for writing empties the file, as the lock holds no content.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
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
