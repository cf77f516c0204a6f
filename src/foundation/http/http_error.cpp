// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_error.h"

#include <array>
#include <utility>

namespace ravik {

// The words below are chosen so that the friendly-text rules read each kind as intended: they
// hold no CJK and none of the words that mark a message written by the panel for the user.

HttpError HttpError::status(int statusCode) {
    // The cause stays `none`; `toText` looks at the status before any cause, so `status(404)`
    // reads "HTTP status 404". A status of 0 would fall through to the words for an answer that is
    // not valid HTTP.
    HttpError e(Kind::badResponse);
    e.m_statusCode = statusCode;
    return e;
}

// `kind` should be one of the two time-out kinds, as only their texts read the amount as a time.
// An `after` of 0 leaves no figure to print, and the text falls back to "took too long".
HttpError HttpError::timeout(Kind kind, std::chrono::milliseconds after) {
    HttpError e(kind);
    e.m_amount = after.count();
    return e;
}

HttpError HttpError::tooLarge(qint64 maxBodySize) {
    HttpError e(Kind::tooLarge);
    // The same field holds milliseconds for a time-out and bytes here; the kind alone tells which.
    // It keeps the bound that was passed, not the size of the body that came.
    e.m_amount = maxBodySize;
    return e;
}

HttpError HttpError::library(QString loaderWords) {
    // `isBeforeSending` and `toText` both recognise this error by the pair of kind `unknown` and
    // cause `library`. With another cause, the loader's words would not be shown and the request
    // would count as possibly sent.
    HttpError e(Kind::unknown, Cause::library);
    e.m_detail = std::move(loaderWords);
    return e;
}

// Answers true only where the kind and cause together prove that no request went out, since a
// caller may send again on the strength of it. A doubtful case must answer false.
bool HttpError::isBeforeSending() const {
    switch (m_kind) {
    case Kind::badUrl:
        // The redirect causes of this kind come from an answer to a request already sent, so only
        // a URL refused at the start, with no cause, counts.
        return m_cause == Cause::none;
    case Kind::connectionTimeout:
    // These three fail while the connection or its TLS session is being set up, which comes before
    // the request itself.
    case Kind::badCertificate:
    case Kind::tlsFailure:
        return true;
    case Kind::connectionError:
        // `closed` is left out because a server can close the connection after it has read the
        // request. `proxy` and a connection error without a cause are left out too, as neither
        // proves that nothing was sent.
        return m_cause == Cause::refused || m_cause == Cause::hostLookup || m_cause == Cause::unreachable ||
               m_cause == Cause::proxyAuth;
    case Kind::unknown:
        return m_cause == Cause::library;
    // A kind added later lands here and counts as possibly sent until it is listed above.
    default:
        return false;
    }
}

namespace {

// Whole seconds are shown as seconds and anything else in milliseconds, so nothing is rounded:
// 30000 gives "30 s", 1500 gives "1500 ms".
QString seconds(qint64 ms) {
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s")
                          : QString::number(ms) + QStringLiteral(" ms");
}

// The bracketed name of each kind in the texts.
constexpr std::array<std::pair<HttpError::Kind, QStringView>, 10> httpErrorKindNames{{
    {HttpError::Kind::badUrl, u"bad url"},
    {HttpError::Kind::connectionTimeout, u"connection timeout"},
    {HttpError::Kind::receiveTimeout, u"receive timeout"},
    {HttpError::Kind::badCertificate, u"bad certificate"},
    {HttpError::Kind::tlsFailure, u"tls failure"},
    {HttpError::Kind::connectionError, u"connection error"},
    {HttpError::Kind::badResponse, u"bad response"},
    {HttpError::Kind::tooLarge, u"response too large"},
    {HttpError::Kind::cancelled, u"request cancelled"},
    {HttpError::Kind::unknown, u"unknown"},
}};

QString httpErrorKindName(HttpError::Kind kind) {
    for (const auto &[k, name] : httpErrorKindNames)
        if (k == kind)
            return name.toString();
    // Reached only by a kind that has no entry in the table; a new kind needs one there, or its
    // text is labelled "unknown".
    return QStringLiteral("unknown");
}

} // namespace

QString HttpError::toText() const {
    QString what;
    // There is no `default` here: a kind without a case would leave `what` empty, and the text
    // would end after the bracketed name.
    switch (m_kind) {
    case Kind::badUrl:
        if (m_cause == Cause::redirectScheme)
            what = QStringLiteral("the server redirected to an address that is not http or https");
        else if (m_cause == Cause::redirectDowngrade)
            what = QStringLiteral("the server redirected from https to plain http");
        else
            what = QStringLiteral("only absolute http and https addresses can be fetched");
        break;
    case Kind::connectionTimeout:
        what = m_amount > 0 ? QStringLiteral("no connection within ") + seconds(m_amount)
                            : QStringLiteral("the connection took too long");
        break;
    case Kind::receiveTimeout:
        what = m_amount > 0 ? QStringLiteral("no answer within ") + seconds(m_amount)
                            : QStringLiteral("the answer took too long");
        break;
    case Kind::badCertificate:
        what = QStringLiteral("the server certificate failed verification");
        break;
    case Kind::tlsFailure:
        what = QStringLiteral("the TLS handshake failed");
        break;
    case Kind::connectionError:
        switch (m_cause) {
        case Cause::refused:
            what = QStringLiteral("connection refused");
            break;
        case Cause::closed:
            what = QStringLiteral("the server closed the connection");
            break;
        case Cause::hostLookup:
            what = QStringLiteral("failed host lookup");
            break;
        case Cause::unreachable:
            what = QStringLiteral("network is unreachable");
            break;
        case Cause::proxy:
            what = QStringLiteral("the proxy could not be reached or refused the request");
            break;
        case Cause::proxyAuth:
            what = QStringLiteral("the proxy asks for a user name and password");
            break;
        // Takes the cause `none` and any cause that belongs to other kinds, such as `redirects`.
        default:
            what = QStringLiteral("the connection failed");
            break;
        }
        break;
    case Kind::badResponse:
        // The status goes first because an answer with a status needs no cause to explain it; the
        // causes below serve bad responses that carry none.
        if (m_statusCode > 0)
            what = QStringLiteral("HTTP status ") + QString::number(m_statusCode);
        else if (m_cause == Cause::redirects)
            what = QStringLiteral("too many redirects");
        else if (m_cause == Cause::redirectResend)
            what = QStringLiteral(
                "the server redirected a request that goes out once, which would send it again");
        else if (m_cause == Cause::proxy)
            what = QStringLiteral("the proxy's answer could not be read");
        else if (m_cause == Cause::encoding)
            what = QStringLiteral("the body could not be unpacked, or unpacks to more than allowed");
        else if (m_cause == Cause::noMemory)
            what = QStringLiteral("there is not enough memory to hold the answer");
        else
            what = QStringLiteral("the server's answer is not valid HTTP");
        break;
    case Kind::tooLarge:
        what =
            QStringLiteral("the body is larger than ") + QString::number(m_amount) + QStringLiteral(" bytes");
        break;
    case Kind::cancelled:
        what = QStringLiteral("the request was cancelled");
        break;
    case Kind::unknown:
        what = m_cause == Cause::library ? QStringLiteral("the HTTP library could not be loaded: ") + m_detail
                                         : QStringLiteral("the request failed");
        break;
    }
    // A 404 gives "HttpError [bad response]: HTTP status 404". The type name must stay at the
    // front, as error texts are recognised by it.
    return typeName.toString() + QStringLiteral(" [") + httpErrorKindName(m_kind) + QStringLiteral("]: ") +
           what;
}

} // namespace ravik
