// SPDX-License-Identifier: GPL-3.0-or-later
// The addresses of the "remote" image provider (remote_images.h), apart from the provider itself:
// text that names a picture (a notice's Markdown) is rewritten to them without Qt Quick.
#pragma once

#include <QString>

namespace ravik {

enum class RemotePictureKind {
    raster,  // PNG, JPEG, GIF, ICO, BMP or WebP
    drawing, // those or an SVG drawing
};

// The provider's name in a QML engine.
[[nodiscard]] QString remotePictureProvider();
// The provider's id of the picture at `url` (what follows "image://remote/").
[[nodiscard]] QString remotePictureId(const QString &url, RemotePictureKind kind);
// The image source of the picture at `url`; "" when `url` is not an address the client fetches
// pictures from (only http and https).
[[nodiscard]] QString remotePictureAddress(const QString &url, RemotePictureKind kind);

} // namespace ravik
