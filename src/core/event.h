// SPDX-License-Identifier: GPL-3.0-or-later
// Fan-out of the core's unsolicited events to their listeners, one event per later turn of the
// event loop, in arrival order.
#pragma once

#include "models/common.h"
#include "models/core.h"

#include <QObject>

namespace ravik {

class CoreEventListener {
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log &) {}
    virtual void onDelay(const Delay &) {}
    virtual void onRequest(const TrackerInfo &) {}
    virtual void onLoaded(const QString &) {}
    virtual void onCrash(const QString &) {}
    // The end of a connection that had already been replaced or dropped by the client: it says
    // nothing about the live core, but it still answers a restart that expected a disconnect.
    virtual void onStaleDisconnect() {}
};

class CoreEventManager : public QObject {
    Q_OBJECT

public:
    explicit CoreEventManager(QObject *parent = nullptr);

    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

    // Queues the event; listeners see it on a later turn of the event loop.
    void sendEvent(const CoreEvent &event);
    void sendStaleDisconnect();

private:
    void deliver(const CoreEvent &event);

    QList<CoreEventListener *> m_listeners;
};

CoreEventManager &coreEventManager();

} // namespace ravik
