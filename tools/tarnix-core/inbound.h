// SPDX-License-Identifier: GPL-3.0-or-later
// The mixed port: one listening socket that serves HTTP proxy requests (CONNECT and absolute-URI
// requests) and SOCKS5 CONNECT, routes each connection and relays its bytes with back-pressure.
#pragma once

#include "client_socket.h"
#include "common.h"
#include "log.h"
#include "outbound.h"
#include "router.h"
#include "traffic.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace ravik::tarnix {

// What every connection of the mixed port shares; owned by the core, outlives the sessions. The
// sessions run on the mixed port's threads: the router, the meter and the logger are safe to call
// from them, and emitRequest carries its event over to the core's thread.
struct SessionContext {
    Router *router = nullptr;
    TrafficMeter *traffic = nullptr;
    Logger *log = nullptr;
    std::function<void(std::string)> emitRequest; // one "request" event per routed connection, as JSON text
};

class InboundSession : public QObject {
    Q_OBJECT
public:
    InboundSession(ClientSocket *client, SessionContext &context, QObject *parent = nullptr);
    ~InboundSession() override;

    void start();
    void abort();
    // True when the session has waited too long: for a request, for a stalled peer to read its
    // answer, or for the second end of a tunnel whose first end has finished.
    [[nodiscard]] bool isStale() const;

Q_SIGNALS:
    void finished(ravik::tarnix::InboundSession *session);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Stage {
        First,
        HttpHead,
        SocksGreeting,
        SocksRequest,
        Routing,
        Dialing,
        Relaying,
        Closing,
        Done
    };
    enum class Kind { Unknown, HttpConnect, HttpPlain, Socks };

    void onClientData();
    void parseHttpHead();
    void parseSocksGreeting();
    void parseSocksRequest();
    void route(int from);
    void dial(const Route &route);
    bool dialDirect();
    void onDirectConnected();
    void onDirectFailed();
    void onDialed();
    void onDialFailed(const QString &reason, Dialer::Failure failure);
    void answerDialed(const QByteArray &leftover);
    void refuse(const QString &reason, Dialer::Failure failure);
    void answerAndClose(const QByteArray &answer);
    void startRelay();
    void pumpUp();
    void pumpDown();
    void onClientEnded();
    void onRemoteEnded();
    void endRemoteWriting();
    void checkDone();
    void finish();
    void sendRequestEvent(const Route &route);
    void logRoute(const Route &route);
    [[nodiscard]] QString source() const;
    // Reads up to limit bytes onto the end of buffer; false when the client has gone.
    bool readClient(QByteArray &buffer, qint64 limit);
    // The destination's end, a plain connection of its own or a socket from a Dialer.
    [[nodiscard]] bool remoteOpen() const;
    [[nodiscard]] qint64 remoteBytesToWrite() const;
    qint64 readRemote(char *data, qint64 maxSize);
    void writeRemote(const char *data, qint64 size);

    SessionContext &m_context;
    ClientSocket *m_client;
    QTcpSocket *m_remote = nullptr;   // through a node
    ClientSocket *m_direct = nullptr; // straight to an address
    Dialer *m_dialer = nullptr;
    int m_dialTimer = 0;
    Stage m_stage = Stage::First;
    Kind m_kind = Kind::Unknown;
    QByteArray m_buffer;    // handshake bytes read from the client
    QByteArray m_pendingUp; // bytes for the destination once connected
    ConnectionInfo m_info;
    bool m_proxied = false;
    bool m_clientEnded = false;
    bool m_remoteEnded = false;
    bool m_remoteShutdownPending = false;
    int m_lookupId = -1;
    QElapsedTimer m_since;
};

class SessionHost;

// The port's connections are accepted and served on a few threads of its own, where each
// session lives wholly; a single event loop cannot keep up with many short connections. Each
// thread accepts on its own socket of one SO_REUSEPORT group, so the kernel spreads the
// connections and none crosses threads. The threads run while the port is open.
class MixedInbound : public QObject {
    Q_OBJECT
public:
    MixedInbound(SessionContext context, QObject *parent = nullptr);
    ~MixedInbound() override;

    // Opens the port, in place of the one open; the error text, empty on success. On failure
    // the port that was open stays open.
    [[nodiscard]] QString listen(quint16 port, bool allowLan);
    // Closes the port and every connection, the threads with them.
    void close();
    // Every connection is closed by its thread at its next turn.
    void closeConnections();
    [[nodiscard]] bool isListening() const { return !m_listeners.empty(); }
    [[nodiscard]] quint16 port() const { return isListening() ? m_port : 0; }
    [[nodiscard]] bool allowLan() const { return m_allowLan; }

private:
    struct Worker {
        std::unique_ptr<QThread> thread;
        SessionHost *host = nullptr; // lives on thread, deleted there
    };

    [[nodiscard]] static int threadCount();
    [[nodiscard]] static QString openListeners(bool allowLan, quint16 port, std::vector<int> *out);
    void handOutListeners();
    void closeListeners();
    void startWorkers();
    void stopWorkers();

    SessionContext m_context;
    std::vector<int> m_listeners; // the port's group, a socket for each thread
    std::vector<Worker> m_workers;
    quint16 m_port = 0;
    bool m_allowLan = false;
};

} // namespace ravik::tarnix
