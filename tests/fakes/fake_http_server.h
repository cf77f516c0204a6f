// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP/1.1 server on 127.0.0.1, port 0, that can misbehave: answer any status and
// headers, wait before answering, stall, send garbage, close the connection, stop in the middle
// of a body, or speak TLS with a given certificate. It records every request it read.
// Also gzip for answers, the tests' certificates, and their trust for the length of a test.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

namespace ravik::fakes {

struct HttpExchange {
    QByteArray method;
    QByteArray target; // as sent: "/p?q=1", or "http://host/p" through a proxy
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of a header, by case-insensitive name.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    // The target without its query.
    [[nodiscard]] QByteArray path() const;
};

struct FakeResponse {
    enum class Mode {
        answer,           // status line, headers, body
        stall,            // read the request and never answer
        garbage,          // bytes that are not HTTP, then close
        close,            // close the connection without a word
        headersThenStall, // headers announcing the whole body, half of it, then nothing
        drip,             // headers announcing a megabyte, then one byte every `dripMs`, for good
        endlessHeaders,   // a status line, then 1 KiB header lines without end, as fast as they
                          // are taken, until the client hangs up (or 64 MiB are out)
    };

    Mode mode = Mode::answer;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;           // wait this long before doing anything
    bool contentLength = true; // false: no Content-Length, the body ends when the connection does
    int dripMs = 50;

    FakeResponse &withHeader(QByteArray name, QByteArray value) {
        headers.append(qMakePair(std::move(name), std::move(value)));
        return *this;
    }

    static FakeResponse text(QByteArray body, int status = 200);
    static FakeResponse json(QByteArray body, int status = 200);
    static FakeResponse withMode(Mode mode, int delayMs = 0);
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const HttpExchange &)>;

    // Listens at once on 127.0.0.1, port 0; answers 404 to everything until told otherwise.
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:<port>" + pathAndQuery ("https" once TLS is on).
    [[nodiscard]] QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // Answers by path (without query); unmatched paths go to the handler, else 404.
    void setRoute(const QByteArray &path, FakeResponse response);
    void setHandler(Handler handler);

    // Speak TLS on every later connection.
    void enableTls(const QSslCertificate &certificate, const QSslKey &key);

    [[nodiscard]] const QList<HttpExchange> &exchanges() const { return m_exchanges; }
    [[nodiscard]] int connectionCount() const { return m_connections; }
    // The bytes of answers the connections have handed to the system so far.
    [[nodiscard]] qint64 bytesSent() const { return m_bytesSent; }
    // The connections the clients have not closed yet.
    [[nodiscard]] int openConnections() const { return *m_open; }

Q_SIGNALS:
    void received(const ravik::fakes::HttpExchange &exchange);

private:
    class Server;
    class Connection;
    friend class Connection;

    void accept(qintptr descriptor);
    FakeResponse responseFor(const HttpExchange &exchange) const;

    Server *m_server = nullptr;
    QList<QPair<QByteArray, FakeResponse>> m_routes;
    Handler m_handler;
    QList<HttpExchange> m_exchanges;
    int m_connections = 0;
    qint64 m_bytesSent = 0;
    std::shared_ptr<int> m_open = std::make_shared<int>(0); // shared: connections may outlive us
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A host name other than localhost that /etc/hosts maps to an IPv4 loopback address, or "" when
// there is none. Qt sends loopback names and addresses past every proxy, so tests of proxy
// routing over real sockets need such a name; it resolves without any DNS query.
QString loopbackHostAlias();

// `data` as one gzip member, packed at zlib's `level` (1, fastest, to 9, smallest).
QByteArray gzipped(const QByteArray &data, int level = 9);

// A certificate of tests/fixtures/tls with its key: "fake_server" (made out to 127.0.0.1) or
// "panel_test" (made out to "panel.test"); null ones when the files cannot be read.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    [[nodiscard]] static TestCertificate load(const QString &name);
    [[nodiscard]] bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// The client's HTTP and the process's default TLS configuration trust `authority` too until this
// goes out of scope, which puts the configuration from before back.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QSslCertificate &authority);
    ~TrustedAuthority();
    Q_DISABLE_COPY_MOVE(TrustedAuthority)

private:
    QSslConfiguration m_saved;
    QByteArray m_pem;
};

} // namespace ravik::fakes
