// SPDX-License-Identifier: GPL-3.0-or-later
// Asynchronous helpers on QCoro tasks: a one-shot completion that coroutines await, a bounded
// retry, and a time-out with a late clean-up.
#pragma once

#include "foundation/expected.h"

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <variant>
#include <vector>

namespace ravik {

// Starts a task nobody awaits; it runs on and frees itself when done.
template<class T>
void startTask(QCoro::Task<T> task) {
    Q_UNUSED(task)
}

// A value that arrives once. Copies share the same completion; any number of coroutines may
// `co_await completer.wait()`. Waiters are resumed right inside complete(), in the order they
// began to wait.
template<class T>
class Completer {
    using Result = std::variant<std::monostate, T, std::exception_ptr>;
    struct State {
        Result result;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completer()
        : m_state(std::make_shared<State>()) {}

    [[nodiscard]] bool isCompleted() const { return m_state->result.index() != 0; }

    // False (and nothing changes) when already complete.
    bool complete(T value) { return settle(Result(std::in_place_index<1>, std::move(value))); }
    bool completeWithError(std::exception_ptr error) {
        return settle(Result(std::in_place_index<2>, std::move(error)));
    }
    // Completes with a default value unless already complete.
    bool safeComplete() requires std::is_default_constructible_v<T> { return complete(T{}); }

    struct Awaiter {
        std::shared_ptr<typename Completer::State> state;
        bool await_ready() const noexcept { return state->result.index() != 0; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        T await_resume() const {
            if (state->result.index() == 2)
                std::rethrow_exception(std::get<2>(state->result));
            return std::get<1>(state->result);
        }
    };
    [[nodiscard]] Awaiter wait() const { return Awaiter{m_state}; }
    // True when both are copies of one completion.
    [[nodiscard]] bool sameAs(const Completer &other) const { return m_state == other.m_state; }

private:
    bool settle(Result result) {
        if (isCompleted())
            return false;
        m_state->result = std::move(result);
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        const auto keep = m_state; // a resumed waiter may drop the last other copy
        for (auto waiter : waiters)
            waiter.resume();
        return true;
    }

    std::shared_ptr<State> m_state;
};

namespace detail {

template<class T>
QCoro::Task<> forwardInto(QCoro::Task<T> task, Completer<T> completer) {
    try {
        completer.complete(co_await task);
    } catch (...) {
        completer.completeWithError(std::current_exception());
    }
}

template<class F>
using TaskValue = typename std::invoke_result_t<F &>::value_type;

} // namespace detail

// Awaits `task`; when no result has come within `timeout` (180 s unless given) the result is
// `onTimeout()` instead. `onLast` runs once, at the time-out plus 300 ms, whatever happened to
// the value (the timer is never cancelled). A late value is dropped.
template<class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::optional<std::chrono::milliseconds> timeout,
                           std::function<void()> onLast, std::function<T()> onTimeout) {
    using namespace std::chrono_literals;
    const auto limit = timeout.value_or(std::chrono::milliseconds(180s));
    Completer<T> completer;
    if (onLast)
        QTimer::singleShot(limit + 300ms, [onLast = std::move(onLast)] { onLast(); });
    QTimer::singleShot(limit, [completer, onTimeout = std::move(onTimeout)]() mutable {
        if (!completer.isCompleted())
            completer.complete(onTimeout());
    });
    detail::forwardInto(std::move(task), completer);
    co_return co_await completer.wait();
}

// Runs `task` up to three times, one attempt right after the other, and gives the first result
// that `test` does not ask to retry; after three such results, the error "retry error". An
// exception thrown by the task is not caught.
template<class TaskFn, class Test>
auto retry(TaskFn task, Test test) -> QCoro::Task<Expected<detail::TaskValue<TaskFn>>> {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto result = co_await task();
        if (!test(result))
            co_return std::move(result);
    }
    co_return unexpected(QStringLiteral("retry error"));
}

} // namespace ravik
