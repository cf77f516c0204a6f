// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/service.h"

#include "corelink/system/helper_client.h"
#include "corelink/system/socket_owner.h"
#include "corelink/system/system.h"
#include "foundation/future.h"
#include "foundation/json_reader.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/utils.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace ravik {

Q_LOGGING_CATEGORY(lcCoreLink, "ravik.core.link")

namespace {

// A connection is read at most this much per turn of the event loop, and not at all while the
// event manager holds this many undelivered events, so that a flood of events from the core
// never starves the client's timers and input; the core's own buffer takes the rest.
constexpr qint64 readChunkBytes = 128 * 1024;
constexpr qint64 socketBufferBytes = 1024 * 1024;
constexpr qsizetype maxEventBacklog = 4096;
// What has arrived, at most a chunk: a read asked for a whole chunk would take a chunk's room
// for each reply of a hundred bytes, twice a second while the speeds are shown.
QByteArray readChunk(QTcpSocket *socket) {
    return socket->read(std::min(readChunkBytes, socket->bytesAvailable()));
}
// Refused connections are logged at most once in this time, with the count of the others.
constexpr qint64 refusedLogIntervalMs = 10'000;
constexpr int droppedLogIntervalMs = 1000;
// A line this long is parsed on a worker of the link's, as it comes: a profile or a proxy list of
// thousands of entries takes the parser about as long as the megabytes take to arrive, and the
// two then overlap.
constexpr qsizetype workerLineBytes = 64 * 1024;
// Workers for long lines: one waits for each connection's line still arriving, the others parse
// lines already whole.
constexpr int lineWorkers = 4;

// Calls the core answers from what it holds, without reading a profile: they get the light
// time-out, and an awaited one that runs out tells a hung core.
bool isLightCall(ActionMethod method) {
    switch (method) {
    case ActionMethod::getIsInit:
    case ActionMethod::changeProxy:
    case ActionMethod::getTraffic:
    case ActionMethod::getTotalTraffic:
    case ActionMethod::resetTraffic:
    case ActionMethod::closeConnections:
    case ActionMethod::getExternalProvider:
    case ActionMethod::startLog:
    case ActionMethod::stopLog:
    case ActionMethod::startListener:
    case ActionMethod::stopListener:
        return true;
    default:
        return false;
    }
}

QString methodText(ActionMethod method) {
    return QString::fromStdString(json::enumToJson(method));
}

// How long a core asked to end (SIGTERM) is given before it is killed.
constexpr auto terminateWait = 2s;

// Whether the process is stopped (by a signal or a tracer): it acts on no signal but a kill.
bool isStoppedProcess(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(512);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state == 'T' || state == 't';
}

} // namespace

// The last lines a directly started core wrote on its standard error, and how it ended: what the
// user reads when it ends before it has connected.
struct CoreRun {
    static constexpr int keptLines = 3;
    static constexpr qsizetype lineChars = 160;

    QStringList lines;
    QString partial;
    bool ended = false;
    bool crashed = false;
    int exitCode = 0;

    void take(const QString &text) {
        partial += text;
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        QStringList pieces = partial.split(breaks);
        partial = pieces.takeLast();
        // A line that never ends is kept in part only, so the memory it takes stays bounded.
        if (partial.size() > 4 * lineChars)
            partial.truncate(4 * lineChars);
        for (QString &piece : pieces) {
            if (!piece.trimmed().isEmpty())
                lines.append(std::move(piece));
        }
        if (lines.size() > keptLines)
            lines.remove(0, lines.size() - keptLines);
    }

