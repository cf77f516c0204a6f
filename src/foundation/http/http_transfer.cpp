// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_transfer.h"

#include "foundation/http/extra_ca.h"

#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace ravik {

namespace {

using K = HttpError::Kind;
using C = HttpError::Cause;

// What the socket leaves unread for us at most: the kernel holds the rest, and the server waits.
constexpr qint64 transferReadBuffer = 64 * 1024;

// Scheme, host and port alike.
bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

void setRequestHeader(QList<QNetworkReply::RawHeaderPair> &headers, const QByteArray &name,
                      const QByteArray &value) {
    for (auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    headers.append({name, value});
}

// The Host header of `url`: the host (IPv6 addresses in brackets) and any port but the scheme's.
QByteArray hostHeader(const QUrl &url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The route to `url`: the application proxy factory's first answer (which sends loopback
// addresses past any proxy).
QNetworkProxy proxyForUrl(const QUrl &url) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::DefaultProxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxies.first();
}

HttpError fromSocketError(QAbstractSocket::SocketError error, bool viaProxy, bool sawCertificateErrors) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
        return {K::connectionError, C::refused};
    case E::RemoteHostClosedError:
        return {K::connectionError, C::closed};
    case E::HostNotFoundError:
        return {K::connectionError, C::hostLookup};
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        return {K::connectionTimeout};
    case E::NetworkError:
        return {K::connectionError, C::unreachable};
    case E::SslHandshakeFailedError:
        return {sawCertificateErrors ? K::badCertificate : K::tlsFailure};
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        return {K::tlsFailure};
    case E::ProxyAuthenticationRequiredError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyProtocolError:
        return {K::connectionError, C::proxy};
    case E::SocketAccessError:
        // The proxy turned the tunnel down (403 or 405 to CONNECT).
        return {K::connectionError, viaProxy ? C::proxy : C::none};
    default:
        return {K::connectionError};
    }
}

} // namespace

HttpTransfer::HttpTransfer(Plan plan, QObject *parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_url(m_plan.url) {
    for (QTimer *timer : {&m_connectTimer, &m_receiveTimer, &m_wholeTimer})
        timer->setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this,
            [this] { fail(HttpError::timeout(K::connectionTimeout, m_plan.connectTimeout)); });
    connect(&m_receiveTimer, &QTimer::timeout, this,
            [this] { fail(HttpError::timeout(K::receiveTimeout, m_plan.receiveTimeout)); });
    connect(&m_wholeTimer, &QTimer::timeout, this,
            [this] { fail(HttpError::timeout(K::receiveTimeout, m_plan.wholeTimeout)); });
}

HttpTransfer::~HttpTransfer() {
    dropSocket();
}

void HttpTransfer::start() {
    if (m_plan.wholeTimeout.count() > 0)
        m_wholeTimer.start(m_plan.wholeTimeout);
    connectHop();
}

void HttpTransfer::fail(const HttpError &error) {
    finish(error);
}

