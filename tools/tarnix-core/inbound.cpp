// SPDX-License-Identifier: GPL-3.0-or-later
#include "inbound.h"

#include <QDateTime>
#include <QHostInfo>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kHandshakeLimitMs = 30'000;
// A tunnel whose one end has finished waits this long for the other.
constexpr qint64 kHalfOpenLimitMs = 120'000;
constexpr int kDialTimeoutMs = 15'000;
// The relay's sockets are unbuffered (the client's own socket, and Qt's in unbuffered mode):
// bytes move from one kernel buffer through one shared chunk into the other, and only what the
// kernel did not take at once is queued. A side whose peer has more than kHighWater bytes
// queued is not read until that falls below kLowWater, so the kernel's buffers and TCP's own
// flow control hold back the sender. An idle connection holds no buffer of its own.
constexpr qint64 kReadBuffer = 256 * 1024; // for TLS sockets, which Qt cannot run unbuffered
constexpr qint64 kHighWater = 512 * 1024;
constexpr qint64 kLowWater = 128 * 1024;
constexpr qint64 kChunk = 256 * 1024;

// The relay's chunk of the calling thread, made on first use: an idle thread holds none.
char *relayChunk() {
    thread_local std::unique_ptr<char[]> chunk;
    if (!chunk)
        chunk = std::make_unique_for_overwrite<char[]>(kChunk);
    return chunk.get();
}

QString addressText(const QHostAddress &address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// "host:port", "[v6]:port" or, with a default port, a bare host.
bool parseAuthority(const QByteArray &text, quint16 defaultPort, Destination *out) {
    const QString value = QString::fromUtf8(text).trimmed();
    QString host;
    QString port;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0)
            return false;
        host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (rest.startsWith(u':'))
            port = rest.mid(1);
        else if (!rest.isEmpty())
            return false;
    } else {
        const qsizetype colon = value.indexOf(u':');
        if (colon >= 0 && value.indexOf(u':', colon + 1) >= 0)
            return false;
        host = colon < 0 ? value : value.left(colon);
        if (colon >= 0)
            port = value.mid(colon + 1);
    }
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || c == u'/' || c == u'@' || c == u'\\')
            return false;
    }
    uint number = defaultPort;
    if (!port.isEmpty()) {
        bool ok = false;
        number = port.toUInt(&ok);
        if (!ok)
            return false;
    }
    if (number == 0 || number > 65535)
        return false;
    out->port = quint16(number);
    const QHostAddress address(host);
    if (!address.isNull()) {
        out->ip = address;
        out->host.clear();
    } else {
        out->host = host.toLower();
        if (out->host.endsWith(u'.'))
            out->host.chop(1);
        if (out->host.isEmpty())
            return false;
    }
    return true;
}

QByteArray httpStatus(int code, const char *text) {
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + text +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

QByteArray socksReply(quint8 code) {
    QByteArray reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    reply[1] = char(code);
    return reply;
}

} // namespace

