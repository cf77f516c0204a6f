// SPDX-License-Identifier: GPL-3.0-or-later
// The verification-code input's rules and the send button's countdown clock.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>

namespace ravik {

// The code input takes the digits 0 to 9 only, at most six: whatever text arrives (typed or
// pasted) is cut down to its first six digits.
class DoraVerifyCode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int maxDigits = 6;

    using QObject::QObject;

    Q_INVOKABLE static QString filter(const QString &text);
};

// Whole seconds left until a deadline, for the send button ("59s"). Counts on a monotonic clock,
// refreshed once a second, so a late timer never makes it skip or stretch a second for good.
// With a key (the e-mail address a code went to), the deadline belongs to that key for the life
// of the process: another countdown given the same key, on the same clock (a form opened again),
// shows the time left; a key without a running deadline shows none.
class DoraCountdown : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // 0 when no countdown runs.
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
    Q_PROPERTY(bool running READ running NOTIFY remainingChanged)
    // Compared without case; empty: the countdown is this object's own.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)

public:
    using Clock = std::function<qint64()>;

    explicit DoraCountdown(QObject *parent = nullptr);

    [[nodiscard]] int remaining() const { return m_remaining; }
    [[nodiscard]] bool running() const { return m_remaining > 0; }
    [[nodiscard]] QString key() const { return m_key; }
    void setKey(const QString &key);

    Q_INVOKABLE void start(int seconds);
    Q_INVOKABLE void stop();
    // Reads the clock again; the timer calls it each second.
    void refresh();
    void setClock(Clock clock);

Q_SIGNALS:
    void remainingChanged();
    void keyChanged();
    // The count has reached 0 by itself.
    void finished();

private:
    void setRemaining(int value);

    void resume(qint64 deadline);

    Clock m_clock;
    QString m_key;
    QTimer m_timer;
    qint64 m_deadline = 0;
    int m_remaining = 0;
};

} // namespace ravik
