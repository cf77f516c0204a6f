// SPDX-License-Identifier: GPL-3.0-or-later
// One shared HTTP client: its identity (User-Agent), its route (the process-wide proxy rule or
// always direct), its time-outs and its bounds on answers. Requests run on libcurl on the process's
// network thread, and their replies come back to the thread that sends them, which never waits on
// the network; connections stay open for the next request to the same server, and every byte of an answer is
// read within a bound: the head (status line and headers) as well as the body. A body comes whole or the
// request fails. Every request verifies the server's certificate; only absolute http and https URLs are
// fetched, and redirects may lead only to such URLs.
#pragma once

#include "foundation/expected.h"
#include "foundation/http/http_error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace ravik {

class CurlConnections;

// Cancels every request that was given it; shared by the requests of one operation.
class CancelToken : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

struct HttpResponse {
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;
    // The address that gave the answer (after any redirects), and the words of its status line.
    QUrl url{};
    QByteArray reasonPhrase{};
    // A redirect led to another origin on the way: the server that answered is not the one
    // asked, and never saw what was meant for that one (its credentials, cookies, Host).
    bool leftOrigin = false;

    // The first value of a header, by case-insensitive name; empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// The outcome of one request: a response (status 200 to 299) or an error. An error for a status
// outside 200 to 299 keeps the server's answer (status, headers, body), so callers can read what
// the server said.
class HttpReply {
public:
    HttpReply(HttpResponse response)
        : m_response(std::move(response)) {}
    HttpReply(HttpError error)
        : m_error(error) {}
    HttpReply(HttpError error, HttpResponse answer)
        : m_error(error)
        , m_errorAnswer(std::move(answer)) {}

    [[nodiscard]] bool isOk() const { return m_response.has_value(); }
    [[nodiscard]] const HttpResponse &response() const { return *m_response; }
    [[nodiscard]] const HttpError &error() const { return *m_error; }
    // The server's answer that made the request fail; none when the server gave no HTTP answer.
    [[nodiscard]] const std::optional<HttpResponse> &errorAnswer() const { return m_errorAnswer; }
    // The response, or the error's text.
    [[nodiscard]] Expected<HttpResponse> toExpected() const;

private:
    std::optional<HttpResponse> m_response;
    std::optional<HttpError> m_error;
    std::optional<HttpResponse> m_errorAnswer;
};

struct HttpRequestOptions {
    std::shared_ptr<CancelToken> cancelToken;
    // The whole exchange must end within this; 0 means no bound of its own.
    std::chrono::milliseconds timeout{0};
    QList<QNetworkReply::RawHeaderPair> headers;
    // In place of the client's bound on the body, when given.
    std::optional<qint64> maxBodySize;
    // The name the server's certificate is verified against (and sent as the TLS server name),
    // in place of the URL's host: for a server reached by address on behalf of a host name.
    QString peerVerifyName;
    // The request goes out at most once: it takes a connection of its own (curl sends a request
    // again when a kept connection turns out closed), and a redirect that would send it again with
    // its body (307, 308) fails instead, as a request that moves money or state must not be sent
    // twice. Every method but GET and HEAD goes out once whatever this says; no request is ever
    // retried.
    bool sendOnce = false;
    // Off: a redirect is an answer like any other outside 200 to 299, never a second request.
    bool followRedirects = true;
};

class HttpClient {
public:
    enum class Route {
        processRule, // the application proxy factory decides (TarnixHttpOverrides)
        direct,      // never through a proxy
    };

    static constexpr qint64 defaultMaxBodySize = 64 * 1024 * 1024;

    struct Options {
        Route route = Route::processRule;
        // Asked for every request, so a changed User-Agent applies to the next one.
        std::function<QString()> userAgent;
        // 0 means none. The connect time-out runs until the connection stands (every address
        // tried, the proxy's tunnel, the TLS handshake); the receive time-out is the longest wait
        // for more data from then on.
        std::chrono::milliseconds connectTimeout{0};
        std::chrono::milliseconds receiveTimeout{0};
        qint64 maxBodySize = defaultMaxBodySize;
        // The whole exchange must end within this, however steadily data comes (a request's own
        // `timeout` takes its place); 0 means none.
        std::chrono::milliseconds totalTimeout{0};
    };

    explicit HttpClient(Options options);
    // Aborts the requests still running (their callers get a cancelled error).
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    [[nodiscard]] const Options &options() const { return m_options; }

    // Addresses for host names, in place of the system's resolver, in curl's form
    // "host:port:address[,address...]" (IPv6 addresses in brackets). For tests.
    void setFixedAddresses(QStringList entries) { m_fixedAddresses = std::move(entries); }

    QCoro::Task<HttpReply> get(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpReply> post(QUrl url, QByteArray body, QByteArray contentType,
                                HttpRequestOptions options = {});
    // Any method; a HEAD answer has no body. `contentType`, when not empty, replaces any given.
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, QByteArray body, QByteArray contentType,
                                HttpRequestOptions options = {});

    // The file of authorities (PEM) that stands for the system's where curl's own bundle would be
    // read, for every client of the process; empty for curl's own. For tests.
    static void setSystemAuthoritiesFile(QString path);
    // The folder of authorities (under OpenSSL's hashed names) that stands for curl's own, where
    // curl would look in its own; empty for curl's own. For tests.
    static void setSystemAuthoritiesFolder(QString path);

    // Loads the HTTP library on the network thread now, and reads the authorities a connection
    // trusts, without waiting for either: a first request soon after does not wait for them.
    static void prepare();

    // Absolute http or https with a host.
    [[nodiscard]] static bool isFetchableUrl(const QUrl &url);

private:
    Options m_options;
    QStringList m_fixedAddresses;
    std::shared_ptr<CurlConnections> m_connections;
    // Cancelled when the client goes: ends every request still running.
    std::shared_ptr<CancelToken> m_shutdown;
};

} // namespace ravik
