// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide proxy-selection rule for HTTP: "127.0.0.1" goes direct; every other host goes
// through the running core's mixed port on "localhost" while the proxy is switched on, and direct
// otherwise. Installed as the application proxy factory, so every HTTP client without a proxy of
// its own follows it (asked on the network thread); the direct clients never ask it.
#pragma once

#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>
#include <functional>
#include <mutex>

namespace ravik {

class TarnixHttpOverrides : public QNetworkProxyFactory {
public:
    // What the rule reads at every request: whether the proxy runs (the application state's run
    // time is set) and the core's mixed port (from the Clash configuration patch).
    struct State {
        bool running = false;
        int mixedPort = 7890;
    };
    using StateProvider = std::function<State()>;

    explicit TarnixHttpOverrides(StateProvider provider = {});

    // Safe from any thread: once it returns, the old provider is not called again.
    void setStateProvider(StateProvider provider);
    // A fixed state, for wiring before the global state exists and for tests.
    void setState(bool running, int mixedPort);

    // "DIRECT" or "PROXY localhost:<mixed port>". Logs the host (never the path or query), except
    // for 127.0.0.1.
    [[nodiscard]] QString handleFindProxy(const QUrl &url) const;

    // The rule's answer for URL requests; sockets and listening sockets that are not HTTP
    // requests (the core link's server among them) always go direct.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

    // "PROXY host:port" as an HTTP proxy; anything else as no proxy.
    [[nodiscard]] static QNetworkProxy proxyForAnswer(const QString &answer);

    // Makes the process instance the application proxy factory (Qt owns a small forwarder to it).
    static void install();
    static void uninstall();

private:
    [[nodiscard]] State state() const;

    // Held while the provider runs (on the network thread, while the window's thread may wire
    // or unwire it).
    mutable std::mutex m_providerMutex;
    StateProvider m_provider;
};

// The process-wide rule.
TarnixHttpOverrides &tarnixHttpOverrides();

} // namespace ravik
