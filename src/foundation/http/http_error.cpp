// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_error.h"

namespace ravik {

// The words below are chosen so that the friendly-text rules read each kind as intended: they
// hold no CJK and none of the words that mark a message written by the panel for the user.

HttpError HttpError::status(int statusCode) {
    HttpError e(Kind::badResponse);
    e.m_statusCode = statusCode;
    return e;
}

HttpError HttpError::timeout(Kind kind, std::chrono::milliseconds after) {
    HttpError e(kind);
    e.m_amount = after.count();
    return e;
}

HttpError HttpError::tooLarge(qint64 maxBodySize) {
    HttpError e(Kind::tooLarge);
    e.m_amount = maxBodySize;
    return e;
}

bool HttpError::isBeforeSending() const {
    switch (m_kind) {
    case Kind::badUrl:
        return m_cause == Cause::none;
    case Kind::connectionTimeout:
    case Kind::badCertificate:
    case Kind::tlsFailure:
        return true;
    case Kind::connectionError:
        return m_cause == Cause::refused || m_cause == Cause::hostLookup || m_cause == Cause::unreachable ||
               m_cause == Cause::proxyAuth;
    default:
        return false;
    }
}

namespace {

QString seconds(qint64 ms) {
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s")
                          : QString::number(ms) + QStringLiteral(" ms");
}

} // namespace

QString HttpError::toText() const {
    QString kindText;
    QString what;
    switch (m_kind) {
    case Kind::badUrl:
        kindText = QStringLiteral("bad url");
        if (m_cause == Cause::redirectScheme)
            what = QStringLiteral("the server redirected to an address that is not http or https");
        else if (m_cause == Cause::redirectDowngrade)
            what = QStringLiteral("the server redirected from https to plain http");
        else
            what = QStringLiteral("only absolute http and https addresses can be fetched");
        break;
    case Kind::connectionTimeout:
        kindText = QStringLiteral("connection timeout");
        what = m_amount > 0 ? QStringLiteral("no connection within ") + seconds(m_amount)
                            : QStringLiteral("the connection took too long");
        break;
    case Kind::receiveTimeout:
        kindText = QStringLiteral("receive timeout");
        what = m_amount > 0 ? QStringLiteral("no answer within ") + seconds(m_amount)
                            : QStringLiteral("the answer took too long");
        break;
    case Kind::badCertificate:
        kindText = QStringLiteral("bad certificate");
        what = QStringLiteral("the server certificate failed verification");
        break;
    case Kind::tlsFailure:
        kindText = QStringLiteral("tls failure");
        what = QStringLiteral("the TLS handshake failed");
        break;
    case Kind::connectionError:
        kindText = QStringLiteral("connection error");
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
        default:
            what = QStringLiteral("the connection failed");
            break;
        }
        break;
    case Kind::badResponse:
        kindText = QStringLiteral("bad response");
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
        else
            what = QStringLiteral("the server's answer is not valid HTTP");
        break;
    case Kind::tooLarge:
        kindText = QStringLiteral("response too large");
        what =
            QStringLiteral("the body is larger than ") + QString::number(m_amount) + QStringLiteral(" bytes");
        break;
    case Kind::cancelled:
        kindText = QStringLiteral("request cancelled");
        what = QStringLiteral("the request was cancelled");
        break;
    case Kind::unknown:
        kindText = QStringLiteral("unknown");
        what = QStringLiteral("the request failed");
        break;
    }
    return typeName.toString() + QStringLiteral(" [") + kindText + QStringLiteral("]: ") + what;
}

} // namespace ravik
