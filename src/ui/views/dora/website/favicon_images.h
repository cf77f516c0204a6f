// SPDX-License-Identifier: GPL-3.0-or-later
// Website favicons through the client's own HTTP stack rather than QML's network loader: each QML
// engine's "favicon" image provider loads a picture with an HTTP client of its own (the
// process-wide proxy rule, bounds on the answer and on the picture) and decodes it.
// FaviconImages hands QML the provider's address for a favicon URL, installing the provider in the
// engine that asks.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <memory>

namespace ravik {

class HttpClient;

class FaviconImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr qint64 maxImageBytes = 1024 * 1024;
    static constexpr int maxImageSide = 1024;

    // Its requests run on the thread that makes it.
    FaviconImageProvider();
    ~FaviconImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The id under which the provider loads `url`.
    [[nodiscard]] static QString idFor(const QString &url);

private:
    std::unique_ptr<QObject> m_home;
    std::shared_ptr<HttpClient> m_client;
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
