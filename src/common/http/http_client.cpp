// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/http/http_client.h"

#include "common/http/extra_ca.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <cstring>
#include <qcoro/qcoronetworkreply.h>

namespace ravik {

void CancelToken::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

QByteArray HttpResponse::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Expected<HttpResponse> HttpReply::toExpected() const {
    if (isOk())
        return *m_response;
    return unexpected(m_error->toText());
}

namespace {

// Cookies are neither kept nor sent: no request of these clients needs a session.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// The errors Qt derives from an answer's status (400 becomes a protocol error of its own).
bool isHttpStatusError(QNetworkReply::NetworkError code) {
    const int n = int(code);
    return (n >= 201 && n <= 299) || (n >= 401 && n <= 499) ||
           code == QNetworkReply::ProtocolInvalidOperationError;
}

HttpError fromNetworkError(QNetworkReply::NetworkError code, bool sawCertificateErrors) {
    using K = HttpError::Kind;
    using C = HttpError::Cause;
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return {K::connectionError, C::refused};
    case QNetworkReply::RemoteHostClosedError:
    // The connection closed before the answer and the request was not to be sent again.
    case QNetworkReply::ContentReSendError:
        return {K::connectionError, C::closed};
    case QNetworkReply::HostNotFoundError:
        return {K::connectionError, C::hostLookup};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return {K::connectionTimeout};
    case QNetworkReply::OperationCanceledError:
        return {K::cancelled};
    case QNetworkReply::SslHandshakeFailedError:
        return {sawCertificateErrors ? K::badCertificate : K::tlsFailure};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return {K::connectionError, C::unreachable};
    case QNetworkReply::UnknownNetworkError:
        return {K::connectionError};
    case QNetworkReply::TooManyRedirectsError:
        return {K::badResponse, C::redirects};
    case QNetworkReply::InsecureRedirectError:
        return {K::badUrl, C::redirectDowngrade};
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return {K::connectionError, C::proxy};
    case QNetworkReply::ProtocolUnknownError:
        // Requests start only on http and https, so an unknown scheme came from a redirect.
        return {K::badUrl, C::redirectScheme};
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return {K::badResponse};
    default:
        return {K::unknown};
    }
}

// A request body that can be sent only once. Qt rewinds a body only to send its request again
// (after a connection closed before the answer, or a redirect that keeps the method); this one
// refuses every rewind, so Qt gives up with ContentReSendError instead of sending it twice. An
// empty body is never read, so the rewind, not the reading, must be refused.
class OnceBody : public QIODevice {
public:
    explicit OnceBody(QByteArray data)
        : m_data(std::move(data)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    [[nodiscard]] qint64 size() const override { return m_data.size(); }
    bool seek(qint64) override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 at = pos();
        const qint64 n = qBound<qint64>(0, m_data.size() - at, maxSize);
        if (n > 0)
            memcpy(data, m_data.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
};

constexpr qint64 readAheadSize = 1024 * 1024;

// What one exchange learns while it runs; shared by its signal handlers and the coroutine.
struct Exchange {
    std::optional<HttpError> failure; // set when we abort the reply, with the reason
    QByteArray body;
    bool sawCertificateErrors = false;
};

} // namespace

HttpClient::HttpClient(Options options)
    : m_options(std::move(options))
    , m_shutdown(std::make_shared<CancelToken>()) {}

HttpClient::~HttpClient() {
    // Ends each running request the way a cancel does, which resumes (and ends) the coroutine
    // waiting for it; a reply that has already failed ends by itself shortly.
    m_shutdown->cancel();
    if (!m_manager)
        return;
    // The last hold on a client can go in the code that a reply's end resumes, which runs inside
    // that reply's finished() or abort(). Deleting the manager now would delete the reply, its
    // child, while Qt is still in it, or before a failed reply has delivered its end: the manager
    // goes once every reply it holds has finished, on a later turn of the event loop.
    QNetworkAccessManager *manager = m_manager.release();
    const auto replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        delete manager;
        return;
    }
    const auto releaseWhenDone = [manager] {
        const auto held = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        if (std::all_of(held.begin(), held.end(), [](const QNetworkReply *r) { return r->isFinished(); }))
            manager->deleteLater();
    };
    for (QNetworkReply *reply : replies)
        if (!reply->isFinished())
            QObject::connect(reply, &QNetworkReply::finished, manager, releaseWhenDone);
    releaseWhenDone();
}

bool HttpClient::isFetchableUrl(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

QNetworkAccessManager *HttpClient::manager() {
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        // Without a proxy of its own the manager asks the application proxy factory.
        if (m_options.route == Route::direct)
            m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        m_manager->setCookieJar(new NoCookieJar(m_manager.get()));
        m_manager->setAutoDeleteReplies(false);
    }
    return m_manager.get();
}

QCoro::Task<HttpReply> HttpClient::get(QUrl url, HttpRequestOptions options) {
    return send(QByteArrayLiteral("GET"), std::move(url), {}, {}, std::move(options));
}

QCoro::Task<HttpReply> HttpClient::post(QUrl url, QByteArray body, QByteArray contentType,
                                        HttpRequestOptions options) {
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(body), std::move(contentType),
                std::move(options));
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url, QByteArray body, QByteArray contentType,
                                        HttpRequestOptions options) {
    using K = HttpError::Kind;
    if (!isFetchableUrl(url))
        co_return HttpError(K::badUrl);
    if (options.cancelToken && options.cancelToken->isCancelled())
        co_return HttpError(K::cancelled);

    QNetworkRequest request(url);
    if (m_options.userAgent)
        request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent());
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Qt follows at most five redirects, only to http and https, and never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    if (QSslSocket::supportsSsl()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl.addCaCertificates(extraCaCertificates());
        request.setSslConfiguration(ssl);
    }
    if (!options.peerVerifyName.isEmpty())
        request.setPeerVerifyName(options.peerVerifyName);

    QNetworkReply *reply = nullptr;
    if (verb == "GET") {
        reply = manager()->get(request);
    } else if (options.sendOnce) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *device = new OnceBody(std::move(body));
        reply = manager()->post(request, device);
        device->setParent(reply);
    } else {
        reply = manager()->post(request, body);
    }
    // Qt's network thread reads ahead of us only this far, so a body streamed past the bound is
    // refused while it is still small, and a fast server cannot fill memory before we read.
    reply->setReadBufferSize(readAheadSize);

    auto exchange = std::make_shared<Exchange>();
    const qint64 maxBody = options.maxBodySize.value_or(m_options.maxBodySize);
    // Every handler of this exchange, and its timers, hang on `scope`; ending the exchange cuts
    // them all off, so nothing Qt still has queued for the reply reaches them afterwards.
    auto *scope = new QObject(reply);
    // Ends the exchange early with `error`. A reply that has finished, or whose failure Qt has
    // already reported and whose end is on its way, is never aborted: Qt would report a second
    // error. A cancel still wins over that failure: the caller asked for it.
    const auto fail = [reply, scope, exchange](HttpError error) {
        if (exchange->failure || reply->isFinished())
            return;
        const bool failedAlready = reply->error() != QNetworkReply::NoError;
        if (failedAlready && error.kind() != K::cancelled)
            return;
        exchange->failure = error;
        QObject::disconnect(reply, nullptr, scope, nullptr);
        for (QTimer *timer : scope->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
            timer->stop();
        if (!failedAlready)
            reply->abort();
    };

    auto *connectTimer = new QTimer(scope);
    auto *receiveTimer = new QTimer(scope);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    const auto connectLimit = m_options.connectTimeout;
    const auto receiveLimit = m_options.receiveTimeout;
    QObject::connect(connectTimer, &QTimer::timeout, scope,
                     [fail, connectLimit] { fail(HttpError::timeout(K::connectionTimeout, connectLimit)); });
    QObject::connect(receiveTimer, &QTimer::timeout, scope,
                     [fail, receiveLimit] { fail(HttpError::timeout(K::receiveTimeout, receiveLimit)); });
    const auto startConnecting = [connectTimer, receiveTimer, connectLimit] {
        receiveTimer->stop();
        if (connectLimit.count() > 0)
            connectTimer->start(connectLimit);
    };
    // Connected (and the request written) or data came in: from here on only the receive limit.
    const auto progressed = [connectTimer, receiveTimer, receiveLimit] {
        connectTimer->stop();
        if (receiveLimit.count() > 0)
            receiveTimer->start(receiveLimit);
    };
    startConnecting();

    const std::chrono::milliseconds wholeLimit =
        options.timeout.count() > 0 ? options.timeout : m_options.totalTimeout;
    if (wholeLimit.count() > 0) {
        auto *wholeTimer = new QTimer(scope);
        wholeTimer->setSingleShot(true);
        QObject::connect(wholeTimer, &QTimer::timeout, scope,
                         [fail, wholeLimit] { fail(HttpError::timeout(K::receiveTimeout, wholeLimit)); });
        wholeTimer->start(wholeLimit);
    }

    QObject::connect(reply, &QNetworkReply::requestSent, scope, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, scope, [reply, fail, progressed, maxBody] {
        progressed();
        bool known = false;
        const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBody)
            fail(HttpError::tooLarge(maxBody));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, scope, [reply, exchange, fail, progressed, maxBody] {
        progressed();
        exchange->body += reply->readAll();
        if (exchange->body.size() > maxBody)
            fail(HttpError::tooLarge(maxBody));
    });
    // The body is the final answer's; a redirect may open a new connection.
    QObject::connect(reply, &QNetworkReply::redirected, scope, [exchange, startConnecting] {
        exchange->body.clear();
        startConnecting();
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, scope,
                     [exchange](const QList<QSslError> &) { exchange->sawCertificateErrors = true; });
    const auto cancel = [fail] { fail(HttpError(K::cancelled)); };
    if (options.cancelToken)
        QObject::connect(options.cancelToken.get(), &CancelToken::cancelled, scope, cancel);
    QObject::connect(m_shutdown.get(), &CancelToken::cancelled, scope, cancel);

    co_await reply;

    // `this` may be gone here (its destructor ends the exchange): it is not touched again.
    reply->deleteLater();

    if (exchange->failure)
        co_return *exchange->failure;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QNetworkReply::NetworkError code = reply->error();
    bool statusError = false;
    if (code != QNetworkReply::NoError) {
        // A successful status with a failure: Qt could not unpack the body (a compressed body
        // that is broken, or that unpacks past Qt's bound: a compression bomb).
        if (code == QNetworkReply::UnknownContentError && status >= 200 && status <= 299)
            co_return HttpError(K::badResponse, HttpError::Cause::encoding);
        if (status <= 0 || !isHttpStatusError(code))
            co_return fromNetworkError(code, exchange->sawCertificateErrors);
        statusError = true;
    } else if (status < 200 || status > 299) {
        if (status <= 0)
            co_return HttpError(K::badResponse);
        statusError = true;
    }
    exchange->body += reply->readAll();
    if (exchange->body.size() > maxBody)
        co_return statusError ? HttpError::status(status) : HttpError::tooLarge(maxBody);
    HttpResponse response{status, reply->rawHeaderPairs(), std::move(exchange->body)};
    if (statusError)
        co_return HttpReply(HttpError::status(status), std::move(response));
    co_return response;
}

} // namespace ravik
