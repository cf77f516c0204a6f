// SPDX-License-Identifier: GPL-3.0-or-later
// Unpacks a body in the content codings its answer names ("gzip", "x-gzip", "deflate", also
// stacked, as "gzip, gzip" or in several headers), as it comes, within a bound on what it unpacks
// to. It refuses a body that unpacks past 10 MiB at more than 40 times its packed size (a
// compression bomb), one in a coding it does not read, and one whose compressed stream stops
// short: only a body that ends where its last stream ends is whole.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <memory>
#include <vector>

namespace ravik {

class ContentDecoder {
public:
    // The codings in the order they were applied, from the Content-Encoding values in the order
    // they came; "identity" is dropped.
    static QList<QByteArray> codings(const QList<QByteArray> &contentEncodingValues);

    // Decodes `codings` (as codings() gives them); an empty list passes the body through.
    ContentDecoder(const QList<QByteArray> &codings, qint64 maxSize);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Appends what `data` unpacks to to `out`; false when it is broken, in an unknown coding or
    // unpacks past a bound. Once false, it stays false.
    bool decode(QByteArrayView data, QByteArray &out);
    // The body has ended: true when every stream of it has ended too.
    [[nodiscard]] bool finish();

    static constexpr qint64 bombCheckThreshold = 10 * 1024 * 1024;
    static constexpr qint64 bombRatio = 40;
    // More stacked codings than this are refused.
    static constexpr int maxLayers = 4;

private:
    struct Layer;
    bool feed(size_t index, QByteArrayView data, QByteArray &out);

    // Innermost (applied first) at the front; a body runs through them from the back.
    std::vector<std::unique_ptr<Layer>> m_layers;
    qint64 m_maxSize;
    bool m_failed = false;
};

} // namespace ravik
