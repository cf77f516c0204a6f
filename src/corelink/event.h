// SPDX-License-Identifier: GPL-3.0-or-later
// Fan-out of the core's unsolicited events to their listeners on later turns of the event loop,
// in arrival order, a bounded batch per turn so that timers and input keep their pace.
#pragma once

#include "foundation/models/common.h"
#include "foundation/models/core.h"

#include <QObject>
#include <QQueue>

namespace ravik {

// The data of the crash event the link raises itself when the core's connection ends.
inline constexpr const char *lostConnectionMessage = "socket done";
// The data of the crash event the link raises when it gives up on a core that stopped answering.
inline constexpr const char *hungCoreMessage = "core not answering";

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
    // Events delivered in one turn of the event loop at most.
    static constexpr int batchSize = 256;

    explicit CoreEventManager(QObject *parent = nullptr);

    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

    // Queues the event; listeners see it on a later turn of the event loop.
    void sendEvent(const CoreEvent &event);
    void sendStaleDisconnect();

    // Events queued and not yet delivered.
    [[nodiscard]] qsizetype backlog() const { return m_queue.size(); }

Q_SIGNALS:
    // A batch has been delivered (the backlog shrank).
    void delivered();

private:
    struct Queued {
        CoreEvent event;
        bool staleDisconnect = false;
    };
    void enqueue(Queued item);
    void deliverBatch();
    void deliver(const CoreEvent &event);

    QList<CoreEventListener *> m_listeners;
    QQueue<Queued> m_queue;
    bool m_scheduled = false;
};

CoreEventManager &coreEventManager();

} // namespace ravik
