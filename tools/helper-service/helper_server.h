// SPDX-License-Identifier: GPL-3.0-or-later
// The helper service's HTTP face on the loopback interface: "/ping" answers the handshake,
// "/start" starts the core that lies beside the helper with the port it is given, "/stop" ends it.
// It serves only the user it was installed for: a connection from another user's process is
// closed unanswered, even when the helper itself runs with raised rights.
#pragma once

#include <QHttpServer>
#include <QProcess>
#include <QString>
#include <chrono>
#include <memory>

class QTcpServer;

namespace ravik::helper {

class HelperServer : public QObject {
    Q_OBJECT
public:
    // Whole requests (headers and body) larger than this are cut off; a real one is a few hundred
    // bytes.
    static constexpr qint64 maxRequestBytes = 16 * 1024;
    // The largest "/start" body read.
    static constexpr qint64 maxBodyBytes = 8 * 1024;
    // Connections open at once; more are closed at once, so that descriptors never run out.
    static constexpr int maxConnections = 32;

    struct Limits {
        // The user whose processes are served.
        uint userId = 0;
        // The longest a request may take from its first byte, and a connection may stay idle.
        std::chrono::milliseconds requestTimeout{10000};
    };

    // coreDir: the folder whose "TarnixCore" is the only program this helper starts.
    HelperServer(QString handshake, QString coreDir, Limits limits, QObject *parent = nullptr);
    ~HelperServer() override;

    // Listens on 127.0.0.1; port 0 lets the system choose. The port listened on, or 0.
    quint16 listen(quint16 port);

private:
    QHttpServerResponse ping(const QHttpServerRequest &request) const;
    QHttpServerResponse start(const QHttpServerRequest &request);
    QHttpServerResponse stop(const QHttpServerRequest &request);
    // Requests from a web page (an Origin header) or for another host name are refused, so that a
    // browser on this machine cannot drive the helper.
    [[nodiscard]] bool isAcceptable(const QHttpServerRequest &request) const;
    void stopCore();

    QString m_handshake;
    QString m_coreDir;
    Limits m_limits;
    quint16 m_port = 0;
    QHttpServer m_http;
    std::unique_ptr<QProcess> m_core;
};

} // namespace ravik::helper
