// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/socket_owner.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace ravik {

namespace {

// A table is a few hundred bytes a connection; a machine with a million open connections is
// not one whose owner answer we need.
constexpr std::size_t maxTableBytes = 256 * 1024 * 1024;

std::optional<std::string> readWhole(const QString &path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() + std::size_t(n) > maxTableBytes) {
            ::close(fd);
            return n == 0 ? std::optional(std::move(text)) : std::nullopt;
        }
        text.append(chunk, std::size_t(n));
    }
}

QByteArray hexWord(quint32 nativeWord) {
    return QByteArray::number(nativeWord, 16).rightJustified(8, '0').toUpper();
}

// An endpoint as the kernel prints it: each 32-bit word of the address in network byte order
// read as a native integer, then the port, all in upper-case hexadecimal.
QByteArray endpointKey(const Q_IPV6ADDR &address, quint16 port) {
    QByteArray key;
    for (int i = 0; i < 16; i += 4) {
        quint32 word = 0;
        std::memcpy(&word, &address.c[i], 4);
        key += hexWord(word);
    }
    return key + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

QByteArray endpointKey4(quint32 hostOrderAddress, quint16 port) {
    return hexWord(qToBigEndian(hostOrderAddress)) + ':' +
           QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

Q_IPV6ADDR mapped(quint32 hostOrderAddress) {
    Q_IPV6ADDR out{};
    out.c[10] = 0xff;
    out.c[11] = 0xff;
    const quint32 network = qToBigEndian(hostOrderAddress);
    std::memcpy(&out.c[12], &network, 4);
    return out;
}

// The uid column of the row whose local endpoint is `local` and remote endpoint is `remote`.
std::optional<uint> findOwner(const std::string &table, const QByteArray &local, const QByteArray &remote) {
    std::size_t lineStart = table.find('\n'); // the first line is the header
    while (lineStart != std::string::npos && lineStart + 1 < table.size()) {
        const std::size_t begin = lineStart + 1;
        const std::size_t end = table.find('\n', begin);
        const std::string_view line(table.data() + begin,
                                    (end == std::string::npos ? table.size() : end) - begin);
        lineStart = end;
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::string_view fields[8];
        std::size_t count = 0;
        std::size_t i = 0;
        while (count < 8 && i < line.size()) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ')
                ++i;
            if (i > start)
                fields[count++] = line.substr(start, i - start);
        }
        if (count < 8)
            continue;
        if (fields[1] != std::string_view(local.constData(), std::size_t(local.size())) ||
            fields[2] != std::string_view(remote.constData(), std::size_t(remote.size())))
            continue;
        bool ok = false;
        const uint uid = QByteArray(fields[7].data(), qsizetype(fields[7].size())).toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

} // namespace

ProcSocketOwners::ProcSocketOwners(QString procNetDir)
    : m_dir(std::move(procNetDir)) {}

std::optional<uint> ProcSocketOwners::peerOwner(const QTcpSocket &socket) const {
    const QHostAddress peer = socket.peerAddress();
    const QHostAddress ours = socket.localAddress();
    bool peerIs4 = false;
    bool oursIs4 = false;
    const quint32 peer4 = peer.toIPv4Address(&peerIs4);
    const quint32 ours4 = ours.toIPv4Address(&oursIs4);
    const quint16 peerPort = socket.peerPort();
    const quint16 ourPort = socket.localPort();

    // A peer on an IPv4 address may still hold an IPv6 socket (a v4-mapped address): then its
    // row is in the IPv6 table.
    if (peerIs4 && oursIs4) {
        if (const auto table = readWhole(m_dir + QStringLiteral("/tcp"))) {
            if (auto owner = findOwner(*table, endpointKey4(peer4, peerPort), endpointKey4(ours4, ourPort)))
                return owner;
        }
    }
    const Q_IPV6ADDR peer6 = peerIs4 ? mapped(peer4) : peer.toIPv6Address();
    const Q_IPV6ADDR ours6 = oursIs4 ? mapped(ours4) : ours.toIPv6Address();
    if (const auto table = readWhole(m_dir + QStringLiteral("/tcp6")))
        return findOwner(*table, endpointKey(peer6, peerPort), endpointKey(ours6, ourPort));
    return std::nullopt;
}

SocketOwners &socketOwners() {
    static ProcSocketOwners instance;
    return instance;
}

uint currentUserId() {
    return uint(::getuid());
}

} // namespace ravik
