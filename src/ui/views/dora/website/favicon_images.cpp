// SPDX-License-Identifier: GPL-3.0-or-later
#include "favicon_images.h"

#include "foundation/http/http_client.h"
#include "ui/services/favicon_source.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QtConcurrent>

namespace ravik {

namespace {

const QString providerName = QStringLiteral("favicon");

// One picture's load. Made on the image reader's thread and moved to the provider's, where its
// fetch runs; the reader gets `finished` across threads and deletes it there.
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

QCoro::Task<> load(std::shared_ptr<FaviconSource> source, FaviconImageProvider::Decoder decoder,
                   QPointer<FaviconResponse> response, QUrl url, QSize requestedSize) {
    if (!response)
        co_return;
    auto fetching = source->fetch(std::move(url), response->cancelToken());
    const Expected<QByteArray> bytes = co_await fetching;
    if (!response)
        co_return;
    if (!bytes) {
        response->done({}, bytes.error());
        co_return;
    }
    // Decoding and scaling take as long as the picture asks: a worker does them, never this thread.
    auto decoding = QtConcurrent::run([decoder = std::move(decoder), body = *bytes, requestedSize] {
        return decoder(body, requestedSize);
    });
    QImage image = co_await decoding;
    if (!response)
        co_return;
    if (image.isNull())
        response->done({}, QStringLiteral("the favicon is not a picture within the bounds"));
    else
        response->done(std::move(image), {});
}

// The raster formats a favicon comes in. A drawing (SVG) is not among them: its size says nothing
// of how long it takes to draw.
bool isFaviconFormat(const QByteArray &format) {
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "gif", "ico", "cur", "bmp", "webp"};
    return formats.contains(format.toLower());
}

} // namespace

FaviconImageProvider::FaviconImageProvider(Decoder decoder)
    : m_home(std::make_unique<QObject>())
    , m_source(std::make_shared<FaviconSource>())
    , m_decoder(std::move(decoder)) {}

FaviconImageProvider::~FaviconImageProvider() = default;

QImage FaviconImageProvider::decode(const QByteArray &bytes, const QSize &requestedSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead() || !isFaviconFormat(reader.format()))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxImageSide || size.height() > maxImageSide)
        return {};
    QImage image = reader.read();
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty() &&
        requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString FaviconImageProvider::idFor(const QString &url) {
    return QString::fromLatin1(
        url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QQuickImageResponse *FaviconImageProvider::requestImageResponse(const QString &id,
                                                                const QSize &requestedSize) {
    auto *response = new FaviconResponse;
    const QUrl url(QString::fromUtf8(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding)));
    if (!FaviconSource::isFetchable(url)) {
        response->done({}, QStringLiteral("not a favicon address"));
        return response;
    }
    // Watched from before the move: the reader deletes it (deleteLater) on the provider's thread.
    QPointer<FaviconResponse> watched(response);
    response->moveToThread(m_home->thread());
    QMetaObject::invokeMethod(
        m_home.get(),
        [source = m_source, decoder = m_decoder, watched, url, requestedSize] {
            load(source, decoder, watched, url, requestedSize);
        },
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
    if (!FaviconSource::isFetchable(QUrl(url)))
        return {};
    return QStringLiteral("image://") + providerName + u'/' + FaviconImageProvider::idFor(url);
}

} // namespace ravik