void HttpTransfer::finish(HttpReply reply) {
    if (m_reply)
        return;
    m_reply.emplace(std::move(reply));
    for (QTimer *timer : {&m_connectTimer, &m_receiveTimer, &m_wholeTimer})
        timer->stop();
    dropSocket();
    m_body = {};
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

// Closes the hop's connection at once; the socket goes on a later turn of the event loop, as this
// may run inside one of its signals.
void HttpTransfer::dropSocket() {
    if (!m_socket)
        return;
    QAbstractSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpTransfer::startConnecting() {
    m_receiveTimer.stop();
    if (m_plan.connectTimeout.count() > 0)
        m_connectTimer.start(m_plan.connectTimeout);
}

// Connected (and the request written) or data came in: from here on only the receive limit.
void HttpTransfer::progressed() {
    m_connectTimer.stop();
    if (m_plan.receiveTimeout.count() > 0)
        m_receiveTimer.start(m_plan.receiveTimeout);
}

void HttpTransfer::connectHop() {
    startConnecting();
    m_reader = HttpResponseReader();
    m_decoder.reset();
    m_rawBodySize = 0;
    m_body.clear();
    m_requestWritten = false;
    m_sawCertificateErrors = false;

    const bool tls = m_url.scheme() == u"https";
    const QNetworkProxy proxy = m_plan.direct ? QNetworkProxy(QNetworkProxy::NoProxy) : proxyForUrl(m_url);
    m_viaProxy = proxy.type() != QNetworkProxy::NoProxy;
    // A plain http request goes to an HTTP proxy as it is, with the whole URL as its target; the
    // others go through a tunnel the socket opens (CONNECT, or SOCKS5).
    m_absoluteForm =
        !tls && (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy);
    QString host = m_url.host();
    quint16 port = quint16(m_url.port(tls ? 443 : 80));
    QAbstractSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        if (QSslSocket::supportsSsl()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            configuration.addCaCertificates(extraCaCertificates());
            ssl->setSslConfiguration(configuration);
        }
        if (!m_plan.peerVerifyName.isEmpty())
            ssl->setPeerVerifyName(m_plan.peerVerifyName);
        connect(ssl, &QSslSocket::sslErrors, this, [this] { m_sawCertificateErrors = true; });
        connect(ssl, &QSslSocket::encrypted, this, &HttpTransfer::sendRequest);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &HttpTransfer::sendRequest);
    }
    m_socket = socket;
    socket->setReadBufferSize(transferReadBuffer);
    if (m_absoluteForm) {
        socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        host = proxy.hostName();
        port = proxy.port();
    } else {
        socket->setProxy(proxy);
    }
    connect(socket, &QAbstractSocket::readyRead, this, &HttpTransfer::readAvailable);
    connect(socket, &QAbstractSocket::bytesWritten, this, [this] {
        if (!m_requestWritten && m_socket && m_socket->bytesToWrite() == 0) {
            m_requestWritten = true;
            progressed();
        }
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpTransfer::socketFailed);
    connect(socket, &QAbstractSocket::disconnected, this,
            [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, port);
    else
        socket->connectToHost(host, port);
}

void HttpTransfer::sendRequest() {
    const QByteArray target =
        m_absoluteForm ? m_url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
                       : m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    QList<QNetworkReply::RawHeaderPair> headers{{"Host", hostHeader(m_url)}};
    for (const auto &[name, value] : std::as_const(m_plan.headers))
        setRequestHeader(headers, name, value);
    if (m_plan.verb != "GET" || !m_plan.body.isEmpty())
        setRequestHeader(headers, "Content-Length", QByteArray::number(m_plan.body.size()));
    setRequestHeader(headers, "Connection", "close");
    QByteArray head = m_plan.verb + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\n";
    for (const auto &[name, value] : std::as_const(headers))
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    m_socket->write(head + m_plan.body);
}

void HttpTransfer::readAvailable() {
    // Read in steps, so the socket refills its bounded buffer and an answer over a bound is
    // refused having been read only a little past it.
    while (!m_reply && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray data = m_socket->read(transferReadBuffer);
        if (data.isEmpty())
            break;
        progressed();
        const bool hadHead = m_reader.hasHead();
        QByteArray raw;
        const HttpResponseReader::Status status = m_reader.read(data, raw);
        if (status == HttpResponseReader::Status::notHttp) {
            // Bytes that are not HTTP at all, as a broken connection.
            fail(HttpError(K::connectionError, C::closed));
            return;
        }
        if (status == HttpResponseReader::Status::malformed) {
            fail(HttpError(K::badResponse));
            return;
        }
        if (!hadHead && m_reader.hasHead()) {
            const QAbstractSocket *hop = m_socket;
            headRead();
            if (m_reply || m_socket != hop) // ended, or redirected on a new connection
                return;
        }
        bodyRead(raw);
        if (m_reply)
            return;
        if (status == HttpResponseReader::Status::complete) {
            answered();
            return;
        }
    }
}

void HttpTransfer::headRead() {
    const int status = m_reader.statusCode();
    const QByteArray location = m_reader.header("location");
    if (isRedirectStatus(status) && !location.isEmpty()) {
        if (m_redirects >= maxRedirects) {
            fail(HttpError(K::badResponse, C::redirects));
            return;
        }
        const QUrl next = m_url.resolved(QUrl(QString::fromUtf8(location)));
        const QString scheme = next.scheme();
        if (scheme != u"http" && scheme != u"https") {
            fail(HttpError(K::badUrl, C::redirectScheme));
            return;
        }
        if (m_url.scheme() == u"https" && scheme == u"http") {
            fail(HttpError(K::badUrl, C::redirectDowngrade));
            return;
        }
        if (!HttpClient::isFetchableUrl(next)) {
            fail(HttpError(K::badUrl));
            return;
        }
        if (status == 307 || status == 308) {
            // The same request again, body and all: never for a request that goes out once.
            if (m_plan.sendOnce && m_plan.verb != "GET") {
                fail(HttpError(K::connectionError, C::closed));
                return;
            }
        } else if (m_plan.verb != "GET") {
            m_plan.verb = "GET";
            m_plan.body.clear();
            m_plan.headers.removeIf([](const auto &header) {
                return header.first.compare("content-type", Qt::CaseInsensitive) == 0;
            });
        }
        if (!sameOrigin(m_url, next)) {
            // What was meant for the first server (the panel's token, a Host and the name its
            // certificate is checked against) never goes to another one.
            m_plan.headers.removeIf([](const auto &header) {
                return header.first.compare("authorization", Qt::CaseInsensitive) == 0 ||
                       header.first.compare("proxy-authorization", Qt::CaseInsensitive) == 0 ||
                       header.first.compare("cookie", Qt::CaseInsensitive) == 0 ||
                       header.first.compare("host", Qt::CaseInsensitive) == 0;
            });
            m_plan.peerVerifyName.clear();
            m_leftOrigin = true;
        }
        ++m_redirects;
        m_url = next;
        dropSocket();
        connectHop();
        return;
    }
    const std::optional<qint64> length = m_reader.contentLength();
    if (length && *length > m_plan.maxBodySize) {
        fail(HttpError::tooLarge(m_plan.maxBodySize));
        return;
    }
    if (m_plan.decodeBody && ContentDecoder::reads(m_reader.header("content-encoding")))
        m_decoder.emplace(m_plan.maxBodySize);
}

void HttpTransfer::bodyRead(QByteArrayView raw) {
    if (raw.isEmpty())
        return;
    m_rawBodySize += raw.size();
    if (m_rawBodySize > m_plan.maxBodySize) {
        fail(HttpError::tooLarge(m_plan.maxBodySize));
        return;
    }
    if (!m_decoder) {
        m_body += raw;
        return;
    }
    // A body that cannot be unpacked, or unpacks to more than the bound: named for what it is.
    if (!m_decoder->decode(raw, m_body))
        fail(HttpError(K::badResponse, C::encoding));
}

void HttpTransfer::answered() {
    const int status = m_reader.statusCode();
    HttpResponse response{status, m_reader.headers(), std::move(m_body), m_leftOrigin};
    if (status < 200 || status > 299)
        finish(HttpReply(HttpError::status(status), std::move(response)));
    else
        finish(HttpReply(std::move(response)));
}

void HttpTransfer::socketFailed(QAbstractSocket::SocketError error) {
    if (m_reply || !m_socket)
        return;
    // What the connection still holds comes before its end.
    readAvailable();
    if (m_reply)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError && m_reader.hasHead()) {
        if (m_reader.end() == HttpResponseReader::Status::complete)
            answered();
        else
            fail(HttpError(K::connectionError, C::closed));
        return;
    }
    fail(fromSocketError(error, m_viaProxy, m_sawCertificateErrors));
}

} // namespace ravik
