// SPDX-License-Identifier: GPL-3.0-or-later
// The shared HTTP clients of the client (everything outside the panel client): general (browser
// User-Agent, the process-wide proxy rule), profile download (the client's own or the configured
// User-Agent, the same rule) and direct (browser User-Agent, never proxied), each with 15 s
// connect and 30 s receive time-outs; with the profile downloads and the public-IP race (the
// helper-service calls live in corelink/system/helper_client.h).
#pragma once

#include "foundation/expected.h"
#include "foundation/http/http_client.h"
#include "foundation/models/core.h"
#include "foundation/request/ip_service.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ravik {

class Request {
public:
    static const QString browserUserAgent;

    struct Settings {
        std::chrono::milliseconds directConnectTimeout{15000};
        std::chrono::milliseconds directReceiveTimeout{30000};
        // Downloads through the process's proxy rule (subscriptions, files): the time to stand a
        // connection (through the proxy, TLS included), the longest wait for more data, and the
        // bound on the whole download however steadily it trickles.
        std::chrono::milliseconds downloadConnectTimeout{15000};
        std::chrono::milliseconds downloadReceiveTimeout{30000};
        std::chrono::milliseconds downloadTimeout{180000};
        // Bound on every downloaded body; a larger body fails the download.
        qint64 maxBodySize = HttpClient::defaultMaxBodySize;
        std::chrono::milliseconds ipServiceTimeout{10000};
        qint64 ipServiceMaxBodySize = 1024 * 1024;
        QList<IpService> ipServices = defaultIpServices();
    };

    Request();
    explicit Request(Settings settings);
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    HttpClient &generalClient() { return m_general; }
    HttpClient &profileClient() { return m_profile; }
    HttpClient &directClient() { return m_direct; }
    [[nodiscard]] const Settings &settings() const { return m_settings; }

    // The Clash patch's global User-Agent; "" for none, when profile downloads send the
    // client's own.
    void setGlobalUserAgent(const QString &userAgent);
    // The User-Agent of the next profile download.
    [[nodiscard]] QString profileUserAgent() const;

    // GET with the profile-download client: the whole response, or an error text that holds
    // neither the URL nor its query.
    QCoro::Task<Expected<HttpResponse>> getFileResponseForUrl(QUrl url);
    // The same with the direct client.
    QCoro::Task<Expected<HttpResponse>> getFileResponseDirect(QUrl url);

    // The race of the IP-information services: success with the first usable answer, success
    // with no data when every service failed, or the error "cancelled".
    QCoro::Task<Result<IpInfo>> checkIp(std::shared_ptr<CancelToken> cancelToken);

private:
    Settings m_settings;
    QString m_globalUserAgent;
    HttpClient m_general;
    HttpClient m_profile;
    HttpClient m_direct;
};

// The process-wide clients; created on first use, destroyed with the application object.
Request &request();

} // namespace ravik
