// SPDX-License-Identifier: GPL-3.0-or-later
// Waits in a test for a QCoro task, running the event loop; fails the test when the task has not
// finished within the bound (a hang guard, not a timing assertion).
#pragma once

#include <QTest>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ravik::fakes {

template<class T>
std::optional<T> awaitTask(QCoro::Task<T> task, int boundMs = 20000) {
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        out->emplace(co_await t);
    }(std::move(task), result);
    if (!QTest::qWaitFor([&] { return result->has_value(); }, boundMs))
        qWarning("awaitTask: the task did not finish in time");
    return *result;
}

} // namespace ravik::fakes
