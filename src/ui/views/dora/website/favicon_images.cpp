// SPDX-License-Identifier: GPL-3.0-or-later
#include "favicon_images.h"

#include "foundation/http/http_client.h"
#include "foundation/request/request.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QThread>

namespace ravik {

namespace {

using namespace std::chrono_literals;

const QString providerName = QStringLiteral("favicon");

// One picture's load. Made on the image reader's thread and moved to the provider's, where its
// request runs; the reader gets `finished` across threads and deletes it there.
class FaviconResponse : public QQuickImageResponse {
public:
    [[nodiscard]] QQuickTextureFactory *textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    [[nodiscard]] QString errorString() const override { return m_error; }
    // Called on the reader's thread: the request ends on its own.
    void cancel() override {
        QMetaObject::invokeMethod(
            this, [this] { m_cancel->cancel(); }, Qt::QueuedConnection);
    }

    [[nodiscard]] const std::shared_ptr<CancelToken> &cancelToken() const { return m_cancel; }
    void done(QImage image, QString error) {
        m_image = std::move(image);
        m_error = std::move(error);
        Q_EMIT finished();
    }

private:
    std::shared_ptr<CancelToken> m_cancel = std::make_shared<CancelToken>();
    QImage m_image;
    QString m_error;
};

// A picture within the bounds, scaled to the size asked for; a null image otherwise.
QImage decode(const QByteArray &bytes, const QSize &requestedSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > FaviconImageProvider::maxImageSide ||
        size.height() > FaviconImageProvider::maxImageSide)
        return {};
    QImage image = reader.read();
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty() &&
        requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<> load(std::shared_ptr<HttpClient> client, QPointer<FaviconResponse> response, QUrl url,
                   QSize requestedSize) {
    if (!response)
        co_return;
    HttpRequestOptions options;
    options.cancelToken = response->cancelToken();
    auto pending = client->get(std::move(url), std::move(options));
    const HttpReply reply = co_await pending;
    if (!response)
        co_return;
    if (!reply.isOk()) {
        response->done({}, reply.error().toText());
        co_return;
    }
    QImage image = decode(reply.response().body, requestedSize);
    if (image.isNull())
        response->done({}, QStringLiteral("the favicon is not a picture within the bounds"));
    else
        response->done(std::move(image), {});
}

} // namespace

FaviconImageProvider::FaviconImageProvider()
    : m_home(std::make_unique<QObject>()) {
    HttpClient::Options options;
    options.route = HttpClient::Route::processRule;
    options.userAgent = [] { return Request::browserUserAgent; };
    options.connectTimeout = 10s;
    options.receiveTimeout = 10s;
    options.totalTimeout = 30s;
    options.maxBodySize = maxImageBytes;
    m_client = std::make_shared<HttpClient>(std::move(options));
}

FaviconImageProvider::~FaviconImageProvider() = default;

QString FaviconImageProvider::idFor(const QString &url) {
    return QString::fromLatin1(
        url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QQuickImageResponse *FaviconImageProvider::requestImageResponse(const QString &id,
                                                                const QSize &requestedSize) {
    auto *response = new FaviconResponse;
    const QUrl url(QString::fromUtf8(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding)));
    if (!HttpClient::isFetchableUrl(url)) {
        response->done({}, QStringLiteral("not a favicon address"));
        return response;
    }
    // Watched from before the move: the reader deletes it (deleteLater) on the provider's thread.
    QPointer<FaviconResponse> watched(response);
    response->moveToThread(m_home->thread());
    QMetaObject::invokeMethod(
        m_home.get(),
        [client = m_client, watched, url, requestedSize] { load(client, watched, url, requestedSize); },
        Qt::QueuedConnection);
    return response;
}

QString FaviconImages::source(const QString &url) const {
    QQmlEngine *engine = qmlEngine(this);
    if (engine && !engine->imageProvider(providerName))
        engine->addImageProvider(providerName, new FaviconImageProvider);
    return sourceFor(url);
}

QString FaviconImages::sourceFor(const QString &url) {
    if (!HttpClient::isFetchableUrl(QUrl(url)))
        return {};
    return QStringLiteral("image://") + providerName + u'/' + FaviconImageProvider::idFor(url);
}

} // namespace ravik
