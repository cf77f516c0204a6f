// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/helper_client.h"

#include "foundation/models/record.h"
#include "foundation/path.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace ravik {

QString helperHandshake() {
    return QStringLiteral(RAVIK_HELPER_KEY);
}

namespace {
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
} // namespace

HelperClient::HelperClient()
    : HelperClient(Options{}) {}

HelperClient::HelperClient(Options options)
    : m_options(std::move(options)) {
    if (m_options.handshake.isEmpty())
        m_options.handshake = helperHandshake();
    // The helper lives on the loopback interface; no proxy setting of the process or of the
    // environment may route these calls elsewhere.
    m_manager.setProxy(QNetworkProxy::NoProxy);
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
    QNetworkRequest request(url);
    // A redirect is an answer like any other that is not 200, never a second request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply;
    if (verb == "GET") {
        reply.reset(m_manager.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply.reset(m_manager.post(request, body));
    }
    QNetworkReply *const raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw] {
        if (raw->bytesAvailable() > maxReplyBytes)
            raw->abort();
    });

    const bool finished = co_await qCoro(raw).waitForFinished(m_options.timeout);
    if (!finished) {
        raw->abort();
        co_return std::nullopt;
    }
    if (raw->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    if (raw->bytesAvailable() > maxReplyBytes)
        co_return std::nullopt;
    co_return raw->readAll();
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
    if (processClientMade)
        qFatal("setHelperClientOptions: the process-wide helper client is made already");
    processOptions() = std::move(options);
}

} // namespace ravik