    // The kept lines as they may be shown: control characters out (a terminal's colours), an
    // address's user and password and the values of keys that name a secret masked, each line cut.
    [[nodiscard]] QStringList lastLines() const {
        QStringList all = lines;
        if (!partial.trimmed().isEmpty())
            all.append(partial);
        if (all.size() > keptLines)
            all.remove(0, all.size() - keptLines);
        static const QRegularExpression escapes(
            QStringLiteral("\\x1b\\[[0-9;?]*[A-Za-z]|[\\x00-\\x08\\x0b-\\x1f\\x7f]"));
        static const QRegularExpression userInfo(QStringLiteral("://[^/\\s@]+@"));
        // "password: x", "uuid=x", "\"psk\":\"x\"": the key is kept, its value masked.
        static const QRegularExpression secretValue(
            QStringLiteral("\\b((?:pass(?:word|wd)?|secret|token|uuid|psk|private-key|auth(?:-str)?)") +
                QStringLiteral("\"?\\s*[:=]\\s*\"?)[^\\s,;\"}]+"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList shown;
        for (QString line : std::as_const(all)) {
            line.replace(escapes, QString());
            line.replace(QLatin1Char('\t'), QLatin1Char(' '));
            line.replace(userInfo, QStringLiteral("://***@"));
            line.replace(secretValue, QStringLiteral("\\1***"));
            line = line.trimmed();
            if (line.size() > lineChars)
                line = line.left(lineChars - 1) + QChar(0x2026);
            if (!line.isEmpty())
                shown.append(line);
        }
        return shown;
    }

    // How it ended, as the log says it.
    [[nodiscard]] QString endText() const {
        if (!crashed)
            return QStringLiteral("exit status %1").arg(exitCode);
        return QStringLiteral("signal ") + signalText();
    }

    [[nodiscard]] QString signalText() const {
        const char *name = ::sigabbrev_np(exitCode);
        return name ? QStringLiteral("%1 (SIG%2)").arg(exitCode).arg(QLatin1String(name))
                    : QString::number(exitCode);
    }

    // Why the start failed, in the user's words: an in-app message has room for the last line
    // alone; the log has the others.
    [[nodiscard]] QString reason() const {
        const AppLocalizations &texts = appLocalizations();
        QString why = crashed ? texts.core_exitedSignal(signalText())
                              : texts.core_exitedStatus(QString::number(exitCode));
        const QStringList last = lastLines();
        if (!last.isEmpty())
            why = texts.joinSentences(why, texts.core_lastOutput(last.last()));
        return why;
    }
};

// What a line says: a result, nothing to act on, or why it cannot be read.
struct ParsedLine {
    std::optional<ActionResult> result;
    QString error;
};

// The bytes of a long line on their way from its connection to the worker that parses them as
// they come. The line is read trimmed, as a short one is: blanks before its first byte are not
// handed on, and blanks at a piece's end wait for what follows them, which the line's end drops.
class LineStream {
public:
    // Bytes [from, to) of `bytes`, shared, not copied.
    void push(const QByteArray &bytes, qsizetype from, qsizetype to) {
        const char *const data = bytes.constData();
        if (!m_started) {
            while (from < to && isBlank(data[from]))
                ++from;
            if (from == to)
                return;
        }
        qsizetype content = to;
        while (content > from && isBlank(data[content - 1]))
            --content;
        const std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        if (content > from) {
            m_started = true;
            if (!m_blanks.isEmpty()) {
                const qsizetype held = m_blanks.size();
                m_pieces.push_back({std::exchange(m_blanks, {}), 0, held});
            }
            m_pieces.push_back({bytes, from, content});
        }
        m_blanks.append(data + content, to - content);
        m_ready.notify_one();
    }

    // The line is whole.
    void end() {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ready.notify_one();
    }

    // The line will never be whole (its connection or the link ends): the parse ends at once.
    // Nothing once the line has ended.
    void abort() {
        const std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        m_aborted = true;
        m_pieces.clear();
        m_ready.notify_one();
    }

    // The worker's side: the next piece, waiting for it; false at the line's end. The piece
    // before it is freed here, on the worker.
    bool next(std::string_view &piece) {
        Piece done;
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_pieces.empty() || m_ended; });
        done = std::exchange(m_taken, {});
        if (m_pieces.empty())
            return false;
        m_taken = std::move(m_pieces.front());
        m_pieces.pop_front();
        piece = std::string_view(m_taken.bytes.constData() + m_taken.from,
                                 std::size_t(m_taken.to - m_taken.from));
        return true;
    }

    // After the line's end: nothing but blanks came, or it was given up.
    [[nodiscard]] bool isEmpty() const {
        const std::lock_guard lock(m_mutex);
        return !m_started || m_aborted;
    }

private:
    struct Piece {
        QByteArray bytes;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    // What a trimmed line drops at its ends (the line breaks never reach it).
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Piece> m_pieces;
    Piece m_taken;
    QByteArray m_blanks;
    bool m_started = false;
    bool m_ended = false;
    bool m_aborted = false;
};

namespace {

ParsedLine readResult(Expected<Json> value) {
    if (!value)
        return {std::nullopt, value.error()};
    if (!value->is_object())
        return {};
    // The data can be a whole profile: it is taken out of the envelope, not copied from it, and the
    // envelope is read without it (an absent or null "data" reads as null either way).
    Json &envelope = value.value();
    Json data;
    if (const auto it = envelope.find("data"); it != envelope.end()) {
        data = std::move(it.value());
        it.value() = nullptr;
    }
    auto result = ActionResult::fromJson(envelope);
    if (!result)
        return {};
    ActionResult read = std::move(result).value();
    read.data = std::move(data);
    return {std::move(read), QString()};
}

ParsedLine parseLine(QByteArrayView line) {
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Strict UTF-8: the parser rejects invalid sequences inside strings.
    return readResult(readJson(trimmed));
}

ParsedLine parseStream(LineStream &stream) {
    Expected<Json> value = readJsonPieces([&stream](std::string_view &piece) { return stream.next(piece); });
    if (stream.isEmpty())
        return {};
    return readResult(std::move(value));
}

} // namespace

// A line read in its turn: parsed here, parsed by a worker, or what the end of a connection does.
struct QueuedLine {
    std::optional<ParsedLine> parsed;
    QPointer<QFutureWatcher<ParsedLine>> parsing;
    std::function<void()> action;
};

// Per-connection reading state, owned by its socket: the partial line, whether the last chunk
// ended in a CR, whether the current line is being skipped for its length, and whether a read
// of what is left is already scheduled.
class LineBuffer : public QObject {
public:
    using QObject::QObject;
    ~LineBuffer() override {
        if (stream)
            stream->abort();
    }
    [[nodiscard]] bool inLine() const { return !partial.isEmpty() || stream; }

