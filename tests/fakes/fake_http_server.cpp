// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_http_server.h"

#include "foundation/http/extra_ca.h"
#include "test_paths.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>
#include <zlib.h>

namespace ravik::fakes {

// Runs an HTTP/1.1 server whose answers a test scripts, with helpers for gzip data, host names and
// certificates. Server passes each new descriptor to accept(), which wraps it in a socket and a
// Connection. The Connection cuts one request at a time from its buffer, records it with the
// owner, gets a response from responseFor() and carries it out, at once or after a delay. m_busy
// holds back further requests until a full answer with Content-Length is written; every other
// outcome leaves it set, so that connection serves nothing more.
QByteArray HttpExchange::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpExchange::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

FakeResponse FakeResponse::text(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "text/plain"}};
    return r;
}

FakeResponse FakeResponse::json(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

FakeResponse FakeResponse::withMode(Mode mode, int delayMs) {
    FakeResponse r;
    r.mode = mode;
    r.delayMs = delayMs;
    return r;
}

// QTcpServer by itself would make a plain QTcpSocket of each connection. Taking the raw descriptor
// instead lets accept() put an SSL socket on it, which also serves plain HTTP.
class FakeHttpServer::Server : public QTcpServer {
public:
    explicit Server(FakeHttpServer *owner)
        : QTcpServer(owner)
        , m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner->accept(descriptor); }

private:
    FakeHttpServer *m_owner;
};

// Reads requests from its socket one after the other (keep-alive), and does for each what its
// response says. Only a body without Content-Length ends the connection after an answer.
class FakeHttpServer::Connection : public QObject {
public:
    Connection(FakeHttpServer *owner, QSslSocket *socket)
        : QObject(owner)
        , m_owner(owner)
        , m_socket(socket) {
        // The socket belongs to the Connection, so the deleteLater() on disconnect below frees
        // both.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QSslSocket::bytesWritten, this, [this](qint64 n) { m_owner->m_bytesSent += n; });
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        // A client that gives up on TLS just goes away.
        connect(socket, &QSslSocket::sslErrors, this, [] {});
        ++*m_open;
    }
    ~Connection() override { --*m_open; }

private:
    void onReadyRead() {
        m_buffer += m_socket->readAll();
        processBuffer();
    }

    void processBuffer() {
        while (!m_busy) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpExchange exchange;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            exchange.method = requestLine.value(0);
            exchange.target = requestLine.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Skips lines without a colon or with nothing before it.
                if (colon <= 0)
                    continue;
                exchange.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // 4 is the length of the blank line's "\r\n\r\n". With the head ending at 40 and a
            // length of 5, 49 bytes are needed. Nothing has been removed yet, so the head is
            // parsed afresh when more arrives.
            if (m_buffer.size() < end + 4 + length)
                return; // the body is still coming
            exchange.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            // Set before the handler and the signal run: should one of them spin the event loop,
            // new bytes are only buffered and no second request starts inside this one.
            m_busy = true;
            m_owner->m_exchanges.append(exchange);
            // Chosen before received() is emitted, so a slot that changes a route affects the next
            // request, not this one.
            const FakeResponse response = m_owner->responseFor(exchange);
            Q_EMIT m_owner->received(exchange);
            // With `this` as its context the timer is dropped when the connection goes away during
            // the delay.
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, this, [this, response] { respond(response); });
            else
                respond(response);
        }
    }

    void respond(const FakeResponse &response) {
        using Mode = FakeResponse::Mode;
        switch (response.mode) {
        case Mode::stall:
            return; // busy for good
        case Mode::close:
            m_socket->disconnectFromHost();
            return;
        case Mode::garbage:
            m_socket->write(QByteArrayLiteral("\x16\x03\x01 this is not HTTP \x00\xff\r\n\r\n"));
            m_socket->disconnectFromHost();
            return;
        case Mode::endlessHeaders:
            m_socket->write("HTTP/1.1 200 OK\r\n");
            // Another line each time the last ones are out, so the kernel's buffers set the pace.
            connect(m_socket, &QSslSocket::bytesWritten, this, [this] {
                // Compared with the owner's total, which counts the bytes of all its connections
                // and not just of this one.
                constexpr qint64 ceiling = 64 * 1024 * 1024;
                if (m_socket->bytesToWrite() > 0)
                    return;
                if (m_owner->m_bytesSent >= ceiling) {
                    m_socket->disconnectFromHost();
                    return;
                }
                // The name with colon and space takes 10 bytes, the filler 1012 and the line end
                // 2, so a line is 1024 bytes and each write 16 KiB.
                static const QByteArray lines =
                    QByteArray("X-Filler: " + QByteArray(1012, 'f') + "\r\n").repeated(16);
                m_socket->write(lines);
            });
            return; // busy for good
        case Mode::answer:
        case Mode::headersThenStall:
        case Mode::drip:
            break;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.mode == Mode::headersThenStall) {
            // The body sent must be shorter than announced, or the client would see a complete
            // answer. Ten bytes announce 10 and send 5; an empty body announces 2 and sends none.
            const qsizetype announced = qMax<qsizetype>(response.body.size(), 2);
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n\r\n";
            m_socket->write(head + response.body.left(announced / 2));
            return; // busy for good
        }
        if (response.mode == Mode::drip) {
            m_socket->write(head + "Content-Length: 1048576\r\n\r\n");
            // A child of the socket, so the dripping ends with it. At the default 50 ms a byte,
            // the announced megabyte would take over 14 hours.
            auto *timer = new QTimer(m_socket);
            QObject::connect(timer, &QTimer::timeout, m_socket, [socket = m_socket] { socket->write("x"); });
            timer->start(response.dripMs);
            return; // busy for good
        }
        if (!response.contentLength) {
            m_socket->write(head + "Connection: close\r\n\r\n" + response.body);
            // The close marks the end of the body here; disconnectFromHost() sends what is still
            // waiting first.
            m_socket->disconnectFromHost();
            return;
        }
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        m_socket->write(head + response.body);
        // Must be cleared before the call below, which serves a request that is already buffered.
        // After a delayed answer no loop is running any more, and without this call such a request
        // would wait for further bytes.
        m_busy = false;
        processBuffer();
    }

    FakeHttpServer *m_owner;
    QSslSocket *m_socket;
    // A share of the count, not a pointer to the owner's member: connections are children of the
    // owner, and ~QObject deletes them after the owner's members are gone, yet the destructor
    // still counts down. It must stay declared after m_owner, which its initialiser reads.
    std::shared_ptr<int> m_open = m_owner->m_open;
    QByteArray m_buffer;
    bool m_busy = false;
};

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new Server(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(pathAndQuery));
}

