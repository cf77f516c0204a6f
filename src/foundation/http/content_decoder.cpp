// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/content_decoder.h"

#include <utility>
#include <zlib.h>

namespace ravik {

struct ContentDecoder::Layer {
    z_stream stream{};
    bool ready = false;
    bool gzip = false;
    bool ended = false;   // the current stream (or gzip member) has ended
    bool started = false; // a stream has begun
    QByteArray lead;      // deflate: the first bytes, until they tell the wrapping
    qint64 packed = 0;
    qint64 unpacked = 0;
    qint64 limit = 0;

    ~Layer() {
        if (ready)
            inflateEnd(&stream);
    }
};

QList<QByteArray> ContentDecoder::codings(const QList<QByteArray> &contentEncodingValues) {
    QList<QByteArray> list;
    for (const QByteArray &value : contentEncodingValues)
        for (const QByteArray &part : value.split(',')) {
            const QByteArray coding = part.trimmed().toLower();
            if (!coding.isEmpty() && coding != "identity")
                list.append(coding);
        }
    return list;
}

ContentDecoder::ContentDecoder(const QList<QByteArray> &codings, qint64 maxSize)
    : m_maxSize(maxSize) {
    if (codings.size() > maxLayers) {
        m_failed = true;
        return;
    }
    // A coding's compressed form may be a little larger than what it unpacks to: the inner
    // layers may hand on that much more than the bound.
    const qint64 innerLimit = maxSize + maxSize / 8 + 64 * 1024;
    for (qsizetype i = 0; i < codings.size(); ++i) {
        const QByteArray &coding = codings[i];
        auto layer = std::make_unique<Layer>();
        layer->gzip = coding == "gzip" || coding == "x-gzip";
        if (!layer->gzip && coding != "deflate") {
            m_failed = true;
            return;
        }
        // gzip: its header only. deflate: the zlib wrapping, or (as some servers send it) none,
        // which its first two bytes tell (begin() below).
        if (layer->gzip) {
            layer->ready = inflateInit2(&layer->stream, MAX_WBITS + 16) == Z_OK;
            if (!layer->ready) {
                m_failed = true;
                return;
            }
        }
        layer->limit = i == 0 ? maxSize : innerLimit;
        m_layers.push_back(std::move(layer));
    }
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::decode(QByteArrayView data, QByteArray &out) {
    if (m_failed)
        return false;
    if (data.isEmpty())
        return true;
    if (m_layers.empty()) {
        if (out.size() + data.size() > m_maxSize)
            m_failed = true;
        else
            out.append(data);
        return !m_failed;
    }
    m_failed = !feed(m_layers.size() - 1, data, out);
    return !m_failed;
}

// Readies a deflate layer once its first two bytes are in `lead`: a zlib header (compression
// method 8, a window of at most 32 KiB, the check bits) or gzip's magic read as such; anything
// else is a bare deflate stream.
namespace {

bool beginDeflate(z_stream &z, const QByteArray &lead) {
    const auto first = uchar(lead[0]);
    const auto second = uchar(lead[1]);
    const bool zlib = (first & 0x0f) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
    const bool gzip = first == 0x1f && second == 0x8b;
    return inflateInit2(&z, zlib || gzip ? MAX_WBITS + 32 : -MAX_WBITS) == Z_OK;
}

} // namespace

// Runs `data` through layer `index` and what it unpacks to through the layers inside it.
bool ContentDecoder::feed(size_t index, QByteArrayView data, QByteArray &out) {
    Layer &layer = *m_layers[index];
    if (!layer.ready) {
        // A deflate layer waits for the two bytes that tell its wrapping, then reads from the first.
        if (layer.lead.size() + data.size() < 2) {
            layer.lead += data;
            return true;
        }
        layer.ready = beginDeflate(layer.stream, layer.lead + data.first(2 - layer.lead.size()));
        if (!layer.ready)
            return false;
        const QByteArray whole = std::exchange(layer.lead, {}) + data.toByteArray();
        return feed(index, whole, out);
    }
    layer.packed += data.size();
    constexpr qsizetype step = 16 * 1024;
    char buffer[step];
    z_stream &z = layer.stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    // What one call of inflate produced: counted against the bounds, then handed on.
    const auto handOn = [&](qsizetype produced) {
        layer.unpacked += produced;
        if (layer.unpacked > layer.limit ||
            (layer.unpacked > bombCheckThreshold && layer.unpacked > layer.packed * bombRatio))
            return false;
        if (produced == 0)
            return true;
        const QByteArrayView piece(buffer, produced);
        if (index == 0) {
            out.append(piece);
            return true;
        }
        return feed(index - 1, piece, out);
    };
    while (z.avail_in > 0) {
        if (layer.ended) {
            // Only gzip has members after its first; anything after a deflate stream is broken.
            if (!layer.gzip || inflateReset(&z) != Z_OK)
                return false;
            layer.ended = false;
        }
        layer.started = true;
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = uInt(step);
        const int result = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = step - qsizetype(z.avail_out);
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && produced == 0))
            return false;
        if (!handOn(produced))
            return false;
        if (result == Z_STREAM_END)
            layer.ended = true;
        else if (result == Z_BUF_ERROR)
            break;
    }
    // zlib may hold unpacked data back until it has room: drain it.
    while (!layer.ended) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = uInt(step);
        const int result = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = step - qsizetype(z.avail_out);
        if (produced == 0)
            break;
        if (result != Z_OK && result != Z_STREAM_END)
            return false;
        if (!handOn(produced))
            return false;
        if (result == Z_STREAM_END)
            layer.ended = true;
    }
    return true;
}

bool ContentDecoder::finish() {
    if (m_failed)
        return false;
    // An empty body has nothing to unpack.
    if (m_layers.empty() || (m_layers.back()->packed == 0 && m_layers.back()->lead.isEmpty()))
        return true;
    for (const auto &layer : m_layers)
        if (!layer->started || !layer->ended)
            return false;
    return true;
}

} // namespace ravik
