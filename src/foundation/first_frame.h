// SPDX-License-Identifier: GPL-3.0-or-later
// Work the first frame does not need, held back until the window has shown that frame: the
// panel's requests, protected-storage reads, the tray icon. Nothing is held
// unless the start asks for it (tests and headless entries run the work at once).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace ravik {

class FirstFrameGate : public QObject {
    Q_OBJECT

public:
    explicit FirstFrameGate(QObject *parent = nullptr);

    // Holds the work asked for from now on, until `release`.
    void hold() { m_holding = true; }
    [[nodiscard]] bool holding() const { return m_holding; }
    // Where held work runs at the release: in the order it was asked for, or before all the work
    // asked for in turn (work that starts waiting on others, a read or a request, so that its wait
    // runs beside the rest).
    enum class Order { inTurn, first };
    // Runs `run` now when nothing is held, or at the release; never when `context` is gone by then.
    void whenShown(QObject *context, std::function<void()> run, Order order = Order::inTurn);
    // Runs the held work, the first first, each kind in the order it was asked for; later calls do
    // nothing.
    void release();

private:
    struct Held {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> run;
    };
    bool m_holding = false;
    std::vector<Held> m_held;
    size_t m_firstCount = 0; // the held work asked to go first leads m_held
};

// The process-wide instance, created on first use.
FirstFrameGate &firstFrameGate();

} // namespace ravik
