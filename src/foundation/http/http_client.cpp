// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_client.h"

#include "foundation/http/curl_library.h"
#include "foundation/http/curl_thread.h"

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
    return unexpected(m_error->toText(), *m_error);
}

HttpClient::HttpClient(Options options)
    : m_options(std::move(options))
    , m_connections(CurlConnections::forThisThread())
    , m_shutdown(std::make_shared<CancelToken>()) {}

HttpClient::~HttpClient() {
    // Ends each running request the way a cancel does, which resumes (and ends) the coroutine
    // waiting for it.
    m_shutdown->cancel();
}

void HttpClient::setSystemAuthoritiesFile(QString path) {
    ravik::setSystemAuthoritiesFile(std::move(path));
}

void HttpClient::setSystemAuthoritiesFolder(QString path) {
    ravik::setSystemAuthoritiesFolder(std::move(path));
}

void HttpClient::prepare() {
    networkThread::post([] {
        if (curlLibrary::load())
            CurlTransfer::prepareAuthorities();
    });
}

bool HttpClient::isFetchableUrl(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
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

    CurlTransfer::Plan plan;
    plan.verb = std::move(verb);
    plan.url = std::move(url);
    plan.body = std::move(body);
    const QString userAgent = m_options.userAgent ? m_options.userAgent() : QString();
    plan.headers.append({QByteArrayLiteral("User-Agent"),
                         userAgent.isEmpty() ? QByteArrayLiteral("Mozilla/5.0") : userAgent.toUtf8()});
    for (const QNetworkReply::RawHeaderPair &header : std::as_const(options.headers)) {
        const auto same = [&header](const QNetworkReply::RawHeaderPair &h) {
            return h.first.compare(header.first, Qt::CaseInsensitive) == 0;
        };
        plan.headers.removeIf(same);
        plan.headers.append(header);
    }
    // Compressed answers are asked for and unpacked, unless the caller asked in its own way.
    plan.decodeBody = std::none_of(plan.headers.cbegin(), plan.headers.cend(), [](const auto &h) {
        return h.first.compare("accept-encoding", Qt::CaseInsensitive) == 0;
    });
    if (plan.decodeBody)
        plan.headers.append({QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip, deflate")});
    if (!contentType.isEmpty()) {
        plan.headers.removeIf(
            [](const auto &h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
        plan.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    }
    // Only GET and HEAD ask for nothing to be done: any other request goes out once, whoever sends it.
    plan.sendOnce = options.sendOnce || (plan.verb != "GET" && plan.verb != "HEAD");
    plan.followRedirects = options.followRedirects;
    plan.peerVerifyName = options.peerVerifyName;
    plan.direct = m_options.route == Route::direct;
    plan.maxBodySize = options.maxBodySize.value_or(m_options.maxBodySize);
    plan.connectTimeout = m_options.connectTimeout;
    plan.receiveTimeout = m_options.receiveTimeout;
    plan.wholeTimeout = options.timeout.count() > 0 ? options.timeout : m_options.totalTimeout;
    plan.fixedAddresses = m_fixedAddresses;

    // The transfer runs on the network thread; its reply comes back to this one.
    auto *request = new CurlRequest(std::move(plan), m_connections);
    const auto cancel = [request] { request->cancel(HttpError(K::cancelled)); };
    if (options.cancelToken)
        QObject::connect(options.cancelToken.get(), &CancelToken::cancelled, request, cancel);
    QObject::connect(m_shutdown.get(), &CancelToken::cancelled, request, cancel);
    request->start();
    co_await *request;
    // `this` may be gone here (its destructor ends the request): it is not touched again. The
    // request may still be inside the call that ended it, so it goes on a later turn.
    HttpReply reply = request->takeReply();
    request->deleteLater();
    co_return reply;
}

} // namespace ravik