InboundSession::InboundSession(ClientSocket *client, SessionContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_client(client) {
    m_client->setParent(this);
    m_info.srcIp = m_client->peerAddress();
    m_info.srcPort = m_client->peerPort();
    m_since.start();
}

InboundSession::~InboundSession() {
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

void InboundSession::start() {
    connect(m_client, &ClientSocket::readyRead, this, &InboundSession::onClientData);
    connect(m_client, &ClientSocket::bytesWritten, this, [this] {
        if (m_stage == Stage::Relaying && m_client->bytesToWrite() < kLowWater)
            pumpDown();
        checkDone();
    });
    connect(m_client, &ClientSocket::failed, this, &InboundSession::finish);
    connect(m_client, &ClientSocket::closed, this, &InboundSession::finish);
    onClientData();
}

void InboundSession::abort() {
    finish();
}

bool InboundSession::isStale() const {
    switch (m_stage) {
    case Stage::First:
    case Stage::HttpHead:
    case Stage::SocksGreeting:
    case Stage::SocksRequest:
    case Stage::Routing:
    case Stage::Closing:
        return m_since.elapsed() > kHandshakeLimitMs;
    case Stage::Relaying:
        return (m_clientEnded || m_remoteEnded) && m_since.elapsed() > kHalfOpenLimitMs;
    case Stage::Dialing:
    case Stage::Done:
        return false;
    }
    return false;
}

QString InboundSession::source() const {
    return addressText(m_info.srcIp) + u':' + QString::number(m_info.srcPort);
}

bool InboundSession::readClient(QByteArray &buffer, qint64 limit) {
    char *chunk = relayChunk();
    while (limit > 0) {
        const qint64 n = m_client->read(chunk, qMin<qint64>(limit, kChunk));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        buffer.append(chunk, n);
        limit -= n;
    }
    return true;
}

void InboundSession::onClientData() {
    switch (m_stage) {
    case Stage::First:
    case Stage::HttpHead:
    case Stage::SocksGreeting:
    case Stage::SocksRequest:
        break;
    case Stage::Routing:
    case Stage::Dialing:
        // Early bytes (a request body, a TLS hello) wait here, bounded; the rest stays in the
        // kernel until the relay starts.
        if (m_pendingUp.size() < kMaxHead && !readClient(m_pendingUp, kMaxHead - m_pendingUp.size()))
            finish();
        return;
    case Stage::Relaying:
        pumpUp();
        return;
    case Stage::Closing:
    case Stage::Done:
        return; // the answer is on its way out; nothing more is read
    }
    if (!readClient(m_buffer, kMaxHead + 1 - m_buffer.size())) {
        finish();
        return;
    }
    if (m_buffer.isEmpty())
        return;
    if (m_stage == Stage::First) {
        const quint8 version = quint8(m_buffer.at(0));
        if (version == 0x05) {
            m_stage = Stage::SocksGreeting;
        } else if (version == 0x04) {
            m_context.log->warning(u"[TCP] %1: SOCKS4 is not served on the mixed port"_s.arg(source()));
            finish();
            return;
        } else {
            m_stage = Stage::HttpHead;
        }
    }
    if (m_stage == Stage::HttpHead)
        parseHttpHead();
    else if (m_stage == Stage::SocksGreeting)
        parseSocksGreeting();
    else if (m_stage == Stage::SocksRequest)
        parseSocksRequest();
}

void InboundSession::parseHttpHead() {
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHead) {
            m_kind = Kind::HttpPlain;
            refuse(u"the request head is too large"_s, Dialer::Failure::Protocol);
        }
        return;
    }
    const QByteArray head = m_buffer.left(end);
    m_pendingUp = m_buffer.mid(end + 4);
    m_buffer.clear();
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> request = lines.first().split(' ');
    m_kind = Kind::HttpPlain; // for the error answers below
    if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
        refuse(u"not an HTTP proxy request"_s, Dialer::Failure::Protocol);
        return;
    }
    const QByteArray &method = request[0];
    const QByteArray &target = request[1];
    const QByteArray &version = request[2];
    if (method == "CONNECT") {
        if (!parseAuthority(target, 0, &m_info.dst)) {
            refuse(u"CONNECT names no host and port"_s, Dialer::Failure::Protocol);
            return;
        }
        m_kind = Kind::HttpConnect;
        route(0);
        return;
    }
    if (!target.toLower().startsWith("http://")) {
        refuse(u"not an HTTP proxy request"_s, Dialer::Failure::Protocol);
        return;
    }
    const QByteArray rest = target.mid(7);
    qsizetype slash = -1;
    for (char stop : {'/', '?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && (slash < 0 || at < slash))
            slash = at;
    }
    QByteArray authority = slash < 0 ? rest : rest.left(slash);
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0)
        authority = authority.mid(at + 1);
    QByteArray path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    if (const qsizetype hash = path.indexOf('#'); hash >= 0)
        path.truncate(hash);
    if (!path.startsWith('/'))
        path.prepend('/');
    if (!parseAuthority(authority, 80, &m_info.dst)) {
        refuse(u"the request names no valid host"_s, Dialer::Failure::Protocol);
        return;
    }
    // The destination sees an ordinary request; the connection closes after one answer, so a
    // next request for another host can never reach this one.
    QByteArray rebuilt = method + ' ' + path + ' ' + version + "\r\n";
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        hasHost = hasHost || name == "host";
        rebuilt += line + "\r\n";
    }
    if (!hasHost)
        rebuilt += "Host: " + authority + "\r\n";
    rebuilt += "Connection: close\r\n\r\n";
    m_pendingUp.prepend(rebuilt);
    route(0);
}

