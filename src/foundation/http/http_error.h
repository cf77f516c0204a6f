// SPDX-License-Identifier: GPL-3.0-or-later
// The error of the shared HTTP clients. Its text is built only from the kind, the HTTP status and
// fixed words (and the dynamic loader's, which name a library file): never from Qt's error
// strings, which carry the request URL (and with it the token of a subscription URL).
#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

namespace ravik {

class HttpError {
public:
    enum class Kind {
        badUrl,            // not an absolute http or https URL; nothing was sent
        connectionTimeout, // no connection (or TLS session) within the connect time-out
        receiveTimeout,    // no data within the receive time-out, or no whole answer in time
        badCertificate,    // the server's certificate failed verification
        tlsFailure,        // the TLS handshake failed for another reason
        connectionError,   // refused, reset, closed, unknown host, unreachable network, proxy
        badResponse,       // a status outside 200 to 299, or an answer that is not HTTP
        tooLarge,          // the body is over the client's bound
        cancelled,         // cancelled by the caller
        unknown,
    };

    // What went wrong below HTTP, for the connection errors; picks the fixed words of the text.
    enum class Cause {
        none,
        refused,
        closed,
        hostLookup,
        unreachable,
        proxy,     // the proxy: unreachable, refused the tunnel, or (a bad response) gave no
                   // readable answer to the tunnel's request
        proxyAuth, // the proxy asks for a user name and password the client does not have
        redirects,
        redirectScheme,
        redirectDowngrade,
        redirectResend, // a redirect (307, 308) would send again a request that goes out once
        encoding,       // a body whose content encoding could not be unpacked, or unpacks to too much
        noMemory,       // a bad response: the answer could not be held in memory (an announced length
                        // within the bound that memory cannot hold, a body that outgrows it)
        library,        // the HTTP library could not be loaded; nothing was sent
    };

    HttpError() = default;
    HttpError(Kind kind, Cause cause = Cause::none)
        : m_kind(kind)
        , m_cause(cause) {}

    static HttpError status(int statusCode);
    static HttpError timeout(Kind kind, std::chrono::milliseconds after);
    static HttpError tooLarge(qint64 maxBodySize);
    // The HTTP library could not be loaded, in the dynamic loader's words (a file name and why).
    static HttpError library(QString loaderWords);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] Cause cause() const { return m_cause; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    // The request cannot have reached the server: it failed before a connection (and its TLS
    // session) stood, or it was never started. Sending it again elsewhere does nothing twice. A
    // refused redirect is not: the request it answered had been sent.
    [[nodiscard]] bool isBeforeSending() const;

    // "HttpError [<kind>]: <what happened>"; safe to log and to show.
    [[nodiscard]] QString toText() const;

    // The type name that every text carries, by which error texts tell a client error.
    static constexpr QStringView typeName = u"HttpError";

private:
    Kind m_kind = Kind::unknown;
    Cause m_cause = Cause::none;
    int m_statusCode = 0;
    qint64 m_amount = 0; // milliseconds of a time-out, bytes of a body bound
    QString m_detail;    // the loader's words, for a library that could not be loaded
};

} // namespace ravik
