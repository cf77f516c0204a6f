// SPDX-License-Identifier: GPL-3.0-or-later
// One request of the shared HTTP client, from its first connection to the final answer: HTTP/1.1
// over a connection of its own for each hop (no keep-alive), the answer read within bounds, with
// the client's time-outs, its route, its redirect rules and cancellation. It ends exactly once,
// with reply(); a coroutine awaiting it resumes right in the call that ends it.
#pragma once

#include "foundation/http/http_client.h"
#include "foundation/http/http_response_reader.h"

#include <QAbstractSocket>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace ravik {

class HttpTransfer : public QObject {
public:
    struct Plan {
        QByteArray verb;
        QUrl url;
        QByteArray body;
        // Sent as given, besides Host (unless among them), Content-Length and Connection.
        QList<QNetworkReply::RawHeaderPair> headers;
        bool decodeBody = false; // gzip and deflate bodies are unpacked
        bool sendOnce = false;
        QString peerVerifyName;
        bool direct = false; // never through a proxy
        qint64 maxBodySize = HttpClient::defaultMaxBodySize;
        std::chrono::milliseconds connectTimeout{0};
        std::chrono::milliseconds receiveTimeout{0};
        std::chrono::milliseconds wholeTimeout{0};
    };

    static constexpr int maxRedirects = 5;

    explicit HttpTransfer(Plan plan, QObject *parent = nullptr);
    ~HttpTransfer() override;

    void start();
    // Ends the request with `error`, unless it has ended already.
    void fail(const HttpError &error);

    [[nodiscard]] bool isFinished() const { return m_reply.has_value(); }
    [[nodiscard]] const std::optional<HttpReply> &reply() const { return m_reply; }

    // Waits for the end; one waiter at a time.
    auto operator co_await() noexcept {
        struct Awaiter {
            HttpTransfer *transfer;
            [[nodiscard]] bool await_ready() const noexcept { return transfer->isFinished(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { transfer->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    void connectHop();
    void sendRequest();
    void readAvailable();
    void bodyRead(QByteArrayView raw);
    void headRead();
    void answered();
    void socketFailed(QAbstractSocket::SocketError error);
    void finish(HttpReply reply);
    void dropSocket();
    void startConnecting();
    void progressed();

    Plan m_plan;
    QUrl m_url;
    int m_redirects = 0;
    bool m_leftOrigin = false; // a redirect went to another origin
    QPointer<QAbstractSocket> m_socket;
    bool m_viaProxy = false;
    bool m_absoluteForm = false; // plain http through an HTTP proxy: the whole URL as the target
    bool m_requestWritten = false;
    bool m_sawCertificateErrors = false;
    HttpResponseReader m_reader;
    std::optional<ContentDecoder> m_decoder;
    qint64 m_rawBodySize = 0;
    QByteArray m_body;
    QTimer m_connectTimer;
    QTimer m_receiveTimer;
    QTimer m_wholeTimer;
    std::optional<HttpReply> m_reply;
    std::coroutine_handle<> m_waiter;
};

} // namespace ravik
