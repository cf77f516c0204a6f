// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/services/remote_images.h"

#include "foundation/http/http_client.h"
#include "ui/services/picture_source.h"
#include "ui/services/remote_picture_address.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QXmlStreamReader>
#include <QtConcurrent>

namespace ravik {

namespace {

const QString providerName = remotePictureProvider();
const QString rasterPrefix = QStringLiteral("picture/");
const QString drawingPrefix = QStringLiteral("drawing/");

// One picture's load. Made on the image reader's thread and moved to the provider's, where its
// fetch runs; the reader gets `finished` across threads and deletes it there.
class RemoteImageResponse : public QQuickImageResponse {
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

QCoro::Task<> load(std::shared_ptr<PictureSource> source, RemoteImageProvider::Decoder decoder,
                   QPointer<RemoteImageResponse> response, QUrl url, RemoteImageProvider::Kind kind,
                   QSize requestedSize) {
    if (!response)
        co_return;
    const qint64 bound = kind == RemoteImageProvider::Kind::drawing ? RemoteImageProvider::maxDrawingBytes
                                                                    : PictureSource::maxBytes;
    auto fetching = source->fetch(std::move(url), response->cancelToken(), bound);
    const Expected<QByteArray> bytes = co_await fetching;
    if (!response)
        co_return;
    if (!bytes) {
        response->done({}, bytes.error());
        co_return;
    }
    // Decoding and scaling take as long as the picture asks: a worker does them, never this thread.
    auto decoding = QtConcurrent::run([decoder = std::move(decoder), body = *bytes, kind, requestedSize] {
        return decoder(body, kind, requestedSize);
    });
    QImage image = co_await decoding;
    if (!response)
        co_return;
    if (image.isNull())
        response->done({}, QStringLiteral("the answer is not a picture within the bounds"));
    else
        response->done(std::move(image), {});
}

// The raster formats pictures come in.
bool isRasterFormat(const QByteArray &format) {
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "gif", "ico", "cur", "bmp", "webp"};
    return formats.contains(format.toLower());
}

// `size` made to fit the size asked for (when one is given) and the bound on a side, keeping its
// shape; an invalid size when there is nothing to go by.
QSize fitted(const QSize &size, const QSize &requestedSize) {
    const bool asked = requestedSize.isValid() && !requestedSize.isEmpty();
    QSize target = size;
    if (asked)
        target = size.isValid() && !size.isEmpty() ? size.scaled(requestedSize, Qt::KeepAspectRatio)
                                                   : requestedSize;
    if (!target.isValid() || target.isEmpty())
        return {};
    const int side = RemoteImageProvider::maxImageSide;
    if (target.width() > side || target.height() > side)
        target = target.scaled(side, side, Qt::KeepAspectRatio);
    return target.expandedTo(QSize(1, 1));
}

// Whether the drawing draws by itself: a picture it holds (an <image>) would be read and decoded
// beyond the drawing's own bounds, from a file of this machine or from bytes inside it.
bool drawsByItself(const QByteArray &bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"image")
            return false;
    }
    return !xml.hasError();
}

QImage decodeRaster(QImageReader &reader, const QSize &requestedSize) {
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > RemoteImageProvider::maxImageSide ||
        size.height() > RemoteImageProvider::maxImageSide)
        return {};
    QImage image = reader.read();
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty() &&
        requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage decodeDrawing(QImageReader &reader, const QByteArray &bytes, const QSize &requestedSize) {
    if (bytes.size() > RemoteImageProvider::maxDrawingBytes || !drawsByItself(bytes))
        return {};
    const QSize target = fitted(reader.size(), requestedSize);
    if (!target.isValid())
        return {};
    reader.setScaledSize(target);
    return reader.read();
}

} // namespace

RemoteImageProvider::RemoteImageProvider(Decoder decoder)
    : m_home(std::make_unique<QObject>())
    , m_source(std::make_shared<PictureSource>())
    , m_decoder(std::move(decoder)) {}

RemoteImageProvider::~RemoteImageProvider() = default;

QImage RemoteImageProvider::decode(const QByteArray &bytes, Kind kind, const QSize &requestedSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return {};
    const QByteArray format = reader.format();
    if (isRasterFormat(format))
        return decodeRaster(reader, requestedSize);
    // A packed drawing ("svgz") is refused: its length bounds nothing.
    if (kind == Kind::drawing && format == "svg")
        return decodeDrawing(reader, bytes, requestedSize);
    return {};
}

static RemotePictureKind pictureKind(RemoteImageProvider::Kind kind) {
    return kind == RemoteImageProvider::Kind::drawing ? RemotePictureKind::drawing
                                                      : RemotePictureKind::raster;
}

QString RemoteImageProvider::idFor(const QString &url, Kind kind) {
    return remotePictureId(url, pictureKind(kind));
}

QQuickImageResponse *RemoteImageProvider::requestImageResponse(const QString &id,
                                                               const QSize &requestedSize) {
    auto *response = new RemoteImageResponse;
    const Kind kind = id.startsWith(drawingPrefix) ? Kind::drawing : Kind::raster;
    const QString encoded = id.startsWith(drawingPrefix)  ? id.mid(drawingPrefix.size())
                            : id.startsWith(rasterPrefix) ? id.mid(rasterPrefix.size())
                                                          : QString();
    const QUrl url(
        QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding)));
    if (!PictureSource::isFetchable(url)) {
        response->done({}, QStringLiteral("not a picture's address"));
        return response;
    }
    // Watched from before the move: the reader deletes it (deleteLater) on the provider's thread.
    QPointer<RemoteImageResponse> watched(response);
    response->moveToThread(m_home->thread());
    QMetaObject::invokeMethod(
        m_home.get(),
        [source = m_source, decoder = m_decoder, watched, url, kind, requestedSize] {
            load(source, decoder, watched, url, kind, requestedSize);
        },
        Qt::QueuedConnection);
    return response;
}

void RemoteImages::installIn(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerName))
        engine->addImageProvider(providerName, new RemoteImageProvider);
}

QString RemoteImages::source(const QString &url) const {
    installIn(qmlEngine(this));
    return sourceFor(url, RemoteImageProvider::Kind::raster);
}

QString RemoteImages::drawing(const QString &url) const {
    installIn(qmlEngine(this));
    return sourceFor(url, RemoteImageProvider::Kind::drawing);
}

QString RemoteImages::sourceFor(const QString &url, RemoteImageProvider::Kind kind) {
    return remotePictureAddress(url, pictureKind(kind));
}

} // namespace ravik
