// SPDX-License-Identifier: GPL-3.0-or-later
// Where the website directory's remote list and outside services live, and the service that
// fetches that list: the directory asks it for what it loads and holds no HTTP client itself.
#pragma once

#include "foundation/expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ravik {

class CancelToken;
class HttpClient;
class PreferenceStore;

// Where the directory's outside services live: each a scheme and host ("https://host").
struct WebsiteServices {
    QString faviconBase;
    QString searchBase;
    QString iconBase;
};

// Where a website directory fetches its list and stores its tags.
struct WebsiteDirectorySettings {
    // The remote list: "/domain.json" on the operator's configuration host.
    QUrl listUrl;
    WebsiteServices services;
    // The name the list server's certificate is verified against, when not the URL's host
    // (tests reach a loopback server by another name).
    QString peerVerifyName;
    // The whole exchange, body included.
    std::chrono::milliseconds timeout{10000};
    // The preference store; the process's when empty.
    std::function<Expected<PreferenceStore *>()> store;
};

// The operator's list and the public favicon, search and icon services.
[[nodiscard]] WebsiteDirectorySettings operatorWebsiteSettings();

// Bound on the remote list: a longer body fails the fetch.
inline constexpr qint64 maxRemoteListBytes = 512 * 1024;

// What the list's address answered with status 200.
struct WebsiteListBody {
    QByteArray body;
    QByteArray contentType;
};

// Fetches the remote list of a directory's settings, through a plain client of its own: no
// headers of its own, the process-wide proxy rule picks its route.
class WebsiteListSource {
public:
    explicit WebsiteListSource(const WebsiteDirectorySettings &settings);

    // The body and content type of a 200 answer, else why not: the request's error text, or
    // "Failed to fetch remote config" for another status. The source may go before it resolves.
    QCoro::Task<Expected<WebsiteListBody>> fetch(std::shared_ptr<CancelToken> cancel) const;

private:
    std::shared_ptr<HttpClient> m_client;
    QUrl m_url;
    QString m_peerVerifyName;
    std::chrono::milliseconds m_timeout;
};

} // namespace ravik
