// SPDX-License-Identifier: GPL-3.0-or-later
// A compressed body as the HTTP client unpacks it: the first byte picks the stacked codings (up to
// three of gzip and deflate) and the second how the rest is cut into reads, as a connection would
// deliver it; then the body ends. What it makes of the body is held against zlib's own reading of
// the whole body at once: the same bytes, or a failure where zlib finds no whole stream (one cut
// short and taken as whole is a body with a part missing).
#include "foundation/http/content_decoder.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <zlib.h>

using namespace ravik;

namespace {

constexpr qint64 maxSize = 1024 * 1024;

// zlib's reading of one coding over all of `in`: gzip members back to back, or one deflate stream
// (in its zlib wrapping when its first two bytes make a zlib header or gzip's magic, else bare).
// Nothing when the input is not whole streams to its last byte, or unpacks to more than `limit`.
std::optional<QByteArray> reference(const QByteArray &in, bool gzip, qint64 limit) {
    if (in.size() < 2)
        return std::nullopt;
    const auto first = uchar(in[0]);
    const auto second = uchar(in[1]);
    const bool wrapped = ((first & 0x0f) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0) ||
                         (first == 0x1f && second == 0x8b);
    z_stream z{};
    if (inflateInit2(&z, gzip ? MAX_WBITS + 16 : wrapped ? MAX_WBITS + 32 : -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    QByteArray out;
    char buffer[4096];
    bool whole = false;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        const int result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        if (out.size() > limit)
            break;
        if (result == Z_STREAM_END) {
            if (z.avail_in == 0) {
                whole = true;
                break;
            }
            if (!gzip || inflateReset(&z) != Z_OK)
                break;
            continue;
        }
        if (result != Z_OK)
            break;
        if (z.avail_in == 0 && z.avail_out != 0)
            break; // the input ended inside a stream
    }
    inflateEnd(&z);
    return whole ? std::optional<QByteArray>(out) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    QList<QByteArray> codings;
    const int layers = data[0] & 3;
    for (int i = 0; i < layers; ++i)
        codings.append((data[0] >> (2 + i)) & 1 ? QByteArrayLiteral("deflate") : QByteArrayLiteral("gzip"));
    const qsizetype step = qsizetype(data[1]) + 1;
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);
    ContentDecoder decoder(codings, maxSize);
    QByteArray out;
    bool ok = true;
    for (qsizetype at = 0; ok && at < body.size(); at += step)
        ok = decoder.decode(body.sliced(at, qMin(step, body.size() - at)), out);
    ok = ok && decoder.finish();

    // The codings were applied first to last: the last is unpacked first. An empty body has
    // nothing to unpack.
    std::optional<QByteArray> expected = body.toByteArray();
    if (!body.isEmpty()) {
        const qint64 innerLimit = maxSize + maxSize / 8 + 64 * 1024;
        for (qsizetype i = codings.size() - 1; expected && i >= 0; --i)
            expected = reference(*expected, codings[i] == "gzip", i == 0 ? maxSize : innerLimit);
    }
    if (layers > 0 && (ok != expected.has_value() || (ok && out != *expected)))
        __builtin_trap();
    return 0;
}
