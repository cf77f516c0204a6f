// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/curl_transfer.h"

#include "foundation/http/authorities_file.h"
#include "foundation/http/curl_library.h"
#include "foundation/http/curl_thread.h"
#include "foundation/http/extra_ca.h"

#include <QFile>
#include <QHash>
#include <QNetworkProxyFactory>
#include <cerrno>
#include <new>
#include <optional>
#include <tuple>
#include <utility>

namespace ravik {

namespace {

using K = HttpError::Kind;
using C = HttpError::Cause;

// Scheme, host and port alike.
bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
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

// A host as curl takes it in a URL or an address list: IPv6 addresses in brackets.
QByteArray hostForCurl(const QString &host) {
    if (host.contains(u':'))
        return '[' + host.toLatin1() + ']';
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host.toUtf8() : ace;
}

// The route to `url`: the application proxy factory's first answer (which sends loopback
// addresses past any proxy), as curl names it; empty for none.
QByteArray proxyForUrl(const QUrl &url, QByteArray &user, QByteArray &password) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return {};
    const QNetworkProxy &proxy = proxies.first();
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = "http://";
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the name.
        scheme = "socks5h://";
        break;
    default:
        return {};
    }
    user = proxy.user().toUtf8();
    password = proxy.password().toUtf8();
    return scheme + hostForCurl(proxy.hostName()) + ':' + QByteArray::number(proxy.port());
}

// The file of the system's authorities that replaces curl's own bundle and the folder that
// replaces curl's own (a test's), and what was read of the file or of curl's bundle, once.
struct SystemAuthorities {
    std::mutex mutex;
    QString file;
    QString folder;
    std::optional<QByteArray> pem;
};

SystemAuthorities &systemAuthorities() {
    static SystemAuthorities authorities;
    return authorities;
}

// The system's authorities in PEM: the bundle curl reads by default (it names it on `easy`).
QByteArray systemAuthoritiesPem(CURL *easy) {
    SystemAuthorities &authorities = systemAuthorities();
    const std::lock_guard lock(authorities.mutex);
    if (!authorities.pem) {
        QString path = authorities.file;
        if (path.isEmpty()) {
            char *bundle = nullptr;
            if (curl().easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
                path = QString::fromLocal8Bit(bundle);
        }
        // A bundle holds a few hundred authorities, well under a megabyte.
        constexpr qint64 maxBundleSize = 16 * 1024 * 1024;
        QFile file(path);
        authorities.pem = !path.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() <= maxBundleSize
                              ? file.read(maxBundleSize)
                              : QByteArray();
    }
    return *authorities.pem;
}

// The authorities a transfer gives curl: the file that holds them, or else their bytes.
// Authorities given to curl replace its bundle: the system's go with the added ones, as a file
// that curl loads once for all the connections of its multi handle (the bytes when it cannot be
// written).
// With no added ones too: curl's own bundle comes with a folder of authorities, which makes
// it load them all again for every new connection.
// Only when the system's bundle was read: without it (curl built with a folder alone, a bundle
// that cannot be read) the file would be all the authorities trusted, and curl's folder, the
// system's, goes on; the added ones go as bytes beside it.
std::pair<QByteArray, QByteArray> trustedAuthorities(CURL *easy) {
    const QByteArray added = addedAuthoritiesPem();
    const QByteArray system = systemAuthoritiesPem(easy);
    // Joined once while neither changes: the system's are a few hundred kilobytes, and every
    // request would copy them (on the network thread only).
    thread_local struct { QByteArray system, added, blob; } joined;
    if (!joined.system.isSharedWith(system) || joined.added != added) {
        joined.system = system;
        joined.added = added;
        joined.blob = added.isEmpty() ? system : system + '\n' + added;
    }
    QByteArray blob = joined.blob;
    if (!system.isEmpty()) {
        QByteArray file = QFile::encodeName(authoritiesFile(blob));
        if (!file.isEmpty())
            return {std::move(file), QByteArray()};
    }
    return {QByteArray(), std::move(blob)};
}

} // namespace

void CurlTransfer::prepareAuthorities() {
    CURL *easy = curl().easy_init();
    if (!easy)
        return;
    trustedAuthorities(easy);
    curl().easy_cleanup(easy);
}

