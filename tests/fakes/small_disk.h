// SPDX-License-Identifier: GPL-3.0-or-later
// A real small file system for the tests of a full disk and of a read-only folder: a tmpfs
// mounted on a folder of the test's own, filled up or made read-only on demand, unmounted when
// the object goes. Mounting needs root (the tests run as root); where it is not allowed, `why`
// says so and the test skips.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravik::fakes {

class SmallDisk {
public:
    // A tmpfs of `kib` KiB on `folder` (made when missing).
    SmallDisk(const QString &folder, int kib = 600)
        : m_folder(folder) {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            m_why = QStringLiteral("a tmpfs cannot be mounted here (%1): the test needs root")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        else
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    // Why it is not mounted.
    [[nodiscard]] const QString &why() const { return m_why; }
    [[nodiscard]] const QString &folder() const { return m_folder; }

    // Writes a filler file until the disk has no byte left, then gives `leave` bytes of it back
    // (whole pages); false when it never fills.
    bool fill(qint64 leave = 0) {
        const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        bool full = false;
        for (int i = 0; i < 1 << 20 && !full; ++i) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0)
                full = errno == ENOSPC;
        }
        // Single bytes into whatever a partial block left.
        while (full && ::write(fd, "x", 1) == 1) {
        }
        if (full && leave > 0) {
            const off_t size = ::lseek(fd, 0, SEEK_END);
            full = size >= leave && ::ftruncate(fd, size - off_t(leave)) == 0;
        }
        ::close(fd);
        return full;
    }
    // What the user may still write there.
    [[nodiscard]] qint64 room() const {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
            return -1;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }
    // Gives the filler's space back.
    void free() { QFile::remove(m_folder + QStringLiteral("/filler")); }

    // Read-only from now on, or writable again.
    bool setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags, nullptr) == 0;
    }

private:
    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};

} // namespace ravik::fakes
