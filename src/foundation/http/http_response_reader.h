// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one HTTP/1.x response from the bytes of its connection as they come: the status line and
// the header block within fixed bounds, then the body, framed by Content-Length, by the chunked
// transfer coding or by the end of the connection. Nothing is buffered beyond one line of the
// head (or of the chunk framing); an answer over a bound fails as soon as it passes it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <optional>
#include <zlib.h>

namespace ravik {

class HttpResponseReader {
public:
    // Bounds on the head: the header lines (of every interim answer and of the chunked trailer
    // too), its bytes in all, and any one line of it.
    static constexpr int maxHeaderLines = 100;
    static constexpr qsizetype maxHeadSize = 64 * 1024;
    static constexpr qsizetype maxLineSize = 16 * 1024;

    enum class Status {
        reading,   // more to come
        complete,  // the whole answer is in
        notHttp,   // the first bytes are not an HTTP status line
        malformed, // a head or a framing that breaks the rules or a bound
        truncated, // the connection ended before the answer did
    };

    // Takes the next bytes of the connection and appends the body's bytes (still in their
    // content coding) to `body`. Once the status is not `reading` it stays what it is.
    Status read(QByteArrayView data, QByteArray &body);
    // The connection has ended: completes a body that runs to the end of the connection.
    Status end();

    [[nodiscard]] Status status() const { return m_status; }
    // The final answer's status line and headers are in (interim 1xx answers are skipped).
    [[nodiscard]] bool hasHead() const { return m_stage > Stage::headers; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    // The first value of a header, by case-insensitive name; empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    // The announced body length, when there is one and no transfer coding overrides it.
    [[nodiscard]] std::optional<qint64> contentLength() const { return m_contentLength; }

private:
    enum class Stage { statusLine, headers, body, chunkSize, chunkData, chunkEnd, trailers, done };

    // Gathers `data` into the current line; true once it is whole (its CR LF cut off).
    bool takeLine(QByteArrayView &data, QByteArray &line);
    Status fail(Status status);
    void lineRead(const QByteArray &line);
    bool statusLine(const QByteArray &line);
    bool headerLine(const QByteArray &line);
    void headEnded();

    Stage m_stage = Stage::statusLine;
    Status m_status = Status::reading;
    QByteArray m_line;
    qsizetype m_headBytes = 0;
    int m_headerLines = 0;
    int m_statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::optional<qint64> m_contentLength;
    bool m_untilClose = false;
    qint64 m_remaining = 0; // of the body or of the current chunk
};

// Unpacks a gzip or zlib ("deflate") body as it comes, within a bound on what it unpacks to. Like
// the network stack the client used before, it also refuses a body that unpacks past 10 MiB at
// more than 40 times its packed size: a compression bomb.
class ContentDecoder {
public:
    explicit ContentDecoder(qint64 maxSize);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Appends what `data` unpacks to to `out`; false when it is broken or unpacks past a bound.
    bool decode(QByteArrayView data, QByteArray &out);

    // Codings this class reads ("gzip", "x-gzip", "deflate").
    static bool reads(QByteArrayView contentEncoding);

    static constexpr qint64 bombCheckThreshold = 10 * 1024 * 1024;
    static constexpr qint64 bombRatio = 40;

private:
    z_stream m_stream{};
    bool m_ended = false;
    qint64 m_maxSize;
    qint64 m_packed = 0;
    qint64 m_unpacked = 0;
};

} // namespace ravik
