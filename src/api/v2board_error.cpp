// SPDX-License-Identifier: GPL-3.0-or-later
#include "api/v2board_error.h"

#include "common/json_reader.h"

namespace ravik {

// Gives a panel failure as JSON or as text; a missing answer and an unreadable body both yield
// nullopt.
std::optional<Json> V2BoardError::answerJson() const {
    if (!m_answer)
        return std::nullopt;
    const QByteArray &body = m_answer->body;
    Expected<Json> json = readJson(QByteArrayView(body));
    if (!json)
        return std::nullopt;
    return std::move(json).value();
}

QString V2BoardError::toText() const {
    // Without m_http, even an http failure falls back to m_text.
    if (m_kind == Kind::http && m_http)
        return m_http->toText();
    return m_text;
}

} // namespace ravik
