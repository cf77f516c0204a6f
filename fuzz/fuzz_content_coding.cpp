// SPDX-License-Identifier: GPL-3.0-or-later
// A compressed body as the HTTP client unpacks it: the first byte picks the stacked codings (up to
// three of gzip and deflate) and the second how the rest is cut into reads, as a connection would
// deliver it; then the body ends.
#include "foundation/http/content_decoder.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

using namespace ravik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    QList<QByteArray> codings;
    const int layers = data[0] & 3;
    for (int i = 0; i < layers; ++i)
        codings.append((data[0] >> (2 + i)) & 1 ? QByteArrayLiteral("deflate") : QByteArrayLiteral("gzip"));
    const qsizetype step = qsizetype(data[1]) + 1;
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);
    ContentDecoder decoder(codings, 1024 * 1024);
    QByteArray out;
    bool ok = true;
    for (qsizetype at = 0; ok && at < body.size(); at += step)
        ok = decoder.decode(body.sliced(at, qMin(step, body.size() - at)), out);
    if (ok)
        (void)decoder.finish();
    return 0;
}
