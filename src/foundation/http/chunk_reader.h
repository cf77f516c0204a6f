// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the framing of a chunked body as its bytes come off the connection, cut anywhere: each
// chunk's size line, its data and the line end after it, then the trailer up to its blank line.
// Every state carries over from one read to the next. Each line (a size line with its extensions,
// a chunk's line end, a trailer line) is held to a bound, and so are the trailer's lines and bytes
// in all; a size that is not 1 to 16 hexadecimal digits, or is followed by anything but blanks,
// an extension or the line's end, and a chunk not followed by its line end are refused. Lines
// end in LF, with or without CR before it, as curl reads them.
#pragma once

#include <QByteArrayView>

namespace ravik {

class ChunkReader {
public:
    struct Bounds {
        qsizetype maxLineSize = 0; // bytes of a line, its LF not counted
        int maxTrailerLines = 0;
        qsizetype maxTrailerSize = 0; // the trailer's bytes, line ends and all
    };
    enum class State { reading, ended, broken };

    explicit ChunkReader(Bounds bounds)
        : m_bounds(bounds) {}

    // Reads the framing at the front of `bytes` up to the next run of chunk data, and returns that
    // run (a view into `bytes`); `bytes` moves past what was read. Empty when `bytes` is used up,
    // the body has ended or its framing is broken. Once the body has ended, `bytes` holds what
    // came after it.
    QByteArrayView next(QByteArrayView &bytes);

    [[nodiscard]] State state() const { return m_state; }

private:
    enum class Part { size, sizeRest, data, dataEnd, trailer };

    // One byte of a line; false when it breaks the framing.
    bool take(char c);
    bool lineEnded();

    Bounds m_bounds;
    State m_state = State::reading;
    Part m_part = Part::size;
    int m_digits = 0;
    qint64 m_size = 0;    // of the chunk whose size line is read, then what is left of its data
    qsizetype m_line = 0; // bytes of the current line so far, its LF not counted
    char m_lineFirst = 0; // the current line's first byte
    int m_trailerLines = 0;
    qsizetype m_trailerSize = 0;
};

} // namespace ravik
