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
#include <vector>

template<typename T>
class QFutureWatcher;
class QProcess;
class QTcpServer;
class QTcpSocket;
class QThreadPool;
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
class LineStream;
class SocketOwners;
struct ParsedLine;
struct QueuedLine;

// The largest profile the core accepts, and the longest line the link reads: the core answers a
// profile with its JSON form, which can be four times the YAML text ("~" is written "null"),
// inside a small envelope. The core itself refuses, with an error, an answer longer than its own
// 16 MiB line, so every answer it sends fits here.
inline constexpr qsizetype coreMaxProfileBytes = 8 * 1024 * 1024;
inline constexpr qsizetype coreMaxLineBytes = 4 * coreMaxProfileBytes + 1024 * 1024;
// A call waits at most this many times its time-out in all, however its reply trickles in.
inline constexpr int replyWaitBound = 4;

class CoreService : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString corePath; // empty: the core beside the executable
        CoreHelperHooks helper;
        CoreEventManager *events = nullptr;             // empty: the process's manager
        std::chrono::milliseconds connectionWait = 10s; // a call's wait for a connection
        // A call's wait for its reply, counted from the last bytes of a line still arriving on the
        // call's connection (from the call itself when none came since): a reply still arriving,
        // or read and still being parsed, does not run out however long it takes, a silent core
        // does, and so does one that sends events or other calls' replies but never this one's.
        // The whole wait is bounded all the same, at `replyWaitBound` times the time-out, which a
        // core trickling its bytes cannot stretch. The profile's calls (read, validate, set up,
        // the groups back) of a 5.4 MiB profile take the stand-in core 1 to 1.5 s each on a
        // desktop machine; the largest profile it takes is 8 MiB, and a slow machine under load is
        // given room.
        std::chrono::milliseconds replyTimeout = 30s;
        // The same for the light calls (the listener, traffic, a node switch), at most the above.
        std::chrono::milliseconds lightReplyTimeout = 5s;
        std::chrono::milliseconds delayTimeout = 6s; // the same for delay tests
        // While connected, the core is asked a light call this often. A core that lets an awaited
        // light call run out while nothing else comes from it is taken as hung: its connection is
        // dropped, the waiting calls end, and its loss is told as a crash (`hungCoreMessage`).
        // 0: the core is never judged (scripted cores that stay silent on purpose).
        std::chrono::milliseconds livenessInterval = 0ms;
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
    // Delay tests wait for the delay time-out, light calls for the light one, everything else for
    // the reply time-out.
    QCoro::Task<std::optional<ActionResult>> invoke(ActionMethod method, Json data);
    // Sends a request whose reply nobody reads.
    void invokeDetached(ActionMethod method, Json data = nullptr);

    // Ends the core: asked to end (SIGTERM), then killed if it has not ended within two seconds;
    // a stopped core is killed at once.
    QCoro::Task<bool> shutdown();
    QCoro::Task<bool> destroy();
    // Kills every core this link started that still runs (held, being started or being ended), at
    // once and without asking, and gives up a start under way: for the quit whose bound has
    // passed, which ends the process next.
    void killCore();
    // Gives up the start under way while its core has not connected: that core is ended, every
    // wait for its connection ends now, and nothing that connects afterwards is taken. The start
    // returns `startGivenUpText`. Nothing happens once a core is connected.
    void abandonStart();
    static constexpr const char *startGivenUpText = "the start was given up";

    // True while the link holds a connection (also a dead one, until it is dropped).
    [[nodiscard]] bool isCompleted() const { return !m_socket.isNull(); }
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] qsizetype pendingCount() const { return m_pending.size(); }
    // True from a failed start, a shut-down or the end of the core's connection until the next
    // start: no core is there to answer.
    [[nodiscard]] bool isCoreGone() const;
    // How many connections the link has taken: what a core was told holds for that connection
    // alone, as a core that connects after it was started anew knows nothing of it.
    [[nodiscard]] quint64 connectionNumber() const { return m_connections; }

Q_SIGNALS:
    void connectionAdopted();

private:
    // Listens on a new port of the loopback; the port listened on before, if any, is closed once
    // the new one is open, and with it every connection still queued on it.
    void bindServer();
    void onNewConnection(QTcpServer *server);
    void adopt(QTcpSocket *socket);
    void dropConnection();
    // The core being started will not be taken: it is ended, and the waits for it end.
    void endStartingCore();
    void readLines(QTcpSocket *socket, LineBuffer *buffer);
    void consume(LineBuffer *buffer, const QByteArray &chunk);
    // A worker of the link's parses the line as its bytes come; its end drains the lines.
    QFutureWatcher<ParsedLine> *parseAside(std::shared_ptr<LineStream> stream);
    // The long line arriving on `buffer` is whole: it takes its turn among the lines.
    void endStream(LineBuffer *buffer);
    void resumeReading();
    [[nodiscard]] bool isOwnUsers(const QTcpSocket &socket) const;
    void logRefused(const QString &why, quint16 port);
    void logDropped(const QString &why);
    void flushDropped();
    // `owner`, when given, holds the line's bytes and may give them up to the line's worker.
    void handleLine(QByteArrayView line, QByteArray *owner = nullptr);
    void afterLines(std::function<void()> action);
    void drainLines();
    void deliverLine(ParsedLine parsed);
    void handleResult(ActionResult result);
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit);
    QCoro::Task<std::optional<ActionResult>> call(ActionMethod method, Json data, bool judged);
    // How much longer a call sent on `sentOn` `sinceSent` ago may wait for its reply when its
    // time-out of silence ends; 0: it runs out.
    [[nodiscard]] std::chrono::milliseconds replyWaitLeft(const QTcpSocket *sentOn,
                                                          const QElapsedTimer &sinceSent,
                                                          std::chrono::milliseconds timeout) const;
    void checkLiveness();
    // Nothing came from the core since its light call went out and the call ran out.
    void abandonHungCore(ActionMethod method);

    Options m_options;
    // The workers that parse long lines; they may wait for a line's bytes, so they are the link's
    // own, not the pool shared with file and other work.
    QThreadPool *m_lineWorkers = nullptr;
    // The long lines still arriving or being parsed, ended with the link.
    std::vector<std::weak_ptr<LineStream>> m_streams;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QPointer<QProcess> m_process;
    // The core being started, until it has started (then it is `m_process`): a start given up
    // meanwhile ends it at once, so it cannot connect in the place of the next start's core.
    QPointer<QProcess> m_launching;
    bool m_startPending = false;
    // Set when the start under way is given up; each start has its own.
    std::shared_ptr<bool> m_startAbandoned;
    bool m_startedByHelper = false;
    quint64 m_connections = 0;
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
    // Bytes read from the core's connections; a call compares it across its wait.
    quint64 m_bytesRead = 0;
    // Since the last bytes of a line that has not ended yet on the current connection (a reply
    // may be arriving); invalid while every line read has ended.
    QElapsedTimer m_unfinishedLine;
    quint64 m_bytesAtCheck = 0;
    QTimer *m_livenessTimer = nullptr;
    bool m_livenessAsked = false;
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
