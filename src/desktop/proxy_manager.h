// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the operating system's proxy in step with the proxy state from launch on: pointed at the
// mixed port while the proxy runs with the system-proxy setting on, cleared otherwise. Every
// change sends one call; the answers are not awaited.
#pragma once

#include "foundation/models/app.h"

#include <QObject>
#include <optional>

namespace ravik {

class ProxyPlugin;
class StateHub;

class ProxyManager : public QObject {
    Q_OBJECT
public:
    // The state at this moment is applied at once (a stop, before the proxy has started).
    ProxyManager(StateHub &hub, ProxyPlugin &proxy, QObject *parent = nullptr);

private:
    void updateProxy(const ProxyState &state);

    StateHub &m_hub;
    ProxyPlugin &m_proxy;
    std::optional<ProxyState> m_previous;
};

} // namespace ravik
