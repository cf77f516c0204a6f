// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/error_helper.h"

#include "foundation/http/http_error.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace ravik {

namespace {

// Reduces an error to text and picks the sentence shown for it. The HttpError and std::exception
// overloads only convert their argument; the QString overload decides. It tests for a business
// message before the network keywords, so a text that matches both keeps its own words. The
// keyword table and the prefix patterns are built once and only read afterwards.
struct KeywordGroup {
    // Refers to its array without owning it; the arrays live as long as `groups` because its
    // static initializer builds them in place.
    std::initializer_list<const char16_t *> keywords;
    const char16_t *text;
};

// In this order: the first group with a keyword anywhere in the lower-case text gives its text.
const std::array<KeywordGroup, 5> &networkGroups() {
    static const std::array<KeywordGroup, 5> groups{{
        {{u"connection refused", u"connection error", u"socketexception", u"network is unreachable",
          u"failed host lookup", u"errno = 111", u"errno = 101"},
         u"网络连接失败，请检查网络设置"},
        {{u"timeout", u"timed out"}, u"网络请求超时，请稍后重试"},
        {{u"no internet", u"no address", u"network is down"}, u"无法连接到网络，请检查网络连接"},
        {{u"certificate", u"ssl", u"handshake failed", u"tlsexception"}, u"安全连接失败，请检查网络环境"},
        {{u"getaddrinfo", u"name or service not known", u"nodename nor servname provided"},
         u"无法解析服务器地址，请检查网络"},
    }};
    return groups;
}

// The search is case-sensitive, so the text must come in lower case and the keywords must be
// written so.
bool containsAny(const QString &lower, std::initializer_list<const char16_t *> keywords) {
    for (const char16_t *keyword : keywords)
        if (lower.contains(QStringView(keyword)))
            return true;
    return false;
}

// A message the panel wrote for the user: Chinese text, the panel client's error type, or one of
// the words of a refused business operation.
bool isBusinessError(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5)
            return true;
    if (text.contains(u"V2BoardException"))
        return true;
    return containsAny(text.toLower(),
                       {u"not allow", u"invalid", u"expired", u"insufficient", u"already", u"not found",
                        u"permission", u"denied", u"limit", u"quota", u"balance", u"coupon", u"discount"});
}

QString cleanErrorPrefix(QString text) {
    static const QRegularExpression v2board(QStringLiteral("^V2BoardException:\\s*"));
    static const QRegularExpression exception(QStringLiteral("^Exception:\\s*"));
    static const QRegularExpression error(QStringLiteral("^Error:\\s*"));
    // Each pattern matches only at the start, and removing one prefix exposes the next:
    // "V2BoardException: Exception: x" becomes "x".
    text.remove(v2board);
    text.remove(exception);
    text.remove(error);
    return text.trimmed();
}

} // namespace

QString ErrorHelper::getFriendlyMessage(const QString &errorText) {
    if (isBusinessError(errorText))
        return cleanErrorPrefix(errorText);
    const QString lower = errorText.toLower();
    // The first match wins: "SocketException: connection timed out" gets the connection sentence
    // through "socketexception", not the time-out one.
    for (const KeywordGroup &group : networkGroups())
        if (containsAny(lower, group.keywords))
            return QString::fromUtf16(group.text);
    if (!errorText.contains(HttpError::typeName))
        return QStringLiteral("操作失败，请稍后重试");
    // Catches wordings no group lists, such as "connection reset", once the text is known to name
    // the HTTP client's error type.
    if (lower.contains(u"connection"))
        return QStringLiteral("网络连接失败，请检查网络设置");
    return QStringLiteral("网络请求失败，请稍后重试");
}

QString ErrorHelper::getFriendlyMessage(const HttpError &error) {
    return getFriendlyMessage(error.toText());
}

QString ErrorHelper::getFriendlyMessage(const std::exception &error) {
    return getFriendlyMessage(QString::fromUtf8(error.what()));
}

} // namespace ravik
