// SPDX-License-Identifier: GPL-3.0-or-later
// The one success-toast slot of the process. A new toast takes the place of the one shown; each
// call's own time, when it ends, takes off whatever toast the slot then holds (so a toast shown
// while an older one was up goes when the older call's time ends, and its own time then finds
// the slot empty).
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <functional>
#include <vector>

namespace ravik {

class DoraToastSlot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QObject *current READ current NOTIFY currentChanged)

public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit DoraToastSlot(QObject *parent = nullptr);

    static DoraToastSlot *instance();
    static DoraToastSlot *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] QObject *current() const { return m_current.data(); }

    // Lays `toast` into the slot for `durationMs`; returns the call's number.
    Q_INVOKABLE int show(QObject *toast, int durationMs);

    // Ends every call whose time is up at the clock's present reading.
    void processDue();
    void setClock(Clock clock);

Q_SIGNALS:
    void currentChanged();
    // The toast leaves the window.
    void released(QObject *toast);
    // A call's time has ended and the slot has been emptied.
    void finished(int call);

private:
    struct Pending {
        int call;
        qint64 due;
    };

    void release();
    void arm();

    Clock m_clock;
    QPointer<QObject> m_current;
    std::vector<Pending> m_pending;
    QTimer m_timer;
    int m_nextCall = 1;
};

} // namespace ravik