void InboundSession::parseSocksGreeting() {
    if (m_buffer.size() < 2)
        return;
    const qsizetype count = quint8(m_buffer.at(1));
    if (m_buffer.size() < 2 + count)
        return;
    const QByteArray methods = m_buffer.mid(2, count);
    m_buffer.remove(0, 2 + count);
    m_kind = Kind::Socks;
    if (!methods.contains('\x00')) {
        answerAndClose(QByteArray("\x05\xff", 2));
        return;
    }
    m_client->write(QByteArray("\x05\x00", 2));
    m_stage = Stage::SocksRequest;
    parseSocksRequest();
}

void InboundSession::parseSocksRequest() {
    if (m_buffer.size() < 5)
        return;
    const auto byteAt = [this](qsizetype i) { return quint8(m_buffer.at(i)); };
    const quint8 command = byteAt(1);
    const quint8 type = byteAt(3);
    const qsizetype length = type == 0x01 ? 10 : type == 0x04 ? 22 : type == 0x03 ? 7 + byteAt(4) : -1;
    if (byteAt(0) != 0x05 || length < 0 || (type == 0x03 && byteAt(4) == 0)) {
        refuse(u"a SOCKS5 request with an unknown address type"_s, Dialer::Failure::Protocol);
        return;
    }
    if (m_buffer.size() < length)
        return;
    if (command != 0x01) {
        answerAndClose(socksReply(0x07)); // UDP ASSOCIATE and BIND are not served
        return;
    }
    Destination &dst = m_info.dst;
    dst.port = quint16((byteAt(length - 2) << 8) | byteAt(length - 1));
    if (type == 0x01) {
        dst.ip = QHostAddress(quint32((byteAt(4) << 24) | (byteAt(5) << 16) | (byteAt(6) << 8) | byteAt(7)));
    } else if (type == 0x04) {
        Q_IPV6ADDR v6;
        std::memcpy(v6.c, m_buffer.constData() + 4, 16);
        dst.ip = QHostAddress(v6);
    } else {
        const QByteArray name = m_buffer.mid(5, byteAt(4));
        if (!parseAuthority(name, 1, &dst)) {
            refuse(u"a SOCKS5 request with an invalid host"_s, Dialer::Failure::Protocol);
            return;
        }
        dst.port = quint16((byteAt(length - 2) << 8) | byteAt(length - 1));
    }
    if (dst.port == 0) {
        refuse(u"a SOCKS5 request for port 0"_s, Dialer::Failure::Protocol);
        return;
    }
    m_pendingUp = m_buffer.mid(length);
    m_buffer.clear();
    route(0);
}

