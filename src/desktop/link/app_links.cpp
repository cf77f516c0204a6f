// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/link/app_links.h"

#include "foundation/print.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace ravik {

// Picks the client's own links out of a start's arguments, passes them over a local socket to the
// instance already running, and there hands install links to a callback. The sending side writes
// newline-terminated UTF-8 links and disconnects; the receiving side splits them again under the
// same bounds. Received links go through deliver, which keeps them until open is called and emits
// them directly afterwards. The manager therefore connects its callback before it calls open, so
// that the kept links find a listener.
const QStringList &appLinkSchemes() {
    static const QStringList schemes{QStringLiteral("clash"), QStringLiteral("clashmeta"),
                                     QStringLiteral("tarnix")};
    return schemes;
}

QStringList appLinksOf(const QStringList &arguments) {
    QStringList links;
    for (const QString &argument : arguments) {
        // Strict parsing refuses malformed text instead of mending it. An argument without a
        // scheme, such as an option or a plain path, has an empty scheme and matches nothing in
        // the list.
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && appLinkSchemes().contains(url.scheme().toLower()))
            links.append(argument);
    }
    return links;
}

std::optional<QString> installConfigUrl(const QString &link) {
    const QUrl url(link);
    if (!url.isValid() || url.host() != u"install-config")
        return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url")))
        return std::nullopt;
    return query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
}

QString appLinkSocketPath(const QString &lockFilePath) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QFileInfo(lockFilePath).absolutePath();
    // Hashing the lock file's path gives each lock file its own socket name. Twelve hex digits, 48
    // bits of the hash, keep the name short, since Unix limits a socket path to about a hundred
    // bytes.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(lockFilePath), QCryptographicHash::Sha256);
    return dir + QStringLiteral("/raVIK-") + QString::fromLatin1(key.toHex().left(12)) +
           QStringLiteral(".sock");
}

bool forwardAppLinks(const QString &socketPath, const QStringList &links, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(waitMs))
        return false;
    QByteArray message;
    // Links past the sixteenth are dropped here, because the receiver cuts off a peer that sends
    // more. The newline ends a link; the receiver holds back text that has none yet.
    for (const QString &link : links.mid(0, AppLinkSource::maxLinksPerMessage))
        message += link.toUtf8() + '\n';
    if (message.size() > AppLinkSource::maxMessageBytes)
        return false;
    if (!message.isEmpty()) {
        socket.write(message);
        if (!socket.waitForBytesWritten(waitMs))
            return false;
    }
    socket.disconnectFromServer();
    // The disconnect may already be complete, and Qt does not allow waiting on an unconnected
    // socket.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
    return true;
}

AppLinkSource::AppLinkSource(QObject *parent)
    : QObject(parent) {}

AppLinkSource::~AppLinkSource() {
    if (m_server)
        m_server->close();
}

void AppLinkSource::stopListening() {
    if (!m_server)
        return;
    // Closing a listening server removes its socket file.
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

bool AppLinkSource::listen(const QString &socketPath) {
    if (m_server && m_server->isListening())
        return true;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        commonPrint().log(QStringLiteral("app links: no socket for links from other starts"),
                          LogLevel::warning);
        return false;
    }
    m_socketPath = socketPath;
    connect(m_server, &QLocalServer::newConnection, this, &AppLinkSource::onConnection);
    return true;
}

void AppLinkSource::onConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_peers >= maxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_peers;
        Q_EMIT anotherStart();
        // Counting down on destruction, not on disconnect, gives the slot back exactly once
        // however the connection ends.
        connect(socket, &QObject::destroyed, this, [this] { --m_peers; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as its context the timer dies with the socket, so the lambda never runs
        // on a deleted one.
        QTimer::singleShot(peerDeadlineMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Shared by the calls of the lambda below, as one message can arrive in several pieces and
        // the link count runs over the whole connection.
        auto buffer = std::make_shared<QByteArray>();
        auto links = std::make_shared<int>(0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, links] {
            buffer->append(socket->readAll());
            if (buffer->size() > maxMessageBytes) {
                commonPrint().log(QStringLiteral("app links: a forwarded message was too long"),
                                  LogLevel::warning);
                buffer->clear();
                socket->abort();
                return;
            }
            // Takes out each complete line: with "a\nb" in the buffer, a is delivered and b waits
            // for its newline.
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QString link = QString::fromUtf8(buffer->left(end)).trimmed();
                buffer->remove(0, end + 1);
                if (link.isEmpty())
                    continue;
                if (++*links > maxLinksPerMessage) {
                    socket->abort();
                    return;
                }
                deliver(link);
            }
        });
    }
}

void AppLinkSource::deliver(const QString &link) {
    if (!m_open) {
        if (m_kept.size() < maxLinksPerMessage)
            m_kept.append(link);
        return;
    }
    Q_EMIT linkArrived(link);
}

void AppLinkSource::open() {
    m_open = true;
    // The list is emptied before the signals go out, so a listener that calls back into this
    // object cannot change the list being walked.
    const QStringList kept = std::exchange(m_kept, {});
    for (const QString &link : kept)
        Q_EMIT linkArrived(link);
}

AppLinkSource &appLinkSource() {
    static AppLinkSource *source = new AppLinkSource();
    return *source;
}

DesktopLinkManager::DesktopLinkManager(AppLinkSource &source)
    : m_source(source) {}

DesktopLinkManager::~DesktopLinkManager() {
    destroy();
}

void DesktopLinkManager::destroy() {
    if (m_subscription)
        QObject::disconnect(m_subscription);
    m_subscription = {};
}

QCoro::Task<> DesktopLinkManager::initAppLinksListen(InstallConfig installConfig) {
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    // Dropping the earlier subscription first keeps a second call from running two callbacks for
    // each link.
    destroy();
    m_subscription =
        QObject::connect(&m_source, &AppLinkSource::linkArrived, &m_source,
                         [installConfig = std::move(installConfig)](const QString &link) {
                             // Only the host is logged, so the URL carried in the link's query
                             // stays out of this line.
                             commonPrint().log(QStringLiteral("onAppLink: ") + QUrl(link).host());
                             if (const std::optional<QString> url = installConfigUrl(link))
                                 installConfig(*url);
                         });
    m_source.open();
    co_return;
}

} // namespace ravik
