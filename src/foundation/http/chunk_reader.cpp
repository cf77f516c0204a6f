// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/chunk_reader.h"

#include <limits>

namespace ravik {

namespace {

// Splits a chunked body into runs of data with a small state machine. `next` hands data out as
// views without copying and feeds the framing bytes one at a time to `take`, which leaves each LF
// to `lineEnded`, where most changes of part happen. A false from either makes the reader broken
// for good.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArrayView ChunkReader::next(QByteArrayView &bytes) {
    while (m_state == State::reading && !bytes.isEmpty()) {
        if (m_part == Part::data) {
            // A chunk may span reads: with 26 bytes due and 10 at hand, 10 are returned and 16
            // stay due.
            const qsizetype taken = qsizetype(qMin<qint64>(m_size, bytes.size()));
            const QByteArrayView run = bytes.first(taken);
            bytes = bytes.sliced(taken);
            m_size -= taken;
            if (m_size == 0)
                m_part = Part::dataEnd;
            return run;
        }
        const char c = bytes.front();
        bytes = bytes.sliced(1);
        if (!take(c))
            m_state = State::broken;
    }
    return {};
}

bool ChunkReader::take(char c) {
    // Counted before the LF check, so that line ends count towards the trailer's bytes.
    if (m_part == Part::trailer && ++m_trailerSize > m_bounds.maxTrailerSize)
        return false;
    if (c == '\n')
        return lineEnded();
    if (m_line == 0)
        m_lineFirst = c;
    if (++m_line > m_bounds.maxLineSize)
        return false;
    switch (m_part) {
    case Part::size: {
        const int value = hexValue(c);
        if (value >= 0) {
            // 16 digits at most, and a size that fits.
            if (++m_digits > 16 || m_size > (std::numeric_limits<qint64>::max() >> 4))
                return false;
            // "1a" gives 1, then 1 * 16 + 10 = 26. The check above keeps this step from
            // overflowing.
            m_size = m_size * 16 + value;
            return true;
        }
        // Blanks, an extension or the line's end after at least one digit.
        if (m_digits == 0 || (c != ';' && c != ' ' && c != '\t' && c != '\r'))
            return false;
        m_part = Part::sizeRest;
        return true;
    }
    case Part::sizeRest:
    case Part::trailer:
        return true;
    case Part::dataEnd:
        return c == '\r';
    case Part::data:
        break;
    }
    return false;
}

bool ChunkReader::lineEnded() {
    const bool blank = m_line == 0 || (m_line == 1 && m_lineFirst == '\r');
    m_line = 0;
    switch (m_part) {
    case Part::size:
        if (m_digits == 0)
            return false;
        [[fallthrough]];
    case Part::sizeRest:
        m_digits = 0;
        // Size 0 marks the last chunk. `m_size` needs no reset, since a chunk's data has counted
        // it down to 0 before the next size line.
        m_part = m_size == 0 ? Part::trailer : Part::data;
        return true;
    case Part::dataEnd:
        m_part = Part::size;
        return true;
    case Part::trailer:
        if (blank)
            m_state = State::ended;
        else if (++m_trailerLines > m_bounds.maxTrailerLines)
            return false;
        return true;
    case Part::data:
        break;
    }
    return false;
}

} // namespace ravik