    QByteArray partial;
    // A long line that its worker parses as it comes, in the place of `partial`; `lineBytes` of it
    // so far.
    std::shared_ptr<LineStream> stream;
    QPointer<QFutureWatcher<ParsedLine>> streamParse;
    qsizetype lineBytes = 0;
    bool lastWasCr = false;
    bool overlong = false;
    bool readScheduled = false;
};

CoreService::CoreService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_lineWorkers(new QThreadPool(this)) {
    m_lineWorkers->setMaxThreadCount(lineWorkers);
    if (m_options.corePath.isEmpty())
        m_options.corePath = appPath().corePath();
    if (!m_options.events)
        m_options.events = &coreEventManager();
    if (!m_options.owners)
        m_options.owners = &socketOwners();
    if (!m_options.userId)
        m_options.userId = currentUserId();
    connect(m_options.events, &CoreEventManager::delivered, this, &CoreService::resumeReading);
    m_options.lightReplyTimeout = std::min(m_options.lightReplyTimeout, m_options.replyTimeout);
    if (m_options.livenessInterval > 0ms) {
        m_livenessTimer = new QTimer(this);
        m_livenessTimer->setInterval(m_options.livenessInterval);
        connect(m_livenessTimer, &QTimer::timeout, this, &CoreService::checkLiveness);
    }
    if (!m_options.onFatal) {
        m_options.onFatal = [](const QString &why) {
            commonPrint().log(why, LogLevel::error);
            std::exit(1);
        };
    }
    bindServer();
}

CoreService::~CoreService() {
    // Every wait ends here, with nothing, while the link's members are still whole: a coroutine
    // left waiting on a link that is gone would never run again.
    m_destroyed = true;
    // A line still arriving never will: its worker ends, and every worker before the link does.
    for (const std::weak_ptr<LineStream> &arriving : m_streams)
        if (const std::shared_ptr<LineStream> stream = arriving.lock())
            stream->abort();
    m_lineWorkers->waitForDone();
    flushDropped();
    const auto pending = std::exchange(m_pending, {});
    for (auto reply : pending)
        reply.complete(nullptr);
    const auto waiters = std::exchange(m_connectionWaiters, {});
    for (auto waiter : waiters)
        waiter.complete(false);
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void CoreService::bindServer() {
    auto *server = new QTcpServer(this);
    QString lastError;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
            if (QTcpServer *old = std::exchange(m_server, server)) {
                old->close();
                old->deleteLater();
            }
            return;
        }
        lastError = server->errorString();
    }
    delete server;
    if (m_server) {
        commonPrint().log(QStringLiteral("core link: kept port %1, a new one could not be opened: %2")
                              .arg(m_server->serverPort())
                              .arg(lastError),
                          LogLevel::warning);
        return;
    }
    m_options.onFatal(QStringLiteral("core link: cannot listen on 127.0.0.1: ") + lastError);
}

bool CoreService::isCoreGone() const {
    return m_coreGone && !m_socket && !m_startPending;
}

quint16 CoreService::port() const {
    return m_server ? m_server->serverPort() : 0;
}

void CoreService::onNewConnection(QTcpServer *server) {
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        const bool live = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
        // Only the core we are starting may connect, and it runs as this user: any other
        // process can find the port and connect first. Everything else on the port is refused.
        QString refusal;
        if (m_destroyed || !m_startPending || live)
            refusal = QStringLiteral("no core start pending");
        else if (!isOwnUsers(*socket))
            refusal = QStringLiteral("not this user's");
        if (!refusal.isEmpty()) {
            logRefused(refusal, socket->peerPort());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adopt(socket);
    }
}

bool CoreService::isOwnUsers(const QTcpSocket &socket) const {
    const std::optional<uint> owner = m_options.owners->peerOwner(socket);
    return owner && owner == m_options.userId;
}

// A process that connects in a loop must not fill the log.
void CoreService::logRefused(const QString &why, quint16 port) {
    if (m_refusedLogged.isValid() && m_refusedLogged.elapsed() < refusedLogIntervalMs) {
        ++m_refusedUnlogged;
        return;
    }
    QString line = QStringLiteral("core link: refused a connection from port %1 (%2)").arg(port).arg(why);
    if (m_refusedUnlogged > 0)
        line += QStringLiteral("; %1 more refused before it").arg(m_refusedUnlogged);
    commonPrint().log(line, LogLevel::warning);
    m_refusedUnlogged = 0;
    m_refusedLogged.start();
}

// A core that writes garbage in a loop must not fill the log either: one line a second at most,
// with the number of lines it stands for.
void CoreService::logDropped(const QString &why) {
    if (!m_droppedTimer) {
        m_droppedTimer = new QTimer(this);
        m_droppedTimer->setSingleShot(true);
        m_droppedTimer->setInterval(droppedLogIntervalMs);
        connect(m_droppedTimer, &QTimer::timeout, this, &CoreService::flushDropped);
    }
    if (m_droppedTimer->isActive()) {
        ++m_droppedUnlogged;
        m_droppedLast = why;
        return;
    }
    commonPrint().log(QStringLiteral("core link: dropped a line: ") + why, LogLevel::warning);
    m_droppedTimer->start();
}

void CoreService::flushDropped() {
    if (m_droppedUnlogged == 0)
        return;
    commonPrint().log(QStringLiteral("core link: dropped %1 more lines that could not be read (the last: %2)")
                          .arg(m_droppedUnlogged)
                          .arg(m_droppedLast),
                      LogLevel::warning);
    m_droppedUnlogged = 0;
    m_droppedLast.clear();
    if (!m_destroyed)
        m_droppedTimer->start();
}

