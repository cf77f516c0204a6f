// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/proxy_manager.h"

#include "foundation/future.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"

namespace ravik {

// Turns each change of the hub's proxy state into one start or stop call on the plug-in, beginning
// with the state found at construction.
ProxyManager::ProxyManager(StateHub &hub, ProxyPlugin &proxy, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_proxy(proxy) {
    const auto follow = [this] {
        const ProxyState state = m_hub.proxyStateProvider().value();
        // The empty m_previous lets the first call through whatever the state; after that, a
        // notification with an equal state sends nothing.
        if (m_previous && *m_previous == state)
            return;
        m_previous = state;
        updateProxy(state);
    };
    connect(&hub.proxyStateProvider(), &StateNode::changed, this, follow);
    follow();
}

void ProxyManager::updateProxy(const ProxyState &state) {
    if (state.isStart && state.systemProxy)
        startTask(m_proxy.startProxy(state.port, state.bassDomain));
    else
        startTask(m_proxy.stopProxy());
}

} // namespace ravik
