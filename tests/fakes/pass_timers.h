// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the event loop until a timer of `span`, started now, has fired: every timer that was due
// before it has fired by then, however slow the machine. What a test checks after it is that
// something did not happen within a time the code under test keeps itself.
#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>
#include <chrono>

namespace ravik::fakes {

[[nodiscard]] inline bool passTimers(std::chrono::milliseconds span) {
    QObject context;
    bool passed = false;
    QTimer::singleShot(span, Qt::PreciseTimer, &context, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, int(span.count()) + 30'000);
}

} // namespace ravik::fakes
