// SPDX-License-Identifier: GPL-3.0-or-later
#include "dora_inputs/verify_code.h"

#include "foundation/utils.h"

#include <QHash>

namespace ravik {

// Cuts entered text down to a code's digits and runs the resend countdown. DoraCountdown keeps a
// deadline and works out the seconds left from its clock; the timer merely prompts refresh().
// Keyed deadlines sit in a process-wide table that start() writes and setKey() reads, which lets a
// new object continue a count.
QString DoraVerifyCode::filter(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (out.size() == maxDigits)
            break;
        // Compares with ASCII digits, as QChar::isDigit() would also let through the digits of
        // other scripts.
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

namespace {
// The deadlines of the keyed countdowns, by lower-case key, for the life of the process.
QHash<QString, qint64> &keyedDeadlines() {
    static QHash<QString, qint64> deadlines;
    return deadlines;
}
} // namespace

DoraCountdown::DoraCountdown(QObject *parent)
    : QObject(parent)
    , m_clock(steadyNowMs) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &DoraCountdown::refresh);
}

void DoraCountdown::start(int seconds) {
    if (seconds < 1) {
        stop();
        return;
    }
    // Widened before multiplying, since a large int times 1000 would overflow.
    m_deadline = m_clock() + qint64(seconds) * 1000;
    if (!m_key.isEmpty())
        keyedDeadlines().insert(m_key.toLower(), m_deadline);
    m_timer.start();
    setRemaining(seconds);
}

void DoraCountdown::setKey(const QString &key) {
    if (key == m_key)
        return;
    m_key = key;
    Q_EMIT keyChanged();
    const auto found =
        m_key.isEmpty() ? keyedDeadlines().cend() : keyedDeadlines().constFind(m_key.toLower());
    // Without a stored deadline the display drops to 0, so a count begun under the former key is
    // not shown for this one.
    if (found == keyedDeadlines().cend()) {
        stop();
        return;
    }
    resume(found.value());
}

void DoraCountdown::resume(qint64 deadline) {
    m_deadline = deadline;
    const qint64 left = m_deadline - m_clock();
    if (left <= 0) {
        stop();
        return;
    }
    m_timer.start();
    // Rounds up: 1500 ms left reads 2, and a last millisecond still reads 1, so 0 appears only at
    // the deadline.
    setRemaining(int((left + 999) / 1000));
}

// A keyed deadline stays in the table, and finished is not emitted.
void DoraCountdown::stop() {
    m_timer.stop();
    setRemaining(0);
}

void DoraCountdown::refresh() {
    // Keeps a stopped countdown from emitting finished.
    if (m_remaining == 0)
        return;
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