void InboundSession::route(int from) {
    m_stage = Stage::Routing;
    const Router::Decision decision = m_context.router->decide(m_info, from);
    if (decision.needsAddress) {
        m_info.lookedUp = true;
        if (const auto values = m_context.router->lookupHost(m_info.dst.host)) {
            for (const QString &value : *values) {
                const QHostAddress address(value);
                if (!address.isNull()) {
                    m_info.dst.ip = address;
                    m_info.fromHosts = true;
                    break;
                }
            }
            route(decision.resumeAt);
            return;
        }
        const int resumeAt = decision.resumeAt;
        m_lookupId = QHostInfo::lookupHost(m_info.dst.host, this, [this, resumeAt](const QHostInfo &info) {
            m_lookupId = -1;
            const QList<QHostAddress> addresses = info.addresses();
            for (const QHostAddress &address : addresses) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    m_info.dst.ip = address;
                    break;
                }
            }
            if (m_info.dst.ip.isNull() && !addresses.isEmpty())
                m_info.dst.ip = addresses.first();
            route(resumeAt);
        });
        return;
    }
    const Route &chosen = decision.route;
    sendRequestEvent(chosen);
    logRoute(chosen);
    switch (chosen.kind) {
    case Route::Kind::Reject:
        refuse(u"rejected"_s, Dialer::Failure::NotAllowed);
        return;
    case Route::Kind::Refuse:
        // Never a direct connection in its place: that would carry the traffic outside the node
        // the user chose.
        m_context.log->warning(
            u"[TCP] %1 --> %2 refused: %3"_s.arg(source(), m_info.dst.authority(), chosen.reason));
        refuse(chosen.reason, Dialer::Failure::NotAllowed);
        return;
    case Route::Kind::Direct:
    case Route::Kind::Node:
        dial(chosen);
        return;
    }
}

void InboundSession::dial(const Route &route) {
    m_stage = Stage::Dialing;
    m_proxied = route.kind == Route::Kind::Node;
    m_dialer = new Dialer(route, m_info.dst, m_context.router->hostsCopy(), kDialTimeoutMs, false, this);
    connect(m_dialer, &Dialer::ready, this, &InboundSession::onDialed);
    connect(m_dialer, &Dialer::failed, this, &InboundSession::onDialFailed);
    m_dialer->start();
}

void InboundSession::onDialed() {
    m_remote = m_dialer->takeSocket();
    const QByteArray leftover = m_dialer->takeLeftover();
    m_dialer->deleteLater();
    m_dialer = nullptr;
    m_remote->setParent(this);
    if (!m_remote->openMode().testFlag(QIODevice::Unbuffered))
        m_remote->setReadBufferSize(kReadBuffer);
    m_remote->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_kind == Kind::HttpConnect)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n", 39);
    else if (m_kind == Kind::Socks)
        m_client->write(socksReply(0x00));
    if (!m_pendingUp.isEmpty()) {
        m_remote->write(m_pendingUp);
        m_context.traffic->addUp(m_pendingUp.size(), m_proxied);
    }
    m_pendingUp = QByteArray();
    if (!leftover.isEmpty()) {
        m_client->write(leftover);
        m_context.traffic->addDown(leftover.size(), m_proxied);
    }
    startRelay();
}

void InboundSession::onDialFailed(const QString &reason, Dialer::Failure failure) {
    m_dialer->deleteLater();
    m_dialer = nullptr;
    m_context.log->warning(u"[TCP] %1 --> %2 failed: %3"_s.arg(source(), m_info.dst.authority(), reason));
    refuse(reason, failure);
}

void InboundSession::refuse(const QString &reason, Dialer::Failure failure) {
    Q_UNUSED(reason)
    if (m_kind == Kind::Socks) {
        const quint8 code = failure == Dialer::Failure::NotAllowed    ? 0x02
                            : failure == Dialer::Failure::Refused     ? 0x05
                            : failure == Dialer::Failure::Unreachable ? 0x04
                            : failure == Dialer::Failure::TimedOut    ? 0x06
                                                                      : 0x01;
        answerAndClose(socksReply(code));
    } else if (failure == Dialer::Failure::NotAllowed) {
        answerAndClose(httpStatus(403, "Forbidden"));
    } else if (failure == Dialer::Failure::TimedOut) {
        answerAndClose(httpStatus(504, "Gateway Timeout"));
    } else if (failure == Dialer::Failure::Protocol && m_stage != Stage::Dialing) {
        answerAndClose(httpStatus(400, "Bad Request"));
    } else {
        answerAndClose(httpStatus(502, "Bad Gateway"));
    }
}

