// SPDX-License-Identifier: GPL-3.0-or-later
// Website favicons through the client's own HTTP stack rather than QML's network loader: each QML
// engine's "favicon" image provider fetches a picture's bytes through the screens' favicon source
// (the process-wide proxy rule, a bound on the answer) and decodes them on a worker, within bounds
// on the bytes and the pixels, so no picture ever stalls the window's thread.
// FaviconImages hands QML the provider's address for a favicon URL, installing the provider in the
// engine that asks.
#pragma once

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <functional>
#include <memory>

namespace ravik {

class FaviconSource;

class FaviconImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int maxImageSide = 1024;

    // Turns a favicon's bytes into the picture shown; a null image refuses them. Called on a
    // worker thread.
    using Decoder = std::function<QImage(const QByteArray &bytes, const QSize &requestedSize)>;

    // Its fetches run on the thread that makes it; `decoder` is `decode` unless a test watches it.
    explicit FaviconImageProvider(Decoder decoder = &FaviconImageProvider::decode);
    ~FaviconImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The id under which the provider loads `url`.
    [[nodiscard]] static QString idFor(const QString &url);

    // A raster picture of at most `maxImageSide` pixels a side, scaled to the size asked for when
    // one is given; a null image for anything else. Reads only the head before it knows the size.
    [[nodiscard]] static QImage decode(const QByteArray &bytes, const QSize &requestedSize);

private:
    std::unique_ptr<QObject> m_home;
    std::shared_ptr<FaviconSource> m_source;
    Decoder m_decoder;
};

class FaviconImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "image://favicon/..." for an absolute http or https URL; "" for anything else. Installs the
    // provider in the instance's engine when it has none.
    Q_INVOKABLE [[nodiscard]] QString source(const QString &url) const;
    [[nodiscard]] static QString sourceFor(const QString &url);
};

} // namespace ravik
