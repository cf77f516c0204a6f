// SPDX-License-Identifier: GPL-3.0-or-later
#include "dora_inputs/verify_code.h"

#include <QElapsedTimer>

namespace ravik {

// Filters a text down to its first maxDigits ASCII digits, and runs a countdown in whole seconds.
// start() fixes a deadline, and each timer tick works out the rest from the clock, so late ticks
// do not add up to drift.
QString DoraVerifyCode::filter(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (out.size() == maxDigits)
            break;
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

namespace {
qint64 steadyNow() {
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}
} // namespace

DoraCountdown::DoraCountdown(QObject *parent)
    : QObject(parent)
    , m_clock(steadyNow) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &DoraCountdown::refresh);
}

void DoraCountdown::start(int seconds) {
    if (seconds < 1) {
        stop();
        return;
    }
    m_deadline = m_clock() + qint64(seconds) * 1000;
    m_timer.start();
    setRemaining(seconds);
}

// Ends the countdown without finished(), which only refresh() emits once the deadline is reached.
void DoraCountdown::stop() {
    m_timer.stop();
    setRemaining(0);
}

void DoraCountdown::refresh() {
    if (m_remaining == 0)
        return;
    // With 4001 ms left the rounding gives 5, with 4000 ms it gives 4, so 0 appears only at the
    // deadline.
    const qint64 left = m_deadline - m_clock();
    // Rounded up: 59.2 s left still reads 60s only until the first whole second has passed.
    const int seconds = left <= 0 ? 0 : int((left + 999) / 1000);
    setRemaining(seconds);
    if (seconds == 0) {
        m_timer.stop();
        Q_EMIT finished();
    }
}

void DoraCountdown::setClock(Clock clock) {
    m_clock = std::move(clock);
}

void DoraCountdown::setRemaining(int value) {
    if (value == m_remaining)
        return;
    m_remaining = value;
    Q_EMIT remainingChanged();
}

} // namespace ravik
