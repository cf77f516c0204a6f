// SPDX-License-Identifier: GPL-3.0-or-later
// How a panel call fails: the panel's business error (its "message" for the user), the HTTP
// client's error with the panel's answer when there was one, or a general error of the client.
// `V2BoardResult<T>` is a panel call's value or its `V2BoardError`.
#pragma once

#include "foundation/http/http_client.h"
#include "foundation/http/http_error.h"
#include "foundation/models/record.h"

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace ravik {

// The panel's business error: an answer with status 400 to 500 that carries a "message". Its text
// form is the message alone, so whatever shows an error's text shows the panel's words.
class V2BoardException {
public:
    explicit V2BoardException(QString message)
        : m_message(std::move(message)) {}

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] QString toText() const { return m_message; }
    bool operator==(const V2BoardException &) const = default;

private:
    QString m_message;
};

class V2BoardError {
public:
    enum class Kind {
        business, // the panel refused: a V2BoardException; never retried on another endpoint
        http,     // the HTTP client's error (time-outs, connection, certificate, status, ...)
        general,  // the client's own: not initialised, every endpoint failed, an unreadable answer
    };

    // A general error with no text yet (lets results be default-built before they are set).
    V2BoardError() = default;
    V2BoardError(V2BoardException business)
        : m_kind(Kind::business)
        , m_text(business.message()) {}
    V2BoardError(HttpError error, std::optional<HttpResponse> answer = std::nullopt)
        : m_kind(Kind::http)
        , m_http(error)
        , m_answer(std::move(answer)) {}
    // Why a general error came about, where a caller decides by it (never by the words).
    enum class Reason {
        other,
        notInitialized, // the client is not ready: no endpoint known
        allLinesFailed, // every endpoint failed, before and after the configuration was fetched again
    };

    [[nodiscard]] static V2BoardError general(QString text, Reason reason = Reason::other) {
        V2BoardError e;
        e.m_text = std::move(text);
        e.m_reason = reason;
        return e;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // For general errors; `Reason::other` for the rest.
    [[nodiscard]] Reason reason() const { return m_reason; }
    [[nodiscard]] bool isBusiness() const { return m_kind == Kind::business; }
    // The business error, for business errors.
    [[nodiscard]] std::optional<V2BoardException> business() const {
        return isBusiness() ? std::optional<V2BoardException>(V2BoardException(m_text)) : std::nullopt;
    }
    // The HTTP client's error, for http errors (its kind tells time-outs, connection errors,
    // certificate failures and bad statuses apart).
    [[nodiscard]] const std::optional<HttpError> &httpError() const { return m_http; }
    // The panel's answer (status, headers, body) when the panel answered at all.
    [[nodiscard]] const std::optional<HttpResponse> &answer() const { return m_answer; }
    // The answer's body decoded as JSON; none without an answer or when the body is not JSON.
    [[nodiscard]] std::optional<Json> answerJson() const;

    // The business error's message; the HTTP error's text (kind and status only, never an
    // address); the general text. Safe to log; for the screens, userText.
    [[nodiscard]] QString toText() const;
    // `text` trimmed and without the "Exception:" prefixes in front of it (a reason wrapped
    // twice carries two). An "Exception: " inside the text is the panel's own words and stays.
    [[nodiscard]] static QString withoutExceptionPrefix(const QString &text);
    // What a screen shows, in the user's language: the panel's own message when it refused
    // (cut as `forScreen` cuts); else what failed: the panel could not be reached, did not answer
    // in time, the secure connection failed, or the panel could not complete the request.
    [[nodiscard]] QString userText() const;

    // The most characters of the panel's words a screen shows: laying out a text of megabytes
    // would hold the window for minutes.
    static constexpr qsizetype screenTextLimit = 300;
    // `text` when it is no longer than `screenTextLimit`; else its start, cut after the last
    // whole word that fits (anywhere between two CJK characters), with "…" after it. A first word
    // longer than the limit is cut inside it, never inside a character.
    [[nodiscard]] static QString forScreen(const QString &text);

private:
    Kind m_kind = Kind::general;
    Reason m_reason = Reason::other;
    QString m_text;
    std::optional<HttpError> m_http;
    std::optional<HttpResponse> m_answer;
};

// A panel call's value, or why it failed. Default-built it is a general error with no text.
template<class T>
class [[nodiscard]] V2BoardResult {
public:
    V2BoardResult()
        : m_state(std::in_place_index<1>) {}
    V2BoardResult(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    V2BoardResult(V2BoardError error)
        : m_state(std::in_place_index<1>, std::move(error)) {}
    V2BoardResult(V2BoardException error)
        : m_state(std::in_place_index<1>, V2BoardError(std::move(error))) {}

    [[nodiscard]] bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_state); }
    [[nodiscard]] T &value() & { return std::get<0>(m_state); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Only for a failed result.
    [[nodiscard]] const V2BoardError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, V2BoardError> m_state;
};

// The result of a call that gives nothing but success or its failure.
template<>
class [[nodiscard]] V2BoardResult<void> {
public:
    // Success.
    V2BoardResult() = default;
    V2BoardResult(V2BoardError error)
        : m_error(std::move(error)) {}
    V2BoardResult(V2BoardException error)
        : m_error(V2BoardError(std::move(error))) {}

    [[nodiscard]] bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    // Only for a failed result.
    [[nodiscard]] const V2BoardError &error() const { return *m_error; }

private:
    std::optional<V2BoardError> m_error;
};

} // namespace ravik
