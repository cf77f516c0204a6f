// SPDX-License-Identifier: GPL-3.0-or-later
// One request of the shared HTTP client on libcurl, from its first connection to the final
// answer, on the network thread: each hop (the request, then each redirect) is one transfer of its
// driver's curl multi handle, which keeps connections open for the next request to the same
// server. The head is read within bounds; a chunked body's framing is read here too (curl hands it
// over as it came), and the body is kept within the client's bound and unpacked here;
// redirects, time-outs, the route and cancellation follow the client's rules. It ends exactly
// once, handing its reply to the asking thread's request, and then goes.
#pragma once

#include "foundation/http/chunk_reader.h"
#include "foundation/http/content_decoder.h"
#include "foundation/http/http_client.h"
#include "foundation/http/socks5_reply_check.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

using CURL = void;
struct curl_slist;

namespace ravik {

class CurlDriver;
class CurlReplyLink;

// HttpClient::setSystemAuthoritiesFile and setSystemAuthoritiesFolder.
void setSystemAuthoritiesFile(QString path);
void setSystemAuthoritiesFolder(QString path);

class CurlTransfer : public QObject {
public:
    struct Plan {
        QByteArray verb;
        QUrl url;
        QByteArray body;
        // Sent as given, besides Host (unless among them) and Content-Length.
        QList<QNetworkReply::RawHeaderPair> headers;
        bool decodeBody = false; // gzip and deflate bodies are unpacked
        bool sendOnce = false;
        bool followRedirects = true;
        QString peerVerifyName;
        bool direct = false; // never through a proxy
        qint64 maxBodySize = HttpClient::defaultMaxBodySize;
        std::chrono::milliseconds connectTimeout{0};
        std::chrono::milliseconds receiveTimeout{0};
        std::chrono::milliseconds wholeTimeout{0};
        QStringList fixedAddresses; // HttpClient::setFixedAddresses
    };

    static constexpr int maxRedirects = 5;
    // Bounds on the head of each hop: the header lines (of interim answers and of a proxy's answer
    // to CONNECT too), its bytes in all, and any one line of it; a chunked body's trailer and each
    // line of its framing have the same.
    static constexpr int maxHeaderLines = 100;
    static constexpr qsizetype maxHeadSize = 64 * 1024;
    static constexpr qsizetype maxLineSize = 16 * 1024;
    // A body of unknown length grows in place up to this; past it, room for the whole bound.
    static constexpr qsizetype roomStep = 1024 * 1024;

    // On the network thread, a child of `driver`; its reply goes through `link`.
    CurlTransfer(Plan plan, std::shared_ptr<CurlReplyLink> link, CurlDriver *driver);
    // One that has not ended tells its asker it was cancelled.
    ~CurlTransfer() override;

    void start();
    // On the network thread, with the library loaded: reads the system's authorities and writes the
    // file of those trusted, as the first transfer would.
    static void prepareAuthorities();
    // Ends the request with `error`, unless it has ended already.
    void fail(const HttpError &error);

    [[nodiscard]] bool isFinished() const { return m_finished; }

    // Before curl reads what came in on `socket`, one of this transfer's: false when the transfer
    // has ended on it (a SOCKS5 proxy's reply that curl would wait on).
    bool beforeRead(int socket);

private:
    friend class CurlDriver;

    // Why a callback stopped the transfer. `unkept`: the head of a 204 or 304 that announced a
    // body, which ends the answer and leaves its connection unkept (the body would be read as the
    // next answer).
    enum class Stop { none, headBound, malformed, tooLarge, encoding, unkept, noMemory };

    bool startHop();
    void hopDone(int code);
    [[nodiscard]] HttpError errorFor(int code) const;
    void finish(HttpReply reply);
    void detach();
    void progressed();

    size_t onHeader(const char *data, size_t size);
    size_t onBody(const char *data, size_t size);
    bool keep(QByteArrayView data);
    void onConnected();
    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t bodyCallback(char *data, size_t size, size_t count, void *self);
    static int prereqCallback(void *self, char *, char *, int, int);

    Plan m_plan;
    QUrl m_url;
    int m_redirects = 0;
    bool m_leftOrigin = false; // a redirect went to another origin on the way
    std::shared_ptr<CurlReplyLink> m_link;
    CurlDriver *m_driver;
    CURL *m_easy = nullptr;
    bool m_attached = false;
    curl_slist *m_headerList = nullptr;
    curl_slist *m_connectTo = nullptr;
    curl_slist *m_resolve = nullptr;
    QByteArray m_caBlob;
    QByteArray m_caFile;
    QByteArray m_caFolder; // in place of curl's own (a test's)
    QByteArray m_urlText;
    QByteArray m_proxyText;

    // The hop's answer as it comes.
    bool m_viaProxy = false;
    std::optional<Socks5ReplyCheck> m_socks5Check; // until the proxy's reply is judged
    QList<int> m_hopSockets;                       // the sockets curl opened for this hop
    bool m_connected = false;
    bool m_sawStatusLine = false;
    bool m_headDone = false;
    bool m_bodyStarted = false;
    bool m_isRedirect = false;
    int m_status = 0;
    QByteArray m_reason;
    int m_headLines = 0;
    qsizetype m_headBytes = 0;
    QList<QNetworkReply::RawHeaderPair> m_headers;
    Stop m_stop = Stop::none;
    // A chunked body's framing, which curl hands over with the data (its own reading skips a
    // chunk's extensions unseen, without bound).
    std::optional<ChunkReader> m_chunks;
    std::optional<ContentDecoder> m_decoder;
    qint64 m_rawBodySize = 0;
    QByteArray m_body;
    bool m_roomMade = false; // the body has its room: from its announced length, or the bound

    QTimer m_receiveTimer;
    QElapsedTimer m_lastData;
    QTimer m_wholeTimer;
    bool m_finished = false;
};

} // namespace ravik