void InboundSession::answerAndClose(const QByteArray &answer) {
    m_stage = Stage::Closing;
    m_since.restart();
    m_client->write(answer);
    m_client->closeAfterWrite();
}

void InboundSession::startRelay() {
    m_stage = Stage::Relaying;
    connect(m_remote, &QAbstractSocket::readyRead, this, &InboundSession::pumpDown);
    connect(m_remote, &QAbstractSocket::bytesWritten, this, [this] {
        if (m_remote->bytesToWrite() < kLowWater)
            pumpUp();
        if (m_remoteShutdownPending && m_remote->bytesToWrite() == 0)
            endRemoteWriting();
    });
    // Errors, and the end of a TLS connection; a plain socket reports its end through read().
    connect(m_remote, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) {
            pumpDown();
            onRemoteEnded();
        }
    });
    pumpUp();
    pumpDown();
    if (m_remote->state() == QAbstractSocket::UnconnectedState)
        onRemoteEnded();
}

void InboundSession::pumpUp() {
    if (m_stage != Stage::Relaying || m_clientEnded)
        return;
    char *buffer = relayChunk();
    const bool open = !m_remoteEnded && m_remote->state() == QAbstractSocket::ConnectedState;
    qint64 moved = 0;
    bool ended = false;
    while (!open || m_remote->bytesToWrite() < kHighWater) {
        const qint64 n = m_client->read(buffer, kChunk);
        if (n == 0)
            break;
        if (n < 0) {
            ended = true;
            break;
        }
        if (open) {
            m_remote->write(buffer, n);
            moved += n;
        }
    }
    if (moved > 0)
        m_context.traffic->addUp(moved, m_proxied);
    if (ended)
        onClientEnded();
}

void InboundSession::pumpDown() {
    if (m_stage != Stage::Relaying || m_remoteEnded)
        return;
    char *buffer = relayChunk();
    qint64 moved = 0;
    bool ended = false;
    while (m_client->bytesToWrite() < kHighWater) {
        const qint64 n = m_remote->read(buffer, kChunk);
        if (n == 0)
            break;
        if (n < 0) {
            ended = true;
            break;
        }
        if (m_client->write(buffer, n) < 0) {
            finish();
            return;
        }
        moved += n;
    }
    if (moved > 0)
        m_context.traffic->addDown(moved, m_proxied);
    if (ended)
        onRemoteEnded();
}

// The client will send no more: the destination is told so once what is queued for it is
// written, and the answer may still flow back.
void InboundSession::onClientEnded() {
    if (m_clientEnded || m_stage == Stage::Done)
        return;
    if (m_client->hasFailed()) {
        finish();
        return;
    }
    m_clientEnded = true;
    m_since.restart();
    if (!m_remoteEnded) {
        if (m_remote->bytesToWrite() == 0)
            endRemoteWriting();
        else
            m_remoteShutdownPending = true;
    }
    checkDone();
}

void InboundSession::endRemoteWriting() {
    m_remoteShutdownPending = false;
    if (m_remoteEnded || m_remote->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_remote->openMode().testFlag(QIODevice::Unbuffered))
        ::shutdown(int(m_remote->socketDescriptor()), SHUT_WR);
    else
        m_remote->disconnectFromHost(); // TLS has no half-close here
}

// The destination will send no more (or is gone): the client gets the rest, then the end.
void InboundSession::onRemoteEnded() {
    if (m_remoteEnded || m_stage == Stage::Done)
        return;
    m_remoteEnded = true;
    m_since.restart();
    m_client->shutdownWrite();
    checkDone();
}

void InboundSession::checkDone() {
    if (m_stage == Stage::Relaying && m_clientEnded && m_remoteEnded && m_client->bytesToWrite() == 0)
        finish();
}

