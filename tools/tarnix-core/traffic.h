// SPDX-License-Identifier: GPL-3.0-or-later
// Byte counters of the mixed port: totals since the listener started (or the last reset) and
// the rate of the last whole second, each for all traffic and for proxied traffic alone.
#pragma once

#include "common.h"

#include <QObject>
#include <QTimer>

namespace ravik::tarnix {

class TrafficMeter : public QObject {
    Q_OBJECT
public:
    explicit TrafficMeter(QObject *parent = nullptr);

    // Upload: bytes from the local client towards the destination; download: the way back.
    void addUp(qint64 bytes, bool proxied) {
        m_total.up += bytes;
        if (proxied)
            m_proxied.up += bytes;
    }
    void addDown(qint64 bytes, bool proxied) {
        m_total.down += bytes;
        if (proxied)
            m_proxied.down += bytes;
    }
    void reset();

    [[nodiscard]] Json rate(bool onlyProxied) const;
    [[nodiscard]] Json total(bool onlyProxied) const;

private:
    struct Pair {
        qint64 up = 0;
        qint64 down = 0;
    };
    void tick();

    QTimer m_timer;
    Pair m_total;
    Pair m_proxied;
    Pair m_lastTotal;
    Pair m_lastProxied;
    Pair m_rateTotal;
    Pair m_rateProxied;
};

} // namespace ravik::tarnix
