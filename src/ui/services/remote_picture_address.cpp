// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/services/remote_picture_address.h"

#include "foundation/http/http_client.h"

#include <QUrl>

namespace ravik {

// Builds the image addresses that lead QML to the remote provider, with the kind as a path prefix
// and the picture's URL encoded behind it.
QString remotePictureProvider() {
    return QStringLiteral("remote");
}

QString remotePictureId(const QString &url, RemotePictureKind kind) {
    // RemoteImageProvider strips these same prefixes to recover the kind, so both sides must
    // change together.
    return (kind == RemotePictureKind::drawing ? QStringLiteral("drawing/") : QStringLiteral("picture/")) +
           QString::fromLatin1(
               url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString remotePictureAddress(const QString &url, RemotePictureKind kind) {
    if (!HttpClient::isFetchableUrl(QUrl(url)))
        return {};
    return QStringLiteral("image://") + remotePictureProvider() + u'/' + remotePictureId(url, kind);
}

} // namespace ravik
