// SPDX-License-Identifier: GPL-3.0-or-later
// App links: the links opened through the client's URL schemes. They reach the running client
// from its own command line or, forwarded by a second start, over a local socket that only the
// same user can reach; the link manager hands an "install-config" link's URL to its callback.
#pragma once

#include "state/shell.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

class QLocalServer;

namespace ravik {

// The URL schemes the client handles, in the order they are registered.
[[nodiscard]] const QStringList &appLinkSchemes();
// The arguments of a start that are links of one of the client's schemes.
[[nodiscard]] QStringList appLinksOf(const QStringList &arguments);
// The percent-decoded "url" parameter of a link whose host is "install-config" (any scheme).
[[nodiscard]] std::optional<QString> installConfigUrl(const QString &link);

// Where the running client listens for links: a socket in the user's runtime directory (or the
// home directory), named after the lock file, so each home directory has its own.
[[nodiscard]] QString appLinkSocketPath(const QString &lockFilePath);

// Hands links to the instance listening at `socketPath`; true when it took them. With no links
// the connection alone tells the running instance that another start came (it brings its window
// up). Waits at most `waitMs` for the connection and the write.
bool forwardAppLinks(const QString &socketPath, const QStringList &links, int waitMs = 1000);

// The stream of links: those given to this start and those other starts forward. Links that
// arrive while nobody listens are kept until the first listener comes.
class AppLinkSource : public QObject {
    Q_OBJECT
public:
    explicit AppLinkSource(QObject *parent = nullptr);
    ~AppLinkSource() override;

    // Listens for forwarded links; an earlier socket left by a run that ended is replaced (the
    // caller holds the single-instance lock, so no other instance owns it).
    bool listen(const QString &socketPath);
    // Stops listening and removes the socket; links from other starts are no longer taken.
    void stopListening();
    [[nodiscard]] QString socketPath() const { return m_socketPath; }

    void deliver(const QString &link);
    // Hands the kept links to `linkArrived` listeners; later links go to them at once.
    void open();
    void close() { m_open = false; }

    // Bounds of one forwarded message.
    static constexpr qsizetype maxMessageBytes = 64 * 1024;
    static constexpr int maxLinksPerMessage = 16;
    // A second start hands over its links at once: a peer is closed this long after it came,
    // and peers beyond the cap are closed as they come.
    static constexpr int peerDeadlineMs = 3000;
    static constexpr int maxPeers = 8;

Q_SIGNALS:
    void linkArrived(const QString &link);
    // Another start of the client connected (with links or none).
    void anotherStart();

private:
    void onConnection();

    QLocalServer *m_server = nullptr;
    QString m_socketPath;
    QStringList m_kept;
    bool m_open = false;
    int m_peers = 0;
};

// The process-wide link source, created on first use.
AppLinkSource &appLinkSource();

class DesktopLinkManager : public LinkManager {
public:
    explicit DesktopLinkManager(AppLinkSource &source);
    ~DesktopLinkManager() override;

    QCoro::Task<> initAppLinksListen(InstallConfig installConfig) override;
    // Drops the current subscription, if any.
    void destroy() override;

private:
    AppLinkSource &m_source;
    QMetaObject::Connection m_subscription;
};

} // namespace ravik
