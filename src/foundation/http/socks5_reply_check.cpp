// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/socks5_reply_check.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ravik {

Socks5ReplyCheck::Verdict Socks5ReplyCheck::look(int socket) {
    if (socket != m_socket) {
        // Another connection to the proxy (one of its other addresses): its answers from the start.
        m_socket = socket;
        m_seenSize = 0;
    }
    // The bytes curl has read so far are those the connection received less those still waiting;
    // both counts are taken again when bytes arrive between them.
    int waiting = -1;
    tcp_info info{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        int before = 0;
        socklen_t size = sizeof info;
        if (::ioctl(socket, FIONREAD, &before) != 0 ||
            ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received ||
            ::ioctl(socket, FIONREAD, &waiting) != 0)
            return Verdict::fine; // not a TCP connection this can follow
        if (before == waiting)
            break;
        waiting = -1;
    }
    if (waiting < 0)
        return Verdict::undecided;
    const quint64 read = info.tcpi_bytes_received - quint64(waiting);
    if (read > quint64(m_seenSize))
        return Verdict::fine; // curl read bytes this never saw: nothing to judge them by
    char peeked[lookedAt];
    // No more than the answers' first bytes are ever kept.
    const qsizetype wanted = qMin<qsizetype>(waiting, lookedAt - qsizetype(read));
    const ssize_t got = wanted > 0 ? ::recv(socket, peeked, size_t(wanted), MSG_PEEK | MSG_DONTWAIT) : 0;
    if (got > 0) {
        // Only what lies past what was seen before.
        const qsizetype known = m_seenSize - qsizetype(read);
        for (qsizetype i = known; i < qsizetype(got); ++i)
            m_seen[size_t(m_seenSize++)] = peeked[i];
    }
    return judge();
}

Socks5ReplyCheck::Verdict Socks5ReplyCheck::judge() const {
    const QByteArrayView seen(m_seen.data(), m_seenSize);
    if (seen.size() < 2)
        return Verdict::undecided;
    // curl checks the method's answer, and the password's, itself: they are two bytes each. A
    // method that was not offered is the proxy's bad answer; curl takes user name and password
    // for one all the same and sends empty ones, which such a proxy may never answer.
    const bool password = quint8(seen[1]) == 0x02;
    if (password && !m_passwordOffered && seen[0] == 0x05)
        return Verdict::bad;
    const qsizetype at = password ? 4 : 2;
    const QByteArrayView reply = seen.sliced(qMin(at, seen.size()));
    if (reply.isEmpty())
        return Verdict::undecided;
    if (reply[0] != 0x05)
        return Verdict::bad;
    // A refusal is curl's to name; a proxy that refuses closes the connection.
    if (reply.size() < 2 || reply[1] != 0x00)
        return reply.size() < 2 ? Verdict::undecided : Verdict::fine;
    if (reply.size() < 4)
        return Verdict::undecided;
    switch (reply[3]) {
    case 0x01: // IPv4: ten bytes in all
    case 0x04: // IPv6: twenty-two
        return Verdict::fine;
    case 0x03:
        // A domain of n letters makes 7 + n bytes.
        if (reply.size() < 5)
            return Verdict::undecided;
        return quint8(reply[4]) < 3 ? Verdict::bad : Verdict::fine;
    default:
        return Verdict::bad; // no address type of SOCKS5: its length is unknown
    }
}

} // namespace ravik