void InboundSession::finish() {
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    if (m_dialer) {
        // Its socket may still connect before it goes: that must not reach this session.
        disconnect(m_dialer, nullptr, this, nullptr);
        m_dialer->deleteLater();
        m_dialer = nullptr;
    }
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_client->abort();
    if (m_remote)
        m_remote->abort();
    Q_EMIT finished(this);
}

void InboundSession::sendRequestEvent(const Route &route) {
    if (!m_context.emitRequest)
        return;
    const Destination &dst = m_info.dst;
    Json metadata = Json::object();
    metadata["uid"] = 0;
    metadata["network"] = "tcp";
    metadata["sourceIP"] = utf8(addressText(m_info.srcIp));
    metadata["sourcePort"] = std::to_string(m_info.srcPort);
    metadata["destinationIP"] = dst.ip.isNull() ? std::string() : utf8(addressText(dst.ip));
    metadata["destinationPort"] = std::to_string(dst.port);
    metadata["host"] = utf8(dst.host);
    metadata["dnsMode"] = m_info.fromHosts ? "hosts" : "normal";
    metadata["process"] = "";
    metadata["processPath"] = "";
    metadata["remoteDestination"] = route.kind == Route::Kind::Node ? utf8(route.node.server) : std::string();
    metadata["sourceGeoIP"] = Json::array();
    metadata["destinationGeoIP"] = Json::array();
    metadata["destinationIPASN"] = "";
    metadata["sourceIPASN"] = "";
    metadata["specialRules"] = "";
    metadata["specialProxy"] = "";
    Json chains = Json::array();
    for (const QString &name : route.chains)
        chains.push_back(utf8(name));
    Json info = Json::object();
    info["id"] = utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
    info["upload"] = 0;
    info["download"] = 0;
    info["start"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    info["metadata"] = std::move(metadata);
    info["chains"] = std::move(chains);
    info["rule"] = utf8(route.rule);
    info["rulePayload"] = utf8(route.rulePayload);
    m_context.emitRequest(std::move(info));
}

void InboundSession::logRoute(const Route &route) {
    if (!m_context.log->wants(LogLevel::Info))
        return;
    const QString rule =
        route.rulePayload.isEmpty() ? route.rule : route.rule + u'(' + route.rulePayload + u')';
    QStringList outward = route.chains;
    std::reverse(outward.begin(), outward.end());
    m_context.log->info(u"[TCP] %1:%2 --> %3 match %4 using %5"_s.arg(addressText(m_info.srcIp))
                            .arg(m_info.srcPort)
                            .arg(m_info.dst.authority(), rule, outward.join(u" / "_s)));
}

// ---------------------------------------------------------------------------------------------

namespace {

// A descriptor on its way to a thread: closed if it never arrives (the thread ended first).
struct PassedDescriptor {
    int fd;
    explicit PassedDescriptor(int descriptor)
        : fd(descriptor) {}
    PassedDescriptor(const PassedDescriptor &) = delete;
    PassedDescriptor &operator=(const PassedDescriptor &) = delete;
    ~PassedDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int take() { return std::exchange(fd, -1); }
};

// Enough threads to keep up with short connections, few enough that an idle core stays small.
constexpr int kMaxThreads = 4;

} // namespace

// The sessions of one of the mixed port's threads; lives on that thread, with its sessions.
class SessionHost : public QObject {
public:
    explicit SessionHost(SessionContext &context)
        : m_context(context)
        , m_sweep(this) {
        m_sweep.setInterval(5000);
        connect(&m_sweep, &QTimer::timeout, this, &SessionHost::sweep);
    }
    ~SessionHost() override {
        // Sessions are children and go with this object; they must not report back while it dies.
        for (InboundSession *session : std::as_const(m_sessions))
            disconnect(session, nullptr, this, nullptr);
    }

    void adopt(int descriptor) {
        auto *session = new InboundSession(new ClientSocket(descriptor), m_context, this);
        m_sessions.insert(session);
        connect(session, &InboundSession::finished, this, [this](InboundSession *done) {
            m_sessions.remove(done);
            done->deleteLater();
            if (m_sessions.isEmpty())
                m_sweep.stop();
        });
        if (!m_sweep.isActive())
            m_sweep.start();
        session->start();
    }

    void abortAll() {
        const QSet<InboundSession *> sessions = m_sessions;
        for (InboundSession *session : sessions)
            session->abort();
    }

private:
    void sweep() {
        const QSet<InboundSession *> sessions = m_sessions;
        for (InboundSession *session : sessions) {
            if (session->isStale())
                session->abort();
        }
    }

    SessionContext &m_context;
    QTimer m_sweep;
    QSet<InboundSession *> m_sessions;
};

MixedInbound::MixedInbound(SessionContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context)) {}