void CoreService::adopt(QTcpSocket *socket) {
    dropConnection();
    m_startPending = false;
    m_startedByHelper = false;
    m_coreGone = false;
    ++m_connections;
    m_socket = socket;
    m_unfinishedLine.invalidate();
    socket->setParent(this);
    socket->setReadBufferSize(socketBufferBytes);
    auto *buffer = new LineBuffer(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { readLines(socket, buffer); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, buffer] {
        // What is left is at most the socket's buffer: read it whole, the connection is over.
        while (socket->bytesAvailable() > 0)
            consume(buffer, readChunk(socket));
        if (buffer->stream)
            endStream(buffer);
        else if (!buffer->partial.isEmpty() && !buffer->overlong)
            handleLine(buffer->partial, &buffer->partial);
        buffer->partial.clear();
        // The end is told after the lines before it.
        if (socket == m_socket) {
            m_coreGone = true;
            afterLines([events = m_options.events] {
                events->sendEvent(CoreEvent{CoreEventType::crash, lostConnectionMessage});
            });
        } else
            afterLines([events = m_options.events] { events->sendStaleDisconnect(); });
        socket->deleteLater();
    });
    const auto waiters = std::exchange(m_connectionWaiters, {});
    for (auto waiter : waiters)
        waiter.complete(true);
    if (m_livenessTimer)
        m_livenessTimer->start();
    Q_EMIT connectionAdopted();
}

void CoreService::endStartingCore() {
    m_startPending = false;
    m_coreGone = !m_socket;
    if (QPointer<QProcess> launching = std::exchange(m_launching, nullptr);
        launching && launching->state() != QProcess::NotRunning)
        launching->kill();
    if (m_process) {
        // It has not connected, so it holds nothing of the client's: it is not asked to end.
        QPointer<QProcess> process = m_process;
        m_process.clear();
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    if (std::exchange(m_startedByHelper, false) && m_options.helper.stopCore)
        startTask(m_options.helper.stopCore());
    const auto waiters = std::exchange(m_connectionWaiters, {});
    for (auto waiter : waiters)
        waiter.complete(false);
    // The ended core may have connected already, its connection still queued on the port, or may
    // connect before its kill lands: the next start listens on a port it never knew, and closing
    // this one drops whatever it queued there.
    if (!m_destroyed && !m_socket)
        bindServer();
}

void CoreService::abandonStart() {
    if (m_socket || m_destroyed)
        return;
    if (m_startAbandoned)
        *m_startAbandoned = true;
    if (!m_startPending && !m_process)
        return;
    commonPrint().log(QStringLiteral("core link: the start of the core is given up before it connected"),
                      LogLevel::warning);
    endStartingCore();
}

void CoreService::dropConnection() {
    if (m_livenessTimer)
        m_livenessTimer->stop();
    QPointer<QTcpSocket> old = m_socket;
    m_socket.clear();
    if (old)
        old->disconnectFromHost();
}

void CoreService::readLines(QTcpSocket *socket, LineBuffer *buffer) {
    if (m_options.events->backlog() >= maxEventBacklog || !m_lines.empty()) {
        if (!m_paused.contains(buffer))
            m_paused.append(buffer);
        return;
    }
    const QByteArray chunk = readChunk(socket);
    consume(buffer, chunk);
    // Only a line still arriving may be the reply a call waits for: whole lines were events or
    // other calls' replies, and say nothing of the calls still waiting.
    if (!chunk.isEmpty() && socket == m_socket) {
        if (!buffer->inLine())
            m_unfinishedLine.invalidate();
        else
            m_unfinishedLine.start();
    }
    if (socket->bytesAvailable() > 0 && !buffer->readScheduled) {
        buffer->readScheduled = true;
        QTimer::singleShot(0, buffer, [this, socket, buffer] {
            buffer->readScheduled = false;
            readLines(socket, buffer);
        });
    }
}

void CoreService::resumeReading() {
    if (m_paused.isEmpty() || m_options.events->backlog() >= maxEventBacklog || !m_lines.empty())
        return;
    const auto paused = std::exchange(m_paused, {});
    for (const QPointer<LineBuffer> &buffer : paused) {
        if (buffer)
            readLines(static_cast<QTcpSocket *>(buffer->parent()), buffer);
    }
}

void CoreService::consume(LineBuffer *buffer, const QByteArray &chunk) {
    m_bytesRead += quint64(chunk.size());
    const char *const bytes = chunk.constData();
    const qsizetype size = chunk.size();
    // The next LF and CR at or after where the search is; each is looked for again only once
    // passed, so a chunk is searched once for each, however many lines it holds.
    const auto next = [bytes, size](char c, qsizetype from) -> qsizetype {
        const void *found = std::memchr(bytes + from, c, std::size_t(size - from));
        return found ? static_cast<const char *>(found) - bytes : size;
    };
    qsizetype nextLf = -1;
    qsizetype nextCr = -1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (nextLf < i)
            nextLf = next('\n', i);
        if (nextCr < i)
            nextCr = next('\r', i);
        i = std::min(nextLf, nextCr);
        if (i == size)
            break;
        const char c = bytes[i];
        if (c == '\n' && i == 0 && buffer->lastWasCr && buffer->partial.isEmpty()) {
            start = 1; // the LF of a CRLF split across two chunks
            buffer->lastWasCr = false;
            continue;
        }
        const QByteArrayView piece(chunk.constData() + start, i - start);
        if (buffer->stream) {
            buffer->stream->push(chunk, start, i);
            endStream(buffer);
        } else if (!buffer->overlong) {
            if (buffer->partial.isEmpty()) {
                handleLine(piece);
            } else {
                buffer->partial.append(piece);
                handleLine(buffer->partial, &buffer->partial);
            }
        }
        buffer->partial.clear();
        buffer->overlong = false;
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
        buffer->lastWasCr = (c == '\r' && i == size - 1);
    }
    if (start < chunk.size()) {
        buffer->lastWasCr = false;
        if (!buffer->overlong) {
            if (buffer->stream)
                buffer->lineBytes += chunk.size() - start;
            else
                buffer->partial.append(chunk.constData() + start, chunk.size() - start);
            const qsizetype lineBytes = buffer->stream ? buffer->lineBytes : buffer->partial.size();
            if (lineBytes > m_options.maxLineBytes) {
                logDropped(QStringLiteral("longer than %1 bytes").arg(m_options.maxLineBytes));
                buffer->partial.clear();
                if (const std::shared_ptr<LineStream> stream = std::exchange(buffer->stream, {})) {
                    stream->abort();
                    if (buffer->streamParse)
                        buffer->streamParse->deleteLater();
                }
                buffer->overlong = true;
            } else if (buffer->stream) {
                buffer->stream->push(chunk, start, chunk.size());
            } else if (buffer->partial.size() >= workerLineBytes) {
                // Long enough to be parsed as it comes, from here on.
                auto stream = std::make_shared<LineStream>();
                buffer->lineBytes = buffer->partial.size();
                stream->push(buffer->partial, 0, buffer->partial.size());
                buffer->partial = QByteArray();
                buffer->streamParse = parseAside(stream);
                std::erase_if(m_streams, [](const std::weak_ptr<LineStream> &old) { return old.expired(); });
                m_streams.push_back(stream);
                buffer->stream = std::move(stream);
            }
        }
    }
}

