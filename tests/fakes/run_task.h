// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a coroutine to its end inside a test, on a nested event loop, for results that have no
// default value (QCoro::waitFor needs one).
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QObject>
#include <optional>

namespace ravik::fakes {

template<class T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    QObject context;
    QCoro::connect(std::move(task), &context, [&](T value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

} // namespace ravik::fakes
