// SPDX-License-Identifier: GPL-3.0-or-later
// What a SOCKS5 proxy answers to a connect request, looked at before curl reads it. curl reads the
// first ten bytes of the reply before it looks at them, so a reply that is shorter (a bound
// address of type "domain" with fewer than three letters) or not a SOCKS5 reply at all leaves it
// waiting for bytes that never come until the connect time-out ends it. Such a reply is known as
// soon as its first bytes are here. So is a proxy that picks user name and password though it was
// offered no authentication alone: curl would send it empty ones and wait for its verdict.
#pragma once

#include <QByteArrayView>
#include <array>

namespace ravik {

class Socks5ReplyCheck {
public:
    // `passwordOffered`: the greeting offered user name and password besides no authentication.
    explicit Socks5ReplyCheck(bool passwordOffered)
        : m_passwordOffered(passwordOffered) {}

    enum class Verdict {
        undecided, // not enough of the proxy's answers yet
        fine,      // curl reads the rest as it should (or the answers could not be followed)
        bad,       // a reply curl would wait on: the proxy's bad answer
    };

    // The bytes waiting on `socket`, the connection to the proxy, before curl reads them, with
    // what came before them (by the system's count of bytes received on it).
    Verdict look(int socket);

private:
    [[nodiscard]] Verdict judge() const;

    // The method chosen (2 bytes), the answer to the user name and password when that method was
    // chosen (2 bytes), then the reply's version, status, a reserved byte, the address type and,
    // for a domain, its length: as far as the proxy's answers are ever needed here.
    static constexpr qsizetype lookedAt = 2 + 2 + 5;

    bool m_passwordOffered = false;
    int m_socket = -1;
    // The proxy's answers from their first byte, as far as seen: held in place, as they are looked
    // at inside the driver's reads, where nothing may throw.
    std::array<char, lookedAt> m_seen{};
    qsizetype m_seenSize = 0;
};

} // namespace ravik
