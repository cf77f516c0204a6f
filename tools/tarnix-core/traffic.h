// SPDX-License-Identifier: GPL-3.0-or-later
// Byte counters of the mixed port: totals since the listener started (or the last reset) and
// the rate of the last whole second, each for all traffic and for proxied traffic alone. The
// mixed port's threads add to the totals; the rest runs on the core's thread.
#pragma once

#include "common.h"

#include <QObject>
#include <QTimer>
#include <atomic>

namespace ravik::tarnix {

class TrafficMeter : public QObject {
    Q_OBJECT
public:
    explicit TrafficMeter(QObject *parent = nullptr);

    // Upload: bytes from the local client towards the destination; download: the way back.
    void addUp(qint64 bytes, bool proxied) {
        m_total.up.fetch_add(bytes, std::memory_order_relaxed);
        if (proxied)
            m_proxied.up.fetch_add(bytes, std::memory_order_relaxed);
    }
    void addDown(qint64 bytes, bool proxied) {
        m_total.down.fetch_add(bytes, std::memory_order_relaxed);
        if (proxied)
            m_proxied.down.fetch_add(bytes, std::memory_order_relaxed);
    }
    void reset();

    [[nodiscard]] Json rate(bool onlyProxied) const;
    [[nodiscard]] Json total(bool onlyProxied) const;

private:
    struct Pair {
        qint64 up = 0;
        qint64 down = 0;
    };
    struct Counters {
        std::atomic<qint64> up{0};
        std::atomic<qint64> down{0};
        [[nodiscard]] Pair load() const {
            return {up.load(std::memory_order_relaxed), down.load(std::memory_order_relaxed)};
        }
        void clear() {
            up.store(0, std::memory_order_relaxed);
            down.store(0, std::memory_order_relaxed);
        }
    };
    void tick();

    QTimer m_timer;
    Counters m_total;
    Counters m_proxied;
    Pair m_lastTotal;
    Pair m_lastProxied;
    Pair m_rateTotal;
    Pair m_rateProxied;
};

} // namespace ravik::tarnix
