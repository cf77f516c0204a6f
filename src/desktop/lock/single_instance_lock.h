// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance lock: an exclusive, non-blocking lock on the home directory's
// "Tarnix.lock", held from the moment it is taken until the process ends.
#pragma once

#include <QString>

namespace ravik {

class SingleInstanceLock {
public:
    // An empty path takes the home directory's lock file when `acquire` runs.
    explicit SingleInstanceLock(QString path = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // True when this process now holds the lock (also when it held it already); false when
    // another process holds it or the file cannot be created or opened.
    [[nodiscard]] bool acquire();
    // After a false `acquire`: why the lock file could not be used ("path: reason"), empty
    // when another process holds the lock.
    [[nodiscard]] const QString &failure() const { return m_failure; }
    [[nodiscard]] bool held() const { return m_fd >= 0; }
    // Gives the lock back: the process is ending, and the next start may take it at once.
    void release();
    [[nodiscard]] QString path() const;

private:
    QString m_path;
    QString m_failure;
    int m_fd = -1;
};

// The process-wide lock, created on first use.
SingleInstanceLock &singleInstanceLock();

} // namespace ravik
