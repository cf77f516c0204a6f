// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/socket_owner.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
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

// The whitespace-separated fields of one row of a TCP table, at most `N`.
template<std::size_t N>
std::size_t splitRow(std::string_view line, std::string_view (&fields)[N]) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < N && i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields[count++] = line.substr(start, i - start);
    }
    return count;
}

// Calls `row` with each row of a TCP table, the header left out.
template<class F>
void forEachRow(const std::string &table, F row) {
    std::size_t lineStart = table.find('\n'); // the first line is the header
    while (lineStart != std::string::npos && lineStart + 1 < table.size()) {
        const std::size_t begin = lineStart + 1;
        const std::size_t end = table.find('\n', begin);
        row(std::string_view(table.data() + begin, (end == std::string::npos ? table.size() : end) - begin));
        lineStart = end;
    }
}

// The uid column of the row whose local endpoint is `local` and remote endpoint is `remote`.
std::optional<uint> findOwner(const std::string &table, const QByteArray &local, const QByteArray &remote) {
    std::optional<uint> owner;
    forEachRow(table, [&](std::string_view line) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::string_view fields[8];
        if (owner || splitRow(line, fields) < 8)
            return;
        if (fields[1] != std::string_view(local.constData(), std::size_t(local.size())) ||
            fields[2] != std::string_view(remote.constData(), std::size_t(remote.size())))
            return;
        bool ok = false;
        const uint uid = QByteArray(fields[7].data(), qsizetype(fields[7].size())).toUInt(&ok);
        if (ok)
            owner = uid;
    });
    return owner;
}

// Bounds of the search for a listener's process: a machine with more is not one where the
// name matters more than the answer's time.
constexpr int maxProcesses = 65'536;
constexpr int maxDescriptors = 1'000'000;

