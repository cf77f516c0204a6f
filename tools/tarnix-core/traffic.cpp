// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic.h"

namespace ravik::tarnix {

TrafficMeter::TrafficMeter(QObject *parent)
    : QObject(parent) {
    m_timer.setInterval(1000);
    // A tick's byte difference is reported as a per-second rate without dividing by elapsed time,
    // so the interval must stay close to 1000 ms.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TrafficMeter::tick);
    m_timer.start();
}

void TrafficMeter::reset() {
    m_total.clear();
    m_proxied.clear();
    // Were the old baselines kept, the next tick would subtract them from the restarted totals and
    // could give negative rates.
    m_lastTotal = m_lastProxied = m_rateTotal = m_rateProxied = {};
}

// With 3000 bytes at the last tick and 5000 now, the rate becomes 2000.
void TrafficMeter::tick() {
    const Pair total = m_total.load();
    const Pair proxied = m_proxied.load();
    m_rateTotal = {total.up - m_lastTotal.up, total.down - m_lastTotal.down};
    m_rateProxied = {proxied.up - m_lastProxied.up, proxied.down - m_lastProxied.down};
    // Storing the snapshot, not a fresh load, leaves bytes added meanwhile for the next tick.
    m_lastTotal = total;
    m_lastProxied = proxied;
}

Json TrafficMeter::rate(bool onlyProxied) const {
    const Pair &pair = onlyProxied ? m_rateProxied : m_rateTotal;
    return Json{{"up", pair.up}, {"down", pair.down}};
}

Json TrafficMeter::total(bool onlyProxied) const {
    // Read live, so it can be ahead of the last tick.
    const Pair pair = (onlyProxied ? m_proxied : m_total).load();
    return Json{{"up", pair.up}, {"down", pair.down}};
}

} // namespace ravik::tarnix
