// SPDX-License-Identifier: GPL-3.0-or-later
// A chunked body's framing as the HTTP client reads it, cut anywhere: the first byte picks the
// bounds (small ones the input reaches, or the client's own), the rest is the body as it comes
// off the connection. It is read whole, cut in two at every byte, and one byte at a time; every
// reading must give the same outcome (ended, broken or not yet ended), the same data and the
// same bytes after the end.
#include "foundation/http/chunk_reader.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

using namespace ravik;

namespace {

struct Outcome {
    ChunkReader::State state = ChunkReader::State::reading;
    QByteArray data;
    QByteArray after;

    bool operator==(const Outcome &) const = default;
};

Outcome read(ChunkReader::Bounds bounds, const QList<QByteArrayView> &pieces) {
    ChunkReader reader(bounds);
    Outcome outcome;
    for (QByteArrayView piece : pieces) {
        if (outcome.state == ChunkReader::State::ended) {
            outcome.after += piece;
            continue;
        }
        while (reader.state() == ChunkReader::State::reading && !piece.isEmpty()) {
            const qsizetype before = piece.size();
            const QByteArrayView data = reader.next(piece);
            // Every call reads something, and data only from what it was given.
            if (piece.size() >= before || data.size() > before - piece.size())
                __builtin_trap();
            outcome.data += data;
        }
        outcome.state = reader.state();
        if (outcome.state == ChunkReader::State::ended)
            outcome.after += piece;
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const ChunkReader::Bounds bounds =
        data[0] & 1 ? ChunkReader::Bounds{16 * 1024, 100, 64 * 1024} : ChunkReader::Bounds{24, 3, 64};
    // Every cut of a longer body is slow to try, and finds nothing a shorter one does not.
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 1,
                              qMin<qsizetype>(qsizetype(size) - 1, 2048));
    const Outcome whole = read(bounds, {body});
    for (qsizetype cut = 1; cut < body.size(); ++cut)
        if (!(read(bounds, {body.first(cut), body.sliced(cut)}) == whole))
            __builtin_trap();
    QList<QByteArrayView> bytewise;
    for (qsizetype i = 0; i < body.size(); ++i)
        bytewise.append(body.sliced(i, 1));
    if (!(read(bounds, bytewise) == whole))
        __builtin_trap();
    return 0;
}
