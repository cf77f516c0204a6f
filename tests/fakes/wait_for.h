// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the event loop until a task is done and gives its result. Unlike QCoro::waitFor it also
// takes results that cannot be default-built, such as Expected<T>.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>

namespace ravik::fakes {

template<class T>
T waitFor(QCoro::Task<T> task) {
    auto held = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        co_return co_await std::move(inner);
    }(std::move(task));
    return *QCoro::waitFor(std::move(held));
}

} // namespace ravik::fakes
