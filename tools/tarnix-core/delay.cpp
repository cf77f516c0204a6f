// SPDX-License-Identifier: GPL-3.0-or-later
#include "delay.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>
#include <QTimerEvent>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

// Times one route by dialling through it, sending a GET and stopping the clock at the first answer
// line, or at an earlier point where the route allows no more. start() picks the path: a bare TCP
// connect, an immediate failure, or a Dialer whose tunnel onTunnel() takes over, with a TLS
// handshake first for https. Every outcome ends in done(), which reports once. One clock and one
// timer, both set in start(), cover the dial, the handshake and the answer together.
DelayProbe::DelayProbe(const Route &route, const QUrl &url, int timeoutMs, const HostsMap &hosts,
                       QObject *parent)
    : QObject(parent)
    , m_route(route)
    , m_url(url)
    , m_timeoutMs(timeoutMs)
    , m_hosts(hosts) {}

void DelayProbe::start() {
    m_clock.start();
    m_timerId = startTimer(m_timeoutMs);
    const QString scheme = m_url.scheme().toLower();
    const bool httpUrl =
        m_url.isValid() && !m_url.host().isEmpty() && (scheme == u"http" || scheme == u"https");

    // A refused route with no server or port falls through to the next check and yields -1.
    if (m_route.kind == Route::Kind::Refuse && !m_route.node.server.isEmpty() && m_route.node.port != 0) {
        // A node type this core cannot speak: the best it can tell is whether the server answers.
        auto *socket = new QTcpSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy);
        m_socket = socket;
        // A connect that takes under a millisecond reads as 0 and is raised to 1, so a success is
        // always positive.
        connect(socket, &QTcpSocket::connected, this,
                [this] { done(int(qMax<qint64>(1, m_clock.elapsed()))); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { done(-1); });
        socket->connectToHost(connectName(m_route.node.server, m_hosts), m_route.node.port);
        return;
    }
    if (!httpUrl || (m_route.kind != Route::Kind::Direct && m_route.kind != Route::Kind::Node)) {
        // Queued through the event loop, so that finished is not emitted while the caller is still
        // inside start().
        QTimer::singleShot(0, this, [this] { done(-1); });
        return;
    }
    Destination destination;
    const QString host = m_url.host().toLower();
    const QHostAddress address(host);
    if (address.isNull())
        destination.host = host;
    else
        destination.ip = address;
    destination.port = quint16(m_url.port(scheme == u"https" ? 443 : 80));
    m_dialer = new Dialer(m_route, destination, m_hosts, m_timeoutMs, true, this);
    connect(m_dialer, &Dialer::ready, this, &DelayProbe::onTunnel);
    connect(m_dialer, &Dialer::failed, this, [this] { done(-1); });
    m_dialer->start();
}

void DelayProbe::onTunnel() {
    // Asked before the dialer is let go, since the https branch below needs the answer.
    const bool nodeTls = m_dialer->nodeUsesTls();
    m_socket = m_dialer->takeSocket();
    // The probe becomes the parent, so the socket does not depend on the dialer, which is about to
    // be deleted.
    m_socket->setParent(this);
    m_dialer->deleteLater();
    m_dialer = nullptr;
    connect(m_socket, &QTcpSocket::readyRead, this, &DelayProbe::onAnswer);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { done(-1); });
    if (m_url.scheme().toLower() != u"https") {
        sendRequest();
        return;
    }
    if (nodeTls) {
        // TLS inside the node's own TLS is not available here: the tunnel through the node is
        // as far as this measurement reaches.
        done(int(qMax<qint64>(1, m_clock.elapsed())));
        return;
    }
    // The cast holds only if the dialer handed over a QSslSocket.
    auto *ssl = static_cast<QSslSocket *>(m_socket.data());
    // The certificate is checked against the URL's host, whatever address or node the socket was
    // connected to.
    ssl->setPeerVerifyName(m_url.host());
    connect(ssl, &QSslSocket::encrypted, this, &DelayProbe::sendRequest);
    ssl->startClientEncryption();
}

void DelayProbe::sendRequest() {
    QByteArray path = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (m_url.hasQuery())
        path += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = QUrl::toAce(m_url.host());
    if (host.isEmpty())
        host = m_url.host().toUtf8();
    // An IPv6 literal needs brackets, or its colons would run into the port: ::1 with port 8080
    // becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    // port() is -1 when the URL names none, so a default port is left out of the header.
    if (m_url.port() > 0)
        host += ':' + QByteArray::number(m_url.port());
    m_socket->write("GET " + path + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUser-Agent: TarnixCore\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

void DelayProbe::onAnswer() {
    // The first line may arrive in pieces, so they are gathered, up to 4096 bytes in total; a full
    // buffer without a line end counts as failure.
    m_answer += m_socket->read(4096 - m_answer.size());
    const qsizetype end = m_answer.indexOf("\r\n");
    if (end < 0) {
        if (m_answer.size() >= 4096)
            done(-1);
        return;
    }
    done(m_answer.startsWith("HTTP/") ? int(qMax<qint64>(1, m_clock.elapsed())) : -1);
}

void DelayProbe::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_timerId)
        done(-1);
}

void DelayProbe::done(int value) {
    if (m_done)
        return;
    // Set before the clean-up, so that a signal raised by abort() cannot report a second result.
    m_done = true;
    if (m_timerId)
        killTimer(std::exchange(m_timerId, 0));
    if (m_dialer) {
        // Deleted later because done() can be running inside the dialer's own failed signal.
        m_dialer->deleteLater();
        m_dialer = nullptr;
    }
    if (m_socket)
        m_socket->abort();
    Q_EMIT finished(value);
}

} // namespace ravik::tarnix
