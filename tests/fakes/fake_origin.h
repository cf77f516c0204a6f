// SPDX-License-Identifier: GPL-3.0-or-later
// Destination servers on 127.0.0.1:0 for tests that send traffic through the proxy core:
// an HTTP origin that can also stall, answer garbage or drop; a silent server that accepts and
// never answers; a stream server that sends a fixed number of bytes and counts what it gets;
// and a counting server that answers only once the client has ended its sending (half-close).
// Also a plain GET of such an origin through a proxy's HTTP port.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>
#include <optional>

namespace ravik::fakes {

class FakeHttpOrigin : public QObject {
    Q_OBJECT
public:
    enum class Mode { Normal, Stall, Garbage, Drop };
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        [[nodiscard]] QByteArray header(const QByteArray &name) const;
    };

    explicit FakeHttpOrigin(QObject *parent = nullptr);

    bool listen();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    void setMode(Mode mode) { m_mode = mode; }
    void setStatus(int status) { m_status = status; }
    void setBody(const QByteArray &body) { m_body = body; }
    void addHeader(const QByteArray &name, const QByteArray &value) { m_extraHeaders.append({name, value}); }
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    [[nodiscard]] int connectionCount() const { return m_connections; }

private:
    void onConnection();

    QTcpServer m_server;
    Mode m_mode = Mode::Normal;
    int m_status = 200;
    QByteArray m_body = "hello from origin";
    QList<QPair<QByteArray, QByteArray>> m_extraHeaders;
    QList<Request> m_requests;
    int m_connections = 0;
};

class FakeSilentServer : public QObject {
    Q_OBJECT
public:
    explicit FakeSilentServer(QObject *parent = nullptr);
    bool listen();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] int connectionCount() const { return m_connections; }
    // Not reading leaves what is sent in the kernel's buffers, so the sender is held back.
    void setReading(bool reading);
    [[nodiscard]] qint64 received() const { return m_received; }

private:
    QTcpServer m_server;
    QList<class QTcpSocket *> m_sockets;
    bool m_reading = true;
    qint64 m_received = 0;
    int m_connections = 0;
};

class FakeStreamServer : public QObject {
    Q_OBJECT
public:
    explicit FakeStreamServer(QObject *parent = nullptr);
    bool listen();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // Bytes each accepted connection is sent at once (a repeating pattern).
    void setSendBytes(qint64 bytes) { m_sendBytes = bytes; }
    [[nodiscard]] qint64 received() const { return m_received; }
    [[nodiscard]] int connectionCount() const { return m_connections; }

private:
    QTcpServer m_server;
    qint64 m_sendBytes = 0;
    qint64 m_received = 0;
    int m_connections = 0;
};

// Reads until the client shuts down its sending half, then answers "got <n>" (the bytes it
// read) and closes. Qt's sockets cannot write after their peer's end, so it works on the
// descriptors itself.
class FakeCountingServer : public QObject {
    Q_OBJECT
public:
    explicit FakeCountingServer(QObject *parent = nullptr);
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    class Server : public QTcpServer {
    public:
        std::function<void(int)> accepted;

    protected:
        void incomingConnection(qintptr descriptor) override { accepted(int(descriptor)); }
    };
    void serve(int descriptor);

    Server m_server;
};

// A GET of http://127.0.0.1:<originPort><path> through the HTTP proxy on 127.0.0.1:<proxyPort>,
// in absolute form on a connection of its own, read until the proxy closes it (20 s at most); the
// answer's body when it is a 200, nothing otherwise.
std::optional<QByteArray> getThroughProxy(quint16 proxyPort, quint16 originPort, const QByteArray &path);

} // namespace ravik::fakes
