// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/http_overrides.h"

#include "foundation/print.h"

#include <QNetworkProxy>

namespace ravik {

TarnixHttpOverrides::TarnixHttpOverrides(StateProvider provider)
    : m_provider(std::move(provider)) {}

void TarnixHttpOverrides::setStateProvider(StateProvider provider) {
    // `state()` holds the same lock while it calls the provider, so this waits for a running call
    // to end before the old provider is replaced.
    const std::lock_guard lock(m_providerMutex);
    m_provider = std::move(provider);
}

void TarnixHttpOverrides::setState(bool running, int mixedPort) {
    setStateProvider([state = State{running, mixedPort}] { return state; });
}

TarnixHttpOverrides::State TarnixHttpOverrides::state() const {
    // The provider runs under a lock that is not recursive, so it must not call back into this
    // object's `setState`, `setStateProvider` or `handleFindProxy`. Without a provider the default
    // state is not running, which means direct.
    const std::lock_guard lock(m_providerMutex);
    return m_provider ? m_provider() : State{};
}

QString TarnixHttpOverrides::handleFindProxy(const QUrl &url) const {
    const QString host = url.host();
    // Compares the host's text exactly: "localhost" does not match and follows the running state
    // like other hosts.
    if (host == u"127.0.0.1")
        return QStringLiteral("DIRECT");
    const State state = this->state();
    commonPrint().log(QStringLiteral("find %1 proxy:%2").arg(host, state.running ? u"true" : u"false"));
    if (state.running)
        return QStringLiteral("PROXY localhost:") + QString::number(state.mixedPort);
    return QStringLiteral("DIRECT");
}

QList<QNetworkProxy> TarnixHttpOverrides::queryProxy(const QNetworkProxyQuery &query) {
    // `NoProxy` is named outright because a default-constructed `QNetworkProxy` means the
    // application's default proxy, not a direct connection.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxyForAnswer(handleFindProxy(query.url()))};
}

QNetworkProxy TarnixHttpOverrides::proxyForAnswer(const QString &answer) {
    static const QString prefix = QStringLiteral("PROXY ");
    if (!answer.startsWith(prefix))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString target = answer.mid(prefix.size()).trimmed();
    const qsizetype colon = target.lastIndexOf(u':');
    bool ok = false;
    // For "PROXY localhost:7890" the colon is at 9 and the port is 7890. With no colon, or nothing
    // before it, `ok` stays false and the answer means no proxy.
    const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&ok) : 0;
    // The range is checked before the cast to 16 bits, which would turn 65536 into 0.
    if (!ok || port == 0 || port > 65535)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, target.left(colon), quint16(port));
}

namespace {

// Qt takes ownership of the application factory; this forwards to the process instance.
class Forwarder : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
        return tarnixHttpOverrides().queryProxy(query);
    }
};

} // namespace

void TarnixHttpOverrides::install() {
    // Qt deletes the factory it holds when another replaces it, so it gets a heap object of its
    // own and never the static instance.
    QNetworkProxyFactory::setApplicationProxyFactory(new Forwarder);
}

void TarnixHttpOverrides::uninstall() {
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

TarnixHttpOverrides &tarnixHttpOverrides() {
    static TarnixHttpOverrides instance;
    return instance;
}

} // namespace ravik
