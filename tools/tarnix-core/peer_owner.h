// SPDX-License-Identifier: GPL-3.0-or-later
// Who owns the other end of a loopback TCP connection, read from the kernel's socket tables
// (/proc/net/tcp and tcp6). The core speaks only to a client of its own user.
#pragma once

#include <QByteArray>
#include <optional>

namespace ravik::tarnix {

// The uid owning the socket at 127.0.0.1:serverPort that is connected to (or being connected
// from) 127.0.0.1:clientPort, found in one table's text; std::nullopt when it is not listed.
[[nodiscard]] std::optional<uint> socketOwnerIn(const QByteArray &table, quint16 serverPort,
                                                quint16 clientPort);

// The same, looked up in the running system's IPv4 and IPv6 tables.
[[nodiscard]] std::optional<uint> serverSocketOwner(quint16 serverPort, quint16 clientPort);

} // namespace ravik::tarnix
