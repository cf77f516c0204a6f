// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/event.h"

#include <QLoggingCategory>

namespace ravik {

// Queues core events and hands them to registered listeners from the event loop, never from inside
// the send call. Events and stale-disconnect marks share one queue, which keeps their arrival
// order. The scheduled flag allows one posted delivery at a time, and each batch posts the next
// while entries remain. With 600 entries queued, three turns deliver 256, 256 and 88.
Q_LOGGING_CATEGORY(lcCoreEvent, "ravik.core.event")

CoreEventManager::CoreEventManager(QObject *parent)
    : QObject(parent) {}

// The pointer is stored without taking ownership or checking for duplicates: a listener added
// twice is called twice per event and needs two removals.
void CoreEventManager::addListener(CoreEventListener *listener) {
    m_listeners.append(listener);
}

void CoreEventManager::removeListener(CoreEventListener *listener) {
    m_listeners.removeOne(listener);
}

void CoreEventManager::sendEvent(const CoreEvent &event) {
    enqueue(Queued{event, false});
}

void CoreEventManager::sendStaleDisconnect() {
    // The flag alone selects the callback, so the empty event beside it is never read.
    enqueue(Queued{CoreEvent{}, true});
}

void CoreEventManager::enqueue(Queued item) {
    m_queue.enqueue(std::move(item));
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &CoreEventManager::deliverBatch, Qt::QueuedConnection);
}

// One batch per turn: the next batch is posted anew, so everything else that waits in the event
// loop (timers, input, replies) runs between two batches.
void CoreEventManager::deliverBatch() {
    // Cleared before any listener runs, so an event sent from a callback can post the next batch
    // itself; the check after the loop then avoids a second post.
    m_scheduled = false;
    for (int i = 0; i < batchSize && !m_queue.isEmpty(); ++i) {
        const Queued item = m_queue.dequeue();
        if (item.staleDisconnect) {
            // Iterates over a copy, so callbacks may add or remove listeners; one removed
            // meanwhile is still called this round.
            for (CoreEventListener *listener : QList(m_listeners))
                listener->onStaleDisconnect();
        } else {
            deliver(item.event);
        }
    }
    if (!m_queue.isEmpty() && !m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &CoreEventManager::deliverBatch, Qt::QueuedConnection);
    }
    Q_EMIT delivered();
}

void CoreEventManager::deliver(const CoreEvent &event) {
    // Each listener reads the data afresh; a malformed event reaches nobody.
    for (CoreEventListener *listener : QList(m_listeners)) {
        switch (event.type) {
        case CoreEventType::log:
            if (auto log = Log::fromJson(event.data))
                listener->onLog(*log);
            else
                qCDebug(lcCoreEvent) << "dropped a log event:" << log.error();
            break;
        case CoreEventType::delay:
            if (auto delay = Delay::fromJson(event.data))
                listener->onDelay(*delay);
            else
                qCDebug(lcCoreEvent) << "dropped a delay event:" << delay.error();
            break;
        case CoreEventType::request:
            if (auto info = TrackerInfo::fromJson(event.data))
                listener->onRequest(*info);
            else
                qCDebug(lcCoreEvent) << "dropped a request event:" << info.error();
            break;
        case CoreEventType::loaded:
            // Data that is not a string is dropped here without a log line.
            if (event.data.is_string())
                listener->onLoaded(json::toQString(event.data));
            break;
        case CoreEventType::crash:
            if (event.data.is_string())
                listener->onCrash(json::toQString(event.data));
            break;
        }
    }
}

CoreEventManager &coreEventManager() {
    // Created on first use and never deleted, so the reference stays valid during static
    // destruction.
    static auto *instance = new CoreEventManager;
    return *instance;
}

} // namespace ravik
