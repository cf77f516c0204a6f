// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_response_reader.h"

namespace ravik {

namespace {

bool isHttpDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole decimal number without sign or spaces, small enough for any body.
std::optional<qint64> httpDecimal(QByteArrayView text) {
    // At most 18 digits gives at most 10^18 - 1, which fits qint64, so the loop below needs no
    // overflow check.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (const char c : text) {
        if (!isHttpDigit(c))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<qint64> httpHexadecimal(QByteArrayView text) {
    // Fifteen hex digits give at most 2^60 - 1, so the sum below cannot overflow a qint64.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 n = 0;
    for (const char c : text) {
        int digit = -1;
        if (isHttpDigit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // "1aF" runs 1, then 1 * 16 + 10 = 26, then 26 * 16 + 15 = 431.
        n = n * 16 + digit;
    }
    return n;
}

} // namespace

QByteArray HttpResponseReader::header(QByteArrayView name) const {
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Leaves m_stage where it was. The loop in read() stops on m_status alone, so nothing is parsed
// after a failure.
HttpResponseReader::Status HttpResponseReader::fail(Status status) {
    m_status = status;
    m_line.clear();
    return status;
}

bool HttpResponseReader::takeLine(QByteArrayView &data, QByteArray &line) {
    const qsizetype newline = data.indexOf('\n');
    const qsizetype take = newline < 0 ? data.size() : newline + 1;
    const bool inHead =
        m_stage == Stage::statusLine || m_stage == Stage::headers || m_stage == Stage::trailers;
    // Checked before anything is copied, so m_line cannot grow past its bound. The line ending
    // counts towards both limits.
    if (m_line.size() + take > maxLineSize || (inHead && m_headBytes + take > maxHeadSize)) {
        fail(Status::malformed);
        return false;
    }
    // Chunk size lines and chunk ends stay out of this sum, since a long body may have any number
    // of chunks.
    if (inHead)
        m_headBytes += take;
    m_line += data.first(take);
    data = data.sliced(take);
    if (newline < 0) {
        // Something other than HTTP shows in its first five bytes.
        const qsizetype known = qMin<qsizetype>(m_line.size(), 5);
        if (m_stage == Stage::statusLine &&
            QByteArrayView(m_line).first(known) != QByteArrayView("HTTP/").first(known))
            fail(Status::notHttp);
        return false;
    }
    line = std::exchange(m_line, {});
    // A bare LF is accepted as a line ending as well as CR LF.
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    return true;
}

HttpResponseReader::Status HttpResponseReader::read(QByteArrayView data, QByteArray &body) {
    // Each pass takes one line or one run of body bytes off the front of `data`, so a single call
    // can cross several stages and a line or chunk may be split anywhere between calls.
    while (m_status == Status::reading && !data.isEmpty()) {
        switch (m_stage) {
        case Stage::statusLine:
        case Stage::headers:
        case Stage::chunkSize:
        case Stage::chunkEnd:
        case Stage::trailers: {
            QByteArray line;
            if (takeLine(data, line))
                lineRead(line);
            break;
        }
        case Stage::body:
        case Stage::chunkData: {
            // The minimum is taken in 64 bits because m_remaining may exceed qsizetype on a 32-bit
            // build; the result is never larger than `data`.
            const qsizetype n =
                m_untilClose ? data.size() : qsizetype(qMin<qint64>(m_remaining, data.size()));
            body += data.first(n);
            data = data.sliced(n);
            // In a body that runs to the close this count means nothing, which is why the next
            // test looks at m_untilClose first.
            m_remaining -= n;
            if (m_untilClose || m_remaining > 0)
                break;
            if (m_stage == Stage::body)
                m_stage = Stage::done;
            else
                m_stage = Stage::chunkEnd;
            break;
        }
        case Stage::done:
            data = {};
            break;
        }
        // The one place where read() reports completion, whether the stage ended through a counted
        // body, the trailer's blank line or a head without a body.
        if (m_stage == Stage::done && m_status == Status::reading)
            m_status = Status::complete;
    }
    return m_status;
}

// Only a body delimited by the close can end well here. A partial head, a short Content-Length
// body or an unfinished chunk sequence is truncated.
HttpResponseReader::Status HttpResponseReader::end() {
    if (m_status != Status::reading)
        return m_status;
    if (m_stage == Stage::body && m_untilClose) {
        m_stage = Stage::done;
        return m_status = Status::complete;
    }
    return fail(Status::truncated);
}

void HttpResponseReader::lineRead(const QByteArray &line) {
    switch (m_stage) {
    case Stage::statusLine:
        if (!statusLine(line))
            fail(line.startsWith("HTTP/") ? Status::malformed : Status::notHttp);
        return;
    case Stage::headers:
    case Stage::trailers:
        // The blank line ends the block and is not counted as a header line; continuation lines
        // are.
        if (line.isEmpty()) {
            if (m_stage == Stage::trailers)
                m_stage = Stage::done;
            else
                headEnded();
        } else if (++m_headerLines > maxHeaderLines || !headerLine(line)) {
            fail(Status::malformed);
        }
        return;
    case Stage::chunkSize: {
        // An extension after the size is ignored: "1a;name=x" announces 26 bytes.
        const qsizetype extension = line.indexOf(';');
        const std::optional<qint64> size =
            httpHexadecimal(QByteArrayView(line).first(extension < 0 ? line.size() : extension).trimmed());
        if (!size) {
            fail(Status::malformed);
        } else if (*size == 0) {
            // The trailer has bounds of its own, as large as the head's.
            m_stage = Stage::trailers;
            m_headBytes = 0;
            m_headerLines = 0;
        } else {
            m_remaining = *size;
            m_stage = Stage::chunkData;
        }
        return;
    }
    case Stage::chunkEnd:
        // The line break after a chunk's data must stand alone; anything else means the data did
        // not match the announced size.
        if (!line.isEmpty())
            fail(Status::malformed);
        m_stage = Stage::chunkSize;
        return;
    default:
        return;
    }
}

bool HttpResponseReader::statusLine(const QByteArray &line) {
    // HTTP/<digit>.<digit> <three digits>[ <reason>]
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isHttpDigit(line[5]) || line[6] != '.' ||
        !isHttpDigit(line[7]) || line[8] != ' ' || (line.size() > 12 && line[12] != ' '))
        return false;
    const std::optional<qint64> code = httpDecimal(QByteArrayView(line).sliced(9, 3));
    if (!code || *code < 100)
        return false;
    m_statusCode = int(*code);
    // Drops the headers of an interim answer, so only the final ones remain. The line and byte
    // counts are not reset, so the head bounds cover all these answers together.
    m_headers.clear();
    m_stage = Stage::headers;
    return true;
}

// Needs a non-empty line, because front() is read at once; lineRead() handles the blank line
// itself.
bool HttpResponseReader::headerLine(const QByteArray &line) {
    // A line that starts with white space continues the value above it.
    if (line.front() == ' ' || line.front() == '\t') {
        if (m_headers.isEmpty())
            return false;
        m_headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray name = line.left(colon).trimmed();
    if (name.isEmpty() || name.contains(' ') || name.contains('\t'))
        return false;
    // The split is at the first colon, so a value such as "a:80" stays whole. Repeated names are
    // kept as separate entries in order of arrival.
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

void HttpResponseReader::headEnded() {
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (m_statusCode < 200) {
        m_stage = Stage::statusLine;
        return;
    }
    // These two statuses have no body, whatever length or coding their headers announce.
    if (m_statusCode == 204 || m_statusCode == 304) {
        m_stage = Stage::done;
        return;
    }
    bool chunked = false;
    bool transferCoded = false;
    std::optional<qint64> length;
    for (const auto &[name, value] : std::as_const(m_headers)) {
        if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            // "gzip, chunked" gives chunked framing, "chunked, gzip" does not. If the header is
            // repeated, the last one decides.
            transferCoded = true;
            // The last coding says how the body ends.
            chunked = value.split(',').constLast().trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
        } else if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            // Repeated lengths must agree: "5, 5" counts as 5, while "5, 6" or an empty part is
            // malformed.
            for (const QByteArray &part : value.split(',')) {
                const std::optional<qint64> n = httpDecimal(part.trimmed());
                if (!n || (length && *length != *n)) {
                    fail(Status::malformed);
                    return;
                }
                length = n;
            }
        }
    }
    // A transfer coding takes precedence over Content-Length, and m_contentLength then stays
    // unset.
    if (transferCoded) {
        m_stage = chunked ? Stage::chunkSize : Stage::body;
        m_untilClose = !chunked;
    } else if (length) {
        m_contentLength = length;
        m_remaining = *length;
        // A zero length must finish here, as the body stage would wait for bytes that do not come.
        m_stage = *length > 0 ? Stage::body : Stage::done;
    } else {
        m_stage = Stage::body;
        m_untilClose = true;
    }
}

ContentDecoder::ContentDecoder(qint64 maxSize)
    : m_maxSize(maxSize) {
    // Either wrapping: 32 lets zlib tell gzip from zlib by the header.
    inflateInit2(&m_stream, MAX_WBITS + 32);
}

ContentDecoder::~ContentDecoder() {
    inflateEnd(&m_stream);
}

// The whole value must be one coding; a list such as "gzip, br" is not read.
bool ContentDecoder::reads(QByteArrayView contentEncoding) {
    const QByteArray coding = contentEncoding.trimmed().toByteArray().toLower();
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

bool ContentDecoder::decode(QByteArrayView data, QByteArray &out) {
    m_packed += data.size();
    if (m_ended)
        return true; // what follows the end of the stream is ignored
    constexpr qsizetype step = 64 * 1024;
    // The cast only satisfies zlib's non-const pointer type; inflate does not write to its input.
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    m_stream.avail_in = uInt(data.size());
    for (;;) {
        const qsizetype before = out.size();
        out.resize(before + step);
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        m_stream.avail_out = uInt(step);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const qsizetype produced = step - qsizetype(m_stream.avail_out);
        out.resize(before + produced);
        m_unpacked += produced;
        // This happens when the previous pass used up the input and exactly filled its output,
        // leaving nothing for this one.
        if (result == Z_BUF_ERROR && produced == 0 && m_stream.avail_in == 0)
            break; // all taken, nothing held back: wait for more
        if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) ||
            (result == Z_BUF_ERROR && produced == 0))
            return false;
        // Tested after every step, so `out` overshoots a bound by at most 64 KiB. With 300 KiB
        // packed so far, the ratio allows 12000 KiB; with 200 KiB it would allow 8000 KiB, so the
        // 10 MiB threshold decides.
        if (m_unpacked > m_maxSize || (m_unpacked > bombCheckThreshold && m_unpacked > m_packed * bombRatio))
            return false;
        if (result == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // Spare output room shows that zlib holds nothing back. With the output full, another pass
        // is needed even when no input is left.
        if (m_stream.avail_in == 0 && m_stream.avail_out > 0)
            break;
    }
    return true;
}

} // namespace ravik