void FakeHttpServer::setRoute(const QByteArray &path, FakeResponse response) {
    // Replacing in place keeps one entry to a path; responseFor() takes the first match, so an
    // appended duplicate would never be used.
    for (auto &route : m_routes)
        if (route.first == path) {
            route.second = std::move(response);
            return;
        }
    m_routes.append({path, std::move(response)});
}

void FakeHttpServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

void FakeHttpServer::enableTls(const QSslCertificate &certificate, const QSslKey &key) {
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
}

FakeResponse FakeHttpServer::responseFor(const HttpExchange &exchange) const {
    for (const auto &[path, response] : m_routes)
        if (path == exchange.path())
            return response;
    if (m_handler)
        return m_handler(exchange);
    return FakeResponse::text("no such path", 404);
}

void FakeHttpServer::accept(qintptr descriptor) {
    // Counted before the descriptor is adopted, so a connection that fails there counts as well.
    ++m_connections;
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Not a leak: it becomes a child of this server, takes over the socket and deletes itself on
    // disconnect. It is made before the handshake starts, so its signal connections are in place
    // by then.
    new Connection(this, socket);
    if (m_tls) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // The client is not asked for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }
}

QString loopbackHostAlias() {
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!hosts.atEnd()) {
        const QString line = QString::fromUtf8(hosts.readLine()).section(u'#', 0, 0).simplified();
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        const QHostAddress address(fields.first());
        if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback())
            continue;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QString name = fields[i];
            // The prefix test also passes over names such as "localhost.localdomain"; the other
            // one passes over a name that is itself an address.
            if (!name.startsWith(u"localhost") && QHostAddress(name).isNull())
                return name;
        }
    }
    return {};
}

QByteArray gzipped(const QByteArray &data, int level) {
    z_stream stream{};
    // 15 is the largest window, 32 KiB, and the 16 added to it asks zlib for a gzip header and
    // trailer in place of its own format. The 9 is the memory level, the highest.
    deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case for data packed in one call, so a single deflate() with
    // Z_FINISH is enough. It is asked after the set-up above because it depends on those settings.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    // zlib counts in 32 bits here, so `data` must stay below 4 GiB.
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TestCertificate TestCertificate::load(const QString &name) {
    const QString base = ravik::testing::fixturesDir() + QStringLiteral("/tls/") + name;
    QFile crt(base + QStringLiteral(".crt"));
    QFile pem(base + QStringLiteral(".key"));
    TestCertificate loaded;
    // Both files are opened before either is read, so a missing one leaves certificate and key
    // both null.
    if (!crt.open(QIODevice::ReadOnly) || !pem.open(QIODevice::ReadOnly))
        return loaded;
    loaded.certificate = QSslCertificate(crt.readAll(), QSsl::Pem);
    // The key is read as RSA; one of another kind gives a null key.
    loaded.key = QSslKey(pem.readAll(), QSsl::Rsa, QSsl::Pem);
    return loaded;
}

TrustedAuthority::TrustedAuthority(const QSslCertificate &authority)
    : m_saved(QSslConfiguration::defaultConfiguration())
    , m_pem(authority.toPem()) {
    // The client's HTTP trusts it, and so do Qt's own sockets.
    ravik::addTrustedAuthority(m_pem);
    QSslConfiguration trusting = m_saved;
    trusting.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Puts back the whole configuration saved at construction, so changes made to the default since
// then are lost. Objects that overlap must therefore end in the reverse order of their making, or
// the last to go brings back a configuration that still trusts another's authority.
TrustedAuthority::~TrustedAuthority() {
    QSslConfiguration::setDefaultConfiguration(m_saved);
    ravik::removeTrustedAuthority(m_pem);
}

} // namespace ravik::fakes
