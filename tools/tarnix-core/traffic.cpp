// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic.h"

namespace ravik::tarnix {

TrafficMeter::TrafficMeter(QObject *parent)
    : QObject(parent) {
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TrafficMeter::tick);
    m_timer.start();
}

void TrafficMeter::reset() {
    m_total = m_proxied = m_lastTotal = m_lastProxied = m_rateTotal = m_rateProxied = {};
}

void TrafficMeter::tick() {
    m_rateTotal = {m_total.up - m_lastTotal.up, m_total.down - m_lastTotal.down};
    m_rateProxied = {m_proxied.up - m_lastProxied.up, m_proxied.down - m_lastProxied.down};
    m_lastTotal = m_total;
    m_lastProxied = m_proxied;
}

Json TrafficMeter::rate(bool onlyProxied) const {
    const Pair &pair = onlyProxied ? m_rateProxied : m_rateTotal;
    return Json{{"up", pair.up}, {"down", pair.down}};
}

Json TrafficMeter::total(bool onlyProxied) const {
    const Pair &pair = onlyProxied ? m_proxied : m_total;
    return Json{{"up", pair.up}, {"down", pair.down}};
}

} // namespace ravik::tarnix