QFutureWatcher<ParsedLine> *CoreService::parseAside(std::shared_ptr<LineStream> stream) {
    auto *watcher = new QFutureWatcher<ParsedLine>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &CoreService::drainLines);
    watcher->setFuture(
        QtConcurrent::run(m_lineWorkers, [stream = std::move(stream)] { return parseStream(*stream); }));
    return watcher;
}

void CoreService::endStream(LineBuffer *buffer) {
    const std::shared_ptr<LineStream> stream = std::exchange(buffer->stream, {});
    stream->end();
    auto queued = std::make_unique<QueuedLine>();
    queued->parsing = buffer->streamParse;
    m_lines.push_back(std::move(queued));
    // Ended early (not JSON, or nested too deep): its end has come and gone before its turn.
    if (buffer->streamParse && buffer->streamParse->isFinished())
        QTimer::singleShot(0, this, &CoreService::drainLines);
    buffer->streamParse.clear();
    buffer->lineBytes = 0;
}

// A long line is parsed by a worker; the lines after it wait for it, so that replies and events
// are handled in the order the core sent them.
void CoreService::handleLine(QByteArrayView line, QByteArray *owner) {
    const bool aside = line.size() >= workerLineBytes;
    if (!aside && m_lines.empty()) {
        deliverLine(parseLine(line));
        return;
    }
    auto queued = std::make_unique<QueuedLine>();
    if (aside) {
        // The partial line that holds it is handed over, not copied.
        const QByteArray whole = owner ? std::exchange(*owner, QByteArray()) : line.toByteArray();
        auto stream = std::make_shared<LineStream>();
        stream->push(whole, 0, whole.size());
        stream->end();
        queued->parsing = parseAside(std::move(stream));
    } else {
        queued->parsed = parseLine(line);
    }
    m_lines.push_back(std::move(queued));
}

void CoreService::afterLines(std::function<void()> action) {
    if (m_lines.empty()) {
        action();
        return;
    }
    auto queued = std::make_unique<QueuedLine>();
    queued->action = std::move(action);
    m_lines.push_back(std::move(queued));
}

void CoreService::drainLines() {
    while (!m_lines.empty()) {
        QueuedLine &front = *m_lines.front();
        if (front.parsing) {
            if (!front.parsing->isFinished())
                return; // its own end drains the rest
            front.parsed = front.parsing->future().takeResult();
            front.parsing->deleteLater();
            front.parsing.clear();
        }
        const std::unique_ptr<QueuedLine> next = std::move(m_lines.front());
        m_lines.pop_front();
        if (next->action)
            next->action();
        else if (next->parsed)
            deliverLine(std::move(*next->parsed));
    }
    resumeReading();
}

void CoreService::deliverLine(ParsedLine parsed) {
    if (!parsed.error.isEmpty())
        logDropped(parsed.error);
    else if (parsed.result)
        handleResult(std::move(*parsed.result));
}

void CoreService::handleResult(ActionResult result) {
    if (result.id && result.id->isEmpty()) {
        if (auto event = CoreEvent::fromJson(result.data))
            m_options.events->sendEvent(*event);
        return;
    }
    if (!result.id)
        return;
    // The waiting coroutine goes on from the event loop, not from inside the socket's reading.
    if (m_pending.contains(*result.id)) {
        QTimer::singleShot(0, this,
                           [reply = m_pending.value(*result.id),
                            result = std::make_shared<ActionResult>(std::move(result))]() mutable {
                               reply.complete(std::move(result));
                           });
    }
}