void setSystemAuthoritiesFile(QString path) {
    SystemAuthorities &authorities = systemAuthorities();
    const std::lock_guard lock(authorities.mutex);
    authorities.file = std::move(path);
    authorities.pem.reset();
}

void setSystemAuthoritiesFolder(QString path) {
    SystemAuthorities &authorities = systemAuthorities();
    const std::lock_guard lock(authorities.mutex);
    authorities.folder = std::move(path);
}

CurlTransfer::CurlTransfer(Plan plan, std::shared_ptr<CurlReplyLink> link, CurlDriver *driver)
    : QObject(driver)
    , m_plan(std::move(plan))
    , m_url(m_plan.url)
    , m_link(std::move(link))
    , m_driver(driver) {
    m_link->transfer = this;
    for (QTimer *timer : {&m_receiveTimer, &m_wholeTimer})
        timer->setSingleShot(true);
    connect(&m_receiveTimer, &QTimer::timeout, this, [this] {
        // Data since the timer started moves the limit on, from the last of it.
        const auto quiet = std::chrono::milliseconds(m_lastData.elapsed());
        if (quiet < m_plan.receiveTimeout)
            m_receiveTimer.start(m_plan.receiveTimeout - quiet);
        else
            fail(HttpError::timeout(K::receiveTimeout, m_plan.receiveTimeout));
    });
    connect(&m_wholeTimer, &QTimer::timeout, this, [this] {
        fail(HttpError::timeout(m_connected ? K::receiveTimeout : K::connectionTimeout, m_plan.wholeTimeout));
    });
}

CurlTransfer::~CurlTransfer() {
    m_link->transfer = nullptr;
    if (!m_finished)
        m_link->deliver(HttpError(K::cancelled));
    detach();
    if (m_easy)
        curl().easy_cleanup(m_easy);
    for (curl_slist *list : {m_headerList, m_connectTo, m_resolve})
        curl().slist_free_all(list);
}

void CurlTransfer::start() {
    if (m_plan.wholeTimeout.count() > 0)
        m_wholeTimer.start(m_plan.wholeTimeout);
    m_easy = curl().easy_init();
    if (m_easy)
        std::tie(m_caFile, m_caBlob) = trustedAuthorities(m_easy);
    {
        SystemAuthorities &authorities = systemAuthorities();
        const std::lock_guard lock(authorities.mutex);
        m_caFolder = QFile::encodeName(authorities.folder);
    }
    if (!m_easy || !startHop())
        fail(HttpError(K::unknown));
}

void CurlTransfer::fail(const HttpError &error) {
    finish(error);
}

void CurlTransfer::finish(HttpReply reply) {
    if (m_finished)
        return;
    m_finished = true;
    for (QTimer *timer : {&m_receiveTimer, &m_wholeTimer})
        timer->stop();
    detach();
    m_body = {};
    m_decoder.reset();
    m_link->deliver(std::move(reply));
    // It may be inside a call of its driver's: it goes on a later turn.
    deleteLater();
}

// Takes the hop out of the multi handle; curl keeps its connection when the hop had ended well.
void CurlTransfer::detach() {
    if (!m_attached)
        return;
    m_attached = false;
    m_driver->remove(m_easy);
}

// Connected or data came in: from here on the longest wait for more data applies.
void CurlTransfer::progressed() {
    if (m_plan.receiveTimeout.count() <= 0)
        return;
    // A clock read per piece of data; the timer is not set again for each.
    m_lastData.start();
    if (!m_receiveTimer.isActive())
        m_receiveTimer.start(m_plan.receiveTimeout);
}

