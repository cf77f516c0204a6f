// SPDX-License-Identifier: GPL-3.0-or-later
// The screen tests' shared QObjects, compiled once here rather than in every test program: the
// galleries' helper and the demo panel's driver.
#include "demo_panel_driver.h"
#include "gallery_support.h"

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

namespace ravik::testing {

namespace {

// Advances the animations on a clock that runs `slowdown` times slower than the real one: with
// 10, a fade of 200 ms lasts 2 s, as on a machine busy with other work.
class SlowAnimationDriver : public QAnimationDriver {
public:
    SlowAnimationDriver(double slowdown, QObject *parent)
        : QAnimationDriver(parent)
        , m_slowdown(slowdown) {}

    qint64 elapsed() const override { return qint64(double(m_clock.elapsed()) / m_slowdown); }

protected:
    void start() override {
        m_clock.start();
        m_ticks.start(16, Qt::PreciseTimer, this);
        QAnimationDriver::start();
    }
    void stop() override {
        m_ticks.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override {
        if (event->timerId() == m_ticks.timerId())
            advance();
    }

private:
    double m_slowdown;
    QElapsedTimer m_clock;
    QBasicTimer m_ticks;
};

double slowdownFromEnvironment() {
    const double slowdown = qEnvironmentVariable("RAVIK_ANIMATION_SLOWDOWN").toDouble();
    return slowdown > 1 ? slowdown : 1;
}

// Installed from the event loop's first turn: while the application is still being made there is
// no event dispatcher to run the driver's timer. It stays until the process ends: taken out as the
// application goes, it would hand the animations still running (a spinner) to the default driver,
// whose timer can no longer start.
void installSlowAnimations() {
    const double slowdown = slowdownFromEnvironment();
    if (slowdown <= 1)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [slowdown] { (new SlowAnimationDriver(slowdown, nullptr))->install(); },
        Qt::QueuedConnection);
}

} // namespace

// Every program that makes a Gallery links this file, and so installs the clock as its
// application starts, before any animation.
Q_COREAPP_STARTUP_FUNCTION(installSlowAnimations)

double animationSlowdown() {
    return slowdownFromEnvironment();
}

} // namespace ravik::testing