QCoro::Task<bool> CoreService::waitForConnection(std::chrono::milliseconds limit) {
    if (m_socket)
        co_return true;
    if (m_destroyed)
        co_return false;
    Completer<bool> adopted;
    m_connectionWaiters.append(adopted);
    QTimer::singleShot(limit, this, [adopted]() mutable { adopted.complete(false); });
    const QPointer<CoreService> self(this);
    const bool connected = co_await adopted.wait();
    if (self)
        self->m_connectionWaiters.removeIf(
            [&adopted](const Completer<bool> &c) { return c.sameAs(adopted); });
    co_return connected &&self && self->m_socket;
}

QCoro::Task<std::optional<ActionResult>> CoreService::invoke(ActionMethod method, Json data) {
    co_return co_await call(method, std::move(data), true);
}

QCoro::Task<std::optional<ActionResult>> CoreService::call(ActionMethod method, Json data, bool judged) {
    const bool light = isLightCall(method);
    const auto timeout = method == ActionMethod::asyncTestDelay ? m_options.delayTimeout
                         : light                                ? m_options.lightReplyTimeout
                                                                : m_options.replyTimeout;
    if (m_destroyed)
        co_return std::nullopt;
    if (isCoreGone()) {
        commonPrint().log(QStringLiteral("Invoke pre ") + QString::fromStdString(json::enumToJson(method)) +
                              QStringLiteral(" no core is running"),
                          LogLevel::error);
        co_return std::nullopt;
    }
    if (!m_socket) {
        const QPointer<CoreService> self(this);
        const std::shared_ptr<bool> abandoned = m_startAbandoned;
        const bool connected = co_await waitForConnection(m_options.connectionWait);
        if (!self)
            co_return std::nullopt;
        if (!connected) {
            // The wait ends early when the start it waited for ended: that is its reason, not time.
            QString why;
            if (m_destroyed)
                why = QStringLiteral("the core link was shut down");
            else if ((abandoned && *abandoned) || (m_startAbandoned && *m_startAbandoned))
                why = QStringLiteral("the start of the core was given up");
            else if (isCoreGone())
                why = QStringLiteral("the core ended before it connected");
            else
                why = QStringLiteral("timeout no connection from the core within %1 ms")
                          .arg(m_options.connectionWait.count());
            commonPrint().log(QStringLiteral("Invoke pre ") +
                                  QString::fromStdString(json::enumToJson(method)) + u' ' + why,
                              LogLevel::error);
            co_return std::nullopt;
        }
    }
    const QString id = QString::fromStdString(json::enumToJson(method)) + u'#' + utils().id();
    Completer<std::shared_ptr<ActionResult>> reply;
    m_pending.insert(id, reply);

    const Action action{method, std::move(data), id};
    QByteArray line = QByteArray::fromStdString(action.toJson().dump());
    line.append('\n');
    // Only a call that went out on a live connection can tell whether the core answers.
    QPointer<QTcpSocket> sentOn;
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(line);
        m_socket->flush(); // out now, not on the next turn of the event loop
        sentOn = m_socket;
    }
    const quint64 readBefore = m_bytesRead;
    QElapsedTimer sinceSent;
    sinceSent.start();

    // The time-out holds the completion, and with it the reply once one came: it goes as soon as
    // the wait ends, so an answered call keeps nothing for the rest of its time-out. It is a
    // time-out of silence: while the core's bytes come, it starts again from the last.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    auto ranOut = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, this,
            [this, timer, reply, ranOut, sentOn, sinceSent, timeout]() mutable {
                const std::chrono::milliseconds left = replyWaitLeft(sentOn, sinceSent, timeout);
                if (left > 0ms) {
                    timer->start(left);
                    return;
                }
                *ranOut = true;
                reply.complete(nullptr);
            });
    timer->start(timeout);

    // The link may be gone when the wait ends (it ends every wait on its way out).
    const QPointer<CoreService> self(this);
    const std::shared_ptr<ActionResult> answer = co_await reply.wait();
    // This wait is the reply's only reader: it is taken, not copied.
    std::optional<ActionResult> result;
    if (answer)
        result = std::move(*answer);
    if (self) {
        self->m_pending.remove(id);
        // Possibly inside its own time-out signal.
        timer->deleteLater();
        // A reply that is not read yet, or a long line still parsed, is the core answering.
        if (!answer && *ranOut && judged && light && self->m_livenessTimer && sentOn &&
            sentOn == self->m_socket && self->m_bytesRead == readBefore && self->m_lines.empty() &&
            self->m_paused.isEmpty() && sentOn->bytesAvailable() == 0)
            self->abandonHungCore(method);
    }
    co_return result;
}

std::chrono::milliseconds CoreService::replyWaitLeft(const QTcpSocket *sentOn, const QElapsedTimer &sinceSent,
                                                     std::chrono::milliseconds timeout) const {
    const std::chrono::milliseconds waited(sinceSent.elapsed());
    const std::chrono::milliseconds wholeLeft = replyWaitBound * timeout - waited;
    if (!sentOn || sentOn != m_socket.data() || wholeLeft <= 0ms)
        return 0ms;
    // What the link read and has not handled yet (a long line parsed aside, reading held back for
    // the events, bytes not read yet) may hold the reply.
    if (!m_lines.empty() || !m_paused.isEmpty() || sentOn->bytesAvailable() > 0)
        return std::min(timeout, wholeLeft);
    if (!m_unfinishedLine.isValid())
        return 0ms;
    const std::chrono::milliseconds silent(m_unfinishedLine.elapsed());
    if (silent >= waited) // nothing of an unfinished line came since the call went out
        return 0ms;
    return silent < timeout ? std::min(timeout - silent, wholeLeft) : 0ms;
}

