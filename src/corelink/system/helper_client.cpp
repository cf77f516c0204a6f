// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/helper_client.h"

#include "foundation/models/record.h"
#include "foundation/path.h"

#include <QUrl>

namespace ravik {

// Talks HTTP to a helper process on 127.0.0.1. The ping, start and stop calls each pass a verb,
// path and body to exchange(), which reduces anything but a status 200 reply to nullopt, so the
// callers judge the body alone. One client serves the whole process: helperClient() builds it from
// processOptions() on its first call, so setHelperClientOptions() has to run before that.
QString helperHandshake() {
    return QStringLiteral(RAVIK_HELPER_KEY);
}

namespace {
// The same limit covers connecting and the whole exchange, so they share one budget: of the
// default 2000 ms, a connect that takes 1500 ms leaves 500 ms for the reply.
HttpClient::Options httpOptions(std::chrono::milliseconds timeout) {
    HttpClient::Options options;
    options.route = HttpClient::Route::direct;
    options.connectTimeout = timeout;
    options.totalTimeout = timeout;
    options.maxBodySize = HelperClient::maxReplyBytes;
    return options;
}
} // namespace

HelperClient::HelperClient()
    : HelperClient(Options{}) {}

// The parameter is moved from by the time m_http is built, so the time-out is read from m_options;
// this relies on m_options being declared before m_http in the class.
HelperClient::HelperClient(Options options)
    : m_options(std::move(options))
    , m_http(httpOptions(m_options.timeout)) {
    if (m_options.handshake.isEmpty())
        m_options.handshake = helperHandshake();
}

QCoro::Task<bool> HelperClient::pingHelper() {
    const auto body = co_await exchange(QByteArrayLiteral("GET"), QStringLiteral("/ping"), {});
    co_return body &&*body == m_options.handshake.toUtf8();
}

QCoro::Task<bool> HelperClient::startCoreByHelper(QString arg) {
    const QString corePath = m_options.corePath.isEmpty() ? appPath().corePath() : m_options.corePath;
    // "path" before "arg", the order the helper reads them in.
    const Json request{{"path", corePath.toStdString()}, {"arg", arg.toStdString()}};
    const QByteArray json = QByteArray::fromStdString(request.dump());
    const auto body = co_await exchange(QByteArrayLiteral("POST"), QStringLiteral("/start"), json);
    // Success is a 200 reply with nothing in it; a 200 reply that carries text counts as a
    // refusal, just like a failed exchange.
    co_return body && body->isEmpty();
}

QCoro::Task<bool> HelperClient::stopCoreByHelper() {
    const auto body = co_await exchange(QByteArrayLiteral("POST"), QStringLiteral("/stop"), {});
    co_return body && body->isEmpty();
}

QCoro::Task<std::optional<QByteArray>> HelperClient::exchange(QByteArray verb, QString path,
                                                              QByteArray body) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_options.port);
    url.setPath(path);
    HttpRequestOptions options;
    options.followRedirects = false;
    // Starting or stopping the core goes out once, on a connection of its own.
    options.sendOnce = verb != "GET";
    const QByteArray json = QByteArrayLiteral("application/json");
    // A body passed along with GET is dropped here; every other verb goes out as a POST.
    QCoro::Task<HttpReply> call = verb == "GET" ? m_http.get(url, std::move(options))
                                                : m_http.post(url, std::move(body), json, std::move(options));
    const HttpReply reply = co_await call;
    if (!reply.isOk() || reply.response().statusCode != 200)
        co_return std::nullopt;
    co_return reply.response().body;
}

namespace {
HelperClient::Options &processOptions() {
    static HelperClient::Options options;
    return options;
}
bool processClientMade = false;
} // namespace

HelperClient &helperClient() {
    static HelperClient client = [] {
        processClientMade = true;
        return HelperClient(processOptions());
    }();
    return client;
}

void setHelperClientOptions(HelperClient::Options options) {
    // The client took its own copy of the options when it was made, so a later change would go
    // unnoticed; ending the process makes the wrong call order visible.
    if (processClientMade)
        qFatal("setHelperClientOptions: the process-wide helper client is made already");
    processOptions() = std::move(options);
}

} // namespace ravik
