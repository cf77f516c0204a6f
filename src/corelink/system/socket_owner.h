// SPDX-License-Identifier: GPL-3.0-or-later
// Who owns the other end of a loopback TCP connection. Any local user can connect to a port on
// 127.0.0.1; the core link and the helper service serve only the user they belong to.
#pragma once

#include <QString>
#include <optional>

class QTcpSocket;

namespace ravik {

class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    // The user id that owns the socket at the far end of a connection on this machine; none when
    // that socket cannot be found (it may have closed already).
    [[nodiscard]] virtual std::optional<uint> peerOwner(const QTcpSocket &socket) const = 0;
};

// Linux: the far end's socket, the one whose local address is the peer's and whose remote
// address is ours, and its uid: asked of the kernel's socket diagnostics (one lookup, however
// many connections the machine holds), or, where they cannot be asked or `diagnostics` is off,
// found in the kernel's TCP tables ("tcp" and "tcp6" under `procNetDir`).
class ProcSocketOwners final : public SocketOwners {
public:
    explicit ProcSocketOwners(QString procNetDir = QStringLiteral("/proc/net"), bool diagnostics = true);
    [[nodiscard]] std::optional<uint> peerOwner(const QTcpSocket &socket) const override;

private:
    QString m_dir;
    bool m_diagnostics;
};

// The process that listens on a local TCP port, as far as the system shows it to this user.
struct PortListener {
    uint userId = 0;
    qint64 processId = 0; // 0 when its process cannot be seen (another user's)
    QString program;      // its command name; empty when its process cannot be seen
};

// The listener on `port` on any local address, IPv4 or IPv6; none when nothing listens there.
// Reads the kernel's TCP tables and the open files of the listener's user's processes under
// `procDir`: it blocks on the file system, so it runs off the GUI thread.
[[nodiscard]] std::optional<PortListener> findPortListener(quint16 port,
                                                           const QString &procDir = QStringLiteral("/proc"));

// The process's instance (the Linux tables).
SocketOwners &socketOwners();
// The real user id of this process.
[[nodiscard]] uint currentUserId();

} // namespace ravik