void CoreService::invokeDetached(ActionMethod method, Json data) {
    // Nobody reads the answer, and the core need not send one: its absence tells nothing.
    [](CoreService *self, ActionMethod m, Json d) -> QCoro::Task<void> {
        co_await self->call(m, std::move(d), false);
    }(this, method, std::move(data));
}

void CoreService::checkLiveness() {
    // A core that sent something since the last look is not asked.
    const bool heard = std::exchange(m_bytesAtCheck, m_bytesRead) != m_bytesRead;
    if (heard || m_livenessAsked || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_livenessAsked = true;
    [](QPointer<CoreService> self) -> QCoro::Task<void> {
        auto asking = self->invoke(ActionMethod::getIsInit, nullptr);
        co_await asking;
        if (self) {
            self->m_livenessAsked = false;
            // Its own answer says nothing of the next look.
            self->m_bytesAtCheck = self->m_bytesRead;
        }
    }(this);
}

void CoreService::abandonHungCore(ActionMethod method) {
    commonPrint().log(QStringLiteral("core link: the core did not answer %1 within %2 ms and sent nothing "
                                     "else; it is taken as hung")
                          .arg(methodText(method))
                          .arg(m_options.lightReplyTimeout.count()),
                      LogLevel::error);
    // Told as the core's end, before the end of its connection, which is then an older one's.
    afterLines([events = m_options.events] {
        events->sendEvent(CoreEvent{CoreEventType::crash, hungCoreMessage});
    });
    QPointer<QTcpSocket> hung = m_socket;
    dropConnection();
    m_coreGone = true;
    if (hung)
        hung->abort();
    // Nothing will answer the calls still waiting: they end now, not at their own time-outs.
    const auto pending = m_pending;
    for (auto reply : pending)
        reply.complete(nullptr);
}

QCoro::Task<QString> CoreService::preload() {
    co_return co_await start();
}

QCoro::Task<QString> CoreService::start() {
    // A stop may give this start up at any of its waits; from then on it starts nothing more.
    const auto abandoned = std::make_shared<bool>(false);
    m_startAbandoned = abandoned;
    if (m_process)
        co_await shutdown();
    if (m_destroyed)
        co_return QStringLiteral("the core link has been shut down");
    if (*abandoned)
        co_return QString::fromLatin1(startGivenUpText);
    const QString arg = QString::number(port());
    m_coreGone = false;

    bool helperRuns = false;
    if (m_options.helper.isRunning && m_options.helper.startCore)
        helperRuns = co_await m_options.helper.isRunning();
    if (*abandoned) {
        m_coreGone = !m_socket;
        co_return QString::fromLatin1(startGivenUpText);
    }
    if (helperRuns) {
        m_startPending = true;
        m_startedByHelper = true;
        const bool taken = co_await m_options.helper.startCore(arg);
        if (*abandoned) {
            // Given up while the helper started it: the helper ends it again.
            if (taken && m_options.helper.stopCore)
                startTask(m_options.helper.stopCore());
            co_return QString::fromLatin1(startGivenUpText);
        }
        if (taken)
            co_return QString();
        m_startPending = false;
        m_startedByHelper = false;
    }

    // A missing or unrunnable program is said in words, with the place it was looked for.
    const QFileInfo program(m_options.corePath);
    if (!program.isFile() || !program.isExecutable()) {
        m_coreGone = true;
        commonPrint().log(QStringLiteral("cannot start the core: %1 is %2")
                              .arg(m_options.corePath, program.exists()
                                                           ? QStringLiteral("not an executable file")
                                                           : QStringLiteral("missing")),
                          LogLevel::error);
        co_return appLocalizations().core_cannotStart(QDir::toNativeSeparators(m_options.corePath));
    }

    auto *process = new QProcess(this);
    process->setProgram(m_options.corePath);
    process->setArguments({arg});
    // The core has a session of its own: a terminal's Ctrl+C or hang-up reaches the client alone,
    // which then ends the core on its way out, instead of the core dying beside it and its end
    // read as a crash. It does not outlive the client either, whatever road the client leaves by
    // (the thread that starts it lives as long as the process): it is killed, not asked, as a
    // stopped or hung core would never act on a terminate signal.
    process->setChildProcessModifier([parent = ::getpid()] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    auto run = std::make_shared<CoreRun>();
    connect(process, &QProcess::readyReadStandardOutput, process,
            [process] { process->readAllStandardOutput(); });
    connect(process, &QProcess::readyReadStandardError, process, [process, run] {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(process->readAllStandardError());
        if (!decoder.hasError() && !text.isEmpty()) {
            commonPrint().log(text, LogLevel::warning);
            run->take(text);
        }
    });
    // A core that ends while its start waits for it ends the wait: it will not connect.
    connect(process, &QProcess::finished, this, [this, process, run](int code, QProcess::ExitStatus status) {
        run->ended = true;
        run->crashed = status == QProcess::CrashExit;
        run->exitCode = code;
        // One the client stopped itself is no longer held.
        if (process != m_process)
            return;
        commonPrint().log(QStringLiteral("the core ended: ") + run->endText(), LogLevel::warning);
        if (m_startPending && !m_socket) {
            const auto waiters = std::exchange(m_connectionWaiters, {});
            for (auto waiter : waiters)
                waiter.complete(false);
        }
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    m_startPending = true;
    process->start();
    m_launching = process;
    const QPointer<QProcess> launched(process);
    const bool started = co_await qCoro(process).waitForStarted(5s);
    if (m_launching == launched)
        m_launching.clear();
    if (*abandoned) {
        // Ended already when the start was given up, and gone once it finished.
        if (launched && launched->state() != QProcess::NotRunning)
            launched->kill();
        else if (launched)
            launched->deleteLater();
        co_return QString::fromLatin1(startGivenUpText);
    }
    if (!started) {
        m_startPending = false;
        m_coreGone = true;
        commonPrint().log(
            QStringLiteral("cannot start the core %1: %2").arg(m_options.corePath, process->errorString()),
            LogLevel::error);
        process->deleteLater();
        co_return appLocalizations().core_cannotStart(QDir::toNativeSeparators(m_options.corePath));
    }
    m_process = process;
    // It may have ended already, before its end could reach the handler above as the held one.
    if (!m_socket && !run->ended) {
        const bool connected = co_await waitForConnection(m_options.firstConnectLimit);
        if (*abandoned)
            co_return QString::fromLatin1(startGivenUpText);
        if (!connected && !run->ended) {
            commonPrint().log(QStringLiteral("the core did not connect within %1 ms; it is ended")
                                  .arg(m_options.firstConnectLimit.count()),
                              LogLevel::error);
            // A core that comes later is not taken: nothing set it up, and the start has told the
            // user it failed.
            endStartingCore();
            co_return appLocalizations().core_noConnection(
                QString::number((m_options.firstConnectLimit.count() + 999) / 1000));
        }
    }
    if (run->ended && !m_socket) {
        // Nothing can connect for this start any more; the next start begins afresh.
        m_startPending = false;
        m_coreGone = true;
        const QStringList last = run->lastLines();
        commonPrint().log(
            QStringLiteral("the core ended before it connected: ") + run->endText() +
                (last.isEmpty() ? QString() : QStringLiteral("; its last output: ") + last.join(u" | ")),
            LogLevel::error);
        co_return run->reason();
    }
    co_return QString();
}

QCoro::Task<bool> CoreService::shutdown() {
    dropConnection();
    m_startPending = false;
    m_coreGone = true;
    for (auto reply : std::as_const(m_pending))
        reply.complete(nullptr);
    if (m_options.helper.stopCore)
        co_await m_options.helper.stopCore();
    if (m_process) {
        QPointer<QProcess> process = m_process;
        m_process.clear();
        if (process->state() != QProcess::NotRunning) {
            // A stopped core would act on the terminate signal only once continued: it is killed.
            const pid_t pid = pid_t(process->processId());
            if (isStoppedProcess(pid)) {
                process->kill();
                co_return true;
            }
            ::kill(pid, SIGTERM);
            // A core that ignores the terminate signal, or stops meanwhile, is killed once the
            // wait is over; the wait is counted in time, not in turns of a loaded event loop.
            // (The process object deletes itself when it finishes, so it is watched through its
            // guard.)
            const QDeadlineTimer patience(terminateWait);
            while (process && process->state() != QProcess::NotRunning && !patience.hasExpired() &&
                   !isStoppedProcess(pid))
                co_await QCoro::sleepFor(50ms);
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        }
    }
    co_return true;
}

void CoreService::killCore() {
    m_startPending = false;
    m_coreGone = true;
    if (m_startAbandoned)
        *m_startAbandoned = true;
    m_process.clear();
    // Every core this link started that still runs: the one held, one being started, and one
    // being asked to end.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (process->state() == QProcess::NotRunning)
            continue;
        commonPrint().log(
            QStringLiteral("core link: the core (process %1) is killed").arg(process->processId()),
            LogLevel::warning);
        process->kill();
    }
}

QCoro::Task<bool> CoreService::destroy() {
    // The root's disposal and the exit path both end the core: only the first call does it.
    if (m_destroying)
        co_return true;
    m_destroying = true;
    // A start under way takes nothing more, and a core it is starting (not held yet) is killed
    // with whatever the shut-down left: it has not connected, so it holds nothing of the client's.
    if (m_startAbandoned)
        *m_startAbandoned = true;
    co_await shutdown();
    m_destroyed = true;
    killCore();
    if (m_server)
        m_server->close();
    co_return true;
}

CoreService &coreService() {
    static auto *instance = [] {
        CoreService::Options options;
        // A hung core is found within about ten seconds: every application's traffic waits on it.
        options.livenessInterval = 5s;
        options.helper.isRunning = []() -> QCoro::Task<bool> {
            const Expected<bool> running = co_await ravik::system().checkIsAdmin();
            co_return running.hasValue() && running.value();
        };
        options.helper.startCore = [](QString arg) -> QCoro::Task<bool> {
            const bool started = co_await helperClient().startCoreByHelper(arg);
            co_return started;
        };
        options.helper.stopCore = []() -> QCoro::Task<void> { co_await helperClient().stopCoreByHelper(); };
        return new CoreService(options);
    }();
    return *instance;
}

} // namespace ravik