MixedInbound::~MixedInbound() {
    stopWorkers();
}

void MixedInbound::startWorkers() {
    if (!m_workers.empty())
        return;
    const int count = std::clamp(QThread::idealThreadCount(), 1, kMaxThreads);
    for (int i = 0; i < count; ++i) {
        Worker worker;
        worker.thread = std::make_unique<QThread>();
        worker.thread->setObjectName(u"mixed port %1"_s.arg(i + 1));
        worker.host = new SessionHost(m_context);
        worker.host->moveToThread(worker.thread.get());
        worker.thread->start();
        m_workers.push_back(std::move(worker));
    }
}

// Each thread closes its connections and ends; the wait is bounded, and a thread that does not
// end in time is left to the process's exit rather than destroyed while it runs.
void MixedInbound::stopWorkers() {
    for (Worker &worker : m_workers) {
        SessionHost *host = worker.host;
        QMetaObject::invokeMethod(
            host,
            [host] {
                delete host;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
    }
    QDeadlineTimer deadline(5000);
    for (Worker &worker : m_workers) {
        if (!worker.thread->wait(deadline))
            (void)worker.thread.release();
    }
    m_workers.clear();
    m_next = 0;
}

QString MixedInbound::listen(quint16 port, bool allowLan) {
    if (isListening() && m_server->serverPort() == port && m_allowLan == allowLan)
        return {};
    if (port == 0)
        return u"the mixed port is 0"_s;
    const auto addressFor = [](bool lan) {
        return lan ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
    };
    auto fresh = std::make_unique<Server>();
    fresh->setListenBacklogSize(1024);
    fresh->accepted = [this](int descriptor) { onAccepted(descriptor); };
    // The same port on another address cannot be bound beside the open one: that one goes
    // first, and comes back when the new binding fails.
    const bool samePort = isListening() && m_server->serverPort() == port;
    if (samePort)
        m_server->close();
    if (!fresh->listen(addressFor(allowLan), port)) {
        const QString error = u"cannot open the mixed port %1: %2"_s.arg(port).arg(fresh->errorString());
        if (samePort)
            m_server->listen(addressFor(m_allowLan), port);
        return error;
    }
    m_server = std::move(fresh);
    m_allowLan = allowLan;
    startWorkers();
    return {};
}

void MixedInbound::close() {
    if (m_server)
        m_server->close();
    stopWorkers();
}

void MixedInbound::closeConnections() {
    for (Worker &worker : m_workers) {
        SessionHost *host = worker.host;
        QMetaObject::invokeMethod(
            host, [host] { host->abortAll(); }, Qt::QueuedConnection);
    }
}

void MixedInbound::onAccepted(int descriptor) {
    auto passed = std::make_shared<PassedDescriptor>(descriptor);
    if (m_workers.empty())
        return; // closed with it
    SessionHost *host = m_workers[m_next++ % m_workers.size()].host;
    QMetaObject::invokeMethod(
        host, [host, passed] { host->adopt(passed->take()); }, Qt::QueuedConnection);
}

} // namespace ravik::tarnix
