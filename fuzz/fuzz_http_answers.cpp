// SPDX-License-Identifier: GPL-3.0-or-later
// An HTTP answer as the client reads it from its connection: the head within its bounds, the body
// in any framing, then unpacked when it says it is compressed. The first byte sets how the rest
// is cut into reads, as a connection would deliver it.
#include "foundation/http/http_response_reader.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace ravik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype step = qsizetype(data[0]) + 1;
    const QByteArrayView wire(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    HttpResponseReader reader;
    QByteArray body;
    for (qsizetype at = 0; at < wire.size() && reader.status() == HttpResponseReader::Status::reading;
         at += step)
        reader.read(wire.sliced(at, qMin(step, wire.size() - at)), body);
    reader.end();
    if (reader.hasHead() && ContentDecoder::reads(reader.header("content-encoding"))) {
        ContentDecoder decoder(1024 * 1024);
        QByteArray unpacked;
        (void)decoder.decode(body, unpacked);
    }
    return 0;
}
