// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper_server.h"

#include "corelink/system/socket_owner.h"
#include "start_request.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ravik::helper {

namespace {

using Status = QHttpServerResponse::StatusCode;

// Hands the HTTP layer only connections of the served user, a bounded number at a time, and
// cuts off a connection whose current request grows past the bound (before the HTTP layer has
// buffered more than that) or takes too long, and one left idle. A request is over once the HTTP
// layer commits its read transaction.
class BoundedTcpServer : public QTcpServer {
public:
    BoundedTcpServer(HelperServer::Limits limits, QObject *parent)
        : QTcpServer(parent)
        , m_limits(limits) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (m_open >= HelperServer::maxConnections ||
            ravik::socketOwners().peerOwner(*socket) != m_limits.userId) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++m_open;
        auto counted = std::make_shared<bool>(true);
        const auto release = [this, counted] {
            if (std::exchange(*counted, false))
                --m_open;
        };
        connect(socket, &QAbstractSocket::disconnected, this, release);
        connect(socket, &QObject::destroyed, this, release);

        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setInterval(m_limits.requestTimeout);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start();

        socket->setReadBufferSize(HelperServer::maxRequestBytes + 1);
        // Connected before the HTTP layer's own handler, so it sees each chunk first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, deadline, received = qint64(0)]() mutable {
            if (!socket->isTransactionStarted()) {
                received = 0;
                deadline->start(); // a new request: its own time from its first byte
            }
            received += socket->bytesAvailable();
            if (received > HelperServer::maxRequestBytes)
                QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
        });
        addPendingConnection(socket);
    }

private:
    HelperServer::Limits m_limits;
    int m_open = 0;
};

QHttpServerResponse plain(const char *text, Status status) {
    return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArray(text), status);
}

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name) {
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool hasHeader(const QHttpServerRequest &request, const QByteArray &name) {
    const auto headers = request.headers();
    return std::any_of(headers.cbegin(), headers.cend(), [&](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

HelperServer::HelperServer(QString handshake, QString coreDir, Limits limits, QObject *parent)
    : QObject(parent)
    , m_handshake(std::move(handshake))
    , m_coreDir(std::move(coreDir))
    , m_limits(limits) {
    m_http.route(QStringLiteral("/ping"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest &request) { return ping(request); });
    m_http.route(QStringLiteral("/start"), QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request) { return start(request); });
    m_http.route(QStringLiteral("/stop"), QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request) { return stop(request); });
}

HelperServer::~HelperServer() {
    stopCore();
}

quint16 HelperServer::listen(quint16 port) {
    auto *server = new BoundedTcpServer(m_limits, this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return 0;
    }
    m_port = server->serverPort();
    m_http.bind(server);
    return m_port;
}

bool HelperServer::isAcceptable(const QHttpServerRequest &request) const {
    if (hasHeader(request, QByteArrayLiteral("Origin")))
        return false;
    const QByteArray host = headerValue(request, QByteArrayLiteral("Host"));
    const QByteArray port = QByteArray::number(m_port);
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

QHttpServerResponse HelperServer::ping(const QHttpServerRequest &request) const {
    if (!isAcceptable(request))
        return plain("refused", Status::Forbidden);
    return QHttpServerResponse(QByteArrayLiteral("text/plain"), m_handshake.toUtf8(), Status::Ok);
}

QHttpServerResponse HelperServer::start(const QHttpServerRequest &request) {
    if (!isAcceptable(request))
        return plain("refused", Status::Forbidden);
    const StartRequest read = readStartRequest(request.body(), maxBodyBytes);
    switch (read.fault) {
    case StartRequest::Fault::none:
        break;
    case StartRequest::Fault::tooLarge:
        return plain("request too large", Status::PayloadTooLarge);
    case StartRequest::Fault::notObject:
        return plain("expected {\"path\": text, \"arg\": text}", Status::BadRequest);
    case StartRequest::Fault::notPort:
        return plain("the argument must be a port number", Status::BadRequest);
    }

    // The only program this helper ever starts is the core beside it; the request's path must
    // name that very file, and even then the helper starts its own copy of the path.
    const QString core =
        QFileInfo(QDir(m_coreDir).filePath(QStringLiteral("TarnixCore"))).canonicalFilePath();
    if (core.isEmpty())
        return plain("no core beside the helper", Status::InternalServerError);
    if (QFileInfo(read.path).canonicalFilePath() != core)
        return plain("only the core beside the helper can be started", Status::Forbidden);

    stopCore();
    m_core = std::make_unique<QProcess>();
    m_core->setProgram(core);
    m_core->setArguments({read.arg});
    m_core->setWorkingDirectory(m_coreDir);
    m_core->setStandardInputFile(QProcess::nullDevice());
    m_core->setStandardOutputFile(QProcess::nullDevice());
    m_core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The core must not outlive the helper that started it, and has a session of its own: a
    // terminal's signals to the helper's group do not end it behind the client's back.
    m_core->setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_core->start();
    if (!m_core->waitForStarted(5000)) {
        m_core.reset();
        return plain("the core did not start", Status::InternalServerError);
    }
    return QHttpServerResponse(Status::Ok);
}

QHttpServerResponse HelperServer::stop(const QHttpServerRequest &request) {
    if (!isAcceptable(request))
        return plain("refused", Status::Forbidden);
    stopCore();
    return QHttpServerResponse(Status::Ok);
}

void HelperServer::stopCore() {
    if (!m_core)
        return;
    if (m_core->state() != QProcess::NotRunning) {
        m_core->kill();
        m_core->waitForFinished(5000);
    }
    m_core.reset();
}

} // namespace ravik::helper
