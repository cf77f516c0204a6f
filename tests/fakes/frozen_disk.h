// SPDX-License-Identifier: GPL-3.0-or-later
// A real file system that stalls on demand, for the tests of what must never wait on the disk: a
// small ext4 image mounted on a folder of the test's own, frozen (every write to it blocks until
// it is thawed) and thawed at will. A frozen write cannot be interrupted, so a freeze always ends:
// a thread of the test's own thaws it at the given bound if the test has not. Mounting needs root
// and a loop device; where either is missing, `why` says so and the test skips.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace ravik::fakes {

class FrozenDisk {
public:
    explicit FrozenDisk(const QString &folder)
        : m_folder(folder)
        , m_image(folder + QStringLiteral(".img")) {
        QDir().mkpath(folder);
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(16 << 20)) {
            m_why = QStringLiteral("no room for the disk image");
            return;
        }
        image.close();
        if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image}) ||
            !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, folder})) {
            m_why =
                QStringLiteral("an ext4 image cannot be mounted here: the test needs root and a loop device");
            return;
        }
        m_mounted = true;
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FrozenDisk() {
        thaw();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        QFile::remove(m_image);
    }
    FrozenDisk(const FrozenDisk &) = delete;
    FrozenDisk &operator=(const FrozenDisk &) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted && m_fd >= 0; }
    [[nodiscard]] const QString &why() const { return m_why; }
    [[nodiscard]] const QString &folder() const { return m_folder; }

    // Every write to the disk blocks from now until `thaw`, or until `bound` has passed.
    bool freeze(std::chrono::milliseconds bound) {
        if (::ioctl(m_fd, FIFREEZE, 0) != 0)
            return false;
        m_frozen = true;
        m_thawedByBound = false;
        m_guard = std::thread([this, bound] {
            std::unique_lock lock(m_lock);
            if (!m_wake.wait_for(lock, bound, [this] { return !m_frozen.load(); })) {
                m_thawedByBound = true;
                ::ioctl(m_fd, FITHAW, 0);
                m_frozen = false;
            }
        });
        return true;
    }
    void thaw() {
        {
            const std::lock_guard lock(m_lock);
            if (m_frozen)
                ::ioctl(m_fd, FITHAW, 0);
            m_frozen = false;
        }
        m_wake.notify_all();
        if (m_guard.joinable())
            m_guard.join();
    }
    // Whether the last freeze ended at its bound: something waited on the disk that long.
    [[nodiscard]] bool thawedByBound() const { return m_thawedByBound; }

private:
    static bool run(const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString m_folder;
    QString m_image;
    QString m_why;
    bool m_mounted = false;
    int m_fd = -1;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::atomic<bool> m_frozen = false;
    std::atomic<bool> m_thawedByBound = false;
    std::thread m_guard;
};

} // namespace ravik::fakes
