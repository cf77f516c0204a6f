// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback link to the proxy core: listens on 127.0.0.1, starts the core (directly or through
// the helper service), adopts the connection the core opens back, writes requests as JSON lines
// and matches replies to them by id. Events go to the core-event manager.
#pragma once

#include "corelink/event.h"
#include "foundation/future.h"
#include "foundation/models/core.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace ravik {

using namespace std::chrono_literals;

// What the link asks of the helper service; empty functions mean "no helper".
struct CoreHelperHooks {
    std::function<QCoro::Task<bool>()> isRunning;            // runs and answers its check
    std::function<QCoro::Task<bool>(QString arg)> startCore; // true when the helper took the start
    std::function<QCoro::Task<void>()> stopCore;             // bounded, never fails
};

class LineBuffer;
class SocketOwners;
struct ParsedLine;
struct QueuedLine;

// The largest profile the core accepts, and the longest line the link reads: the core answers a
// profile with its JSON form, which can be four times the YAML text ("~" is written "null"),
// inside a small envelope. The core itself refuses, with an error, an answer longer than its own
// 16 MiB line, so every answer it sends fits here.
inline constexpr qsizetype coreMaxProfileBytes = 8 * 1024 * 1024;
inline constexpr qsizetype coreMaxLineBytes = 4 * coreMaxProfileBytes + 1024 * 1024;

class CoreService : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString corePath; // empty: the core beside the executable
        CoreHelperHooks helper;
        CoreEventManager *events = nullptr;                // empty: the process's manager
        std::chrono::milliseconds connectionWait = 10s;    // a call's wait for a connection
        std::chrono::milliseconds replyTimeout = 180s;     // a call's wait for its reply
        std::chrono::milliseconds delayTimeout = 6s;       // the same for delay tests
        std::chrono::milliseconds firstConnectLimit = 15s; // a direct start's wait for the core
        qsizetype maxLineBytes = coreMaxLineBytes;
        const SocketOwners *owners = nullptr;         // empty: the system's socket tables
        std::optional<uint> userId;                   // empty: this process's user
        std::function<void(const QString &)> onFatal; // empty: log and end the process (exit 1)
    };

    explicit CoreService(Options options, QObject *parent = nullptr);
    ~CoreService() override;

    // Starts the core; "" on success, else why it could not be started.
    QCoro::Task<QString> preload();
    QCoro::Task<QString> start();

    // Sends a request and waits for its reply; none when it could not be delivered or answered.
    // Delay tests wait for the delay time-out, everything else for the reply time-out.
    QCoro::Task<std::optional<ActionResult>> invoke(ActionMethod method, Json data);
    // Sends a request whose reply nobody reads.
    void invokeDetached(ActionMethod method, Json data = nullptr);

    QCoro::Task<bool> shutdown();
    QCoro::Task<bool> destroy();

    // True while the link holds a connection (also a dead one, until it is dropped).
    [[nodiscard]] bool isCompleted() const { return !m_socket.isNull(); }
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] qsizetype pendingCount() const { return m_pending.size(); }
    // True from a failed start, a shut-down or the end of the core's connection until the next
    // start: no core is there to answer.
    [[nodiscard]] bool isCoreGone() const;

Q_SIGNALS:
    void connectionAdopted();

private:
    void bindServer();
    void onNewConnection();
    void adopt(QTcpSocket *socket);
    void dropConnection();
    void readLines(QTcpSocket *socket, LineBuffer *buffer);
    void consume(LineBuffer *buffer, const QByteArray &chunk);
    void resumeReading();
    [[nodiscard]] bool isOwnUsers(const QTcpSocket &socket) const;
    void logRefused(const QString &why, quint16 port);
    void logDropped(const QString &why);
    void flushDropped();
    void handleLine(QByteArrayView line);
    void afterLines(std::function<void()> action);
    void drainLines();
    void deliverLine(ParsedLine parsed);
    void handleResult(ActionResult result);
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit);

    Options m_options;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QPointer<QProcess> m_process;
    bool m_startPending = false;
    // The core is known not to run: its start failed, it was shut down or its connection ended,
    // and no start is under way. Calls then fail at once instead of waiting for a connection.
    bool m_coreGone = false;
    bool m_destroyed = false;
    bool m_destroying = false;
    // A reply is handed over whole, not copied: a profile's can run to megabytes. Empty: none came.
    QHash<QString, Completer<std::shared_ptr<ActionResult>>> m_pending;
    QList<Completer<bool>> m_connectionWaiters;
    // Connections whose reading waits for the event backlog to shrink, or for a long line to be read.
    QList<QPointer<LineBuffer>> m_paused;
    // Lines waiting for a long line before them that a worker reads, in the order they came;
    // reading stops while any wait.
    std::deque<std::unique_ptr<QueuedLine>> m_lines;
    QElapsedTimer m_refusedLogged;
    int m_refusedUnlogged = 0;
    // Unreadable lines: the first is written at once, those after it are counted and written as
    // one line a second.
    QTimer *m_droppedTimer = nullptr;
    int m_droppedUnlogged = 0;
    QString m_droppedLast;
};

CoreService &coreService();

} // namespace ravik
