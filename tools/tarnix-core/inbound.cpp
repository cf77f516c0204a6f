// SPDX-License-Identifier: GPL-3.0-or-later
#include "inbound.h"

#include <QDateTime>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/filter.h>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/epoll.h>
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

// How a direct connection that could not be made is told: as a Dialer tells its own.
std::pair<QString, Dialer::Failure> connectFailure(int error) {
    switch (error) {
    case ECONNREFUSED:
        return {u"connection refused"_s, Dialer::Failure::Refused};
    case ETIMEDOUT:
        return {u"timed out"_s, Dialer::Failure::TimedOut};
    default:
        return {u"connection failed: "_s + qt_error_string(error), Dialer::Failure::Unreachable};
    }
}

// A random (version 4) UUID for a connection's id, from a generator of the calling thread seeded
// by the system's: only unique, never secret, and far cheaper than the system's for each.
std::string connectionId() {
    thread_local std::mt19937_64 generator = [] {
        std::seed_seq seed{QRandomGenerator::system()->generate64(),
                           QRandomGenerator::system()->generate64()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xf000ull) | 0x4000ull;               // version 4
    low = (low & ~(0xc000ull << 48)) | (0x8000ull << 48); // the RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(36, '-');
    int at = 0;
    const auto put = [&](std::uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text[size_t(at++)] = hex[(value >> shift) & 0xf];
        ++at; // the dash
    };
    put(high >> 32, 8);
    put((high >> 16) & 0xffff, 4);
    put(high & 0xffff, 4);
    put(low >> 48, 4);
    put(low & 0xffffffffffffull, 12);
    return text;
}

// The address as the event gives it, an IPv4 one (or one mapped into IPv6) dotted.
std::string addressUtf8(const QHostAddress &address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return address.toString().toStdString();
    std::string text;
    text.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((v4 >> shift) & 0xff);
        if (shift > 0)
            text += '.';
    }
    return text;
}

// Now in UTC as ISO 8601 with milliseconds, as Qt writes it: 2024-01-31T12:34:56.789Z.
std::string utcNowText() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::string text = "0000-00-00T00:00:00.000Z";
    const auto put = [&text](size_t end, int value) { // the digits before end, right to left
        for (size_t i = end;
             i-- > 0 && text[i] != '-' && text[i] != 'T' && text[i] != ':' && text[i] != '.';) {
            text[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(4, parts.tm_year + 1900);
    put(7, parts.tm_mon + 1);
    put(10, parts.tm_mday);
    put(13, parts.tm_hour);
    put(16, parts.tm_min);
    put(19, parts.tm_sec);
    put(23, int(ms % 1000));
    return text;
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
        if (n < kChunk && !m_client->mayHaveMore())
            break; // all there was; readyRead tells of more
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
    if (route.kind == Route::Kind::Direct && dialDirect())
        return;
    m_dialer = new Dialer(route, m_info.dst, m_context.router->hostsCopy(), kDialTimeoutMs, false, this);
    connect(m_dialer, &Dialer::ready, this, &InboundSession::onDialed);
    connect(m_dialer, &Dialer::failed, this, &InboundSession::onDialFailed);
    m_dialer->start();
}

// A direct route to an address needs no lookup and no handshake: it is dialed on a plain
// descriptor. A name that the profile's hosts do not turn into an address goes to a Dialer.
bool InboundSession::dialDirect() {
    QHostAddress address = m_info.dst.ip;
    if (address.isNull()) {
        address = QHostAddress(connectName(m_info.dst.host, m_context.router->hostsCopy()));
        if (address.isNull())
            return false;
    }
    int error = 0;
    m_direct = ClientSocket::connectTo(address, m_info.dst.port, &error, this);
    if (!m_direct) {
        const auto [reason, failure] = connectFailure(error);
        onDialFailed(reason, failure);
        return true;
    }
    connect(m_direct, &ClientSocket::failed, this, &InboundSession::onDirectFailed);
    if (m_direct->isConnected()) {
        answerDialed({});
        return true;
    }
    m_dialTimer = startTimer(kDialTimeoutMs);
    connect(m_direct, &ClientSocket::connected, this, &InboundSession::onDirectConnected);
    return true;
}

void InboundSession::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_dialTimer) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(std::exchange(m_dialTimer, 0));
    if (m_stage == Stage::Dialing)
        onDialFailed(u"timed out"_s, Dialer::Failure::TimedOut);
}