namespace {

template<typename T>
void setOption(CURL *easy, CURLoption option, T value) {
    curl().easy_setopt(easy, option, value);
}

curl_slist *append(curl_slist *list, const QByteArray &line) {
    curl_slist *longer = curl().slist_append(list, line.constData());
    if (!longer)
        throw std::bad_alloc();
    return longer;
}

QByteArray headerValue(const QList<QNetworkReply::RawHeaderPair> &headers, QByteArrayView name) {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

bool CurlTransfer::startHop() {
    for (curl_slist **list : {&m_headerList, &m_connectTo, &m_resolve}) {
        curl().slist_free_all(*list);
        *list = nullptr;
    }
    m_connected = m_sawStatusLine = m_headDone = m_bodyStarted = m_isRedirect = false;
    m_status = m_headLines = 0;
    m_headBytes = 0;
    m_headers.clear();
    m_stop = Stop::none;
    m_chunks.reset();
    m_decoder.reset();
    m_rawBodySize = 0;
    m_body = {};
    m_roomMade = false;

    curl().easy_reset(m_easy);
    const bool tls = m_url.scheme() == u"https";
    const int port = m_url.port(tls ? 443 : 80);
    QUrl target = m_url;
    QList<QNetworkReply::RawHeaderPair> headers = m_plan.headers;
    const bool ownHost = std::any_of(headers.cbegin(), headers.cend(), [](const auto &h) {
        return h.first.compare("host", Qt::CaseInsensitive) == 0;
    });
    if (!m_plan.peerVerifyName.isEmpty()) {
        // The URL names the host whose certificate is expected (and sent as the TLS server name);
        // the connection goes to the URL's own host, which the Host header keeps naming.
        target.setHost(m_plan.peerVerifyName);
        if (!target.isValid() || target.host().isEmpty())
            return false;
        m_connectTo = append(m_connectTo, hostForCurl(target.host()) + ':' + QByteArray::number(port) + ':' +
                                              hostForCurl(m_url.host()) + ':' + QByteArray::number(port));
        setOption(m_easy, CURLOPT_CONNECT_TO, m_connectTo);
        if (!ownHost)
            headers.prepend({QByteArrayLiteral("Host"), hostHeader(m_url)});
    }
    m_urlText = target.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    setOption(m_easy, CURLOPT_URL, m_urlText.constData());
    setOption(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(m_easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while its host name is still being looked up leaves the lookup behind
    // instead of waiting for it: the network thread serves every other transfer meanwhile.
    setOption(m_easy, CURLOPT_QUICK_EXIT, 1L);
    setOption(m_easy, CURLOPT_TCP_KEEPALIVE, 1L);

    for (const auto &[name, value] : std::as_const(headers))
        m_headerList =
            append(m_headerList, value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value));
    // Nothing of curl's own where the caller said nothing: no form type, no waiting for 100.
    m_headerList = append(m_headerList, QByteArrayLiteral("Expect:"));
    if (headerValue(headers, "content-type").isEmpty())
        m_headerList = append(m_headerList, QByteArrayLiteral("Content-Type:"));
    setOption(m_easy, CURLOPT_HTTPHEADER, m_headerList);
    // Bodies come as the server packed them, and a chunked one with its framing, which curl reads
    // too (to find the body's end) after its write function has had each read: this class
    // unpacks them, and stops a transfer whose framing breaks a bound at the read that breaks it.
    setOption(m_easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    setOption(m_easy, CURLOPT_HTTP_TRANSFER_DECODING, 0L);

    if (m_plan.verb == "GET") {
        setOption(m_easy, CURLOPT_HTTPGET, 1L);
    } else if (m_plan.verb == "HEAD") {
        setOption(m_easy, CURLOPT_NOBODY, 1L);
    } else {
        if (m_plan.verb != "POST")
            setOption(m_easy, CURLOPT_CUSTOMREQUEST, m_plan.verb.constData());
        setOption(m_easy, CURLOPT_POST, 1L);
        setOption(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_plan.body.size()));
        setOption(m_easy, CURLOPT_POSTFIELDS, m_plan.body.constData());
    }
    if (m_plan.sendOnce && m_plan.verb != "GET") {
        // curl sends a request again on a fresh connection when a kept one turns out closed: a
        // request that goes out once takes a connection of its own.
        setOption(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        setOption(m_easy, CURLOPT_FORBID_REUSE, 1L);
    }

    setOption(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.isEmpty()) {
        setOption(m_easy, CURLOPT_CAINFO, m_caFile.constData());
        // The file holds every authority trusted; curl keeps no authorities loaded from a folder.
        setOption(m_easy, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    } else {
        if (!m_caBlob.isEmpty()) {
            curl_blob blob{m_caBlob.data(), size_t(m_caBlob.size()), CURL_BLOB_COPY};
            setOption(m_easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (!m_caFolder.isEmpty())
            setOption(m_easy, CURLOPT_CAPATH, m_caFolder.constData());
    }

    // An empty proxy is none, whatever the environment says.
    QByteArray user;
    QByteArray password;
    m_proxyText = m_plan.direct ? QByteArray() : proxyForUrl(m_url, user, password);
    m_viaProxy = !m_proxyText.isEmpty();
    m_socks5Check.reset();
    m_hopSockets.clear();
    if (m_proxyText.startsWith("socks5")) {
        m_socks5Check.emplace(!user.isEmpty());
        setOption(
            m_easy, CURLOPT_SOCKOPTFUNCTION, +[](void *self, curl_socket_t socket, curlsocktype) {
                try {
                    static_cast<CurlTransfer *>(self)->m_hopSockets.append(socket);
                    return int(CURL_SOCKOPT_OK);
                } catch (...) {
                    return int(CURL_SOCKOPT_ERROR); // curl closes the socket and fails the hop
                }
            });
        setOption(m_easy, CURLOPT_SOCKOPTDATA, this);
    }
    setOption(m_easy, CURLOPT_PROXY, m_proxyText.constData());
    setOption(m_easy, CURLOPT_NOPROXY, "");
    if (!user.isEmpty()) {
        setOption(m_easy, CURLOPT_PROXYUSERNAME, user.constData());
        setOption(m_easy, CURLOPT_PROXYPASSWORD, password.constData());
    }
    // Without credentials a SOCKS5 proxy is offered no way to ask for them: one that wants them
    // says so at once, where it would otherwise wait for an empty user name and password.
    setOption(m_easy, CURLOPT_SOCKS5_AUTH, user.isEmpty() ? long(CURLAUTH_NONE) : long(CURLAUTH_BASIC));

    for (const QString &entry : std::as_const(m_plan.fixedAddresses))
        m_resolve = append(m_resolve, entry.toUtf8());
    if (m_resolve)
        setOption(m_easy, CURLOPT_RESOLVE, m_resolve);

    // The connect time-out covers the whole connection: every address tried, the proxy's
    // answer and the TLS handshake.
    if (m_plan.connectTimeout.count() > 0)
        setOption(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_plan.connectTimeout.count()));
    // Fewer, larger reads for large bodies.
    setOption(m_easy, CURLOPT_BUFFERSIZE, 512L * 1024);

    setOption(m_easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    setOption(m_easy, CURLOPT_HEADERDATA, this);
    setOption(m_easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::bodyCallback);
    setOption(m_easy, CURLOPT_WRITEDATA, this);
    setOption(m_easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::prereqCallback);
    setOption(m_easy, CURLOPT_PREREQDATA, this);
    setOption(m_easy, CURLOPT_PRIVATE, this);

    m_attached = m_driver->add(m_easy);
    return m_attached;
}

// No exception leaves a callback into curl: whatever went wrong reading an answer stops its
// transfer as a bad answer, named for memory when memory could not hold it.
size_t CurlTransfer::headerCallback(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<CurlTransfer *>(self);
    try {
        return transfer->onHeader(data, size * count);
    } catch (const std::bad_alloc &) {
        transfer->m_stop = Stop::noMemory;
    } catch (...) {
        transfer->m_stop = Stop::malformed;
    }
    return 0;
}

size_t CurlTransfer::bodyCallback(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<CurlTransfer *>(self);
    try {
        return transfer->onBody(data, size * count);
    } catch (const std::bad_alloc &) {
        transfer->m_stop = Stop::noMemory;
    } catch (...) {
        transfer->m_stop = Stop::malformed;
    }
    return 0;
}

int CurlTransfer::prereqCallback(void *self, char *, char *, int, int) {
    auto *transfer = static_cast<CurlTransfer *>(self);
    try {
        transfer->onConnected();
        return CURL_PREREQFUNC_OK;
    } catch (const std::bad_alloc &) {
        transfer->m_stop = Stop::noMemory;
    } catch (...) {
        transfer->m_stop = Stop::malformed;
    }
    return CURL_PREREQFUNC_ABORT;
}

bool CurlTransfer::beforeRead(int socket) {
    if (!m_socks5Check || m_connected || m_finished || !m_hopSockets.contains(socket))
        return true;
    switch (m_socks5Check->look(socket)) {
    case Socks5ReplyCheck::Verdict::undecided:
        return true;
    case Socks5ReplyCheck::Verdict::fine:
        m_socks5Check.reset();
        return true;
    case Socks5ReplyCheck::Verdict::bad:
        break;
    }
    m_socks5Check.reset();
    fail(HttpError(K::badResponse, C::proxy));
    return false;
}

void CurlTransfer::onConnected() {
    m_connected = true;
    progressed();
}

size_t CurlTransfer::onHeader(const char *data, size_t size) {
    if (m_stop != Stop::none)
        return 0;
    progressed();
    m_headBytes += qsizetype(size);
    QByteArrayView line(data, qsizetype(size));
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > maxLineSize || m_headBytes > maxHeadSize) {
        m_stop = Stop::headBound;
        return 0;
    }
    if (line.isEmpty()) {
        // The end of a head: of an interim answer (1xx), of a proxy's answer to CONNECT (another
        // head follows), or of the answer itself.
        if (m_viaProxy && !m_connected) {
            // Until the connection to the server stands, a head is the proxy's answer to CONNECT,
            // whatever its status and length: curl takes it as a tunnel or a refusal (named by its
            // status), and the server's answer comes through the tunnel.
            m_sawStatusLine = false;
            m_status = 0;
            m_headers.clear();
            return size;
        }
        // No upgrade is ever asked for: what follows a 101 is no HTTP answer.
        if (m_status == 101 && !m_bodyStarted) {
            m_stop = Stop::malformed;
            return 0;
        }
        if (m_sawStatusLine && !m_bodyStarted && m_status >= 200) {
            m_headDone = true;
            m_isRedirect = m_plan.followRedirects && isRedirectStatus(m_status) &&
                           !headerValue(m_headers, "location").isEmpty();
            // One length, in digits only: an answer that gives two may be read two ways.
            std::optional<QByteArray> length;
            for (const auto &[name, value] : std::as_const(m_headers)) {
                if (name.compare("content-length", Qt::CaseInsensitive) != 0)
                    continue;
                const bool digits = !value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](char c) {
                    return c >= '0' && c <= '9';
                });
                if (!digits || (length && *length != value)) {
                    m_stop = Stop::malformed;
                    return 0;
                }
                length = value;
            }
            bool known = false;
            const qint64 announced = length ? length->toLongLong(&known) : 0;
            if (length && !known) {
                m_stop = Stop::malformed; // more than any body can be
                return 0;
            }
            // A HEAD answer, 204 and 304 have no body, whatever length they announce.
            const bool bodiless = m_plan.verb == "HEAD" || m_status == 204 || m_status == 304;
            if (length && announced > m_plan.maxBodySize && !bodiless) {
                m_stop = Stop::tooLarge;
                return 0;
            }
            // A server that sends a body after 204 or 304 anyway leaves it on the connection, where
            // it would be read as the answer to the next request: such a connection is not kept.
            // The transfer ends here, before curl would keep the connection.
            const QByteArray framing = headerValue(m_headers, "transfer-encoding");
            if ((m_status == 204 || m_status == 304) && (announced > 0 || !framing.isEmpty())) {
                m_stop = Stop::unkept;
                return 0;
            }
            if (!bodiless && framing.trimmed().toLower().endsWith("chunked"))
                m_chunks.emplace(ChunkReader::Bounds{maxLineSize, maxHeaderLines, maxHeadSize});
            // Room for the announced body at once (it has one, within the bound): no copies as it
            // grows.
            if (length && !bodiless && !m_isRedirect &&
                headerValue(m_headers, "content-encoding").isEmpty()) {
                m_body.reserve(qsizetype(announced));
                m_roomMade = true;
            }
        }
        return size;
    }
    if (line.startsWith("HTTP/") && !m_bodyStarted) {
        m_sawStatusLine = true;
        m_headDone = false;
        m_chunks.reset();
        m_headers.clear();
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        m_status = parts.size() > 1 ? parts[1].toInt() : 0;
        m_reason = parts.size() > 2 ? parts.mid(2).join(' ') : QByteArray();
        return size;
    }
    if (++m_headLines > maxHeaderLines) {
        m_stop = Stop::headBound;
        return 0;
    }
    if (m_bodyStarted || m_headDone)
        return size; // a trailer: counted, not kept
    if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
        m_headers.last().second += ' ' + line.trimmed().toByteArray();
        return size;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        m_stop = Stop::malformed;
        return 0;
    }
    m_headers.append(
        {line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    return size;
}

size_t CurlTransfer::onBody(const char *data, size_t size) {
    if (m_stop != Stop::none)
        return 0;
    progressed();
    if (!m_bodyStarted) {
        m_bodyStarted = true;
        if (m_plan.decodeBody && !m_isRedirect) {
            QList<QByteArray> values;
            for (const auto &[name, value] : std::as_const(m_headers))
                if (name.compare("content-encoding", Qt::CaseInsensitive) == 0)
                    values.append(value);
            const QList<QByteArray> codings = ContentDecoder::codings(values);
            if (!codings.isEmpty())
                m_decoder.emplace(codings, m_plan.maxBodySize);
        }
    }
    QByteArrayView bytes(data, qsizetype(size));
    if (!m_chunks)
        return keep(bytes) ? size : 0;
    // Each read whole, framing and all, and what follows the body in it: a broken framing stops
    // the transfer at once.
    while (m_chunks->state() == ChunkReader::State::reading && !bytes.isEmpty()) {
        const QByteArrayView run = m_chunks->next(bytes);
        if (!run.isEmpty() && !keep(run))
            return 0;
    }
    if (m_chunks->state() == ChunkReader::State::broken) {
        m_stop = Stop::malformed;
        return 0;
    }
    return size;
}

// Keeps the next bytes of the body, unpacking them if need be; false (and the reason kept) when
// the body is not to be read on.
bool CurlTransfer::keep(QByteArrayView data) {
    m_rawBodySize += qint64(data.size());
    if (m_rawBodySize > m_plan.maxBodySize) {
        m_stop = Stop::tooLarge;
        return false;
    }
    if (m_isRedirect)
        return true; // read only so that the connection can serve the next hop
    if (!m_roomMade && m_body.size() + data.size() > roomStep) {
        // A body of unknown length that has grown past a step gets room for all the bound allows
        // at once: its pages are taken only as they are written, and it is never moved again
        // (growing it step by step copies it, with both copies held meanwhile). What is left over
        // goes back when it ends.
        m_body.reserve(qsizetype(m_plan.maxBodySize));
        m_roomMade = true;
    }
    if (!m_decoder) {
        m_body.append(data);
        return true;
    }
    // A body that cannot be unpacked, or unpacks to more than the bound: named for what it is.
    if (!m_decoder->decode(data, m_body)) {
        m_stop = Stop::encoding;
        return false;
    }
    return true;
}

void CurlTransfer::hopDone(int code) {
    if (m_finished)
        return;
    detach();
    m_receiveTimer.stop();
    switch (m_stop) {
    case Stop::headBound:
    case Stop::malformed:
        // Until the connection stands through a proxy, the head read was the proxy's.
        fail(m_viaProxy && !m_connected ? HttpError(K::badResponse, C::proxy) : HttpError(K::badResponse));
        return;
    case Stop::tooLarge:
        fail(HttpError::tooLarge(m_plan.maxBodySize));
        return;
    case Stop::encoding:
        fail(HttpError(K::badResponse, C::encoding));
        return;
    case Stop::noMemory:
        fail(HttpError(K::badResponse, C::noMemory));
        return;
    case Stop::unkept:
        code = CURLE_OK; // the whole answer was read
        break;
    case Stop::none:
        break;
    }
    if (code == CURLE_OK && m_chunks && m_chunks->state() != ChunkReader::State::ended) {
        fail(HttpError(K::badResponse)); // curl found an end where the framing has none
        return;
    }
    if (code != CURLE_OK) {
        fail(errorFor(code));
        return;
    }
    if (!m_headDone) {
        // The connection ended inside the head (or never gave one).
        fail(HttpError(K::connectionError, C::closed));
        return;
    }
    if (!m_isRedirect) {
        if (m_decoder && !m_decoder->finish()) {
            // The compressed stream stopped short: part of the body is missing.
            fail(HttpError(K::badResponse, C::encoding));
            return;
        }
        const int status = m_status;
        if (m_body.capacity() > m_body.size() + roomStep)
            m_body.squeeze(); // in place: only the unused end of the room goes
        HttpResponse response{status, std::move(m_headers), std::move(m_body), m_url, m_reason, m_leftOrigin};
        if (status < 200 || status > 299)
            finish(HttpReply(HttpError::status(status), std::move(response)));
        else
            finish(HttpReply(std::move(response)));
        return;
    }

    if (m_redirects >= maxRedirects) {
        fail(HttpError(K::badResponse, C::redirects));
        return;
    }
    const QUrl next = m_url.resolved(QUrl(QString::fromUtf8(headerValue(m_headers, "location"))));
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
        fail(HttpError(K::badUrl, C::redirectScheme));
        return;
    }
    if (m_status == 307 || m_status == 308) {
        // The same request again, body and all: never for a request that goes out once.
        if (m_plan.sendOnce && m_plan.verb != "GET") {
            fail(HttpError(K::badResponse, C::redirectResend));
            return;
        }
    } else if (m_plan.verb != "GET" && m_plan.verb != "HEAD") {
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
    if (!startHop())
        fail(HttpError(K::unknown));
}

HttpError CurlTransfer::errorFor(int code) const {
    long connectCode = 0;
    curl().easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (m_viaProxy && connectCode == 407)
        return {K::connectionError, C::proxyAuth};
    if (m_viaProxy && connectCode != 0 && (connectCode < 100 || connectCode > 599))
        return {K::badResponse, C::proxy}; // no status at all
    if (m_viaProxy && connectCode != 0 && (connectCode < 200 || connectCode > 299))
        return {K::connectionError, C::proxy}; // the proxy turned the tunnel down
    long osError = 0;
    curl().easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
    // Until the connection stands through a proxy, whatever comes back is the proxy's.
    const bool fromProxy = m_viaProxy && !m_connected;
    const HttpError unreadable = fromProxy ? HttpError(K::badResponse, C::proxy) : HttpError(K::badResponse);
    switch (CURLcode(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return {K::connectionError, C::hostLookup};
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {K::connectionError, C::proxy};
    case CURLE_PROXY: {
        long proxyError = CURLPX_OK;
        curl().easy_getinfo(m_easy, CURLINFO_PROXY_ERROR, &proxyError);
        switch (CURLproxycode(proxyError)) {
        case CURLPX_NO_AUTH:
        case CURLPX_USER_REJECTED:
        case CURLPX_RECV_AUTH: // it asked for them and went away
            return {K::connectionError, C::proxyAuth};
        case CURLPX_BAD_VERSION:
        case CURLPX_BAD_ADDRESS_TYPE:
        case CURLPX_REPLY_UNASSIGNED:
            return {K::badResponse, C::proxy};
        default:
            return {K::connectionError, C::proxy};
        }
    }
    case CURLE_COULDNT_CONNECT:
        if (m_viaProxy)
            return {K::connectionError, C::proxy};
        if (osError == ENETUNREACH || osError == EHOSTUNREACH)
            return {K::connectionError, C::unreachable};
        return {K::connectionError, C::refused};
    case CURLE_OPERATION_TIMEDOUT:
        return m_connected ? HttpError::timeout(K::receiveTimeout, m_plan.receiveTimeout)
                           : HttpError::timeout(K::connectionTimeout, m_plan.connectTimeout);
    case CURLE_PEER_FAILED_VERIFICATION:
        return {K::badCertificate};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return {K::tlsFailure};
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::tooLarge(m_plan.maxBodySize);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // bytes that are no HTTP answer at all (curl calls them HTTP/0.9)
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_FUNCTION_ARGUMENT: // curl's word for some broken chunk framings
    case CURLE_OUT_OF_MEMORY:         // and for a header line past its own bound
        return unreadable;
    case CURLE_RECV_ERROR:
        // curl's own receive errors (a broken chunk size, an over-long trailer) come without
        // an error of the system's: the answer is broken, the connection is not.
        if (osError == 0)
            return unreadable;
        return fromProxy ? HttpError(K::connectionError, C::proxy) : HttpError(K::connectionError, C::closed);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        if (fromProxy)
            return {K::connectionError, C::proxy};
        return {K::connectionError, C::closed};
    default:
        return {K::connectionError};
    }
}

} // namespace ravik
