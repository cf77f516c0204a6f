// SPDX-License-Identifier: GPL-3.0-or-later
// Remote pictures through the client's own HTTP stack rather than QML's network loader: each QML
// engine's "remote" image provider fetches a picture's bytes through the screens' picture source
// (the client's trust, the process-wide proxy rule, a bound on the answer) and decodes them on a
// worker, within bounds on the bytes and the pixels, so no picture ever stalls the window's
// thread. A picture is a raster image (a site's favicon); a drawing (a payment method's icon) is
// an SVG drawing or a raster image.
// RemoteImages hands QML the provider's address for a picture's URL, installing the provider in
// the engine that asks.
#pragma once

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <functional>
#include <memory>

namespace ravik {

class PictureSource;

class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    enum class Kind {
        raster,  // PNG, JPEG, GIF, ICO, BMP or WebP
        drawing, // those or an SVG drawing
    };

    static constexpr int maxImageSide = 1024;
    // Bound on a drawing's bytes: its size says nothing of how long it takes to draw, its length
    // does.
    static constexpr qint64 maxDrawingBytes = 256 * 1024;

    // Turns a picture's bytes into the picture shown; a null image refuses them. Called on a
    // worker thread.
    using Decoder = std::function<QImage(const QByteArray &bytes, Kind kind, const QSize &requestedSize)>;

    // Its fetches run on the thread that makes it; `decoder` is `decode` unless a test watches it.
    explicit RemoteImageProvider(Decoder decoder = &RemoteImageProvider::decode);
    ~RemoteImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The id under which the provider loads `url` as a `kind`.
    [[nodiscard]] static QString idFor(const QString &url, Kind kind = Kind::raster);

    // A raster picture of at most `maxImageSide` pixels a side, scaled to the size asked for when
    // one is given; for a drawing also an SVG drawing (never packed, never holding a picture of
    // its own) drawn at the size asked for, within the same bound. A null image for anything
    // else. Reads only the head before it knows the size.
    [[nodiscard]] static QImage decode(const QByteArray &bytes, Kind kind, const QSize &requestedSize);

private:
    std::unique_ptr<QObject> m_home;
    std::shared_ptr<PictureSource> m_source;
    Decoder m_decoder;
};

class RemoteImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "image://remote/..." for an absolute http or https URL; "" for anything else. Installs the
    // provider in the instance's engine when it has none. `source` loads a raster picture,
    // `drawing` an SVG drawing or a raster picture.
    Q_INVOKABLE [[nodiscard]] QString source(const QString &url) const;
    Q_INVOKABLE [[nodiscard]] QString drawing(const QString &url) const;
    [[nodiscard]] static QString
    sourceFor(const QString &url, RemoteImageProvider::Kind kind = RemoteImageProvider::Kind::raster);
    // Installs the provider in `engine` when it has none.
    static void installIn(QQmlEngine *engine);
};

} // namespace ravik
