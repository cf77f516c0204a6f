// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/v2board_error.h"

#include "foundation/json_reader.h"

#include <QTextBoundaryFinder>
#include <l10n/app_localizations.h>

namespace ravik {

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
    if (m_kind == Kind::http && m_http)
        return m_http->toText();
    return m_text;
}

QString V2BoardError::withoutExceptionPrefix(const QString &text) {
    static const QLatin1String prefix("Exception:");
    QString rest = text.trimmed();
    while (rest.startsWith(prefix))
        rest = rest.mid(prefix.size()).trimmed();
    return rest;
}

QString V2BoardError::forScreen(const QString &text) {
    if (text.size() <= screenTextLimit)
        return text;
    // Only the start is looked at: finding breaks in the whole text would cost as much as the
    // layout this avoids. One character more shows whether the limit itself falls between words.
    const QString head = text.left(screenTextLimit + 1);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, head);
    breaks.setPosition(screenTextLimit);
    qsizetype cut = breaks.isAtBoundary() ? screenTextLimit : breaks.toPreviousBoundary();
    // No break in the first half: one endless word, cut where it reaches the limit.
    if (cut < screenTextLimit / 2) {
        cut = screenTextLimit;
        if (head.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return head.left(cut).trimmed() + QStringLiteral("…");
}

QString V2BoardError::userText() const {
    const AppLocalizations &texts = AppLocalizations::current();
    switch (m_kind) {
    case Kind::business: {
        // Some panels write their reason after an "Exception: " of their own.
        const QString reason = withoutExceptionPrefix(m_text);
        if (!reason.isEmpty())
            return forScreen(reason);
        break;
    }
    case Kind::http:
        if (!m_http)
            break;
        switch (m_http->kind()) {
        case HttpError::Kind::connectionTimeout:
        case HttpError::Kind::receiveTimeout:
            return texts.v2board_panelTimeout();
        case HttpError::Kind::connectionError:
            return texts.v2board_panelUnreachable();
        case HttpError::Kind::badCertificate:
        case HttpError::Kind::tlsFailure:
            return texts.v2board_panelInsecure();
        case HttpError::Kind::badResponse:
            // The answer may be sound: this machine could not hold it.
            if (m_http->cause() == HttpError::Cause::noMemory)
                return texts.noMemoryForAnswer();
            break;
        default:
            break;
        }
        break;
    case Kind::general:
        // Every endpoint failed, or none is configured: the panel is out of reach.
        if (m_text == QStringLiteral("所有线路均不可用") ||
            m_text == QStringLiteral("远程配置中没有可用线路"))
            return texts.v2board_panelUnreachable();
        break;
    }
    return texts.v2board_panelFailed();
}

} // namespace ravik