void InboundSession::onDirectConnected() {
    if (m_stage != Stage::Dialing)
        return;
    if (m_dialTimer)
        killTimer(std::exchange(m_dialTimer, 0));
    answerDialed({});
}

void InboundSession::onDirectFailed() {
    if (m_stage == Stage::Dialing) {
        const auto [reason, failure] = connectFailure(m_direct->error());
        onDialFailed(reason, failure);
        return;
    }
    if (m_stage == Stage::Relaying) {
        pumpDown();
        onRemoteEnded();
    }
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
    answerDialed(leftover);
}

void InboundSession::answerDialed(const QByteArray &leftover) {
    if (m_kind == Kind::HttpConnect)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n", 39);
    else if (m_kind == Kind::Socks)
        m_client->write(socksReply(0x00));
    if (!m_pendingUp.isEmpty()) {
        writeRemote(m_pendingUp.constData(), m_pendingUp.size());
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
    if (m_dialer) {
        m_dialer->deleteLater();
        m_dialer = nullptr;
    }
    if (m_dialTimer)
        killTimer(std::exchange(m_dialTimer, 0));
    if (m_direct)
        m_direct->abort();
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

bool InboundSession::remoteOpen() const {
    return m_direct ? m_direct->isConnected() : m_remote->state() == QAbstractSocket::ConnectedState;
}

qint64 InboundSession::remoteBytesToWrite() const {
    return m_direct ? m_direct->bytesToWrite() : m_remote->bytesToWrite();
}

qint64 InboundSession::readRemote(char *data, qint64 maxSize) {
    return m_direct ? m_direct->read(data, maxSize) : m_remote->read(data, maxSize);
}

void InboundSession::writeRemote(const char *data, qint64 size) {
    if (m_direct)
        m_direct->write(data, size);
    else
        m_remote->write(data, size);
}

void InboundSession::startRelay() {
    m_stage = Stage::Relaying;
    if (m_direct) {
        // Its failure is already heard (onDirectFailed).
        connect(m_direct, &ClientSocket::readyRead, this, &InboundSession::pumpDown);
        connect(m_direct, &ClientSocket::bytesWritten, this, [this] {
            if (m_direct->bytesToWrite() < kLowWater)
                pumpUp();
        });
        pumpUp();
        pumpDown();
        if (!m_direct->isConnected())
            onRemoteEnded();
        return;
    }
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
    const bool open = !m_remoteEnded && remoteOpen();
    qint64 moved = 0;
    bool ended = false;
    while (!open || remoteBytesToWrite() < kHighWater) {
        const qint64 n = m_client->read(buffer, kChunk);
        if (n == 0)
            break;
        if (n < 0) {
            ended = true;
            break;
        }
        if (open) {
            writeRemote(buffer, n);
            moved += n;
        }
        if (n < kChunk && !m_client->mayHaveMore())
            break; // all there was; readyRead tells of more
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
        const qint64 n = readRemote(buffer, kChunk);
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
    if (m_direct && !m_remoteEnded) {
        m_direct->shutdownWrite(); // once what is queued is written
    } else if (!m_remoteEnded) {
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
    if (m_dialTimer)
        killTimer(std::exchange(m_dialTimer, 0));
    m_client->abort();
    if (m_remote)
        m_remote->abort();
    if (m_direct)
        m_direct->abort();
    Q_EMIT finished(this);
}

// The event's data is written as JSON text here, in the order and form the client reads: a
// JSON value of two dozen fields, built, moved across threads and dumped, cost more than the
// connection's own work.
void InboundSession::sendRequestEvent(const Route &route) {
    if (!m_context.emitRequest)
        return;
    const Destination &dst = m_info.dst;
    std::string text;
    text.reserve(768);
    const auto field = [&text](const char *name, std::string_view value) {
        text += '"';
        text += name;
        text += "\":";
        appendJsonString(text, value);
        text += ',';
    };
    const auto raw = [&text](const char *name, std::string_view json) {
        text += '"';
        text += name;
        text += "\":";
        text += json;
        text += ',';
    };
    text += '{';
    field("id", connectionId());
    raw("upload", "0");
    raw("download", "0");
    field("start", utcNowText());
    text += "\"metadata\":{";
    raw("uid", "0");
    field("network", "tcp");
    field("sourceIP", addressUtf8(m_info.srcIp));
    field("sourcePort", std::to_string(m_info.srcPort));
    field("destinationIP", dst.ip.isNull() ? std::string() : addressUtf8(dst.ip));
    field("destinationPort", std::to_string(dst.port));
    field("host", dst.host.toStdString());
    field("dnsMode", m_info.fromHosts ? "hosts" : "normal");
    field("process", "");
    field("processPath", "");
    field("remoteDestination",
          route.kind == Route::Kind::Node ? route.node.server.toStdString() : std::string());
    raw("sourceGeoIP", "[]");
    raw("destinationGeoIP", "[]");
    field("destinationIPASN", "");
    field("sourceIPASN", "");
    field("specialRules", "");
    field("specialProxy", "");
    text.back() = '}';
    text += ",\"chains\":[";
    for (const QString &name : route.chains) {
        appendJsonString(text, name.toStdString());
        text += ',';
    }
    if (text.back() == ',')
        text.back() = ']';
    else
        text += ']';
    text += ',';
    field("rule", route.rule.toStdString());
    field("rulePayload", route.rulePayload.toStdString());
    text.back() = '}';
    m_context.emitRequest(std::move(text));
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

// A thread for each processor, up to eight: on a busy machine what a connection waits for is its
// thread's share of the processors. An idle thread holds little (a stack, an epoll instance).
constexpr int kMaxThreads = 8;
// Connections taken off a listening socket in one round, so one busy port cannot hold its
// thread's other connections back.
constexpr int kAcceptsPerRound = 64;
// After the process ran out of descriptors, accepting waits this long before it tries again.
constexpr int kAcceptPauseMs = 100;

// What a failed bind or listen says, in the words the client knows from Qt's sockets.
QString bindErrorText(int error) {
    switch (error) {
    case EADDRINUSE:
        return u"The bound address is already in use"_s;
    case EACCES:
    case EPERM:
        return u"The address is protected"_s;
    case EADDRNOTAVAIL:
        return u"The address is not available"_s;
    default:
        return qt_error_string(error);
    }
}

// The socket address of the mixed port: the loopback, or every address (both IP versions when
// the system has IPv6).
struct PortAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool dualStack = false;
};

PortAddress portAddress(bool allowLan, quint16 port, bool ipv6) {
    PortAddress address;
    if (allowLan && ipv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        address.dualStack = true;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&address.storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(allowLan ? INADDR_ANY : INADDR_LOOPBACK);
        in->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

// A connection goes to the socket of the group numbered as the processor that took it in, modulo
// the group's size: the client's, on this machine. Without the filter the kernel hashes.
void steerByProcessor(const std::vector<int> &group) {
    if (group.size() < 2)
        return;
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, std::uint32_t(SKF_AD_OFF + SKF_AD_CPU)},
        {BPF_ALU | BPF_MOD | BPF_K, 0, 0, std::uint32_t(group.size())},
        {BPF_RET | BPF_A, 0, 0, 0},
    };
    sock_fprog program{};
    program.len = sizeof code / sizeof code[0];
    program.filter = code;
    ::setsockopt(group.front(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program);
}

// A TCP socket bound to address, sharing its port with sockets of the same group when
// shared; the descriptor, or -1 with *error set.
int boundSocket(const PortAddress &address, bool shared, int *error) {
    const int descriptor = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        *error = errno;
        return -1;
    }
    const int one = 1;
    const int zero = 0;
    // As Qt's servers do: a port whose last connections wait out TIME_WAIT can be bound again.
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address.dualStack)
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if ((shared && ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) ||
        ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0) {
        *error = errno;
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

// The sessions of one of the mixed port's threads, and that thread's listening socket; lives on
// that thread, with its sessions.
class SessionHost : public QObject, private PollWatcher {
public:
    explicit SessionHost(SessionContext &context)
        : m_context(context)
        , m_sweep(this) {
        m_sweep.setInterval(5000);
        connect(&m_sweep, &QTimer::timeout, this, &SessionHost::sweep);
    }
    ~SessionHost() override {
        // Sessions must not report back while this object dies, and they go before the poll
        // that watches their connections.
        for (InboundSession *session : std::as_const(m_sessions))
            disconnect(session, nullptr, this, nullptr);
        m_finished.clear();
        qDeleteAll(findChildren<InboundSession *>(Qt::FindDirectChildrenOnly));
        dropListener();
    }

    // Accepts on descriptor (this thread's own, of the port's group) in place of the one it had.
    void setListener(int descriptor) {
        dropListener();
        if (!m_poll) {
            m_poll = std::make_unique<EventPoll>();
            m_poll->setRoundStart([this] { reap(); });
        }
        m_listener = descriptor;
        watchListener();
    }

    void abortAll() {
        const QSet<InboundSession *> sessions = m_sessions;
        for (InboundSession *session : sessions)
            session->abort();
    }

private:
    void watchListener() {
        if (m_listener < 0)
            return;
        if (const int error = m_poll->isValid() ? m_poll->watch(m_listener, EPOLLIN, this) : EBADF) {
            m_context.log->error(
                u"The mixed port cannot accept connections: %1"_s.arg(qt_error_string(error)));
            dropListener();
        }
    }

    void dropListener() {
        if (m_listener < 0)
            return;
        if (m_poll)
            m_poll->forget(m_listener);
        ::close(std::exchange(m_listener, -1));
    }

    void onPollEvents(std::uint32_t) override {
        for (int i = 0; i < kAcceptsPerRound && m_listener >= 0; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int descriptor = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&address), &length,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor >= 0) {
                adopt(descriptor, address);
                continue;
            }
            switch (errno) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors or memory: the waiting connections stay queued a while
                // instead of waking this thread over and over.
                m_context.log->warning(
                    u"The mixed port cannot accept connections now: %1"_s.arg(qt_error_string(errno)));
                m_poll->watch(m_listener, 0, this);
                QTimer::singleShot(kAcceptPauseMs, this, [this] { watchListener(); });
                return;
            case EINVAL:
            case EBADF:
            case ENOTSOCK:
                // The port was closed (shut down by the core's thread): the descriptor goes.
                dropListener();
                return;
            default:
                // An interruption, or a connection that failed before it was taken (the
                // kernel reports its error here): the next one is taken.
                continue;
            }
        }
    }

    void adopt(int descriptor, const sockaddr_storage &address) {
        quint16 port = 0;
        if (address.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
        auto *client =
            new ClientSocket(descriptor, QHostAddress(reinterpret_cast<const sockaddr *>(&address)), port);
        auto *session = new InboundSession(client, m_context, this);
        m_sessions.insert(session);
        connect(session, &InboundSession::finished, this, [this](InboundSession *done) {
            m_sessions.remove(done);
            m_finished.push_back(done);
        });
        if (!m_sweep.isActive())
            m_sweep.start();
        session->start();
    }

    // A finished session is deleted at the next round of the poll (or sweep), when none of its
    // code runs: that costs no event of its own, as deleteLater would.
    void reap() {
        qDeleteAll(m_finished);
        m_finished.clear();
    }

    void sweep() {
        reap();
        if (m_sessions.isEmpty()) {
            m_sweep.stop();
            return;
        }
        const QSet<InboundSession *> sessions = m_sessions;
        for (InboundSession *session : sessions) {
            if (session->isStale())
                session->abort();
        }
    }

    SessionContext &m_context;
    QTimer m_sweep;
    QSet<InboundSession *> m_sessions;
    std::vector<InboundSession *> m_finished;
    std::unique_ptr<EventPoll> m_poll;
    int m_listener = -1;
};

MixedInbound::MixedInbound(SessionContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context)) {}

MixedInbound::~MixedInbound() {
    close();
}

int MixedInbound::threadCount() {
    return std::clamp(QThread::idealThreadCount(), 1, kMaxThreads);
}

void MixedInbound::startWorkers() {
    if (!m_workers.empty())
        return;
    for (int i = 0; i < threadCount(); ++i) {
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
}

// The port is bound first by a socket of its own, which fails while any other socket listens on
// it, this core's or another program's; the port's group of sockets is bound only then.
QString MixedInbound::openListeners(bool allowLan, quint16 port, std::vector<int> *out) {
    const auto failure = [port](int error) {
        return u"cannot open the mixed port %1: %2"_s.arg(port).arg(bindErrorText(error));
    };
    PortAddress address = portAddress(allowLan, port, true);
    int error = 0;
    int probe = boundSocket(address, false, &error);
    if (probe < 0 && address.dualStack && (error == EAFNOSUPPORT || error == EADDRNOTAVAIL)) {
        address = portAddress(allowLan, port, false); // a system without IPv6
        probe = boundSocket(address, false, &error);
    }
    if (probe < 0)
        return failure(error);
    ::close(probe);
    std::vector<int> group;
    for (int i = 0; i < threadCount(); ++i) {
        const int descriptor = boundSocket(address, true, &error);
        if (descriptor < 0 || ::listen(descriptor, 1024) != 0) {
            if (descriptor >= 0) {
                error = errno;
                ::close(descriptor);
            }
            for (int open : group)
                ::close(open);
            return failure(error);
        }
        group.push_back(descriptor);
    }
    steerByProcessor(group);
    *out = std::move(group);
    return {};
}

// Each thread accepts on a descriptor of its own for one socket of the group: the kernel spreads
// the connections over them, and none crosses from one thread to another.
// A socket no thread can take leaves the group at once: the kernel would still queue its share of
// connections there, for nobody.
void MixedInbound::handOutListeners() {
    for (size_t i = 0; i < m_workers.size() && i < m_listeners.size(); ++i) {
        const int descriptor = ::fcntl(m_listeners[i], F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            m_context.log->error(u"The mixed port's thread %1 cannot accept connections: %2"_s.arg(i + 1).arg(
                qt_error_string(errno)));
            ::shutdown(m_listeners[i], SHUT_RDWR);
            ::close(m_listeners[i]);
            m_listeners[i] = -1;
            continue;
        }
        SessionHost *host = m_workers[i].host;
        auto passed = std::make_shared<PassedDescriptor>(descriptor);
        QMetaObject::invokeMethod(
            host, [host, passed] { host->setListener(passed->take()); }, Qt::QueuedConnection);
    }
}

// Shutting a listening socket down frees its port at once and tells the thread accepting on it,
// which closes its own descriptor.
void MixedInbound::closeListeners() {
    for (int descriptor : m_listeners) {
        if (descriptor < 0)
            continue;
        ::shutdown(descriptor, SHUT_RDWR);
        ::close(descriptor);
    }
    m_listeners.clear();
}

QString MixedInbound::listen(quint16 port, bool allowLan) {
    if (isListening() && m_port == port && m_allowLan == allowLan)
        return {};
    if (port == 0)
        return u"the mixed port is 0"_s;
    // The same port on another address cannot be bound beside the open one: that one goes
    // first, and comes back when the new binding fails.
    const bool samePort = isListening() && m_port == port;
    if (samePort)
        closeListeners();
    std::vector<int> fresh;
    const QString error = openListeners(allowLan, port, &fresh);
    if (!error.isEmpty()) {
        if (samePort && openListeners(m_allowLan, port, &m_listeners).isEmpty())
            handOutListeners();
        return error;
    }
    closeListeners();
    m_listeners = std::move(fresh);
    m_port = port;
    m_allowLan = allowLan;
    startWorkers();
    handOutListeners();
    return {};
}

void MixedInbound::close() {
    closeListeners();
    stopWorkers();
}

void MixedInbound::closeConnections() {
    // Done before the answer goes, within a bound: a connection the client opens once it has the
    // answer is not cut by a close that was still on its way.
    auto closed = std::make_shared<QSemaphore>();
    int asked = 0;
    for (Worker &worker : m_workers) {
        SessionHost *host = worker.host;
        if (host->thread() == QThread::currentThread()) {
            host->abortAll();
            continue;
        }
        ++asked;
        QMetaObject::invokeMethod(
            host,
            [host, closed] {
                host->abortAll();
                closed->release();
            },
            Qt::QueuedConnection);
    }
    closed->tryAcquire(asked, 1000);
}

} // namespace ravik::tarnix
