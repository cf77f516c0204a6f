// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/services/picture_source.h"

#include "foundation/http/http_client.h"
#include "foundation/request/request.h"

#include <algorithm>

namespace ravik {

using namespace std::chrono_literals;

// Fetches a remote picture's bytes through one HTTP client, which the constructor sets up with the
// route, user agent, time limits and body limit shared by its requests. Each fetch adds its own
// cancel token and body bound, then turns the reply into either the body or the error's text.
PictureSource::PictureSource() {
    HttpClient::Options options;
    options.route = HttpClient::Route::processRule;
    options.userAgent = [] { return Request::browserUserAgent; };
    options.connectTimeout = 10s;
    options.receiveTimeout = 10s;
    options.totalTimeout = 30s;
    options.maxBodySize = maxBytes;
    m_client = std::make_shared<HttpClient>(std::move(options));
}

bool PictureSource::isFetchable(const QUrl &url) {
    return HttpClient::isFetchableUrl(url);
}

QCoro::Task<Expected<QByteArray>> PictureSource::fetch(QUrl url, std::shared_ptr<CancelToken> cancel,
                                                       qint64 bound) const {
    // The frame keeps the client; the source may be gone when the answer comes.
    const std::shared_ptr<HttpClient> client = m_client;
    HttpRequestOptions options;
    options.cancelToken = std::move(cancel);
    // A caller can only tighten the limit: 256 KiB passes unchanged, 2 MiB is cut to the 1 MiB of
    // maxBytes, and a negative bound becomes 0.
    options.maxBodySize = std::clamp<qint64>(bound, 0, maxBytes);
    auto getting = client->get(std::move(url), std::move(options));
    const HttpReply reply = co_await getting;
    if (!reply.isOk())
        co_return unexpected(reply.error().toText());
    co_return reply.response().body;
}

} // namespace ravik
