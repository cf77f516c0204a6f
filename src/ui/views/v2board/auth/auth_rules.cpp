// SPDX-License-Identifier: GPL-3.0-or-later
#include "auth_rules.h"

namespace ravik {

// Works out the addresses and error keys behind the sign-in, registration and reset forms, without
// keeping any state between calls. The list from emailSuffixes() is meant to be passed on to
// registerEmail(), where an empty list changes how the address is built. The checks return at the
// first rule that fails, so the order of their tests decides which message the user sees. Only
// loginError() looks at the shape of an address; the other checks just ask whether the e-mail
// input is blank.
QStringList AuthRules::defaultEmailSuffixes() {
    return {QStringLiteral("qq.com"), QStringLiteral("163.com"), QStringLiteral("gmail.com"),
            QStringLiteral("outlook.com")};
}

QString AuthRules::fallbackSuffix() {
    return defaultEmailSuffixes().constFirst();
}

// The two kinds of "no list" differ. Without a configuration the defaults stand in, but a loaded
// configuration without a usable list gives an empty result, which registerEmail() reads as "the
// user types the whole address".
QStringList AuthRules::emailSuffixes(bool initialized, const QVariantMap &siteConfig) {
    if (!initialized || siteConfig.isEmpty())
        return defaultEmailSuffixes();
    const QVariant list = siteConfig.value(QStringLiteral("email_suffix"));
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList)
        return {};
    QStringList suffixes;
    for (const QVariant &entry : list.toList())
        suffixes.append(entry.toString());
    return suffixes;
}

QString AuthRules::registerEmail(const QString &input, const QStringList &suffixes,
                                 const QVariant &selectedSuffix) {
    const QString trimmed = input.trimmed();
    if (suffixes.isEmpty())
        return trimmed;
    const bool chosen = selectedSuffix.isValid() && !selectedSuffix.isNull();
    return trimmed + QLatin1Char('@') + (chosen ? selectedSuffix.toString() : suffixes.constFirst());
}

QString AuthRules::resetEmail(const QString &prefix, const QString &selectedSuffix) {
    return prefix.trimmed() + QLatin1Char('@') + selectedSuffix;
}

namespace {

bool isEmailAddress(const QString &text) {
    if (text.isEmpty() || text.size() > 254 || text.count(u'@') != 1)
        return false;
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    const qsizetype at = text.indexOf(u'@');
    const QString local = text.left(at);
    const QString domain = text.mid(at + 1);
    if (local.isEmpty() || local.size() > 64 || domain.size() < 3)
        return false;
    const QStringList labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    // Splitting leaves an empty label for a leading, trailing or doubled dot: "a@.com" gives ""
    // and "com" and is refused.
    for (const QString &label : labels)
        if (label.isEmpty())
            return false;
    return true;
}

} // namespace

// The emptiness test uses the raw text, so an e-mail of spaces alone gets past it and is then
// reported as invalid, while a password of spaces counts as filled in.
QString AuthRules::loginError(const QString &email, const QString &password) {
    if (email.isEmpty() || password.isEmpty())
        return QStringLiteral("auth_fillAllFields");
    return isEmailAddress(email.trimmed()) ? QString() : QStringLiteral("auth_emailInvalid");
}

QString AuthRules::sendCodeError(const QString &emailInput) {
    return emailInput.trimmed().isEmpty() ? QStringLiteral("auth_emailRequired") : QString();
}

QString AuthRules::passwordFormError(const QString &emailInput, const QString &code, const QString &password,
                                     const QString &confirm) {
    if (emailInput.trimmed().isEmpty())
        return QStringLiteral("auth_emailRequired");
    if (code.trimmed().isEmpty())
        return QStringLiteral("auth_codeRequired");
    if (password.isEmpty())
        return QStringLiteral("auth_passwordRequired");
    // Comes after the empty test so that a missing password keeps its own message; "12345" has
    // size 5, below 6, and is too short.
    if (password.size() < minPasswordLength)
        return QStringLiteral("auth_passwordTooShort");
    if (password != confirm)
        return QStringLiteral("auth_passwordMismatch");
    return {};
}

} // namespace ravik
