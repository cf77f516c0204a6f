// SPDX-License-Identifier: GPL-3.0-or-later
// A value or an error text: the outcome of an operation that can fail without throwing. An error
// of the HTTP client carries itself beside its text, for the words the user reads.
#pragma once

#include "foundation/http/http_error.h"

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace ravik {

struct Unexpected {
    QString error;
    // The HTTP client's failure, when the error is one of its own.
    std::optional<HttpError> http;
};

inline Unexpected unexpected(QString error, std::optional<HttpError> http = std::nullopt) {
    return {std::move(error), http};
}

template<class T>
class [[nodiscard]] Expected {
public:
    // An error with no text yet; lets the type be awaited and stored before it is assigned.
    Expected()
        : m_state(std::in_place_index<1>) {}
    Expected(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected error)
        : m_state(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_state); }
    [[nodiscard]] T &value() & { return std::get<0>(m_state); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }

    // Empty when a value is held.
    [[nodiscard]] QString error() const { return hasValue() ? QString() : std::get<1>(m_state).error; }
    // The HTTP client's kind of failure; none when a value is held or the error is another's.
    [[nodiscard]] std::optional<HttpError::Kind> httpKind() const {
        const std::optional<HttpError> failure = httpError();
        return failure ? std::optional(failure->kind()) : std::nullopt;
    }
    // The HTTP client's failure whole (its cause too); none as above.
    [[nodiscard]] std::optional<HttpError> httpError() const {
        return hasValue() ? std::nullopt : std::get<1>(m_state).http;
    }
    // The error whole, text and kind, to hand on as another operation's.
    [[nodiscard]] Unexpected failure() const { return hasValue() ? Unexpected{} : std::get<1>(m_state); }

    [[nodiscard]] T valueOr(T fallback) const & { return hasValue() ? value() : std::move(fallback); }

private:
    std::variant<T, Unexpected> m_state;
};

} // namespace ravik