// The process of `userId` under `procDir` that holds the socket with this inode.
std::optional<qint64> socketHolder(const QString &procDir, uint userId, const QByteArray &inode) {
    const QByteArray wanted = "socket:[" + inode + ']';
    const QByteArray root = procDir.toLocal8Bit();
    DIR *processes = ::opendir(root.constData());
    if (!processes)
        return std::nullopt;
    std::optional<qint64> found;
    int seenProcesses = 0;
    int seenDescriptors = 0;
    while (const dirent *entry = ::readdir(processes)) {
        if (found || ++seenProcesses > maxProcesses || seenDescriptors > maxDescriptors)
            break;
        bool number = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&number);
        if (!number || pid <= 0)
            continue;
        const QByteArray processDir = root + '/' + entry->d_name;
        struct stat info {};
        if (::stat(processDir.constData(), &info) != 0 || info.st_uid != userId)
            continue;
        const QByteArray fdDir = processDir + "/fd";
        DIR *descriptors = ::opendir(fdDir.constData());
        if (!descriptors)
            continue;
        while (const dirent *fd = ::readdir(descriptors)) {
            if (++seenDescriptors > maxDescriptors)
                break;
            if (fd->d_name[0] == '.')
                continue;
            char target[64];
            const QByteArray link = fdDir + '/' + fd->d_name;
            const ssize_t n = ::readlink(link.constData(), target, sizeof target);
            if (n == wanted.size() && std::memcmp(target, wanted.constData(), std::size_t(n)) == 0) {
                found = pid;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return found;
}

// The kernel's answer for one TCP socket, asked by its four endpoints through the socket
// diagnostics interface: found in the connection hash at once, however many connections the
// machine has (the tables under /proc/net are printed whole, and reading them grows with every
// connection: tens of milliseconds with some thousands open).
// None when the socket was not found or the kernel could not be asked: its "not found" is also
// what a kernel without the TCP diagnostics module answers.
std::optional<uint> diagOwner(int family, const void *local, quint16 localPort, const void *remote,
                              quint16 remotePort) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    // The answer comes at once; a kernel that does not give it is not waited for.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = qToBigEndian(localPort);
    message.request.id.idiag_dport = qToBigEndian(remotePort);
    const std::size_t addressBytes = family == AF_INET ? 4 : 16;
    std::memcpy(message.request.id.idiag_src, local, addressBytes);
    std::memcpy(message.request.id.idiag_dst, remote, addressBytes);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message)) {
        ::close(fd);
        return std::nullopt;
    }
    alignas(nlmsghdr) char answer[8192];
    ssize_t n = -1;
    do
        n = ::recv(fd, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < ssize_t(sizeof(nlmsghdr)))
        return std::nullopt;
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    if (!NLMSG_OK(header, std::size_t(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    return static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_uid;
}

} // namespace

ProcSocketOwners::ProcSocketOwners(QString procNetDir, bool diagnostics)
    : m_dir(std::move(procNetDir))
    , m_diagnostics(diagnostics) {}

std::optional<uint> ProcSocketOwners::peerOwner(const QTcpSocket &socket) const {
    const QHostAddress peer = socket.peerAddress();
    const QHostAddress ours = socket.localAddress();
    bool peerIs4 = false;
    bool oursIs4 = false;
    const quint32 peer4 = peer.toIPv4Address(&peerIs4);
    const quint32 ours4 = ours.toIPv4Address(&oursIs4);
    const quint16 peerPort = socket.peerPort();
    const quint16 ourPort = socket.localPort();

    const Q_IPV6ADDR peer6 = peerIs4 ? mapped(peer4) : peer.toIPv6Address();
    const Q_IPV6ADDR ours6 = oursIs4 ? mapped(ours4) : ours.toIPv6Address();

    // The far end's socket is the one whose local endpoint is the peer's and whose remote one is
    // ours. A socket on an IPv4 address may still be an IPv6 one (a v4-mapped address).
    if (m_diagnostics) {
        const quint32 peerNet = qToBigEndian(peer4);
        const quint32 oursNet = qToBigEndian(ours4);
        const bool both4 = peerIs4 && oursIs4;
        const auto ask = [&](bool peersEnd) -> std::optional<uint> {
            const void *local4 = peersEnd ? &peerNet : &oursNet;
            const void *remote4 = peersEnd ? &oursNet : &peerNet;
            const Q_IPV6ADDR &local6 = peersEnd ? peer6 : ours6;
            const Q_IPV6ADDR &remote6 = peersEnd ? ours6 : peer6;
            const quint16 localPort = peersEnd ? peerPort : ourPort;
            const quint16 remotePort = peersEnd ? ourPort : peerPort;
            if (both4)
                if (const auto owner = diagOwner(AF_INET, local4, localPort, remote4, remotePort))
                    return owner;
            return diagOwner(AF_INET6, local6.c, localPort, remote6.c, remotePort);
        };
        if (const auto owner = ask(true))
            return owner;
        // Our own end is surely there: when the kernel finds it, the peer's socket is gone.
        if (ask(false))
            return std::nullopt;
    }
    // No diagnostics to ask: the tables.
    if (peerIs4 && oursIs4) {
        if (const auto table = readWhole(m_dir + QStringLiteral("/tcp"))) {
            if (auto owner = findOwner(*table, endpointKey4(peer4, peerPort), endpointKey4(ours4, ourPort)))
                return owner;
        }
    }
    if (const auto table = readWhole(m_dir + QStringLiteral("/tcp6")))
        return findOwner(*table, endpointKey(peer6, peerPort), endpointKey(ours6, ourPort));
    return std::nullopt;
}

std::optional<PortListener> findPortListener(quint16 port, const QString &procDir) {
    const QByteArray portKey = ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    std::optional<PortListener> listener;
    QByteArray inode;
    for (const char *name : {"/net/tcp", "/net/tcp6"}) {
        const auto table = readWhole(procDir + QLatin1StringView(name));
        if (!table)
            continue;
        forEachRow(*table, [&](std::string_view line) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            std::string_view fields[10];
            if (listener || splitRow(line, fields) < 10 || fields[3] != "0A")
                return;
            const std::string_view local = fields[1];
            if (local.size() <= std::size_t(portKey.size()) ||
                local.substr(local.size() - std::size_t(portKey.size())) !=
                    std::string_view(portKey.constData(), std::size_t(portKey.size())))
                return;
            bool ok = false;
            const uint uid = QByteArray(fields[7].data(), qsizetype(fields[7].size())).toUInt(&ok);
            if (!ok)
                return;
            listener = PortListener{uid, 0, QString()};
            inode = QByteArray(fields[9].data(), qsizetype(fields[9].size()));
        });
        if (listener)
            break;
    }
    if (!listener || inode.isEmpty() || inode == "0")
        return listener;
    if (const auto pid = socketHolder(procDir, listener->userId, inode)) {
        QFile comm(procDir + QStringLiteral("/%1/comm").arg(*pid));
        if (comm.open(QIODevice::ReadOnly)) {
            listener->processId = *pid;
            listener->program = QString::fromUtf8(comm.read(64)).trimmed();
        }
    }
    return listener;
}

SocketOwners &socketOwners() {
    static ProcSocketOwners instance;
    return instance;
}

uint currentUserId() {
    return uint(::getuid());
}

} // namespace ravik
