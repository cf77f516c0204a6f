// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/services/website_list.h"

#include "account/account_requests.h"
#include "foundation/http/http_client.h"

namespace ravik {

// Supplies the default directory settings and fetches the remote list that a settings object
// points to. The source builds one size-capped client when constructed, and each fetch turns its
// reply into a body with content type or into an error text.
WebsiteDirectorySettings operatorWebsiteSettings() {
    WebsiteDirectorySettings settings;
    settings.listUrl = AccountRequests::websiteListUrl();
    // Filled by position, in member order: faviconBase, searchBase, iconBase.
    settings.services = {QStringLiteral("https://www.google.com"), QStringLiteral("https://www.google.com"),
                         QStringLiteral("https://cdn.simpleicons.org")};
    return settings;
}

// Copies what fetch() needs, so `settings` need not outlive the constructor; the client is shared
// so that a running fetch can hold it too.
WebsiteListSource::WebsiteListSource(const WebsiteDirectorySettings &settings)
    : m_url(settings.listUrl)
    , m_peerVerifyName(settings.peerVerifyName)
    , m_timeout(settings.timeout) {
    HttpClient::Options options;
    options.route = HttpClient::Route::processRule;
    options.maxBodySize = maxRemoteListBytes;
    m_client = std::make_shared<HttpClient>(std::move(options));
}

QCoro::Task<Expected<WebsiteListBody>> WebsiteListSource::fetch(std::shared_ptr<CancelToken> cancel) const {
    // The frame keeps what it needs; the source may be gone when the answer comes.
    const std::shared_ptr<HttpClient> client = m_client;
    const QUrl url = m_url;
    HttpRequestOptions options;
    options.cancelToken = std::move(cancel);
    options.timeout = m_timeout;
    options.peerVerifyName = m_peerVerifyName;
    auto getting = client->get(url, options);
    const HttpReply reply = co_await getting;
    if (!reply.isOk())
        co_return unexpected(reply.error().toText());
    // Strictly 200: a 204 or 206 fails here too, although the exchange itself went through.
    if (reply.response().statusCode != 200)
        co_return unexpected(QStringLiteral("Failed to fetch remote config"));
    WebsiteListBody answer;
    answer.body = reply.response().body;
    answer.contentType = reply.response().header("content-type");
    co_return answer;
}

} // namespace ravik
